// The engine's own .kcg images: a 56-byte header and the BGRA pixels cut into two parts, each
// stored, zlib-compressed, block-compressed or a WebP image of its own, so that two row workers
// can decode them at once. The header is checked before anything is written: both parts must
// fit in the image and both stored parts must lie in the file.
#include "graphics/kcg.h"

#include <cstring>

#include "core/engine.h"
#include "graphics/decode.h"
#include "graphics/decode_formats.h"

namespace {

// One part: where its stored bytes are and where its pixel bytes go.
struct KcgPart {
  const uint8_t* src = nullptr;
  size_t stored = 0;
  uint8_t* dst = nullptr;
  size_t size = 0;
};

// The two parts handed to the workers; each writes only its own result.
struct KcgJob {
  const CompressionFunctions* functions = nullptr;
  uint32_t method = 0;
  KcgPart parts[2];
  mutable bool ok[2] = {false, false};
};

bool DecodeWebpPart(const CompressionFunctions& f, const KcgPart& part) {
  int32_t width = 0;
  int32_t height = 0;
  if (f.webp_info == nullptr || f.webp_decode == nullptr ||
      !f.webp_info(part.src, part.stored, &width, &height) || width <= 0 || height <= 0) {
    return false;
  }
  // The part's picture must fill no more than the part.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 > part.size) return false;
  return f.webp_decode(part.src, part.dst, part.stored, width, height);
}

bool DecodePart(const CompressionFunctions& f, uint32_t method, const KcgPart& part) {
  if (part.size == 0) return true;
  size_t produced = part.size;
  switch (method) {
    case kKcgStored:
      std::memcpy(part.dst, part.src, part.size);
      return true;
    case kKcgZlib:
      return f.inflate != nullptr && f.inflate(part.dst, &produced, part.src, part.stored) == 0;
    case kKcgBlock:
      return f.block_uncompress != nullptr &&
             f.block_uncompress(part.src, part.stored, part.dst, &produced) == 0;
    case kKcgWebp:
      return DecodeWebpPart(f, part);
    default:
      return false;
  }
}

void DecodeKcgParts(const void* job_pointer, int32_t first, int32_t end) {
  const auto& job = *static_cast<const KcgJob*>(job_pointer);
  for (int32_t i = first; i < end; ++i) {
    job.ok[i] = DecodePart(*job.functions, job.method, job.parts[i]);
  }
}

}  // namespace

KcgHeader ReadKcgHeader(std::span<const uint8_t> bytes) {
  ZeroPaddedBytes in(bytes);
  KcgHeader h;
  h.magic_ok = in.At(0) == 'K' && in.At(1) == 'C' && in.At(2) == 'G' && in.At(3) == 0;
  h.width = in.Le32(4);
  h.height = in.Le32(8);
  h.method = in.Le32(16);
  h.first_size = in.Le32(32);
  h.first_stored = in.Le32(36);
  h.second_size = in.Le32(48);
  h.second_stored = in.Le32(52);
  return h;
}

void WriteKcgHeader(const KcgHeader& header, uint8_t* out) {
  std::memset(out, 0, kKcgHeaderSize);
  std::memcpy(out, "KCG", 4);
  StoreLe32(out + 4, header.width);
  StoreLe32(out + 8, header.height);
  StoreLe32(out + 16, header.method);
  StoreLe32(out + 32, header.first_size);
  StoreLe32(out + 36, header.first_stored);
  StoreLe32(out + 48, header.second_size);
  StoreLe32(out + 52, header.second_stored);
}

int DecodeKcg(Engine& engine, LayerRecord& record, std::string_view name,
              std::span<const uint8_t> bytes) {
  KcgHeader h = ReadKcgHeader(bytes);
  // A wrong signature is only pointed out; the header is trusted as far as it holds together.
  if (!h.magic_ok) ShowDecoderMessage(engine, kFileCheckMessage);
  if (h.width > kMaxImageSide || h.height > kMaxImageSide) {
    ReportImageTooLarge(engine, name);
    return -1;
  }
  uint64_t image_bytes = uint64_t{h.width} * h.height * 4;
  KcgJob job;
  job.functions = &engine.storage.compression.functions;
  job.method = h.method;
  bool fits;
  if (h.method == kKcgStored) {
    // Stored pixels are read whole, wherever the header cuts them.
    fits = kKcgHeaderSize + image_bytes <= bytes.size();
    uint64_t first = std::min<uint64_t>(h.first_size, image_bytes);
    job.parts[0] = {nullptr, first, nullptr, first};
    job.parts[1] = {nullptr, image_bytes - first, nullptr, image_bytes - first};
  } else {
    fits = h.method <= kKcgWebp && uint64_t{h.first_size} + h.second_size <= image_bytes &&
           kKcgHeaderSize + uint64_t{h.first_stored} + h.second_stored <= bytes.size();
    job.parts[0] = {nullptr, h.first_stored, nullptr, h.first_size};
    job.parts[1] = {nullptr, h.second_stored, nullptr, h.second_size};
  }
  if (!fits) {
    ShowDecoderMessage(engine, kFileCheckMessage);
    return -1;
  }
  if (h.method == kKcgWebp && !WebpAvailable(engine)) {
    ShowDecoderMessage(engine, kNoWebpMessage);
    return -1;
  }
  auto width = static_cast<int32_t>(h.width);
  auto height = static_cast<int32_t>(h.height);
  if (ResizeLayerBuffer(engine, record, width, height) != 0) return -1;
  record.has_alpha = 1;
  job.parts[0].src = bytes.data() + kKcgHeaderSize;
  job.parts[0].dst = record.base_pixels.data();
  job.parts[1].src = job.parts[0].src + job.parts[0].stored;
  job.parts[1].dst = job.parts[0].dst + job.parts[0].size;
  RunRows(&engine.gfx.workers, DecodeKcgParts, &job, 2, int64_t{width} * height);
  for (int part = 0; part < 2; ++part) {
    if (!job.ok[part]) {
      ShowDecoderMessage(engine,
                         part == 0 ? "Uncompress Status Error 1." : "Uncompress Status Error 2.");
      return -1;
    }
  }
  return 0;
}
