// ImageMagick as the independent decoder of image tests and the writer of their files. Always
// /usr/bin/convert (the Debian package), run without a shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whether /usr/bin/convert is there.
bool HaveImageMagick();

// Runs /usr/bin/convert with args. True when it ended with status 0.
bool RunConvert(const std::vector<std::string>& args);

// A picture as 8-bit RGBA, rows top to bottom.
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;  // 4 x width x height
  uint32_t Argb(int32_t x, int32_t y) const;
};

// Decodes file (its first frame) with ImageMagick. False when it could not.
bool DecodeWithImageMagick(const std::string& file, RgbaImage* out);

// Reads a whole file.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
