// Presentation scaling speed against anchors measured in the same process, back to back within
// each iteration: the bilinear and nearest-neighbour kernels with 1 and 2 workers against
// pixman's bilinear and nearest scaling of the same picture, and the bilinear kernel against
// SDL_SoftStretchLinear. Each benchmark reports its own time, the anchor's and their ratio (ours
// / anchor; below 1 is faster).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/compare.h"
#include "graphics/scale.h"
#include "graphics/workers.h"

namespace {

using bench::Compare;

struct Size {
  int32_t src_w, src_h, dst_w, dst_h;
};
constexpr Size kSizes[] = {{640, 480, 1280, 960}, {1280, 720, 1920, 1080}};

// A photo-like picture (smooth gradients with noise), in a layer-sized buffer (spare row and
// pixel included).
std::vector<uint8_t> MakePicture(int32_t w, int32_t h) {
  std::mt19937 random(7);
  std::vector<uint8_t> pixels(size_t(w) * (h + 1) * 4 + 4);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 255 / w + random() % 16);
      p[1] = uint8_t(y * 255 / h + random() % 16);
      p[2] = uint8_t((x + y) * 127 / (w + h) + random() % 16);
      p[3] = 255;
    }
  }
  return pixels;
}

// Our side: a picture, a presentation buffer and a pool of the given size.
struct Rig {
  Rig(const Size& s, int32_t workers)
      : size(s), picture(MakePicture(s.src_w, s.src_h)), output(size_t(s.dst_w) * s.dst_h * 4) {
    StartWorkers(&pool, workers);
    tables.level = DetectSimdLevel();
  }
  ScaleSource Source() const { return ScaleSource{picture.data(), size.src_w, size.src_h}; }
  ScaleTarget Target() { return ScaleTarget{output.data(), size.dst_w, size.dst_h}; }
  void Bilinear() {
    BilinearExtent extent{int64_t(size.src_w - 1) * 100, int64_t(size.src_h - 1) * 100,
                          int64_t(size.dst_w) * 100, int64_t(size.dst_h) * 100, false};
    ScaleBilinear(&tables, &pool, Source(), Target(), extent);
  }
  void Nearest() { ScaleNearest(&tables, &pool, Source(), Target()); }

  Size size;
  std::vector<uint8_t> picture;
  std::vector<uint8_t> output;
  ScaleTables tables;
  WorkerPool pool;
};

// pixman scaling the same picture to the same size (single-threaded, as pixman runs).
struct PixmanScale {
  PixmanScale(Rig* rig, pixman_filter_t filter) : out(rig->output.size()) {
    const Size& s = rig->size;
    src = pixman_image_create_bits(PIXMAN_a8r8g8b8, s.src_w, s.src_h,
                                   reinterpret_cast<uint32_t*>(rig->picture.data()), s.src_w * 4);
    dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, s.dst_w, s.dst_h,
                                   reinterpret_cast<uint32_t*>(out.data()), s.dst_w * 4);
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(double(s.src_w) / s.dst_w),
                                pixman_double_to_fixed(double(s.src_h) / s.dst_h));
    pixman_image_set_transform(src, &transform);
    pixman_image_set_filter(src, filter, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    width = s.dst_w;
    height = s.dst_h;
  }
  ~PixmanScale() {
    pixman_image_unref(src);
    pixman_image_unref(dst);
  }
  void Run() {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, width, height);
  }
  std::vector<uint8_t> out;
  pixman_image_t* src;
  pixman_image_t* dst;
  int32_t width, height;
};

// SDL's own linear stretch of the same picture to the same size.
struct SdlStretch {
  explicit SdlStretch(Rig* rig) : out(rig->output.size()) {
    const Size& s = rig->size;
    src = SDL_CreateRGBSurfaceWithFormatFrom(rig->picture.data(), s.src_w, s.src_h, 32, s.src_w * 4,
                                             SDL_PIXELFORMAT_ARGB8888);
    dst = SDL_CreateRGBSurfaceWithFormatFrom(out.data(), s.dst_w, s.dst_h, 32, s.dst_w * 4,
                                             SDL_PIXELFORMAT_ARGB8888);
  }
  ~SdlStretch() {
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
  }
  void Run() { SDL_SoftStretchLinear(src, nullptr, dst, nullptr); }
  std::vector<uint8_t> out;
  SDL_Surface* src;
  SDL_Surface* dst;
};

// Arguments: size index, workers.
void BM_BilinearVsPixmanBilinear(benchmark::State& state) {
  Rig rig(kSizes[state.range(0)], int32_t(state.range(1)));
  PixmanScale pixman(&rig, PIXMAN_FILTER_BILINEAR);
  Compare(
      state, [&] { rig.Bilinear(); }, [&] { pixman.Run(); });
}
BENCHMARK(BM_BilinearVsPixmanBilinear)
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->ArgNames({"size", "workers"})
    ->Unit(benchmark::kMillisecond);

void BM_NearestVsPixmanNearest(benchmark::State& state) {
  Rig rig(kSizes[state.range(0)], int32_t(state.range(1)));
  PixmanScale pixman(&rig, PIXMAN_FILTER_NEAREST);
  Compare(
      state, [&] { rig.Nearest(); }, [&] { pixman.Run(); });
}
BENCHMARK(BM_NearestVsPixmanNearest)
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->ArgNames({"size", "workers"})
    ->Unit(benchmark::kMillisecond);

void BM_BilinearVsSdlStretchLinear(benchmark::State& state) {
  Rig rig(kSizes[state.range(0)], int32_t(state.range(1)));
  SdlStretch sdl(&rig);
  Compare(
      state, [&] { rig.Bilinear(); }, [&] { sdl.Run(); });
}
BENCHMARK(BM_BilinearVsSdlStretchLinear)
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->ArgNames({"size", "workers"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
