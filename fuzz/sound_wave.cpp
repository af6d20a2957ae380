// Fuzzes the WAVE reader on arbitrary bytes: the chunk walk, and the conversion of every coding
// that is not plain PCM.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> file(data, size);
  WaveFile wave;
  if (ParseWave(file, &wave) != 0) return 0;
  if (wave.data_offset + wave.data_size > size) __builtin_trap();  // the data lies in the file
  if (!WaveIsPlainPcm(wave)) {
    PcmFormat format;
    std::vector<uint8_t> pcm;
    ConvertWave(file, &format, &pcm);
  }
  return 0;
}
