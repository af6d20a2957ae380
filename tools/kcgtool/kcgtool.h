// The .kcg encoder: BGRA pixels into a .kcg file with a chosen method, and PNG files read into
// BGRA pixels for it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/kcg.h"

namespace kcgtool {

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bgra;  // 4 x width x height, top row first
};

struct EncodeOptions {
  uint32_t method = kKcgBlock;
  int zlib_level = 9;     // method 1
  int webp_quality = -1;  // method 3: -1 lossless, 0-100 lossy
};

// The largest side a .kcg may have (what the engine loads).
constexpr uint32_t kMaxSide = 8192;

// Encodes picture as a .kcg file. The first part holds the top half of the rows (rounded down),
// the second the rest. False with a message in *error when it cannot.
bool EncodeKcg(const Picture& picture, const EncodeOptions& options, std::vector<uint8_t>* out,
               std::string* error);

// Decodes PNG bytes into a picture. False with a message in *error.
bool ReadPng(std::span<const uint8_t> bytes, Picture* out, std::string* error);

}  // namespace kcgtool
