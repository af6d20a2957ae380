// The mixer: voices, the polyphase resampler and the 16-bit stereo sum.
//
// Positions are 32.32 fixed-point frames: a voice read at `rate` moves rate / output_rate frames
// per output frame, rounded to 2^-32, so the step is exact for every rate pair of whole numbers
// that divide (22 050 -> 44 100 steps by exactly one half) and changes of rate apply at once.
// The resampler is a windowed sinc (Kaiser) tabled for 2^kPhaseBits phases; above one source
// frame per output frame the cutoff moves down with the step and the kernel widens with it, so
// nothing above the output's Nyquist rate folds back. A voice read at exactly the output rate
// from a whole frame is copied, not filtered: one voice at full volume comes out bit for bit.
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kPhaseBits = 11;  // 2048 phases: phase rounding stays below -70 dB at 16 kHz
constexpr int32_t kPhases = 1 << kPhaseBits;
constexpr int32_t kHalfAtUnity = 16;     // taps each side when the source is not read faster
constexpr double kCutoffAtUnity = 0.88;  // of the source's Nyquist rate
constexpr double kKaiserBeta = 8.0;      // about -80 dB sidelobes
constexpr int32_t kMaxHalf = 256;        // the widest kernel (a 200 kHz source at speed 1.5)
constexpr size_t kBlockFrames = 256;     // frames mixed per pass over the voices
constexpr uint64_t kOne = uint64_t{1} << 32;
constexpr uint64_t kFractionMask = kOne - 1;

using F4 = float __attribute__((vector_size(16)));

}  // namespace

struct Voice {
  PcmFormat format;
  std::vector<uint8_t> ring;  // ring_frames frames in the voice's format
  size_t ring_frames = 0;
  uint64_t pos = 0;  // 32.32 frames: into the ring, or from the start of a stream
  bool playing = false;
  bool stream = false;
  uint64_t pushed = 0;     // stream: frames pushed so far
  int32_t volume = 0;      // hundredths of a decibel, 0 to -10000
  int32_t pan = 0;         // hundredths of a decibel, -10000 to 10000
  int32_t rate = 44100;    // frames a second the source is read at
  float gain[2] = {1, 1};  // the channel gains reached at the end of the last block
  bool gain_set = false;   // the first block starts at its gains instead of ramping to them
};

Mixer::Mixer() = default;
Mixer::~Mixer() = default;

namespace {

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

std::unique_ptr<ResampleKernel> BuildKernel(int32_t half, double cutoff) {
  auto kernel = std::make_unique<ResampleKernel>();
  kernel->half = half;
  kernel->taps = (2 * half + 3) & ~3;
  kernel->coeffs.assign(static_cast<size_t>(kPhases) * kernel->taps, 0.0f);
  double norm = BesselI0(kKaiserBeta);
  std::vector<double> row(static_cast<size_t>(2 * half));
  for (int32_t phase = 0; phase < kPhases; ++phase) {
    double frac = static_cast<double>(phase) / kPhases;
    double total = 0;
    for (int32_t k = 0; k < 2 * half; ++k) {
      double t = (k - (half - 1)) - frac;
      double x = cutoff * t * M_PI;
      double sinc = x == 0 ? 1.0 : std::sin(x) / x;
      double r = t / half;
      double window = r * r >= 1 ? 0.0 : BesselI0(kKaiserBeta * std::sqrt(1 - r * r)) / norm;
      row[static_cast<size_t>(k)] = sinc * window;
      total += row[static_cast<size_t>(k)];
    }
    float* out = kernel->coeffs.data() + static_cast<size_t>(phase) * kernel->taps;
    for (int32_t k = 0; k < 2 * half; ++k) {
      out[k] = static_cast<float>(row[static_cast<size_t>(k)] / total);
    }
  }
  return kernel;
}

// The kernel for a step (32.32 source frames per output frame). Its half width grows with the
// step and its cutoff falls as the half width grows, so the cutoff is never above the output's
// Nyquist rate; kernels are kept by half width.
const ResampleKernel& KernelForStep(Mixer& mixer, uint64_t step) {
  double ratio = static_cast<double>(step) / static_cast<double>(kOne);
  int32_t half = kHalfAtUnity;
  if (ratio > 1) {
    half = std::min(kMaxHalf, static_cast<int32_t>(std::ceil(kHalfAtUnity * ratio)));
  }
  std::unique_ptr<ResampleKernel>& slot = mixer.kernels[half];
  if (!slot) slot = BuildKernel(half, kCutoffAtUnity * kHalfAtUnity / half);
  return *slot;
}

Voice* FindVoice(Mixer& mixer, VoiceId id) {
  auto it = mixer.voices.find(id);
  return it == mixer.voices.end() ? nullptr : it->second.get();
}

bool Playable(const PcmFormat& f) {
  return (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16) && f.rate > 0;
}

uint8_t SilenceByte(const PcmFormat& f) {
  return f.bits == 8 ? 0x80 : 0x00;
}

// The sample of channel c of ring frame i as a 16-bit value.
float SampleAt(const Voice& v, size_t i, int c) {
  const uint8_t* p = v.ring.data() + i * static_cast<size_t>(v.format.BlockAlign());
  if (v.format.bits == 8) return static_cast<float>((static_cast<int32_t>(p[c]) - 128) * 256);
  return static_cast<float>(static_cast<int16_t>(p[2 * c] | (p[2 * c + 1] << 8)));
}

size_t RingIndex(const Voice& v, int64_t frame) {
  int64_t n = static_cast<int64_t>(v.ring_frames);
  int64_t r = frame % n;
  return static_cast<size_t>(r < 0 ? r + n : r);
}

// Target gains from volume and pan: a positive pan attenuates the left channel, a negative one
// the right.
void TargetGains(const Voice& v, float gain[2]) {
  int32_t a = -v.volume;
  gain[0] = GainOfAttenuation(a + std::max(v.pan, 0));
  gain[1] = GainOfAttenuation(a + std::max(-v.pan, 0));
}

// How many of n output frames a stream can play from what was pushed, keeping the kernel's
// look-ahead inside the pushed frames.
size_t StreamFramesReady(const Voice& v, uint64_t step, int32_t half, size_t n) {
  size_t ready = 0;
  while (ready < n) {
    uint64_t last = (v.pos + ready * step) >> 32;
    if (last + static_cast<uint64_t>(half) >= v.pushed) break;
    ++ready;
  }
  return ready;
}

float Dot(const float* a, const float* b, int32_t taps) {
  F4 acc = {0, 0, 0, 0};
  for (int32_t k = 0; k < taps; k += 4) {
    F4 x, y;
    std::memcpy(&x, a + k, sizeof x);
    std::memcpy(&y, b + k, sizeof y);
    acc += x * y;
  }
  return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

// Reads n output frames of the voice into planar source values out[c][i] (unscaled).
void ReadVoiceFrames(Mixer& mixer, Voice& v, uint64_t step, size_t n, float* left, float* right) {
  int channels = v.format.channels;
  if (step == kOne && (v.pos & kFractionMask) == 0) {
    int64_t first = static_cast<int64_t>(v.pos >> 32);
    for (size_t i = 0; i < n; ++i) {
      size_t at = RingIndex(v, first + static_cast<int64_t>(i));
      left[i] = SampleAt(v, at, 0);
      right[i] = channels == 2 ? SampleAt(v, at, 1) : left[i];
    }
    return;
  }
  const ResampleKernel& kernel = KernelForStep(mixer, step);
  uint64_t frac = v.pos & kFractionMask;
  size_t span = static_cast<size_t>((frac + (n - 1) * step) >> 32) + kernel.taps + 1;
  mixer.scratch.resize(span * channels);
  int64_t first = static_cast<int64_t>(v.pos >> 32) - (kernel.half - 1);
  for (size_t j = 0; j < span; ++j) {
    size_t at = RingIndex(v, first + static_cast<int64_t>(j));
    for (int c = 0; c < channels; ++c) mixer.scratch[c * span + j] = SampleAt(v, at, c);
  }
  for (size_t i = 0; i < n; ++i) {
    uint64_t p = frac + i * step;
    const float* row =
        kernel.coeffs.data() + ((p & kFractionMask) >> (32 - kPhaseBits)) * kernel.taps;
    size_t at = static_cast<size_t>(p >> 32);
    left[i] = Dot(row, mixer.scratch.data() + at, kernel.taps);
    right[i] = channels == 2 ? Dot(row, mixer.scratch.data() + span + at, kernel.taps) : left[i];
  }
}

// Adds n frames of the voice into sum (interleaved stereo), ramping the gains across the block.
void MixVoice(Mixer& mixer, Voice& v, float* sum, size_t n) {
  uint64_t step = (static_cast<uint64_t>(v.rate) << 32) / static_cast<uint64_t>(mixer.output_rate);
  if (step == 0) step = 1;
  if (v.stream) {
    int32_t half =
        step == kOne && (v.pos & kFractionMask) == 0 ? 0 : KernelForStep(mixer, step).half;
    n = StreamFramesReady(v, step, half, n);
  }
  float target[2];
  TargetGains(v, target);
  if (!v.gain_set) {
    v.gain[0] = target[0];
    v.gain[1] = target[1];
    v.gain_set = true;
  }
  if (n > 0) {
    float left[kBlockFrames], right[kBlockFrames];
    ReadVoiceFrames(mixer, v, step, n, left, right);
    bool ramp = target[0] != v.gain[0] || target[1] != v.gain[1];
    for (size_t i = 0; i < n; ++i) {
      float gl = target[0], gr = target[1];
      if (ramp) {
        float t = static_cast<float>(i + 1) / static_cast<float>(n);
        gl = v.gain[0] + (target[0] - v.gain[0]) * t;
        gr = v.gain[1] + (target[1] - v.gain[1]) * t;
      }
      sum[2 * i] += left[i] * gl;
      sum[2 * i + 1] += right[i] * gr;
    }
    v.pos += n * step;
    if (!v.stream) v.pos %= static_cast<uint64_t>(v.ring_frames) << 32;
  }
  v.gain[0] = target[0];
  v.gain[1] = target[1];
}

VoiceId AddVoice(Mixer& mixer, std::unique_ptr<Voice> voice) {
  VoiceId id = mixer.next_id++;
  if (mixer.next_id == kNoVoice) mixer.next_id = 1;
  mixer.voices[id] = std::move(voice);
  return id;
}

}  // namespace

float GainOfAttenuation(int32_t a) {
  if (a >= 10000) return 0.0f;
  if (a <= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, -a / 2000.0));
}

VoiceId CreateVoice(Mixer& mixer, const PcmFormat& format, size_t ring_bytes) {
  if (!Playable(format)) return kNoVoice;
  size_t frames = ring_bytes / static_cast<size_t>(format.BlockAlign());
  if (frames == 0) return kNoVoice;
  auto v = std::make_unique<Voice>();
  v->format = format;
  v->ring_frames = frames;
  v->ring.assign(frames * format.BlockAlign(), SilenceByte(format));
  v->rate = format.rate;
  std::lock_guard<std::mutex> hold(mixer.lock);
  return AddVoice(mixer, std::move(v));
}

void DestroyVoice(Mixer& mixer, VoiceId voice) {
  std::unique_ptr<Voice> gone;
  std::lock_guard<std::mutex> hold(mixer.lock);
  auto it = mixer.voices.find(voice);
  if (it == mixer.voices.end()) return;
  gone = std::move(it->second);
  mixer.voices.erase(it);
}

bool WriteVoice(Mixer& mixer, VoiceId voice, size_t offset, std::span<const uint8_t> bytes) {
  std::lock_guard<std::mutex> hold(mixer.lock);
  Voice* v = FindVoice(mixer, voice);
  if (v == nullptr || v->ring.empty()) return false;
  size_t size = v->ring.size();
  offset %= size;
  while (!bytes.empty()) {
    size_t n = std::min(bytes.size(), size - offset);
    std::memcpy(v->ring.data() + offset, bytes.data(), n);
    bytes = bytes.subspan(n);
    offset = 0;
  }
  return true;
}

bool PlayVoice(Mixer& mixer, VoiceId voice, bool play) {
  std::lock_guard<std::mutex> hold(mixer.lock);
  Voice* v = FindVoice(mixer, voice);
  if (v == nullptr) return false;
  v->playing = play;
  return true;
}

bool SetVoiceCursor(Mixer& mixer, VoiceId voice, size_t offset) {
  std::lock_guard<std::mutex> hold(mixer.lock);
  Voice* v = FindVoice(mixer, voice);
  if (v == nullptr || v->stream) return false;
  v->pos = static_cast<uint64_t>((offset / v->format.BlockAlign()) % v->ring_frames) << 32;
  return true;
}

bool VoiceCursor(Mixer& mixer, VoiceId voice, size_t* offset) {
  std::lock_guard<std::mutex> hold(mixer.lock);
  Voice* v = FindVoice(mixer, voice);
  if (v == nullptr) return false;
  *offset = RingIndex(*v, static_cast<int64_t>(v->pos >> 32)) * v->format.BlockAlign();
  return true;
}

bool SetVoiceVolume(Mixer& mixer, VoiceId voice, int32_t hundredths) {
  std::lock_guard<std::mutex> hold(mixer.lock);
  Voice* v = FindVoice(mixer, voice);
  if (v == nullptr) return false;
  v->volume = std::clamp(hundredths, kVolumeSilent, kVolumeFull);
  return true;
}

bool SetVoicePan(Mixer& mixer, VoiceId voice, int32_t hundredths) {
  std::lock_guard<std::mutex> hold(mixer.lock);
  Voice* v = FindVoice(mixer, voice);
  if (v == nullptr) return false;
  v->pan = std::clamp(hundredths, -10000, 10000);
  return true;
}

bool SetVoiceFrequency(Mixer& mixer, VoiceId voice, int32_t rate) {
  std::lock_guard<std::mutex> hold(mixer.lock);
  Voice* v = FindVoice(mixer, voice);
  if (v == nullptr || rate <= 0) return false;
  v->rate = rate;
  return true;
}

bool VoiceFrameLevels(Mixer& mixer, VoiceId voice, int32_t levels[2]) {
  std::lock_guard<std::mutex> hold(mixer.lock);
  Voice* v = FindVoice(mixer, voice);
  if (v == nullptr) return false;
  size_t at = RingIndex(*v, static_cast<int64_t>(v->pos >> 32));
  for (int c = 0; c < v->format.channels; ++c) {
    levels[c] =
        static_cast<int32_t>(std::fabs(SampleAt(*v, at, c)) / (v->format.bits == 8 ? 256 : 1));
  }
  if (v->format.channels == 1) levels[1] = levels[0];
  return true;
}

VoiceId CreateStreamVoice(Mixer& mixer, int32_t rate, int32_t channels) {
  PcmFormat format{channels, 16, rate};
  if (!Playable(format)) return kNoVoice;
  auto v = std::make_unique<Voice>();
  v->format = format;
  // One second, and room for the kernel's look-behind on top.
  v->ring_frames = static_cast<size_t>(rate) + 2 * kMaxHalf;
  v->ring.assign(v->ring_frames * format.BlockAlign(), 0);
  v->rate = rate;
  v->stream = true;
  v->playing = true;
  std::lock_guard<std::mutex> hold(mixer.lock);
  return AddVoice(mixer, std::move(v));
}

size_t PushVoiceFrames(Mixer& mixer, VoiceId voice, const int16_t* samples, size_t frames) {
  std::lock_guard<std::mutex> hold(mixer.lock);
  Voice* v = FindVoice(mixer, voice);
  if (v == nullptr || !v->stream) return 0;
  uint64_t read = v->pos >> 32;
  uint64_t kept = read > static_cast<uint64_t>(kMaxHalf) ? read - kMaxHalf : 0;  // look-behind
  size_t room = v->ring_frames - static_cast<size_t>(v->pushed - kept);
  size_t n = std::min(frames, room);
  size_t channels = static_cast<size_t>(v->format.channels);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = v->ring.data() + RingIndex(*v, static_cast<int64_t>(v->pushed + i)) * 2 * channels;
    for (size_t c = 0; c < channels; ++c) {
      auto s = static_cast<uint16_t>(samples[i * channels + c]);
      p[2 * c] = static_cast<uint8_t>(s);
      p[2 * c + 1] = static_cast<uint8_t>(s >> 8);
    }
  }
  v->pushed += n;
  return n;
}

uint64_t VoiceFramesPlayed(Mixer& mixer, VoiceId voice) {
  std::lock_guard<std::mutex> hold(mixer.lock);
  Voice* v = FindVoice(mixer, voice);
  return v == nullptr ? 0 : v->pos >> 32;
}

void MixVoices(Mixer& mixer, int16_t* out, size_t frames) {
  std::lock_guard<std::mutex> hold(mixer.lock);
  mixer.sum.resize(2 * kBlockFrames);
  while (frames > 0) {
    size_t n = std::min(frames, kBlockFrames);
    std::fill(mixer.sum.begin(), mixer.sum.end(), 0.0f);
    for (auto& [id, voice] : mixer.voices) {
      if (voice->playing) MixVoice(mixer, *voice, mixer.sum.data(), n);
    }
    for (size_t i = 0; i < 2 * n; ++i) {
      float s = std::nearbyint(mixer.sum[i]);
      out[i] = static_cast<int16_t>(std::clamp(s, -32768.0f, 32767.0f));
    }
    out += 2 * n;
    frames -= n;
  }
}

void PullMixer(void* context, int16_t* out, size_t frames) {
  MixVoices(*static_cast<Mixer*>(context), out, frames);
}
