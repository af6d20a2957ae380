// JPEG decoding through libjpeg from the file's bytes in memory. libjpeg reports errors through a
// handler that must not return; ours jumps back to the decoding step that called the library,
// which then fails the load. Those steps hold only plain locals, so nothing needs unwinding.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "core/engine.h"
#include "graphics/decode.h"
#include "graphics/decode_formats.h"

namespace {

// Bounds on what a hostile file can make the library do: the memory its whole-image buffers may
// take (progressive files at the largest size fit) and the number of scans it reads.
constexpr long kJpegMemoryLimit = 512L * 1024 * 1024;
constexpr int kJpegScanLimit = 1000;

struct JpegDecoder {
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
};

JpegDecoder* DecoderOf(j_common_ptr info) {
  return reinterpret_cast<JpegDecoder*>(info);  // info is the first member
}

void JpegErrorExit(j_common_ptr info) {
  std::longjmp(DecoderOf(info)->jump, 1);
}

// Warnings (a stream cut short, stray bytes) are not shown: the decoder carries on.
void JpegOutputMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kJpegScanLimit) std::longjmp(DecoderOf(info)->jump, 1);
}

// Reads the header. False when the library gave up.
bool ReadJpegHeader(JpegDecoder* d, std::span<const uint8_t> bytes) {
  if (setjmp(d->jump)) return false;
  jpeg_mem_src(&d->info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d->info, TRUE);
  return true;
}

// Adobe CMYK as stored (inverted) to BGRA, in place.
void CmykRowToBgra(uint8_t* row, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x) {
    uint8_t* p = row + 4 * x;
    unsigned k = p[3];
    uint8_t r = static_cast<uint8_t>(p[0] * k / 255);
    uint8_t g = static_cast<uint8_t>(p[1] * k / 255);
    uint8_t b = static_cast<uint8_t>(p[2] * k / 255);
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = 0xff;
  }
}

// Decodes every row as BGRA with alpha 255 into pixels (stride 4 x width, the header's size).
// False when the library gave up; rows already decoded stay.
bool ReadJpegPixels(JpegDecoder* d, uint8_t* pixels) {
  if (setjmp(d->jump)) return false;
  jpeg_decompress_struct& info = d->info;
  bool cmyk = info.num_components == 4;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  if (info.output_components != 4) return false;
  size_t stride = static_cast<size_t>(info.output_width) * 4;
  constexpr JDIMENSION kRowsPerCall = 16;
  JSAMPROW rows[kRowsPerCall];
  while (info.output_scanline < info.output_height) {
    JDIMENSION first = info.output_scanline;
    JDIMENSION count = std::min(kRowsPerCall, info.output_height - first);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + (first + i) * stride;
    JDIMENSION got = jpeg_read_scanlines(&info, rows, count);
    if (got == 0) return false;
    if (cmyk) {
      for (JDIMENSION i = 0; i < got; ++i) CmykRowToBgra(rows[i], info.output_width);
    }
  }
  return true;
}

}  // namespace

int DecodeJpeg(Engine& engine, LayerRecord& record, std::string_view name,
               std::span<const uint8_t> bytes) {
  JpegDecoder d{};
  d.info.err = jpeg_std_error(&d.error);
  d.error.error_exit = JpegErrorExit;
  d.error.output_message = JpegOutputMessage;
  jpeg_create_decompress(&d.info);
  d.info.mem->max_memory_to_use = kJpegMemoryLimit;
  d.progress.progress_monitor = JpegProgress;
  d.info.progress = &d.progress;

  int result = -1;
  if (!ReadJpegHeader(&d, bytes)) {
    ReportErrorAt(engine, 100210, 1);
  } else if (d.info.image_width > static_cast<JDIMENSION>(kMaxImageSide) ||
             d.info.image_height > static_cast<JDIMENSION>(kMaxImageSide)) {
    ReportImageTooLarge(engine, name);
  } else if (ResizeLayerBuffer(engine, record, static_cast<int32_t>(d.info.image_width),
                               static_cast<int32_t>(d.info.image_height),
                               BufferFill::kSpareOnly) == 0) {
    // A complete decode writes every pixel; a failed one leaves the layer clear.
    if (ReadJpegPixels(&d, record.base_pixels.data())) {
      result = kDecodedOpaque;
    } else {
      std::memset(record.base_pixels.data(), 0, record.base_pixels.size());
      ReportErrorAt(engine, 100210, 1);
    }
  }
  jpeg_destroy_decompress(&d.info);
  return result;
}
