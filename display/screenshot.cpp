// The --screenshot picture: window 0's composed layer set as an 8-bit RGB PNG.
#include <png.h>

#include <memory>
#include <new>

#include "core/engine.h"

// Returns 0 on success, and -1 in three cases: window 0 has no presentable layer, the RGB copy
// cannot be allocated, or libpng fails to write.
int WriteScreenshot(Engine& engine, const std::string& path) {
  const LayerRecord* layer = LayerOf(engine.display.windows[0].display_set);
  if (layer == nullptr || layer->pixels == nullptr || layer->width <= 0 || layer->height <= 0) {
    return -1;
  }
  size_t pixels = static_cast<size_t>(layer->width) * static_cast<size_t>(layer->height);
  std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[pixels * 3]);
  if (!rgb) return -1;
  // Drops alpha and reverses each pixel's colour bytes. Rows stay in order and are packed without
  // padding, which the row stride of 0 passed to libpng assumes.
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = layer->pixels + 4 * i;  // blue, green, red, alpha
    rgb[3 * i] = p[2];
    rgb[3 * i + 1] = p[1];
    rgb[3 * i + 2] = p[0];
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(layer->width);
  image.height = static_cast<png_uint_32>(layer->height);
  image.format = PNG_FORMAT_RGB;
  int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.get(), 0, nullptr);
  // Releases libpng's state after the write, whether or not it succeeded.
  png_image_free(&image);
  return ok != 0 ? 0 : -1;
}
