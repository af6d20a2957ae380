// The mixer: bit-exact copies at unity, gains from volume and pan in hundredths of a decibel,
// saturation, gain ramps, the resampler's images and alias rejection (measured with a windowed
// Goertzel filter), stream voices, and the engine's level conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/mixer.h"
#include "audio/sound.h"

namespace {

// A ring voice holding frames of 16-bit samples (interleaved), playing from its start.
VoiceId MakeVoice(Mixer& mixer, int32_t channels, int32_t rate,
                  const std::vector<int16_t>& samples) {
  PcmFormat format{channels, 16, rate};
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(samples[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
  }
  VoiceId v = CreateVoice(mixer, format, bytes.size());
  WriteVoice(mixer, v, 0, bytes);
  PlayVoice(mixer, v, true);
  return v;
}

std::vector<int16_t> Mix(Mixer& mixer, size_t frames) {
  std::vector<int16_t> out(2 * frames);
  MixVoices(mixer, out.data(), frames);
  return out;
}

std::vector<int16_t> Sine(double hz, int32_t rate, size_t frames, int32_t channels, double amp) {
  std::vector<int16_t> s;
  for (size_t i = 0; i < frames; ++i) {
    auto v = static_cast<int16_t>(std::lround(amp * 32767 * std::sin(2 * M_PI * hz * i / rate)));
    for (int32_t c = 0; c < channels; ++c) s.push_back(v);
  }
  return s;
}

// The amplitude of a frequency in channel 0 of interleaved stereo, Hann-windowed.
double Amplitude(const std::vector<int16_t>& stereo, size_t from, size_t count, double hz,
                 double rate) {
  double re = 0, im = 0, wsum = 0;
  for (size_t i = 0; i < count; ++i) {
    double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / (count - 1));
    double x = stereo[2 * (from + i)] * w;
    re += x * std::cos(2 * M_PI * hz * i / rate);
    im -= x * std::sin(2 * M_PI * hz * i / rate);
    wsum += w;
  }
  return 2 * std::hypot(re, im) / wsum;
}

double Db(double ratio) {
  return 20 * std::log10(ratio);
}

TEST(SoundMixer, OneVoiceAtUnityIsCopiedBitForBit) {
  Mixer mixer;
  std::vector<int16_t> samples;
  for (int i = 0; i < 2 * 4410; ++i)
    samples.push_back(static_cast<int16_t>(i * 7919 % 65536 - 32768));
  MakeVoice(mixer, 2, 44100, samples);
  std::vector<int16_t> out = Mix(mixer, 4410 + 100);  // past the end: the ring loops
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[i % samples.size()]) << i;

  // 8-bit mono feeds both channels, measured from 128.
  Mixer mono;
  PcmFormat format{1, 8, 44100};
  std::vector<uint8_t> bytes = {0x80, 0x00, 0xff, 0x81};
  VoiceId v = CreateVoice(mono, format, bytes.size());
  WriteVoice(mono, v, 0, bytes);
  PlayVoice(mono, v, true);
  std::vector<int16_t> mixed = Mix(mono, 4);
  EXPECT_EQ(mixed, (std::vector<int16_t>{0, 0, -32768, -32768, 32512, 32512, 256, 256}));
}

TEST(SoundMixer, VolumeAndPanAttenuateEachChannelAndSumsSaturate) {
  struct Case {
    int32_t volume;
    int32_t pan;
    double left_db;
    double right_db;
  };
  const Case cases[] = {
      {-1204, 0, -12.04, -12.04}, {0, 1204, -12.04, 0},    {0, -1204, 0, -12.04},
      {-600, -10000, -6.0, -200}, {-10000, 0, -200, -200},
  };
  for (const Case& c : cases) {
    Mixer mixer;
    VoiceId v = MakeVoice(mixer, 2, 44100, std::vector<int16_t>(2 * 1000, 16000));
    SetVoiceVolume(mixer, v, c.volume);
    SetVoicePan(mixer, v, c.pan);
    std::vector<int16_t> out = Mix(mixer, 1000);
    auto level = [](int16_t s) { return s == 0 ? -200.0 : Db(s / 16000.0); };
    EXPECT_NEAR(level(out[2 * 999]), c.left_db, 0.01) << c.volume << " " << c.pan;
    EXPECT_NEAR(level(out[2 * 999 + 1]), c.right_db, 0.01) << c.volume << " " << c.pan;
  }
  Mixer loud;
  MakeVoice(loud, 1, 44100, std::vector<int16_t>(100, 30000));
  MakeVoice(loud, 1, 44100, std::vector<int16_t>(100, 30000));
  MakeVoice(loud, 1, 44100, std::vector<int16_t>(100, -30000));
  MakeVoice(loud, 1, 44100, std::vector<int16_t>(100, -30000));
  MakeVoice(loud, 1, 44100, std::vector<int16_t>(100, -30000));
  EXPECT_EQ(Mix(loud, 1)[0], -30000);
  Mixer clipped;
  MakeVoice(clipped, 1, 44100, std::vector<int16_t>(100, 30000));
  MakeVoice(clipped, 1, 44100, std::vector<int16_t>(100, 30000));
  EXPECT_EQ(Mix(clipped, 1)[0], 32767);
}

TEST(SoundMixer, AVolumeChangeRampsWithinOneBlock) {
  Mixer mixer;
  VoiceId v = MakeVoice(mixer, 1, 44100, std::vector<int16_t>(44100, 20000));
  Mix(mixer, 256);
  SetVoiceVolume(mixer, v, kVolumeSilent);
  std::vector<int16_t> out = Mix(mixer, 512);
  // The first block falls step by step from full to silence; the next is silent.
  for (size_t i = 1; i < 256; ++i) ASSERT_LT(out[2 * i], out[2 * (i - 1)]) << i;
  EXPECT_GT(out[0], 19800);
  EXPECT_EQ(out[2 * 255], 0);
  for (size_t i = 256; i < 512; ++i) ASSERT_EQ(out[2 * i], 0) << i;
}

TEST(SoundMixer, UpsamplingLeavesImagesSixtyDecibelsDown) {
  Mixer mixer;
  MakeVoice(mixer, 1, 22050, Sine(1000, 22050, 22050, 1, 0.5));
  std::vector<int16_t> out = Mix(mixer, 44100);
  double tone = Amplitude(out, 4096, 16384, 1000, 44100);
  EXPECT_NEAR(Db(tone / (0.5 * 32767)), 0.0, 0.1);
  // Doubling the rate mirrors the tone at the old rate: 21 050 Hz (23 050 Hz folds onto it).
  EXPECT_LT(Db(Amplitude(out, 4096, 16384, 22050 - 1000, 44100) / tone), -60);
}

TEST(SoundMixer, ReadingFasterRejectsWhatWouldFoldBack) {
  // Speed 512 reads a 44 100 Hz voice at 66 150 Hz: a 16 kHz tone would land at 24 kHz and fold
  // back to 20.1 kHz, so it must be gone; a 4 kHz tone moves to 6 kHz untouched. Speed 384 reads
  // at 55 125 Hz.
  struct Case {
    int32_t factor;
    double source_hz;
    double out_hz;
    double expected_db;  // relative to the source amplitude
    bool at_most;        // the level is a ceiling, not a target
  };
  const Case cases[] = {
      {512, 16000, 44100 - 24000, -50, true},
      {512, 4000, 6000, 0.0, false},
      {384, 4000, 5000, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.factor << " " << c.source_hz);
    Mixer mixer;
    VoiceId v = MakeVoice(mixer, 2, 44100, Sine(c.source_hz, 44100, 44100, 2, 0.5));
    SetVoiceFrequency(mixer, v, FrequencyRate(44100, c.factor));
    std::vector<int16_t> out = Mix(mixer, 22050);
    double level = Db(Amplitude(out, 2048, 16384, c.out_hz, 44100) / (0.5 * 32767));
    if (c.at_most) {
      EXPECT_LT(level, c.expected_db);
    } else {
      EXPECT_NEAR(level, c.expected_db, 0.1);
    }
  }
}

TEST(SoundMixer, StreamVoicesPlayWhatIsPushedAndWaitWhenItRunsOut) {
  Mixer mixer;
  VoiceId v = CreateStreamVoice(mixer, 44100, 2);
  ASSERT_NE(v, kNoVoice);
  std::vector<int16_t> tone = Sine(440, 44100, 1000, 2, 0.5);
  EXPECT_EQ(PushVoiceFrames(mixer, v, tone.data(), 1000), 1000u);
  std::vector<int16_t> out = Mix(mixer, 1500);
  for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(out[i], tone[i]) << i;
  for (size_t i = 2000; i < 3000; ++i) ASSERT_EQ(out[i], 0) << i;  // ran out: silence
  EXPECT_EQ(VoiceFramesPlayed(mixer, v), 1000u);
  // Held at most one second (and the resampler's margin): a longer push is cut.
  std::vector<int16_t> long_tone = Sine(440, 44100, 50000, 2, 0.5);
  size_t taken = PushVoiceFrames(mixer, v, long_tone.data(), 50000);
  EXPECT_GE(taken, 44100u);
  EXPECT_LT(taken, 50000u);
  SetVoiceVolume(mixer, v, -600);
  Mix(mixer, 256);
  std::vector<int16_t> quieter = Mix(mixer, 10);
  EXPECT_NEAR(quieter[2 * 5], long_tone[2 * 261] * std::pow(10.0, -0.3), 1.0);
  EXPECT_EQ(VoiceFramesPlayed(mixer, v), 1266u);
  // A stream at another rate is resampled like every voice.
  Mixer other;
  VoiceId slow = CreateStreamVoice(other, 22050, 1);
  std::vector<int16_t> low = Sine(500, 22050, 4000, 1, 0.5);
  PushVoiceFrames(other, slow, low.data(), 4000);
  std::vector<int16_t> up = Mix(other, 6000);
  EXPECT_NEAR(Db(Amplitude(up, 1000, 4096, 500, 44100) / (0.5 * 32767)), 0.0, 0.1);
  EXPECT_EQ(CreateStreamVoice(other, 44100, 6), kNoVoice);
}

TEST(SoundLevels, VolumePanAndSpeedConvertAsTheSoundBufferExpects) {
  struct Case {
    int64_t volume;
    int32_t hundredths;
  };
  for (Case c : {Case{256, 0}, Case{128, -1204}, Case{64, -2408}, Case{2, -8428}, Case{1, -9632},
                 Case{0, -10000}, Case{-5, -10000}, Case{300, 0}}) {
    EXPECT_EQ(VolumeHundredths(c.volume), c.hundredths) << c.volume;
  }
  struct PanCase {
    int32_t pan;
    int32_t hundredths;
  };
  for (PanCase c : {PanCase{256, 0}, PanCase{0, -10000}, PanCase{512, 10000}, PanCase{384, 1204},
                    PanCase{128, -1204}, PanCase{-1, 0}, PanCase{513, 0}}) {
    EXPECT_EQ(PanHundredths(c.pan), c.hundredths) << c.pan;
  }
  EXPECT_EQ(FrequencyRate(44100, 256), 44100);
  EXPECT_EQ(FrequencyRate(44100, 0), 22050);
  EXPECT_EQ(FrequencyRate(44100, 512), 66150);
  EXPECT_EQ(FrequencyRate(22050, 384), 27562);
  EXPECT_EQ(FrequencyRate(44100, 513), 44100);
  EXPECT_EQ(FrequencyRate(44100, -1), 44100);
  EXPECT_EQ(GainOfAttenuation(10000), 0.0f);
  EXPECT_EQ(GainOfAttenuation(0), 1.0f);
  EXPECT_NEAR(GainOfAttenuation(2000), 0.1f, 1e-6);
}

}  // namespace
