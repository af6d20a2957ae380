// The mixer: voices, the polyphase resampler and the 16-bit stereo sum.
//
// Positions are 32.32 fixed-point frames: a voice read at `rate` moves rate / output_rate frames
// per output frame, rounded to 2^-32, so the step is exact for every rate pair of whole numbers
// that divide (22 050 -> 44 100 steps by exactly one half) and changes of rate apply at once.
// The resampler is a windowed sinc (Kaiser) tabled for 2^kPhaseBits phases; above one source
// frame per output frame the cutoff moves down with the step and the kernel widens with it, so
// nothing above the output's Nyquist rate folds back. The filter works in integers (16-bit
// coefficients and samples, 32-bit sums), so that every processor and vector width gives the
// same bits. A voice read at exactly the output rate from a whole frame is copied, not filtered:
// one voice at full volume comes out bit for bit.
#include "audio/mixer.h"

#include "core/bytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORNIK_MIXER_X86 1
#endif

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
  bool silent = true;      // the ring holds only silence: mixing it adds nothing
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
  kernel->taps = (2 * half + 7) & ~7;
  kernel->coeffs.assign(static_cast<size_t>(kPhases) * kernel->taps, 0);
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
    // Rounded to 1/32768; the rounding's error goes to the largest tap, so that a constant
    // signal keeps its exact level.
    int16_t* out = kernel->coeffs.data() + static_cast<size_t>(phase) * kernel->taps;
    int32_t sum = 0;
    int32_t largest = 0;
    for (int32_t k = 0; k < 2 * half; ++k) {
      out[k] = static_cast<int16_t>(std::lround(row[static_cast<size_t>(k)] / total * 32768));
      sum += out[k];
      if (out[k] > out[largest]) largest = k;
    }
    out[largest] = static_cast<int16_t>(out[largest] + (32768 - sum));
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

// The filter over one block: for each of n output frames at fraction frac + i * step (32.32) of
// the planar 16-bit sources, the inner product of the phase's coefficients with the taps,
// scaled to a sample value. Coefficients stay below 32768 in size and sum to 32768 with
// sidelobes well under half of that, so a sum of 16-bit samples times them stays within 32 bits;
// integer sums make every vector width give the same bits.
struct FilterBlock {
  const ResampleKernel* kernel;
  const int16_t* left;
  const int16_t* right;  // null for mono
  uint64_t frac;
  uint64_t step;
  size_t n;
  float* out_left;
  float* out_right;
};
using FilterFn = void (*)(const FilterBlock& b);

constexpr float kUnit = 1.0f / 32768;

// Each processor's form flattens this body with its own inner products into one function:
// dot(row, x, taps) for one channel, dot2(row, l, r, taps, sums) for two with one pass over the
// coefficients.
template <typename Dot, typename Dot2>
inline void RunFilter(const FilterBlock& b, Dot dot, Dot2 dot2) {
  const int32_t taps = b.kernel->taps;
  const int16_t* coeffs = b.kernel->coeffs.data();
  for (size_t i = 0; i < b.n; ++i) {
    uint64_t p = b.frac + i * b.step;
    const int16_t* row = coeffs + ((p & kFractionMask) >> (32 - kPhaseBits)) * taps;
    auto at = static_cast<size_t>(p >> 32);
    if (b.right != nullptr) {
      int32_t sums[2];
      dot2(row, b.left + at, b.right + at, taps, sums);
      b.out_left[i] = static_cast<float>(sums[0]) * kUnit;
      b.out_right[i] = static_cast<float>(sums[1]) * kUnit;
    } else {
      b.out_left[i] = b.out_right[i] = static_cast<float>(dot(row, b.left + at, taps)) * kUnit;
    }
  }
}

int32_t DotScalar(const int16_t* c, const int16_t* x, int32_t taps) {
  int32_t sum = 0;
  for (int32_t k = 0; k < taps; ++k) sum += int32_t{c[k]} * x[k];
  return sum;
}

void FilterScalar(const FilterBlock& b) {
  RunFilter(b, DotScalar,
            [](const int16_t* c, const int16_t* l, const int16_t* r, int32_t taps, int32_t* sums) {
              sums[0] = DotScalar(c, l, taps);
              sums[1] = DotScalar(c, r, taps);
            });
}

#if VORNIK_MIXER_X86
__attribute__((target("sse2"), always_inline)) inline int32_t HorizontalSum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4e));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xb1));
  return _mm_cvtsi128_si32(v);
}

// The sums of the four lanes of l and of r.
__attribute__((target("sse2"), always_inline)) inline void HorizontalSums(__m128i l, __m128i r,
                                                                          int32_t* sums) {
  __m128i t = _mm_add_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
  t = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4e));
  sums[0] = _mm_cvtsi128_si32(t);
  sums[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(t, 0x55));
}

__attribute__((target("sse2"), always_inline)) inline __m128i Load8(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("sse2"), flatten)) void FilterSse2(const FilterBlock& b) {
  RunFilter(
      b, [](const int16_t* c, const int16_t* x, int32_t taps) __attribute__((target("sse2"))) {
        __m128i acc = _mm_setzero_si128();
        for (int32_t k = 0; k < taps; k += 8) {
          acc = _mm_add_epi32(acc, _mm_madd_epi16(Load8(c + k), Load8(x + k)));
        }
        return HorizontalSum(acc);
      },
      [](const int16_t* c, const int16_t* l, const int16_t* r, int32_t taps, int32_t* sums)
          __attribute__((target("sse2"))) {
            __m128i acc_l = _mm_setzero_si128(), acc_r = _mm_setzero_si128();
            for (int32_t k = 0; k < taps; k += 8) {
              __m128i w = Load8(c + k);
              acc_l = _mm_add_epi32(acc_l, _mm_madd_epi16(w, Load8(l + k)));
              acc_r = _mm_add_epi32(acc_r, _mm_madd_epi16(w, Load8(r + k)));
            }
            HorizontalSums(acc_l, acc_r, sums);
          });
}

__attribute__((target("avx2"), always_inline)) inline __m256i Load16(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"), always_inline)) inline __m128i Fold(__m256i v) {
  return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

__attribute__((target("avx2"), flatten)) void FilterAvx2(const FilterBlock& b) {
  RunFilter(
      b, [](const int16_t* c, const int16_t* x, int32_t taps) __attribute__((target("avx2"))) {
        __m256i acc = _mm256_setzero_si256();
        int32_t k = 0;
        for (; k + 16 <= taps; k += 16) {
          acc = _mm256_add_epi32(acc, _mm256_madd_epi16(Load16(c + k), Load16(x + k)));
        }
        __m128i sum = Fold(acc);
        if (k < taps) sum = _mm_add_epi32(sum, _mm_madd_epi16(Load8(c + k), Load8(x + k)));
        return HorizontalSum(sum);
      },
      [](const int16_t* c, const int16_t* l, const int16_t* r, int32_t taps, int32_t* sums)
          __attribute__((target("avx2"))) {
            __m256i acc_l = _mm256_setzero_si256(), acc_r = _mm256_setzero_si256();
            int32_t k = 0;
            for (; k + 16 <= taps; k += 16) {
              __m256i w = Load16(c + k);
              acc_l = _mm256_add_epi32(acc_l, _mm256_madd_epi16(w, Load16(l + k)));
              acc_r = _mm256_add_epi32(acc_r, _mm256_madd_epi16(w, Load16(r + k)));
            }
            __m128i sum_l = Fold(acc_l), sum_r = Fold(acc_r);
            if (k < taps) {
              __m128i w = Load8(c + k);
              sum_l = _mm_add_epi32(sum_l, _mm_madd_epi16(w, Load8(l + k)));
              sum_r = _mm_add_epi32(sum_r, _mm_madd_epi16(w, Load8(r + k)));
            }
            HorizontalSums(sum_l, sum_r, sums);
          });
}
#endif

// The widest filter the processor runs (chosen once; all of them give the same bits).
FilterFn ChooseFilter() {
#if VORNIK_MIXER_X86
  if (__builtin_cpu_supports("avx2")) return FilterAvx2;
  if (__builtin_cpu_supports("sse2")) return FilterSse2;
#endif
  return FilterScalar;
}

// The sample of channel c of ring frame i as a signed 16-bit value.
int16_t Sample16At(const Voice& v, size_t i, int c) {
  const uint8_t* p = v.ring.data() + i * static_cast<size_t>(v.format.BlockAlign());
  if (v.format.bits == 8) return static_cast<int16_t>((static_cast<int32_t>(p[c]) - 128) * 256);
  return static_cast<int16_t>(p[2 * c] | (p[2 * c + 1] << 8));
}

// Copies count frames of the ring from frame first (wrapping) into planar 16-bit channels.
void GatherFrames(const Voice& v, int64_t first, size_t count, int16_t* left, int16_t* right) {
  size_t at = RingIndex(v, first);
  bool stereo = v.format.channels == 2;
  while (count > 0) {
    size_t run = std::min(count, v.ring_frames - at);
    if (v.format.bits == 16) {
      // The common case without a branch per sample.
      const uint8_t* p = v.ring.data() + at * static_cast<size_t>(v.format.BlockAlign());
      for (size_t j = 0; j < run; ++j) {
        left[j] = static_cast<int16_t>(LoadLe16(p));
        if (stereo) right[j] = static_cast<int16_t>(LoadLe16(p + 2));
        p += stereo ? 4 : 2;
      }
    } else {
      for (size_t j = 0; j < run; ++j) {
        left[j] = Sample16At(v, at + j, 0);
        if (stereo) right[j] = Sample16At(v, at + j, 1);
      }
    }
    left += run;
    if (stereo) right += run;
    count -= run;
    at = 0;
  }
}

// Reads n output frames of the voice into left and right (unscaled sample values).
void ReadVoiceFrames(Mixer& mixer, Voice& v, uint64_t step, size_t n, float* left, float* right) {
  bool stereo = v.format.channels == 2;
  if (step == kOne && (v.pos & kFractionMask) == 0) {
    int16_t l[kBlockFrames], r[kBlockFrames];
    GatherFrames(v, static_cast<int64_t>(v.pos >> 32), n, l, r);
    for (size_t i = 0; i < n; ++i) {
      left[i] = l[i];
      right[i] = stereo ? r[i] : l[i];
    }
    return;
  }
  static const FilterFn filter = ChooseFilter();
  const ResampleKernel& kernel = KernelForStep(mixer, step);
  uint64_t frac = v.pos & kFractionMask;
  size_t span = static_cast<size_t>((frac + (n - 1) * step) >> 32) + kernel.taps + 1;
  mixer.scratch.resize(2 * span);
  int16_t* l = mixer.scratch.data();
  int16_t* r = stereo ? l + span : nullptr;
  GatherFrames(v, static_cast<int64_t>(v.pos >> 32) - (kernel.half - 1), span, l, r);
  filter(FilterBlock{&kernel, l, r, frac, step, n, left, right});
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
  if (n > 0 && v.silent && !v.stream) {
    // Nothing to add (the quiet ROOT sound, a sound past its end): only the cursor moves.
    v.pos = (v.pos + n * step) % (static_cast<uint64_t>(v.ring_frames) << 32);
  } else if (n > 0) {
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

// Rounds the sums to the nearest integer (halves to even) and saturates them to 16 bits.
void SaturateBlock(const float* sum, int16_t* out, size_t count) {
  size_t i = 0;
#if VORNIK_MIXER_X86
  const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
  for (; i + 8 <= count; i += 8) {
    __m128i a = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(sum + i), low), high));
    __m128i b = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(sum + i + 4), low), high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
#endif
  for (; i < count; ++i) {
    out[i] = static_cast<int16_t>(std::lrint(std::clamp(sum[i], -32768.0f, 32767.0f)));
  }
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
  uint8_t silence = SilenceByte(v->format);
  auto quiet = [silence](std::span<const uint8_t> b) {
    return std::all_of(b.begin(), b.end(), [silence](uint8_t x) { return x == silence; });
  };
  bool wrote_silence = quiet(bytes);
  size_t size = v->ring.size();
  offset %= size;
  while (!bytes.empty()) {
    size_t n = std::min(bytes.size(), size - offset);
    std::memcpy(v->ring.data() + offset, bytes.data(), n);
    bytes = bytes.subspan(n);
    offset = 0;
  }
  // Silence written over sound may leave the whole ring silent.
  v->silent = wrote_silence && (v->silent || quiet(v->ring));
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
    levels[c] = std::abs(int32_t{Sample16At(*v, at, c)}) / (v->format.bits == 8 ? 256 : 1);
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
  v->silent = false;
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
    SaturateBlock(mixer.sum.data(), out, 2 * n);
    out += 2 * n;
    frames -= n;
  }
}

void PullMixer(void* context, int16_t* out, size_t frames) {
  MixVoices(*static_cast<Mixer*>(context), out, frames);
}
