// The .kcg image format, shared by its decoder and kcgtool. All integers little-endian, 32 bits:
//
//   offset  field
//   0       "KCG" and a zero byte
//   4, 8    width, height in pixels
//   16      method: 0 stored, 1 zlib, 2 block compressor, 3 WebP
//   32, 36  first part: size after decompression, size as stored
//   48, 52  second part: likewise
//   56      the first stored part, then the second
//
// The fields not named are zero. The pixels are width x height BGRA, top row first; the first
// part holds the first first_size bytes of them, the second the next second_size bytes. With
// method 3 each part is a WebP picture of the image's width and the part's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

constexpr size_t kKcgHeaderSize = 56;

enum KcgMethod : uint32_t {
  kKcgStored = 0,
  kKcgZlib = 1,
  kKcgBlock = 2,
  kKcgWebp = 3,
};

struct KcgHeader {
  bool magic_ok = true;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t method = kKcgStored;
  uint32_t first_size = 0;
  uint32_t first_stored = 0;
  uint32_t second_size = 0;
  uint32_t second_stored = 0;
};

// Reads the header fields (bytes a short file lacks read as zeros).
KcgHeader ReadKcgHeader(std::span<const uint8_t> bytes);

// Writes kKcgHeaderSize bytes at out.
void WriteKcgHeader(const KcgHeader& header, uint8_t* out);
