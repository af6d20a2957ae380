// PNG and WebP images, decoded by their libraries behind the companion slots.
#include <cstring>

#include "core/engine.h"
#include "graphics/decode.h"
#include "graphics/decode_formats.h"

int DecodePng(Engine& engine, LayerRecord& record, std::string_view name,
              std::span<const uint8_t> bytes) {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t opaque = 0;
  // PngEnd is called on every path once PngPreload has run, failed or not, so each early return
  // below releases the decoder first.
  int result = PngPreload(engine, name, bytes, &width, &height, &opaque);
  if (result != kPngOk) {
    PngEnd(engine);
    if (result == kPngUnusable) {
      ReportErrorAt(engine, 100200, 1);
    } else if (result == kPngTooLarge) {
      ReportImageTooLarge(engine, name);
    } else {
      // The decoder could not start (it is missing or memory ran out): say so rather than stop
      // the game without a word.
      ReportErrorAt(engine, 104030, 1, {name});
    }
    return -1;
  }
  if (ResizeLayerBuffer(engine, record, width, height) != 0) {
    PngEnd(engine);
    return -1;
  }
  // Only a picture that the preload found fully opaque clears the layer's alpha flag.
  record.has_alpha = opaque ? 0 : 1;
  // Rows go straight into the resized layer buffer, each width x 4 bytes long, e.g. 1200 bytes for
  // a 300-pixel row.
  PngLoad(engine, record.base_pixels.data(), height, width * 4);
  PngEnd(engine);
  return 0;
}

int DecodeWebp(Engine& engine, LayerRecord& record, std::string_view name,
               std::span<const uint8_t> bytes) {
  if (!WebpAvailable(engine)) {
    ShowDecoderMessage(engine, kNoWebpMessage);
    return -1;
  }
  // A RIFF file names its form in bytes 8 to 11; the 12-byte minimum keeps both compares inside
  // the data. The size field in bytes 4 to 7 is not checked.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WEBP", 4) != 0) {
    ShowDecoderMessage(engine, kFileCheckMessage);
    return -1;
  }
  // WebP layers are marked as having alpha whatever the picture holds.
  record.has_alpha = 1;
  int32_t width = 0;
  int32_t height = 0;
  if (!WebpGetInfo(engine, bytes.data(), bytes.size(), &width, &height)) {
    ShowDecoderMessage(engine, kFileCheckMessage);
    return -1;
  }
  // The size limit is checked before the layer buffer is resized.
  if (width > kMaxImageSide || height > kMaxImageSide) {
    ReportImageTooLarge(engine, name);
    return -1;
  }
  if (ResizeLayerBuffer(engine, record, width, height) != 0) return -1;
  if (!WebpDecode(engine, bytes.data(), record.base_pixels.data(), bytes.size(), width, height)) {
    ShowDecoderMessage(engine, kFileCheckMessage);
    return -1;
  }
  return 0;
}
