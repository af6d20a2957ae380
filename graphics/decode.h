// Image decoding: an image name is found through the file sources (with the project's extension
// preferences), read whole and turned into a layer's BGRA pixels by the decoder of its type:
// BMP, GIF and .kcg here, PNG and WebP through their library slots, JPEG through libjpeg; PSD is
// refused and a .psb (animation data) gets a placeholder buffer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "graphics/layer.h"

struct Engine;

// The widest and tallest image any decoder accepts.
constexpr int32_t kMaxImageSide = 8192;

// One image of a GIF file, as decoded: its place on the logical screen, the graphic control
// values in force when it was read, its colours and its colour indices.
struct GifImage {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t interlaced = 0;         // the stream stored the rows in four passes (indices are not)
  uint8_t disposal = 0;           // what happens to the image before the next one (0-7)
  uint8_t transparent = 0;        // transparent_index is see-through
  uint8_t transparent_index = 0;  //
  int32_t delay = 0;              // 1/100 s before the next image
  int32_t colour_count = 0;       // entries of palette read from the file (local or global)
  std::array<uint32_t, 256> palette{};  // 0xAARRGGBB, alpha 255; unread entries 0
  std::vector<uint8_t> indices;         // width x height, rows top to bottom
};

// The images of the last GIF loaded into a layer (at most kMaxGifImages).
struct GifImageTable {
  int32_t screen_width = 0;
  int32_t screen_height = 0;
  int32_t loop_count = -1;  // the application extension's loop count; -1 when there was none
  std::vector<GifImage> images;
};
constexpr size_t kMaxGifImages = 8192;

// Loads the image name into record. A name found nowhere is not an error: the layer becomes 1 x 1
// with one clear pixel (0x00808080) and has_alpha 0. 0, or -1 after reporting (the layer keeps
// whatever size and buffer the decoder had set up).
int LoadImageIntoLayer(Engine& engine, LayerRecord& record, std::string_view name);

// Makes record the 1 x 1 clear layer of a missing image. 0, or -1 after reporting.
int MakeClearPixelLayer(Engine& engine, LayerRecord& record);

// Decodes the bytes of a file of kind (FileKind) found as name into record and finishes the
// decode: texture size set, clear pixels made 0x00808080, the adjusted copy dropped. 0, or -1
// after reporting.
int DecodeImage(Engine& engine, LayerRecord& record, uint8_t kind, std::string_view name,
                std::span<const uint8_t> bytes);
