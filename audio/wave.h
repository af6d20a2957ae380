// RIFF WAVE files: the chunk walk over the bytes in memory, PCM used as stored, and every other
// coding (ADPCM, mu-law, A-law, GSM, float, 24-bit, extensible) converted to 16-bit PCM through
// libsndfile.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/mixer.h"

// Refusals of the WAVE reader, as the sound thread reports them (negated).
enum WaveError : int32_t {
  kWaveNoRiff = -10030,         // the file does not start with a RIFF header
  kWaveNotWave = -10040,        // the RIFF form is not WAVE
  kWaveNoFormat = -10050,       // no "fmt " chunk
  kWaveFormatCut = -10060,      // the "fmt " chunk runs past the end of the file
  kWaveNoData = -10070,         // no "data" chunk
  kWaveEmptyData = -10080,      // the "data" chunk holds no whole frame
  kWaveShortFormat = -10090,    // the "fmt " chunk is shorter than 14 bytes
  kWaveConvertOpen = -10200,    // the converter does not know the coding
  kWaveConvertFormat = -10210,  // the converter's result has no usable layout
  kWaveConvertRead = -10220,    // the converter failed while reading
  kSoundBadFormat = -1120,      // channels outside 1-2 or rate outside 100-200 000 Hz
};

constexpr uint16_t kWaveTagPcm = 1;

// What the chunk walk found.
struct WaveFile {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t bytes_per_second = 0;
  uint16_t block_align = 0;
  uint16_t bits = 0;
  size_t data_offset = 0;  // of the sample data in the file
  size_t data_size = 0;    // cut to what the file holds
};

// Walks the chunks of a WAVE file (in any order, each padded to an even size). 0 or a WaveError.
int32_t ParseWave(std::span<const uint8_t> file, WaveFile* out);

// Whether the samples play as stored (PCM of 8 or 16 bits); otherwise they are converted.
bool WaveIsPlainPcm(const WaveFile& wave);

// Converts a whole WAVE file of any coding libsndfile knows into 16-bit PCM. 0 or a WaveError.
int32_t ConvertWave(std::span<const uint8_t> file, PcmFormat* format, std::vector<uint8_t>* pcm);

// A PCM WAVE file of the format holding samples (whole frames in the format's layout).
std::vector<uint8_t> MakePcmWave(const PcmFormat& format, std::span<const uint8_t> samples);

// Checks a format the mixer is to play: 1 or 2 channels, 100 to 200 000 Hz, whole frames.
// 0 or kSoundBadFormat.
int32_t CheckSoundFormat(const PcmFormat& format);

// The length in milliseconds of bytes of a format: bytes x 1000 / (alignment x rate).
int64_t LengthMs(uint64_t bytes, const PcmFormat& format);
