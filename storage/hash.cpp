// MurmurHash2 as published, and CRC-32 through zlib.
#include "storage/hash.h"

#include <zlib.h>

#include <climits>

#include "core/bytes.h"

// Seed 0 is the only form the engine calls, so this gives exactly what MurmurHash2Seeded returns
// for seed 0.
uint32_t MurmurHash2(const void* data, size_t length) {
  return MurmurHash2Seeded(data, length, 0);
}

uint32_t MurmurHash2Seeded(const void* data, size_t length, uint32_t seed) {
  constexpr uint32_t m = 0x5bd1e995;
  constexpr int r = 24;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The byte length is mixed into the start value. For length 0 the loop and the switch are
  // skipped, and only the final mix of seed ^ 0 runs.
  uint32_t h = seed ^ static_cast<uint32_t>(length);
  // Whole 4-byte words are read little-endian whatever the host order. A 7-byte input takes one
  // word here and then case 3 for its last three bytes.
  while (length >= 4) {
    uint32_t k = LoadLe32(p);
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    p += 4;
    length -= 4;
  }
  switch (length) {
    case 3:
      h ^= static_cast<uint32_t>(p[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= static_cast<uint32_t>(p[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= p[0];
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

uint32_t Crc32(const void* data, size_t length, uint32_t crc) {
  const Bytef* p = static_cast<const Bytef*>(data);
  // zlib takes lengths as uInt: feed huge buffers in pieces.
  while (length > 0) {
    // On a 64-bit size_t, a buffer longer than UINT_MAX is fed as full UINT_MAX pieces and then
    // the remainder. The CRC chains across the calls.
    uInt piece = length > UINT_MAX ? UINT_MAX : static_cast<uInt>(length);
    crc = static_cast<uint32_t>(crc32(crc, p, piece));
    p += piece;
    length -= piece;
  }
  return crc;
}
