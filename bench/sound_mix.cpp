// The sound engine against its anchors, in the same run:
// - streaming 1, 4 and 16 Ogg Vorbis voices (stereo 44.1 kHz) through the sound thread's passes
//   and the mixer for one second of output, against vorbisfile's ov_read decoding one second of
//   each of the same files;
// - resampling one stereo voice 22 050 -> 44 100 and 66 150 -> 44 100 for one second, against
//   SDL's audio stream and libsamplerate's SRC_SINC_FASTEST (libsoxr's high quality beside);
// - a typical scene (a tune in stereo 44.1 kHz Ogg, a voice in mono 22.05 kHz Ogg, two WAVE
//   effects) for one second of a 44.1 kHz and a 48 kHz device, against decoding its Ogg files.
// Ratios are ours / anchor (below 1 is faster). The engine runs headless: its virtual clock moves
// one second per iteration, running every pass of the sound thread that falls due and pulling
// the mixer as a device would. The engine's side hands over between two threads some fifty times
// a second, so on a busy machine its wall time holds the waits for the scheduler: the processor
// time of the whole process (both threads) is reported beside it, as cpu_ratio.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <time.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "audio/wave.h"
#include "bench/compare.h"
#include "core/engine.h"
#include "platform/headless/headless.h"
#include "storage/files.h"

namespace {

using bench::Clock;
using bench::Seconds;

// Something like music: a few drifting partials and a little noise, interleaved 16-bit.
std::vector<int16_t> Music(int channels, int rate, double seconds, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 0.02);
  auto frames = static_cast<size_t>(rate * seconds);
  std::vector<int16_t> out(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    for (int c = 0; c < channels; ++c) {
      double v = 0.2 * std::sin(2 * M_PI * (220 + 3 * c) * t) +
                 0.15 * std::sin(2 * M_PI * 330.5 * t + c) +
                 0.1 * std::sin(2 * M_PI * (880 + 40 * std::sin(t)) * t) + noise(random);
      out[i * channels + c] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000));
    }
  }
  return out;
}

// Encodes interleaved 16-bit PCM as Ogg Vorbis (quality 0.4, about oggenc's default).
std::vector<uint8_t> EncodeOgg(const std::vector<int16_t>& pcm, int channels, int rate) {
  vorbis_info info;
  vorbis_info_init(&info);
  vorbis_encode_init_vbr(&info, channels, rate, 0.4f);
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  std::vector<uint8_t> out;
  ogg_page page;
  auto write_pages = [&](bool flush) {
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
      out.insert(out.end(), page.header, page.header + page.header_len);
      out.insert(out.end(), page.body, page.body + page.body_len);
    }
  };
  ogg_packet header, header_comment, header_code;
  vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &header_comment);
  ogg_stream_packetin(&stream, &header_code);
  write_pages(true);
  size_t frames = pcm.size() / static_cast<size_t>(channels);
  for (size_t at = 0; at <= frames; at += 1024) {
    size_t n = std::min<size_t>(1024, frames - at);
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) buffer[c][i] = pcm[(at + i) * channels + c] / 32768.0f;
      }
    }
    vorbis_analysis_wrote(&dsp, static_cast<int>(n));
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        write_pages(false);
      }
    }
    if (n == 0) break;
  }
  write_pages(true);
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

std::vector<uint8_t> Wave(const std::vector<int16_t>& pcm, int32_t channels, int32_t rate,
                          int32_t bits) {
  std::vector<uint8_t> samples;
  for (int16_t v : pcm) {
    if (bits == 8) {
      samples.push_back(static_cast<uint8_t>((v >> 8) + 128));
    } else {
      samples.push_back(static_cast<uint8_t>(v));
      samples.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
  return MakePcmWave(PcmFormat{channels, bits, rate}, samples);
}

// vorbisfile over bytes in memory, looping: the anchor decoder.
struct MemoryOgg {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  OggVorbis_File file{};
  int channels = 0;
};

size_t MemRead(void* ptr, size_t size, size_t count, void* source) {
  auto* m = static_cast<MemoryOgg*>(source);
  size_t n = std::min(count, (m->bytes.size() - m->pos) / size);
  std::memcpy(ptr, m->bytes.data() + m->pos, n * size);
  m->pos += n * size;
  return n;
}
int MemSeek(void* source, ogg_int64_t offset, int whence) {
  auto* m = static_cast<MemoryOgg*>(source);
  int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(m->pos)
                 : whence == SEEK_END ? static_cast<int64_t>(m->bytes.size())
                                      : 0;
  m->pos = static_cast<size_t>(base + offset);
  return 0;
}
long MemTell(void* source) {
  return static_cast<long>(static_cast<MemoryOgg*>(source)->pos);
}

std::unique_ptr<MemoryOgg> OpenAnchorOgg(const std::vector<uint8_t>& bytes) {
  auto m = std::make_unique<MemoryOgg>();
  m->bytes = bytes;
  ov_open_callbacks(m.get(), &m->file, nullptr, 0,
                    ov_callbacks{MemRead, MemSeek, nullptr, MemTell});
  m->channels = ov_info(&m->file, -1)->channels;
  return m;
}

// Decodes one second (rate frames) with ov_read, starting over at the end.
void DecodeSecond(MemoryOgg& m, int rate) {
  static thread_local std::vector<char> buffer(4096);
  size_t want = static_cast<size_t>(rate) * m.channels * 2;
  while (want > 0) {
    int section = 0;
    long n = ov_read(&m.file, buffer.data(), static_cast<int>(std::min<size_t>(want, 4096)), 0, 2,
                     1, &section);
    if (n <= 0) {
      ov_pcm_seek(&m.file, 0);
      continue;
    }
    want -= static_cast<size_t>(n);
  }
  benchmark::DoNotOptimize(buffer.data());
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// bench::Compare with the process's processor time beside the wall time.
template <typename Ours, typename Anchor>
void CompareWithCpu(benchmark::State& state, Ours ours, Anchor anchor) {
  double ours_wall = 0, anchor_wall = 0, ours_cpu = 0, anchor_cpu = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    double c0 = ProcessCpuSeconds();
    ours();
    Clock::time_point t1 = Clock::now();
    double c1 = ProcessCpuSeconds();
    anchor();
    Clock::time_point t2 = Clock::now();
    double c2 = ProcessCpuSeconds();
    ours_wall += Seconds(t1 - t0);
    anchor_wall += Seconds(t2 - t1);
    ours_cpu += c1 - c0;
    anchor_cpu += c2 - c1;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours_wall / n * 1e3;
  state.counters["anchor_ms"] = anchor_wall / n * 1e3;
  state.counters["ratio"] = ours_wall / anchor_wall;
  state.counters["ours_cpu_ms"] = ours_cpu / n * 1e3;
  state.counters["anchor_cpu_ms"] = anchor_cpu / n * 1e3;
  state.counters["cpu_ratio"] = ours_cpu / anchor_cpu;
}

// A headless engine with sound on, its files in the file cache, and its sounds playing endlessly.
class SoundRig {
 public:
  explicit SoundRig(int32_t device_rate) {
    HeadlessOptions options;
    options.audio_rate = device_rate;
    platform_ = std::make_unique<HeadlessPlatform>(options);
    engine_ = std::make_unique<Engine>(*platform_);
    Engine& e = *engine_;
    e.core.project.sound_mode = 1;
    e.core.project.extension_prefs = {1, 2, 3, 4, 5, 6, 0, 1, 2, 0, 0, 0};
    CreateSoundRoot(e);
    OpenSoundDevice(e);
    StartSoundThread(e);
  }
  ~SoundRig() { StopSoundThread(*engine_); }

  void Play(const std::string& name, const std::vector<uint8_t>& file, bool ogg) {
    Engine& e = *engine_;
    std::string file_name = name + (ogg ? ".ogg" : ".wav");
    e.storage.files.cache[0].push_back(HeldFile{file_name, ogg ? kKindOgg : kKindWav, file});
    TreeNode* node = CreateSound(e, "S0/" + name, false, 1);
    SoundOf(node)->decoder_kind = ogg ? kDecoderOgg : kDecoderWave;
    RunSoundOp(e, *SoundOf(node), SoundOp::kLoad, 0, file_name);
    RunSoundOp(e, *SoundOf(node), SoundOp::kPlay, 0);
  }

  // One second of the device: every pass of the sound thread and the mixer's pulls.
  void Second() { platform_->AdvanceClock(1000); }

 private:
  std::unique_ptr<HeadlessPlatform> platform_;
  std::unique_ptr<Engine> engine_;
};

const std::vector<uint8_t>& MusicOgg(int index) {
  static std::vector<std::vector<uint8_t>> files;
  while (static_cast<int>(files.size()) <= index) {
    files.push_back(
        EncodeOgg(Music(2, 44100, 3, 100 + static_cast<unsigned>(files.size())), 2, 44100));
  }
  return files[static_cast<size_t>(index)];
}

void BM_StreamingOgg(benchmark::State& state) {
  auto voices = static_cast<int>(state.range(0));
  SoundRig rig(44100);
  std::vector<std::unique_ptr<MemoryOgg>> anchors;
  for (int i = 0; i < voices; ++i) {
    rig.Play("v" + std::to_string(i), MusicOgg(i), true);
    anchors.push_back(OpenAnchorOgg(MusicOgg(i)));
  }
  rig.Second();  // the first fills
  CompareWithCpu(
      state, [&] { rig.Second(); },
      [&] {
        for (auto& a : anchors) DecodeSecond(*a, 44100);
      });
}
BENCHMARK(BM_StreamingOgg)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_Resample(benchmark::State& state) {
  auto rate = static_cast<int32_t>(state.range(0));
  std::vector<int16_t> input = Music(2, rate, 1, 7);
  size_t in_frames = static_cast<size_t>(rate);
  Mixer mixer;
  VoiceId voice = CreateVoice(mixer, PcmFormat{2, 16, rate}, in_frames * 4);
  WriteVoice(
      mixer, voice, 0,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size() * 2));
  PlayVoice(mixer, voice, true);
  std::vector<int16_t> out(2 * 44100 + 4096);

  SDL_AudioStream* sdl = SDL_NewAudioStream(AUDIO_S16SYS, 2, rate, AUDIO_S16SYS, 2, 44100);
  int error = 0;
  SRC_STATE* src = src_new(SRC_SINC_FASTEST, 2, &error);
  std::vector<float> src_in(input.size()), src_out(out.size());
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t soxr = soxr_create(rate, 44100, 2, nullptr, &io, &quality, nullptr);

  double ours = 0, sdl_s = 0, src_s = 0, soxr_s = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    MixVoices(mixer, out.data(), 44100);
    Clock::time_point t1 = Clock::now();
    SDL_AudioStreamPut(sdl, input.data(), static_cast<int>(input.size() * 2));
    while (SDL_AudioStreamGet(sdl, out.data(), static_cast<int>(out.size() * 2)) > 0) {
    }
    Clock::time_point t2 = Clock::now();
    src_short_to_float_array(input.data(), src_in.data(), static_cast<int>(input.size()));
    SRC_DATA data{};
    data.data_in = src_in.data();
    data.input_frames = static_cast<long>(in_frames);
    data.data_out = src_out.data();
    data.output_frames = static_cast<long>(src_out.size() / 2);
    data.src_ratio = 44100.0 / rate;
    src_process(src, &data);
    src_float_to_short_array(src_out.data(), out.data(),
                             static_cast<int>(2 * data.output_frames_gen));
    Clock::time_point t3 = Clock::now();
    size_t done = 0;
    soxr_process(soxr, input.data(), in_frames, nullptr, out.data(), out.size() / 2, &done);
    Clock::time_point t4 = Clock::now();
    ours += Seconds(t1 - t0);
    sdl_s += Seconds(t2 - t1);
    src_s += Seconds(t3 - t2);
    soxr_s += Seconds(t4 - t3);
    benchmark::DoNotOptimize(out.data());
  }
  double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["sdl_ms"] = sdl_s / n * 1e3;
  state.counters["src_fastest_ms"] = src_s / n * 1e3;
  state.counters["soxr_hq_ms"] = soxr_s / n * 1e3;
  state.counters["ratio_sdl"] = ours / sdl_s;
  state.counters["ratio_src"] = ours / src_s;
  state.counters["ratio_soxr"] = ours / soxr_s;
  soxr_delete(soxr);
  src_delete(src);
  SDL_FreeAudioStream(sdl);
}
BENCHMARK(BM_Resample)->Arg(22050)->Arg(66150)->Unit(benchmark::kMillisecond);

void BM_TypicalMix(benchmark::State& state) {
  auto device_rate = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> voice = EncodeOgg(Music(1, 22050, 2, 3), 1, 22050);
  SoundRig rig(device_rate);
  rig.Play("bgm", MusicOgg(0), true);
  rig.Play("voice", voice, true);
  rig.Play("click", Wave(Music(1, 44100, 0.2, 4), 1, 44100, 16), false);
  rig.Play("door", Wave(Music(2, 22050, 0.5, 5), 2, 22050, 8), false);
  std::unique_ptr<MemoryOgg> bgm = OpenAnchorOgg(MusicOgg(0));
  std::unique_ptr<MemoryOgg> talk = OpenAnchorOgg(voice);
  rig.Second();
  CompareWithCpu(
      state, [&] { rig.Second(); },
      [&] {
        DecodeSecond(*bgm, 44100);
        DecodeSecond(*talk, 22050);
      });
}
BENCHMARK(BM_TypicalMix)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
