// sox, oggenc and oggdec as the independent makers and measurers of sound tests: they write the
// fixtures and decode or measure what the engine played. Always the Debian packages' programs in
// /usr/bin, run without a shell.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Whether sox, oggenc and oggdec are there.
bool HaveSoundTools();

// Runs /usr/bin/sox (oggenc, oggdec) with args. True when it ended with status 0.
bool RunSox(const std::vector<std::string>& args);
bool RunOggenc(const std::vector<std::string>& args);
bool RunOggdec(const std::vector<std::string>& args);

// What `sox FILE -n trim START LENGTH stats` says per channel (index 0 overall, 1 left, 2 right).
struct SoundStats {
  std::array<double, 3> rms_db{};   // -inf for silence
  std::array<double, 3> peak_db{};  // -inf for silence
  std::array<double, 3> dc{};       // DC offset, full scale 1
};
// Measures start_s..start_s + length_s of file (length 0 = to the end); false when sox failed.
// Extra effects (a filter, a remix) run over the whole file before the cut.
bool MeasureSound(const std::string& file, double start_s, double length_s, SoundStats* out,
                  const std::vector<std::string>& effects = {});

// Changes a byte inside the first Ogg page that starts after fraction of the file, so that its
// checksum fails and the decoder meets a hole there. False when no page starts there.
bool DamageOggPage(std::vector<uint8_t>& ogg, double fraction);

// 16-bit samples, interleaved.
struct Pcm16 {
  int32_t channels = 0;
  int32_t rate = 0;
  std::vector<int16_t> samples;
  size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
  int16_t at(size_t frame, int32_t channel) const { return samples[frame * channels + channel]; }
};
// Decodes a file with sox to 16-bit samples without dither; false when sox failed.
bool DecodeWithSox(const std::string& file, Pcm16* out);
// Decodes an Ogg Vorbis file with oggdec; false when it failed.
bool DecodeWithOggdec(const std::string& file, Pcm16* out);
