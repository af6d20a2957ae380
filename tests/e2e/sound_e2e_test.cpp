// Compiled projects that play sounds made by sox and oggenc, run headless with --audio-out: what
// the engine played is measured by sox (levels, DC, high-frequency energy) or decoded by sox and
// compared sample by sample (lengths, pitch, fades, loops, pauses, decoders), and bad sound files
// end the run with the sound thread's message.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/image_tools.h"
#include "support/project_files.h"
#include "support/sound_tools.h"
#include "support/test_engine.h"

namespace {

namespace fs = std::filesystem;

#if defined(VORNIKC_BIN) && defined(KPFTOOL_BIN)

constexpr double kRate = 44100;

// A project in src/ with sound on, compiled and packed with its sounds into game/data.kpf.
class SoundProject : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSoundTools()) GTEST_SKIP() << "sox and vorbis-tools are not installed";
    src_.Write("project.cfg", "main = main.vks\nwidth = 128\nheight = 16\nsound = 1\n");
  }

  std::string Src(const std::string& name) const { return (src_.path() / name).string(); }
  std::string Out() const { return (game_.path() / "out.wav").string(); }

  // Makes src/<name> with sox: `sox -n <format> src/name synth <synth...>`.
  void Synth(const std::string& name, const std::vector<std::string>& format,
             const std::vector<std::string>& synth) {
    std::vector<std::string> args = {"-n"};
    args.insert(args.end(), format.begin(), format.end());
    args.push_back(Src(name));
    args.push_back("synth");
    args.insert(args.end(), synth.begin(), synth.end());
    ASSERT_TRUE(RunSox(args)) << name;
  }

  // Compiles main.vks, packs the project and runs it for frames ticks with extra options.
  ProgramRun Run(const std::string& script, int frames, std::vector<std::string> extra = {}) {
    src_.Write("main.vks", script);
    ProgramRun compiled = RunProgram({VORNIKC_BIN, src_.path().string()});
    EXPECT_EQ(compiled.status, 0) << compiled.out << compiled.err;
    ProgramRun packed = RunProgram({KPFTOOL_BIN, "create", "--force",
                                    (game_.path() / "data.kpf").string(), src_.path().string()});
    EXPECT_EQ(packed.status, 0) << packed.err;
    std::vector<std::string> argv = {
        VORNIK_BIN, "--headless", "--frames", std::to_string(frames), "--audio-out", Out()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(game_.path().string());
    return RunProgram(argv);
  }

  Pcm16 Played() const {
    Pcm16 pcm;
    EXPECT_TRUE(DecodeWithSox(Out(), &pcm));
    return pcm;
  }

  ScratchDir src_;
  ScratchDir game_;
};

// The first and one past the last frame of channel whose sample reaches threshold.
std::pair<size_t, size_t> SoundingFrames(const Pcm16& pcm, int channel, int threshold = 64) {
  size_t first = pcm.frames(), last = 0;
  for (size_t i = 0; i < pcm.frames(); ++i) {
    if (std::abs(pcm.at(i, channel)) >= threshold) {
      first = std::min(first, i);
      last = i + 1;
    }
  }
  return {first, last};
}

// The frequency of channel 0 between two frames, from its rising zero crossings.
double ZeroCrossingHz(const Pcm16& pcm, size_t from, size_t to) {
  size_t first = 0, last = 0, count = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (pcm.at(i - 1, 0) < 0 && pcm.at(i, 0) >= 0) {
      if (count == 0) first = i;
      last = i;
      ++count;
    }
  }
  return count < 2 ? 0 : (count - 1) * kRate / static_cast<double>(last - first);
}

// Levels: a sine at half scale (RMS -9.03 dB) through volumes, a group and pans. Volume v is
// 40 log10(v / 256) dB; pan p attenuates the far channel by 40 log10((512 - p) / 256) dB.
TEST_F(SoundProject, VolumeGroupsAndPanSetEachChannelsLevel) {
  Synth("tone.wav", {"-r", "44100", "-c", "2", "-b", "16"}, {"1", "sine", "1000", "vol", "0.5"});
  struct Case {
    const char* name;
    const char* commands;
    double left_db;  // RMS; -inf for silence
    double right_db;
  };
  const double kSilent = -INFINITY;
  const Case cases[] = {
      {"full", "sound \"a\" file=\"tone\" play=1", -9.03, -9.03},
      {"volume 128", "sound \"a\" file=\"tone\" volume=128 play=1", -21.07, -21.07},
      {"group 128 x sound 128",
       "sound \"g/\" volume=128\n  sound \"g/a\" file=\"tone\" volume=128 play=1", -33.11, -33.11},
      {"volume 0", "sound \"a\" file=\"tone\" volume=0 play=1", kSilent, kSilent},
      {"pan 0", "sound \"a\" file=\"tone\" pan=0 play=1", -9.03, kSilent},
      {"pan 384", "sound \"a\" file=\"tone\" pan=384 play=1", -21.07, -9.03},
      {"disabled group", "sound \"g/\" enabled=0\n  sound \"g/a\" file=\"tone\" play=1", kSilent,
       kSilent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run =
        Run(std::string("*SYSTEM_START\n  ") + c.commands + "\n  wait 30\n  quit\n", 60);
    ASSERT_EQ(run.status, 0) << run.err;
    SoundStats stats;
    ASSERT_TRUE(MeasureSound(Out(), 0.1, 0.3, &stats));
    for (int ch = 1; ch <= 2; ++ch) {
      double expected = ch == 1 ? c.left_db : c.right_db;
      if (std::isinf(expected)) {
        EXPECT_TRUE(std::isinf(stats.rms_db[ch])) << "channel " << ch << " " << stats.rms_db[ch];
      } else {
        EXPECT_NEAR(stats.rms_db[ch], expected, 0.02) << "channel " << ch;
      }
    }
  }
}

// Speed 512 reads the file at one and a half times its rate, 0 at half: pitch and length scale.
TEST_F(SoundProject, FrequencyFactorScalesPitchAndLength) {
  Synth("tone.wav", {"-r", "44100", "-c", "1", "-b", "16"}, {"0.3", "sine", "1000", "vol", "0.5"});
  for (auto [factor, speed] : {std::pair{512, 1.5}, std::pair{0, 0.5}, std::pair{256, 1.0}}) {
    SCOPED_TRACE(factor);
    ProgramRun run = Run("*SYSTEM_START\n  sound \"a\" file=\"tone\" loops=1 frequency=" +
                             std::to_string(factor) + " play=1\n  wait 50\n  quit\n",
                         60);
    ASSERT_EQ(run.status, 0) << run.err;
    Pcm16 pcm = Played();
    auto [first, last] = SoundingFrames(pcm, 0);
    ASSERT_LT(first, last);
    // The play runs in the first frame tick, at virtual time 0.
    EXPECT_NEAR(last / kRate, 0.3 / speed, 0.001);
    EXPECT_NEAR(ZeroCrossingHz(pcm, first, last), 1000 * speed, 2);
  }
}

// A fade-in of 1000 ms and a stop with a 500 ms fade follow 40 log10(v / 256) of a volume that
// moves linearly, each point within one pass of the sound thread (20 ms); then the sound is gone.
TEST_F(SoundProject, FadesFollowTheVolumeCurveAndAStoppedSoundEnds) {
  Synth("tone.wav", {"-r", "44100", "-c", "2", "-b", "16"}, {"3", "sine", "1000", "vol", "0.5"});
  // 60 frames a second: the stop comes at frame 91, 1500 ms after the play at frame 1.
  ProgramRun run =
      Run("*SYSTEM_START\n  sound \"a\" file=\"tone\" fade=1000 play=1\n  wait 90\n"
          "  sound \"a\" fade=500 play=0\n  wait 60\n  quit\n",
          160);
  ASSERT_EQ(run.status, 0) << run.err;
  Pcm16 pcm = Played();
  auto [first, last] = SoundingFrames(pcm, 0, 1);
  ASSERT_LT(first, last);
  // The play runs in the first frame tick, at virtual time 0. The peak over a 1 ms window at time
  // t, against the volume the fade had between 20 ms before t and t (the fade moves once a pass).
  auto peak_at = [&](double t) {
    int peak = 0;
    for (size_t i = static_cast<size_t>(t * kRate); i < static_cast<size_t>((t + 0.001) * kRate);
         ++i) {
      peak = std::max(peak, std::abs(static_cast<int>(pcm.at(i, 0))));
    }
    return peak / 16384.0;
  };
  auto gain = [](double volume) { return volume <= 0 ? 0.0 : std::pow(volume / 256, 2); };
  for (double t = 0.1; t < 1.0; t += 0.1) {
    double measured = peak_at(t);
    EXPECT_GE(measured, gain(256 * (t - 0.025)) * 0.99) << t;
    EXPECT_LE(measured, gain(256 * (t + 0.005)) * 1.01) << t;
  }
  EXPECT_NEAR(peak_at(1.2), 1.0, 0.01);
  double stop = 1.5;
  for (double t = 0.1; t < 0.5; t += 0.1) {
    double measured = peak_at(stop + t);
    EXPECT_LE(measured, gain(256 * (1 - (t - 0.025) / 0.5)) * 1.01) << t;
    EXPECT_GE(measured, gain(256 * (1 - (t + 0.005) / 0.5)) * 0.99) << t;
  }
  EXPECT_NEAR(last / kRate, stop + 0.5, 0.025);
}

// Loop counts with a loop start of 100 ms and an end of 200 ms over a file whose first 100 ms are
// quiet (quarter scale) and the rest loud: each repetition restarts at the loop start.
TEST_F(SoundProject, LoopCountsRepeatFromTheLoopStartToTheEnd) {
  Synth("quiet.wav", {"-r", "44100", "-c", "1", "-b", "16"},
        {"0.1", "sine", "1000", "vol", "0.25"});
  Synth("loud.wav", {"-r", "44100", "-c", "1", "-b", "16"}, {"0.2", "sine", "1000", "vol", "0.5"});
  ASSERT_TRUE(RunSox({Src("quiet.wav"), Src("loud.wav"), Src("seg.wav")}));
  fs::remove(Src("quiet.wav"));
  fs::remove(Src("loud.wav"));
  for (auto [loops, sounding_s] : {std::pair{1, 0.2}, std::pair{3, 0.4}, std::pair{0, -1.0}}) {
    SCOPED_TRACE(loops);
    ProgramRun run = Run("*SYSTEM_START\n  sound \"a\" file=\"seg\" loop_start=100 end=200 loops=" +
                             std::to_string(loops) + " play=1\n  wait 55\n  quit\n",
                         60);
    ASSERT_EQ(run.status, 0) << run.err;
    Pcm16 pcm = Played();
    auto [first, last] = SoundingFrames(pcm, 0);
    ASSERT_LT(first, last);
    if (sounding_s < 0) {
      EXPECT_EQ(last, pcm.frames());  // endless: sounding to the end of the run
    } else {
      EXPECT_NEAR(last / kRate, sounding_s, 0.001);  // played from virtual time 0
    }
    // Quiet only in the first 100 ms: every 5 ms after it reaches half scale, so the later
    // repetitions start at the loop start, not at the quiet beginning.
    size_t window = static_cast<size_t>(0.005 * kRate);
    for (size_t at = first + static_cast<size_t>(0.1 * kRate) + 1; at + window <= last;
         at += window) {
      int peak = 0;
      for (size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(int{pcm.at(i, 0)}));
      ASSERT_GT(peak, 16000) << "at " << at / kRate << " s";
    }
  }
}

#endif  // VORNIKC_BIN && KPFTOOL_BIN

}  // namespace
