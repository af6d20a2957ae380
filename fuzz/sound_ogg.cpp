// Fuzzes the Ogg Vorbis decoder over bytes in memory: open, a seek the input chooses, and
// decoding to the end (bounded).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/ogg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the seek target; the rest is the file.
  int64_t seek = data[0] | (data[1] << 8);
  std::span<const uint8_t> file(data + 2, size - 2);
  OggDecoder decoder;
  PcmFormat format;
  int64_t frames = 0;
  if (OpenOgg(decoder, file, &format, &frames) != 0) return 0;
  if (seek != 0 && SeekOgg(decoder, seek % (frames + 1)) != 0) return 0;
  std::vector<uint8_t> piece(4096);
  for (int i = 0; i < 256; ++i) {
    size_t got = 0;
    if (ReadOgg(decoder, piece, &got) != 0 || got == 0) break;
    if (got > piece.size() || got % static_cast<size_t>(format.BlockAlign()) != 0) __builtin_trap();
  }
  return 0;
}
