// Loading 1280 x 720 pictures into a layer against the libraries called directly on the same
// bytes in the same run: PNG against libpng, JPEG against libjpeg-turbo (both decoding to BGRA
// into a fresh buffer, as a program of its own would), and a .kcg with the block compressor
// against the PNG of the same picture. Each benchmark runs ours and the anchor back to back in
// every iteration and reports both times and their ratio (ours / anchor; below 1 is faster).
#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "bench/compare.h"
#include "core/engine.h"
#include "graphics/decode.h"
#include "platform/headless/headless.h"
#include "storage/storage.h"
#include "tools/kcgtool/kcgtool.h"

namespace {

using bench::Compare;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// A picture with smooth shading and grain, like a painted background; with_alpha adds a round
// figure with soft edges on a clear ground, like a character.
std::vector<uint8_t> MakePicture(bool with_alpha) {
  std::vector<uint8_t> bgra(size_t{kWidth} * kHeight * 4);
  std::mt19937 random(11);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &bgra[(size_t{static_cast<size_t>(y)} * kWidth + x) * 4];
      int grain = static_cast<int>(random() % 9) - 4;
      p[0] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + grain, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(y * 255 / kHeight + grain, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(((x + y) / 5) % 256 + grain, 0, 255));
      p[3] = 255;
      if (with_alpha) {
        int dx = x - kWidth / 2;
        int dy = y - kHeight / 2;
        int d = dx * dx / 4 + dy * dy;
        p[3] = d < 300 * 300 ? 255 : d < 320 * 320 ? static_cast<uint8_t>((320 * 320 - d) / 49) : 0;
      }
    }
  }
  return bgra;
}

void WritePngBytes(png_structp png, png_bytep data, size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& bgra, bool with_alpha) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, WritePngBytes, nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, 8,
               with_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  if (!with_alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int32_t y = 0; y < kHeight; ++y) {
    png_write_row(png, bgra.data() + size_t{static_cast<size_t>(y)} * kWidth * 4);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& bgra) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(bgra.data()) + size_t{info.next_scanline} * kWidth * 4;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// --- anchors: the libraries called directly ------------------------------------------------

struct PngSource {
  const std::vector<uint8_t>* bytes;
  size_t pos;
};

void ReadPngBytes(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->bytes->size() - source->pos) png_error(png, "truncated");
  std::memcpy(out, source->bytes->data() + source->pos, count);
  source->pos += count;
}

// Decodes a PNG to BGRA in a fresh buffer with libpng alone.
uint8_t* LibpngDecode(const std::vector<uint8_t>& bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  uint8_t* pixels = nullptr;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) std::abort();
  PngSource source{&bytes, 0};
  png_set_read_fn(png, &source, ReadPngBytes);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  pixels = static_cast<uint8_t*>(std::malloc(size_t{width} * height * 4));
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + size_t{y} * width * 4;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

// Decodes a JPEG to BGRA in a fresh buffer with libjpeg-turbo alone.
uint8_t* LibjpegDecode(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), bytes.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  size_t stride = size_t{info.output_width} * 4;
  auto* pixels = static_cast<uint8_t*>(std::malloc(stride * info.output_height));
  JSAMPROW rows[16];
  while (info.output_scanline < info.output_height) {
    JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - info.output_scanline);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels + (info.output_scanline + i) * stride;
    jpeg_read_scanlines(&info, rows, count);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

// --- the engine ----------------------------------------------------------------------------

struct Rig {
  Rig() {
    BindCompressionLibraries(engine);
    StartWorkers(&engine.gfx.workers, DefaultWorkerCount(false));
  }
  void Decode(uint8_t kind, const char* name, const std::vector<uint8_t>& bytes) {
    LayerRecord record;
    if (DecodeImage(engine, record, kind, name, bytes) != 0) std::abort();
    benchmark::DoNotOptimize(record.base_pixels.data());
  }
  HeadlessPlatform platform;
  Engine engine{platform};
};

void BM_PngIntoLayerVsLibpng(benchmark::State& state) {
  Rig rig;
  std::vector<uint8_t> png = EncodePng(MakePicture(false), false);
  Compare(
      state, [&] { rig.Decode(kKindPng, "bg.png", png); },
      [&] {
        uint8_t* pixels = LibpngDecode(png);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
      });
}

void BM_JpegIntoLayerVsLibjpeg(benchmark::State& state) {
  Rig rig;
  std::vector<uint8_t> jpeg = EncodeJpeg(MakePicture(false));
  Compare(
      state, [&] { rig.Decode(kKindJpg, "bg.jpg", jpeg); },
      [&] {
        uint8_t* pixels = LibjpegDecode(jpeg);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
      });
}

// The whole load (lookup in the file cache, copy of the bytes, decode) against libpng alone.
void BM_PngLoadFromCacheVsLibpng(benchmark::State& state) {
  Rig rig;
  std::vector<uint8_t> png = EncodePng(MakePicture(false), false);
  rig.engine.storage.files.cache[0].push_back(HeldFile{"cg\\bg.png", kKindPng, png});
  Compare(
      state,
      [&] {
        LayerRecord record;
        if (LoadImageIntoLayer(rig.engine, record, "cg/bg.png") != 0) std::abort();
        benchmark::DoNotOptimize(record.base_pixels.data());
      },
      [&] {
        uint8_t* pixels = LibpngDecode(png);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
      });
}

// A .kcg with the block compressor (two parts on two workers) against the PNG of the same
// picture with alpha, both into a layer.
void BM_KcgBlockVsPng(benchmark::State& state) {
  Rig rig;
  std::vector<uint8_t> picture = MakePicture(true);
  std::vector<uint8_t> png = EncodePng(picture, true);
  kcgtool::Picture source{kWidth, kHeight, picture};
  std::vector<uint8_t> kcg;
  std::string error;
  if (!kcgtool::EncodeKcg(source, {}, &kcg, &error)) std::abort();
  state.counters["kcg_kb"] = static_cast<double>(kcg.size()) / 1024;
  state.counters["png_kb"] = static_cast<double>(png.size()) / 1024;
  Compare(
      state, [&] { rig.Decode(kKindKcg, "chara.kcg", kcg); },
      [&] { rig.Decode(kKindPng, "chara.png", png); });
}

BENCHMARK(BM_PngIntoLayerVsLibpng)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_JpegIntoLayerVsLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PngLoadFromCacheVsLibpng)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_KcgBlockVsPng)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
