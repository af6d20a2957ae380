// The engine's two checksums: MurmurHash2 (names of labels, nodes and pack entries, pack
// checksums) and CRC-32 (pack recovery blocks, save data, the math command).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// MurmurHash2, the published 32-bit variant, seed 0: the initial value is the byte length,
// bytes are unsigned, words little-endian, tail bytes folded third, second, first.
uint32_t MurmurHash2(const void* data, size_t length);
// The same with a seed (the engine always uses 0; the seeded form exists for verification).
uint32_t MurmurHash2Seeded(const void* data, size_t length, uint32_t seed);
inline uint32_t MurmurHash2(std::string_view text) {
  return MurmurHash2(text.data(), text.size());
}

// CRC-32/ISO-HDLC (zlib's crc32), continuing from crc (0 to start).
uint32_t Crc32(const void* data, size_t length, uint32_t crc = 0);
