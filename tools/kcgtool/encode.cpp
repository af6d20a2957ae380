// The .kcg encoder over the same zlib, block compressor and libwebp the engine decodes with.
#include <webp/encode.h>

#include <cstring>

#include "core/bytes.h"
#include "storage/compress.h"
#include "tools/kcgtool/kcgtool.h"

namespace kcgtool {
namespace {

int WriteWebpMemory(const uint8_t* data, size_t size, const WebPPicture* picture) {
  // custom_ptr holds the output vector; each chunk libwebp emits is appended to it, and returning
  // 1 lets encoding go on.
  auto* out = static_cast<std::vector<uint8_t>*>(picture->custom_ptr);
  out->insert(out->end(), data, data + size);
  return 1;
}

// One WebP picture of width x rows pixels. Lossless keeps the colour under clear pixels too.
bool EncodeWebpPart(const uint8_t* bgra, uint32_t width, uint32_t rows, int quality,
                    std::vector<uint8_t>* out) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) return false;
  // A negative quality selects lossless. exact keeps the colour under fully clear pixels, while
  // quality and method here set how hard lossless compression tries.
  if (quality < 0) {
    config.lossless = 1;
    config.exact = 1;
    config.quality = 75;
    config.method = 4;
  } else {
    config.quality = static_cast<float>(quality);
  }
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return false;
  picture.use_argb = 1;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(rows);
  // Rows are width * 4 bytes apart, matching Picture's tightly packed BGRA.
  bool ok = WebPPictureImportBGRA(&picture, bgra, static_cast<int>(width) * 4) != 0;
  // The writer is set after the import, so WebPEncode appends the encoded bytes to out.
  picture.writer = WriteWebpMemory;
  picture.custom_ptr = out;
  ok = ok && WebPEncode(&config, &picture) != 0;
  // The picture is freed whether the import or the encode failed or succeeded.
  WebPPictureFree(&picture);
  return ok;
}

bool EncodePart(const uint8_t* bgra, size_t size, uint32_t width, const EncodeOptions& options,
                std::vector<uint8_t>* out) {
  // out is cleared first so nothing left from a previous call stays in it. An empty part, such as
  // the first half of a picture one row tall, is stored as zero bytes for every method.
  out->clear();
  if (size == 0) return true;
  CompressionFunctions f = LinkedCompressionFunctions();
  switch (options.method) {
    case kKcgStored:
      out->assign(bgra, bgra + size);
      return true;
    case kKcgZlib: {
      // The buffer is grown to the worst case; n goes in as its capacity and comes back as the
      // bytes actually written, and out is then shrunk to that.
      out->resize(ZlibCompressBound(size));
      size_t n = out->size();
      if (f.deflate(out->data(), &n, bgra, size, options.zlib_level) != kZlibOk) return false;
      out->resize(n);
      return true;
    }
    case kKcgBlock: {
      out->resize(f.block_bound(size));
      size_t n = out->size();
      if (f.block_compress(bgra, size, out->data(), &n) != 0) return false;
      out->resize(n);
      return true;
    }
    case kKcgWebp:
      // The row count comes from the part's size: at width 10 (40 bytes per row), a 120-byte part
      // gives 3 rows.
      return EncodeWebpPart(bgra, width, static_cast<uint32_t>(size / (4 * width)),
                            options.webp_quality, out);
    default:
      return false;
  }
}

}  // namespace

bool EncodeKcg(const Picture& picture, const EncodeOptions& options, std::vector<uint8_t>* out,
               std::string* error) {
  if (picture.width > kMaxSide || picture.height > kMaxSide) {
    *error = "the picture is wider or taller than 8192 pixels";
    return false;
  }
  if (options.method > kKcgWebp) {
    *error = "the method must be 0, 1, 2 or 3";
    return false;
  }
  // For a picture 10 wide and 5 tall, a row is 40 bytes, the first part is 2 rows (80 bytes) and
  // the second is 3 rows (120 bytes).
  size_t row = size_t{picture.width} * 4;
  if (picture.bgra.size() != row * picture.height) {
    *error = "the pixels do not match the picture's size";
    return false;
  }
  size_t first_size = row * (picture.height / 2);
  size_t second_size = picture.bgra.size() - first_size;
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  if (!EncodePart(picture.bgra.data(), first_size, picture.width, options, &first) ||
      !EncodePart(picture.bgra.data() + first_size, second_size, picture.width, options, &second)) {
    *error = "the encoder failed";
    return false;
  }
  KcgHeader header;
  header.width = picture.width;
  header.height = picture.height;
  header.method = options.method;
  // With both sides at most 8192, a whole image is at most 268435456 bytes, so every size fits in
  // 32 bits.
  header.first_size = static_cast<uint32_t>(first_size);
  header.first_stored = static_cast<uint32_t>(first.size());
  header.second_size = static_cast<uint32_t>(second_size);
  header.second_stored = static_cast<uint32_t>(second.size());
  // The header is written into a zero-filled block, and the two encoded parts follow it back to
  // back.
  out->assign(kKcgHeaderSize, 0);
  WriteKcgHeader(header, out->data());
  out->insert(out->end(), first.begin(), first.end());
  out->insert(out->end(), second.begin(), second.end());
  return true;
}

bool ReadPng(std::span<const uint8_t> bytes, Picture* out, std::string* error) {
  CompressionFunctions f = LinkedCompressionFunctions();
  PngDecoder decoder;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t opaque = 0;
  // The opaque flag is read but not used.
  int result = f.png_preload(decoder, "", bytes, &width, &height, &opaque);
  if (result != kPngOk) {
    *error = result == kPngTooLarge ? "the PNG is wider or taller than 8192 pixels"
                                    : "not a PNG file the decoder can read";
    return false;
  }
  out->width = static_cast<uint32_t>(width);
  out->height = static_cast<uint32_t>(height);
  // The buffer is sized and zero-filled first; png_load then fills it with rows width * 4 bytes
  // apart.
  out->bgra.assign(size_t{out->width} * 4 * out->height, 0);
  f.png_load(decoder, out->bgra.data(), height, width * 4);
  f.png_end(decoder);
  return true;
}

}  // namespace kcgtool
