// The sound engine in a headless engine, driven through its queue on the virtual clock: a full
// queue refuses without overwriting, waits end once the sound thread has died, fades always end
// (a second play during a fade-in, a stop of a fade begun from volume 0, a step too small for its
// time, a fade time of 0), and a pause keeps the voice so that a resume goes on at the same sample.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/sound.h"
#include "audio/wave.h"
#include "core/bytes.h"
#include "core/engine.h"
#include "support/image_tools.h"
#include "support/test_engine.h"

namespace {

// A plain 16-bit mono PCM WAVE file.
std::vector<uint8_t> MonoWave(int32_t rate, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(2 * samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    StoreLe16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
  }
  return MakePcmWave(PcmFormat{1, 16, rate}, bytes);
}

class SoundEngine : public ::testing::Test {
 protected:
  SoundEngine() : guard_(dir_.path()) {
    HeadlessOptions options;
    options.audio_out_host = (dir_.path() / "out.wav").string();
    platform_ = std::make_unique<HeadlessPlatform>(options);
    engine_ = std::make_unique<Engine>(*platform_);
    Engine& e = *engine_;
    e.core.project.sound_mode = 1;
    e.core.project.extension_prefs = {1, 2, 3, 4, 5, 6, 0, 1, 2, 0, 0, 0};
    EXPECT_EQ(CreateSoundRoot(e), 0);
    EXPECT_EQ(OpenSoundDevice(e), 0);
    EXPECT_EQ(StartSoundThread(e), 0);
  }

  Engine& engine() { return *engine_; }

  // A sound under S0 loaded with file (decoded as WAVE).
  TreeNode* LoadedSound(const std::string& name, const std::string& file) {
    TreeNode* node = CreateSound(engine(), "S0/" + name, false, 1);
    EXPECT_NE(node, nullptr);
    SoundOf(node)->decoder_kind = kDecoderWave;
    RunSoundOp(engine(), *SoundOf(node), SoundOp::kLoad, 0, file);
    return node;
  }

  void Op(TreeNode* node, SoundOp op, int32_t value = 0) {
    RunSoundOp(engine(), *SoundOf(node), op, value);
  }

  // A field of a record, read under the global lock.
  template <typename F>
  auto Read(TreeNode* node, F field) {
    std::lock_guard<std::mutex> lock(engine().core.global_lock);
    return field(*SoundOf(node));
  }

  ScratchDir dir_;
  CurrentDirGuard guard_;
  std::unique_ptr<HeadlessPlatform> platform_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(SoundEngine, AFullQueueRefusesWithoutOverwritingAndTheRefusedWaitReturns) {
  dir_.Write("a.wav", MonoWave(8000, std::vector<int16_t>(8000, 1000)));
  TreeNode* node = LoadedSound("a", "a.wav");
  engine().audio.hooks.hold_operations = true;
  const SoundRecord& sound = *SoundOf(node);
  int32_t accepted = 0;
  while (EnqueueSoundOp(engine(), sound, SoundOp::kPan, accepted) >= 0) ++accepted;
  EXPECT_EQ(accepted, static_cast<int32_t>(kSoundQueueSize) - 1);
  EXPECT_EQ(engine().core.error.last_code, 110200);
  // A play that waits returns at once when its entry is refused (the thread takes nothing now).
  RunSoundOp(engine(), sound, SoundOp::kPlay, 0);
  EXPECT_EQ(engine().core.error.last_code, 110200);
  engine().audio.hooks.hold_operations = false;
  platform_->AdvanceClock(25);  // the thread went to sleep for 20 ms with an empty queue
  // Every accepted entry ran in order: the last pan set is the last one accepted.
  EXPECT_EQ(Read(node, [](const SoundRecord& s) { return s.pan; }), accepted - 1);
  EXPECT_EQ(engine().audio.queue.head, engine().audio.queue.tail);
}

TEST_F(SoundEngine, WaitsEndOnceTheSoundThreadHasDied) {
  TreeNode* node = CreateSound(engine(), "S0/a", false, 1);
  SoundOf(node)->decoder_kind = kDecoderWave;
  // The sound thread reads a file that is not there: its message box, then the end of the run.
  RunSoundOp(engine(), *SoundOf(node), SoundOp::kLoad, 0, "missing.wav");
  EXPECT_FALSE(engine().audio.thread_running);
  EXPECT_EQ(engine().core.error.end_request, 1);
  engine().core.error.end_request = 0;  // the waits must not lean on it
  RunSoundOp(engine(), *SoundOf(node), SoundOp::kPlay, 0);
  WaitForUnloaded(engine(), SoundOf(node)->serial);
  StopSoundThread(engine());
  EXPECT_TRUE(engine().core.error.stop_reported);
  ASSERT_EQ(platform_->shown_dialogs().size(), 1u);
  EXPECT_EQ(platform_->shown_dialogs()[0].caption, "DEBUG Message");
  EXPECT_EQ(SjisToUtf8(platform_->shown_dialogs()[0].text),
            "エラー番号：1020\n\nファイルが開けませんでした。");
}

TEST_F(SoundEngine, EveryFadeEnds) {
  dir_.Write("a.wav", MonoWave(8000, std::vector<int16_t>(8000 * 5, 1000)));
  auto state = [&](TreeNode* n) { return Read(n, [](const SoundRecord& s) { return s.state; }); };
  auto volume = [&](TreeNode* n) { return Read(n, [](const SoundRecord& s) { return s.volume; }); };

  // A second play during a fade-in (same target) heads for the target instead of standing still.
  TreeNode* a = LoadedSound("a", "a.wav");
  Op(a, SoundOp::kPlay, 1000);
  platform_->AdvanceClock(300);
  Op(a, SoundOp::kPlay, 200);
  platform_->AdvanceClock(100);
  EXPECT_EQ(state(a), kSoundFading);
  EXPECT_GT(volume(a), 100);
  EXPECT_LT(volume(a), 256);
  platform_->AdvanceClock(130);
  EXPECT_EQ(state(a), kSoundPlaying);
  EXPECT_EQ(volume(a), 256);

  // A stop during a fade-in that began after volume 0 fades out over its time, then unloads.
  TreeNode* b = LoadedSound("b", "a.wav");
  Op(b, SoundOp::kVolumeNow, 0);
  Op(b, SoundOp::kFadeTarget, 256);
  Op(b, SoundOp::kPlay, 1000);
  platform_->AdvanceClock(400);
  Op(b, SoundOp::kStop, 500);
  int32_t stopped_at = volume(b);
  platform_->AdvanceClock(250);
  EXPECT_EQ(state(b), kSoundStopping);
  EXPECT_GT(volume(b), 0);
  EXPECT_LT(volume(b), stopped_at);
  platform_->AdvanceClock(280);
  EXPECT_EQ(state(b), kSoundUnloaded);

  // A fade of one step over more than 1024 ms (a rate that rounds to 0) still ends on time.
  Op(a, SoundOp::kVolumeNow, 255);
  Op(a, SoundOp::kFadeTarget, 256);
  Op(a, SoundOp::kPlay, 2000);
  platform_->AdvanceClock(1900);
  EXPECT_EQ(state(a), kSoundFading);
  platform_->AdvanceClock(130);
  EXPECT_EQ(state(a), kSoundPlaying);
  EXPECT_EQ(volume(a), 256);

  // A stop with fade time 0 unloads at the next pass.
  Op(a, SoundOp::kStop, 0);
  platform_->AdvanceClock(25);
  EXPECT_EQ(state(a), kSoundUnloaded);
}

TEST_F(SoundEngine, APauseJustBeforeTheLoopPointResumesAtTheSameSample) {
  // Each sample is its own index + 1, so that the output shows where the voice read.
  constexpr int32_t kFrames = 22050;
  std::vector<int16_t> ramp(kFrames);
  for (int32_t i = 0; i < kFrames; ++i) ramp[static_cast<size_t>(i)] = static_cast<int16_t>(i + 1);
  dir_.Write("ramp.wav", MonoWave(44100, ramp));
  TreeNode* node = LoadedSound("r", "ramp.wav");
  Op(node, SoundOp::kLoopCount, 2);
  Op(node, SoundOp::kPlay, 0);
  platform_->AdvanceClock(490);  // 10 ms before the end of the first repetition
  Op(node, SoundOp::kPause, 1);
  EXPECT_NEAR(Read(node, [](const SoundRecord& s) { return s.start_ms; }), 480, 20);
  platform_->AdvanceClock(200);
  Op(node, SoundOp::kPause, 0);
  platform_->AdvanceClock(700);
  EXPECT_EQ(Read(node, [](const SoundRecord& s) { return s.state; }), kSoundUnloaded);
  StopSoundThread(engine());

  std::vector<uint8_t> out = ReadFileBytes((dir_.path() / "out.wav").string());
  ASSERT_GT(out.size(), 44u);
  std::vector<int16_t> heard;
  for (size_t i = 44; i + 3 < out.size(); i += 4) {
    auto left = static_cast<int16_t>(LoadLe16(&out[i]));
    if (left != 0) heard.push_back(left);
  }
  // Past the fade-in's first block the samples follow on one by one, through the pause, and wrap
  // to the start exactly once: both repetitions play to their end.
  ASSERT_GT(heard.size(), 4096u);
  int wraps = 0;
  for (size_t i = 4096; i < heard.size(); ++i) {
    if (heard[i] == 1 && heard[i - 1] == kFrames) {
      ++wraps;
      continue;
    }
    ASSERT_EQ(heard[i], heard[i - 1] + 1) << "at " << i;
  }
  EXPECT_EQ(wraps, 1);
  EXPECT_EQ(heard.back(), kFrames);
}

// A stream voice (movie sound) plays what is pushed into it, mixed with the sounds, at its
// volume, and counts the frames played.
TEST_F(SoundEngine, AStreamVoicePlaysWhatIsPushed) {
  VoiceId voice = OpenStreamVoice(engine(), 22050, 1);
  ASSERT_NE(voice, kNoVoice);
  EXPECT_EQ(OpenStreamVoice(engine(), 22050, 3), kNoVoice);
  std::vector<int16_t> tone(22050);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * 441 * i / 22050.0)));
  }
  EXPECT_EQ(PushStreamVoice(engine(), voice, tone.data(), 11025), 11025u);
  platform_->AdvanceClock(200);
  SetStreamVoiceVolume(engine(), voice, -1204);
  platform_->AdvanceClock(200);
  EXPECT_EQ(StreamVoicePosition(engine(), voice), 8820u);  // 400 ms at 22 050 Hz
  CloseStreamVoice(engine(), voice);
  StopSoundThread(engine());

  std::vector<uint8_t> out = ReadFileBytes((dir_.path() / "out.wav").string());
  auto peak = [&](double from_s, double to_s) {
    int value = 0;
    for (auto i = static_cast<size_t>(from_s * 44100); i < static_cast<size_t>(to_s * 44100); ++i) {
      value = std::max(value, std::abs(int{static_cast<int16_t>(LoadLe16(&out[44 + 4 * i]))}));
    }
    return value;
  };
  ASSERT_GE(out.size(), 44u + 4 * 44100 * 4 / 10);
  EXPECT_NEAR(peak(0.05, 0.19), 16384, 60);
  EXPECT_NEAR(peak(0.21, 0.39), 16384 / 4, 30);  // -12.04 dB
}

}  // namespace
