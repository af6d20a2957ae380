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
#include "support/vm_project.h"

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
    // Without dither; the synthesiser runs at the file's rate (sox's default is 48 kHz).
    std::vector<std::string> args = {"-D"};
    args.insert(args.end(), format.begin(), format.begin() + 2);
    args.push_back("-n");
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

  // Runs the script for frames ticks and decodes what it played.
  Pcm16 Play(const std::string& script, int frames = 60) {
    ProgramRun run = Run(script, frames);
    EXPECT_EQ(run.status, 0) << run.err;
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
    Pcm16 pcm = Play("*SYSTEM_START\n  sound \"a\" file=\"tone\" loops=1 frequency=" +
                     std::to_string(factor) + " play=1\n  wait 50\n  quit\n");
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
  Pcm16 pcm = Play(
      "*SYSTEM_START\n  sound \"a\" file=\"tone\" fade=1000 play=1\n  wait 90\n"
      "  sound \"a\" fade=500 play=0\n  wait 60\n  quit\n",
      160);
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
    Pcm16 pcm = Play("*SYSTEM_START\n  sound \"a\" file=\"seg\" loop_start=100 end=200 loops=" +
                     std::to_string(loops) + " play=1\n  wait 55\n  quit\n");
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

// A pause holds the voice: the sound stops for as long as it is paused and then plays what was
// left, so it ends later by the length of the gap.
TEST_F(SoundProject, APauseShowsAsAGap) {
  Synth("tone.wav", {"-r", "44100", "-c", "1", "-b", "16"}, {"0.3", "sine", "1000", "vol", "0.5"});
  Pcm16 pcm = Play(
      "*SYSTEM_START\n  sound \"a\" file=\"tone\" loops=1 play=1\n  wait 10\n"
      "  sound \"a\" pause=1\n  wait 12\n  sound \"a\" pause=0\n  wait 30\n  quit\n");
  auto [first, last] = SoundingFrames(pcm, 0, 1);
  ASSERT_LT(first, last);
  size_t gap = 0, run_length = 0;
  for (size_t i = first; i < last; ++i) {
    run_length = pcm.at(i, 0) == 0 ? run_length + 1 : 0;
    gap = std::max(gap, run_length);
  }
  EXPECT_NEAR(gap / kRate, 12 / 60.0, 0.002);
  EXPECT_NEAR((last - gap) / kRate, 0.3, 0.001);
}

// The answers of sound_info, written by the script to a file. Operations that are not waited for
// reach the record at the sound thread's next pass (it sleeps 20 ms while its queue is empty).
TEST_F(SoundProject, SoundInfoAnswersEachSelector) {
  Synth("tone.wav", {"-r", "22050", "-c", "2", "-b", "16"}, {"0.5", "sine", "1000", "vol", "0.5"});
  Synth("clip.wav", {"-r", "8000", "-c", "1", "-e", "u-law"}, {"0.25", "sine", "500"});
  ProgramRun run = Run(R"(int v
string s
float f
string out

*SYSTEM_START
  sound "a" file="tone" loops=2 pan=300 frequency=200 volume=100 end=400
  sound_info "a" volume out=v
  out = "queued=" + str(v)
  wait 2
  sound_info "a" loaded out=v
  out += " loaded=" + str(v)
  sound_info "a" playing out=v
  out += " playing=" + str(v)
  sound_info "a" volume out=v
  out += " volume=" + str(v)
  sound_info "a" pan out=v
  out += " pan=" + str(v)
  sound_info "a" frequency out=v
  out += " frequency=" + str(v)
  sound_info "a" file out=s
  out += " file=" + s
  sound_info "a" decoder out=v
  out += " decoder=" + str(v)
  sound_info "a" length out=v
  out += " length=" + str(v)
  sound_info "a" end out=v
  out += " end=" + str(v)
  sound_info "a" loops out=v
  out += " loops=" + str(v)
  sound_info "a" channels out=v
  out += " channels=" + str(v)
  sound_info "a" bits out=v
  out += " bits=" + str(v)
  sound_info "a" rate out=v
  out += " rate=" + str(v)
  sound_info "a" data_kind out=v
  out += " kind=" + str(v)
  sound_info "a" loaded volume out=v
  out += " first=" + str(v)
  sound_info "a" end length out=v
  out += " last=" + str(v)
  sound "a" play=1
  wait 20
  sound_info "a" playing out=v
  out += " | playing=" + str(v)
  sound_info "a" level1 out=v
  out += " level=" + str(v >= 0)
  sound "a" pause=1
  sound_info "a" level1 out=v
  out += " paused_level=" + str(v)
  sound_info "a" start out=v
  out += " start=" + str(v > 250)
  sound_info "a" paused out=v
  out += " paused=" + str(v)
  sound "c" file="clip" play=1
  sound_info "c" data_kind out=v
  out += " | clip=" + str(v)
  sound_info "c" bits out=v
  out += " clip_bits=" + str(v)
  sound_info "missing" position out=v
  out += " | missing=" + str(v)
  sound_info "missing" file out=s
  out += " [" + s + "]"
  f = 5
  sound_info "missing" position out=f
  out += " " + str(f)
  sound "g/" volume=200
  sound "g/x" file="clip" play=1
  sound "g/y/" volume=100
  sound_delete "g/"
  sound_info "g/x" loaded out=v
  out += " | deleted=" + str(v)
  sound_info "g/" volume out=v
  out += " group=" + str(v)
  utility op=15 t1="result.txt" t2=out
  quit
)",
                       60);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(vmtest::ReadFileText(game_.path() / "result.txt"),
            "queued=256 loaded=1 playing=0 volume=100 pan=300 frequency=200 file=tone decoder=2 "
            "length=500 "
            "end=400 loops=2 channels=2 bits=16 rate=22050 kind=0 first=1 last=500 | playing=1 "
            "level=1 paused_level=-1 start=1 paused=1 | clip=2 clip_bits=16 | missing=0 [] 0 | "
            "deleted=0 group=0\r\n");
}

// Threads that do not run in the background: while the main window is inactive every sound
// pauses, and it plays on once the window is active again.
TEST_F(SoundProject, AnInactiveMainWindowPausesEverySound) {
  Synth("tone.wav", {"-r", "44100", "-c", "1", "-b", "16"}, {"2", "sine", "1000", "vol", "0.5"});
  src_.Write("timeline.txt", "21 deactivate 0\n41 activate 0\n");
  ProgramRun run =
      Run("*SYSTEM_START\n  system_settings run_inactive=0\n  sound \"a\" file=\"tone\" play=1\n"
          "  wait 58\n  quit\n",
          70, {"--input", Src("timeline.txt")});
  ASSERT_EQ(run.status, 0) << run.err;
  SoundStats before, during, after;
  ASSERT_TRUE(MeasureSound(Out(), 0.1, 0.2, &before));
  ASSERT_TRUE(MeasureSound(Out(), 0.4, 0.2, &during));
  ASSERT_TRUE(MeasureSound(Out(), 0.75, 0.2, &after));
  EXPECT_NEAR(before.peak_db[1], -6.02, 0.05);
  EXPECT_TRUE(std::isinf(during.peak_db[1])) << during.peak_db[1];
  EXPECT_NEAR(after.peak_db[1], -6.02, 0.05);
}

// A loop of whole periods joins without a seam: nothing above 3 kHz (a click would spread there);
// 8-bit samples play around 0 and their silence after the end is 0, not a DC step.
TEST_F(SoundProject, LoopsJoinCleanlyAndEightBitSoundHasNoOffset) {
  Synth("loop.wav", {"-r", "44100", "-c", "1", "-b", "16"}, {"1000s", "sine", "441", "vol", "0.5"});
  Synth("byte.wav", {"-r", "11025", "-c", "1", "-b", "8"}, {"0.2", "sine", "441", "vol", "0.5"});
  ProgramRun run =
      Run("*SYSTEM_START\n  sound \"a\" file=\"loop\" loops=0 pan=0 play=1\n  sound \"b\" "
          "file=\"byte\" "
          "loops=1 pan=512 play=1\n  wait 58\n  quit\n",
          60);
  ASSERT_EQ(run.status, 0) << run.err;
  SoundStats whole, high;
  ASSERT_TRUE(MeasureSound(Out(), 0.1, 0.8, &whole));
  ASSERT_TRUE(MeasureSound(Out(), 0.1, 0.8, &high, {"sinc", "3000"}));
  EXPECT_LT(high.rms_db[1] - whole.rms_db[1], -60) << high.rms_db[1];
  // The loop plays in the left channel only, the 8-bit sound in the right one.
  EXPECT_NEAR(whole.dc[2], 0.0, 0.0005);
  SoundStats tail;
  ASSERT_TRUE(MeasureSound(Out(), 0.3, 0.5, &tail));
  EXPECT_TRUE(std::isinf(tail.peak_db[2])) << tail.peak_db[2];
}

// Ogg Vorbis at full volume, centred, at the output rate plays oggdec's samples exactly once the
// first pass has brought the volume up.
TEST_F(SoundProject, OggAtUnityPlaysTheDecodersSamples) {
  Synth("src.wav", {"-r", "44100", "-c", "2", "-b", "16"}, {"0.5", "sine", "440", "sine", "660"});
  ASSERT_TRUE(RunOggenc({"-Q", "-o", Src("music.ogg"), Src("src.wav")}));
  Pcm16 reference;
  ASSERT_TRUE(DecodeWithOggdec(Src("music.ogg"), &reference));
  fs::remove(Src("src.wav"));
  Pcm16 pcm = Play("*SYSTEM_START\n  sound \"a\" file=\"music\" loops=1 play=1\n  wait 50\n");
  ASSERT_GE(pcm.frames(), reference.frames());
  for (size_t i = 2048; i < reference.frames(); ++i) {
    ASSERT_EQ(pcm.at(i, 0), reference.at(i, 0)) << i;
    ASSERT_EQ(pcm.at(i, 1), reference.at(i, 1)) << i;
  }
  for (size_t i = reference.frames(); i < pcm.frames(); ++i) ASSERT_EQ(pcm.at(i, 0), 0) << i;
}

// The same game and command line give the same sound, byte for byte.
TEST_F(SoundProject, TwoRunsWriteTheSameSound) {
  Synth("src.wav", {"-r", "22050", "-c", "1", "-b", "16"}, {"0.6", "pinknoise", "vol", "0.3"});
  ASSERT_TRUE(RunOggenc({"-Q", "-o", Src("noise.ogg"), Src("src.wav")}));
  Synth("beep.wav", {"-r", "11025", "-c", "2", "-b", "8"}, {"0.1", "square", "880", "vol", "0.3"});
  const std::string script =
      "*SYSTEM_START\n  sound \"n\" file=\"noise\" loops=0 fade=300 play=1\n  wait 7\n"
      "  sound \"b\" file=\"beep\" pan=100 frequency=300 play=1\n  wait 13\n"
      "  sound \"n\" volume=90 fade=200 play=1\n  wait 11\n  sound \"n\" fade=250 play=0\n"
      "  wait 20\n  quit\n";
  ASSERT_EQ(Run(script, 60).status, 0);
  std::vector<uint8_t> first = ReadFileBytes(Out());
  ASSERT_EQ(Run(script, 60).status, 0);
  std::vector<uint8_t> second = ReadFileBytes(Out());
  EXPECT_GT(first.size(), 44u + 4 * 44100 / 2);
  EXPECT_TRUE(first == second);
}

// Bad sound files: the sound thread's box and the end of the run (status 1), or a refusal that
// lets the run go on; never a crash.
TEST_F(SoundProject, BadSoundFilesEndTheRunWithTheirMessage) {
  Synth("ok.wav", {"-r", "8000", "-c", "1", "-b", "16"}, {"0.2", "sine", "500"});
  std::vector<uint8_t> good = ReadFileBytes(Src("ok.wav"));
  fs::remove(Src("ok.wav"));
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<ptrdiff_t>(at));
    return b;
  };
  Synth("a.wav", {"-r", "22050", "-c", "1", "-b", "16"}, {"3", "whitenoise"});
  ASSERT_TRUE(RunOggenc({"-Q", "-s", "1", "-o", Src("a.ogg"), Src("a.wav")}));
  ASSERT_TRUE(RunOggenc({"-Q", "-s", "2", "-o", Src("b.ogg"), Src("a.wav")}));
  std::vector<uint8_t> ogg = ReadFileBytes(Src("a.ogg"));
  std::vector<uint8_t> chained = ogg;
  std::vector<uint8_t> second = ReadFileBytes(Src("b.ogg"));
  chained.insert(chained.end(), second.begin(), second.end());
  // A page about 0.6 s in: the refills have decoded it within the run.
  std::vector<uint8_t> damaged = ogg;
  ASSERT_TRUE(DamageOggPage(damaged, 0.2));
  for (const char* name : {"a.wav", "a.ogg", "b.ogg"}) fs::remove(Src(name));
  struct Case {
    const char* name;
    std::string file;
    std::vector<uint8_t> bytes;
    int status;
    const char* message;  // UTF-8, in standard error
  };
  std::vector<uint8_t> longer = good;
  longer.resize(longer.size() - 1000);  // the data chunk now claims more than the file holds
  std::vector<uint8_t> short_fmt = patched(16, {12, 0, 0, 0});
  const Case cases[] = {
      {"cut data", "bad.wav", longer, 0, nullptr},
      {"short fmt", "bad.wav", short_fmt, 1, "エラー番号：10090"},
      {"zero channels", "bad.wav", patched(22, {0, 0}), 1, "エラー番号：1120"},
      {"six channels", "bad.wav", patched(22, {6, 0}), 1, "DirectSoundバッファ作成エラーです。"},
      {"zero rate", "bad.wav", patched(24, {0, 0, 0, 0}), 1, "エラー番号：1120"},
      {"zero alignment", "bad.wav", patched(32, {0, 0}), 1, "エラー番号：1120"},
      {"text as WAVE", "bad.wav", std::vector<uint8_t>(100, 'x'), 1, "エラー番号：10030"},
      {"WAVE as Ogg", "bad.ogg", good, 1, "oggファイルとして正しく認識できませんでした。"},
      {"chained Ogg", "bad.ogg", chained, 1, "複数曲連結OGGには対応していません。"},
      {"damaged Ogg page", "bad.ogg", damaged, 1, "エラー番号：90001"},
      // A file that is not there plays nothing and reports nothing.
      {"missing", "missing.wav", {}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.bytes.empty()) src_.Write(c.file, c.bytes);
    ProgramRun run = Run(
        "*SYSTEM_START\n  sound \"a\" file=\"" + c.file + "\" loops=1 play=1\n  wait 50\n  quit\n",
        60);
    fs::remove(Src(c.file));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.find("[DEBUG Message]") != std::string::npos, c.status == 1) << run.err;
    if (c.message != nullptr) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
  }
}

// A sound device that refuses shows why in a box; a project that wants sound if it can runs on
// without it (sound_enabled 0, sound commands do nothing), one that requires it does not start.
TEST_F(SoundProject, ARefusingDeviceTurnsSoundOffOrFailsTheStart) {
  Synth("tone.wav", {"-r", "8000", "-c", "1", "-b", "16"}, {"0.5", "sine", "500"});
  const std::string script =
      "string out\n*SYSTEM_START\n  sound \"a\" file=\"tone\" play=1\n  wait 1\n"
      "  out = str(sound_enabled) + \" \" + sound_root\n"
      "  utility op=15 t1=\"result.txt\" t2=out\n  quit\n";
  ProgramRun on = Run(script, 10);
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(vmtest::ReadFileText(game_.path() / "result.txt"), "1 S0\r\n");
  struct Case {
    const char* reason;
    const char* text;  // UTF-8
  };
  const Case cases[] = {
      {"aggregation", "このオブジェクトは集合体をサポートしません。"},
      {"memory", "メモリ不足です。"},
      {"parameter", "無効なパラメータです。"},
      {"busy", "サウンドリソースが使用中でした。"},
      {"no-driver", "利用可能なサウンドドライバが存在しませんでした。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    fs::remove(game_.path() / "result.txt");
    ProgramRun run = Run(script, 10, {"--audio-fail", c.reason});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("[サウンド初期化エラー]\n" + std::string(c.text)), std::string::npos)
        << run.err;
    EXPECT_EQ(vmtest::ReadFileText(game_.path() / "result.txt"), "0 S0\r\n");
    SoundStats stats;
    ASSERT_TRUE(MeasureSound(Out(), 0, 0, &stats));
    EXPECT_TRUE(std::isinf(stats.peak_db[0]));
  }
  src_.Write("project.cfg", "main = main.vks\nwidth = 128\nheight = 16\nsound = 2\n");
  fs::remove(game_.path() / "result.txt");
  ProgramRun required = Run(script, 10, {"--audio-fail", "busy"});
  EXPECT_EQ(required.status, 1) << required.err;
  EXPECT_NE(required.err.find("サウンドリソースが使用中でした。"), std::string::npos);
  EXPECT_FALSE(fs::exists(game_.path() / "result.txt"));
}

#endif  // VORNIKC_BIN && KPFTOOL_BIN

}  // namespace
