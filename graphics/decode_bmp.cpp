// BMP decoding: 1-, 4- and 8-bit palette images, 24-bit BGR and 32-bit BGRA, rows stored bottom
// up and padded to 4 bytes. Bytes past the end of a short file read as zeros.
#include <algorithm>
#include <array>
#include <vector>

#include "core/engine.h"
#include "graphics/decode.h"
#include "graphics/decode_formats.h"

namespace {

// Offsets in the file: the 14-byte file header, then the information header.
constexpr uint64_t kDataOffsetField = 10;
constexpr uint64_t kInfoHeader = 14;
constexpr uint64_t kInfoSize = kInfoHeader + 0;
constexpr uint64_t kWidth = kInfoHeader + 4;
constexpr uint64_t kHeight = kInfoHeader + 8;
constexpr uint64_t kBitCount = kInfoHeader + 14;
constexpr uint64_t kCompression = kInfoHeader + 16;
constexpr uint64_t kColoursUsed = kInfoHeader + 32;
constexpr uint32_t kPlainInfoSize = 40;

// The palette follows the information header: at 54 for the plain 40-byte header, later for
// the longer headers newer writers use (which keep the same first 40 bytes).
uint64_t PaletteOffset(const ZeroPaddedBytes& in, uint32_t data_offset) {
  uint32_t info_size = in.Le32(kInfoSize);
  if (info_size > kPlainInfoSize && kInfoHeader + info_size <= data_offset) {
    return kInfoHeader + info_size;
  }
  return kInfoHeader + kPlainInfoSize;
}

// The palette as 0xAARRGGBB, every entry read made opaque; entries the file does not give are
// opaque black.
std::array<uint32_t, 256> ReadPalette(const ZeroPaddedBytes& in, uint64_t offset, int bits) {
  std::array<uint32_t, 256> palette;
  palette.fill(0xff000000);
  uint32_t limit = 1u << bits;
  uint32_t used = in.Le32(kColoursUsed);
  uint32_t count = used == 0 ? limit : std::min(used, limit);
  for (uint32_t i = 0; i < count; ++i) palette[i] = in.Le32(offset + 4ull * i) | 0xff000000;
  return palette;
}

// One row of a palette image: bits per index 1, 4 or 8, most significant bits first.
void PaletteRow(uint8_t* dst, const uint8_t* src, int32_t width, int bits,
                const std::array<uint32_t, 256>& palette) {
  uint32_t mask = (1u << bits) - 1;
  for (int32_t x = 0; x < width; ++x) {
    uint32_t bit = static_cast<uint32_t>(x) * bits;
    uint32_t index = (src[bit >> 3] >> (8 - bits - (bit & 7))) & mask;
    StoreLe32(dst + 4 * x, palette[index]);
  }
}

void BgrRow(uint8_t* dst, const uint8_t* src, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    dst[4 * x + 0] = src[3 * x + 0];
    dst[4 * x + 1] = src[3 * x + 1];
    dst[4 * x + 2] = src[3 * x + 2];
    dst[4 * x + 3] = 0xff;
  }
}

}  // namespace

int DecodeBmp(Engine& engine, LayerRecord& record, std::string_view name,
              std::span<const uint8_t> bytes) {
  ZeroPaddedBytes in(bytes);
  if (in.At(0) != 'B' || in.At(1) != 'M') {
    ReportErrorAt(engine, 100070, 1);
    return -1;
  }
  uint32_t data_offset = in.Le32(kDataOffsetField);
  if (data_offset < 11) {
    ReportErrorAt(engine, 100080, 1);
    return -1;
  }
  auto width = static_cast<int32_t>(in.Le32(kWidth));
  auto height = static_cast<int32_t>(in.Le32(kHeight));
  if (width > kMaxImageSide || height > kMaxImageSide || width < 0) {
    ReportImageTooLarge(engine, name);
    return -1;
  }
  if (height < 0) {
    ReportErrorAt(engine, 100092, 1);
    return -1;
  }
  int bits = in.Le16(kBitCount);
  if ((bits == 4 || bits == 8) && in.Le32(kCompression) != 0) {
    ReportErrorAt(engine, 100090, 1);
    return -1;
  }
  bool palette_image = bits == 1 || bits == 4 || bits == 8;
  bool decoded = palette_image || bits == 24 || bits == 32;
  // The depths decoded write every pixel (missing bytes read as zeros).
  if (ResizeLayerBuffer(engine, record, width, height,
                        decoded ? BufferFill::kSpareOnly : BufferFill::kZero) != 0) {
    return -1;
  }
  if (!decoded) {
    // Other depths are not decoded: the layer stays clear.
    record.has_alpha = 1;
    return 0;
  }
  std::array<uint32_t, 256> palette{};
  if (palette_image) palette = ReadPalette(in, PaletteOffset(in, data_offset), bits);
  if (bits == 32) record.has_alpha = 1;

  size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  std::vector<uint8_t> scratch(stride);
  uint8_t* pixels = record.base_pixels.data();
  for (int32_t y = 0; y < height; ++y) {
    // Rows are stored bottom up.
    uint64_t at = data_offset + static_cast<uint64_t>(height - 1 - y) * stride;
    const uint8_t* src = in.Range(at, stride, scratch.data());
    uint8_t* dst = pixels + static_cast<size_t>(y) * width * 4;
    if (palette_image) {
      PaletteRow(dst, src, width, bits, palette);
    } else if (bits == 24) {
      BgrRow(dst, src, width);
    } else {
      std::copy_n(src, static_cast<size_t>(width) * 4, dst);
    }
  }
  return bits == 32 ? 0 : kDecodedOpaque;
}
