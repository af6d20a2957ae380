// The image operations against anchors measured in the same process, back to back within each
// iteration, on a 1280 x 720 photo-like picture: the scalers and rotations against pixman, the
// Lanczos-2, cubic and blur filters against libvips at concurrency 1 (when it is installed: the
// build says whether it found it), brightness and the paste against pixman, the per-pixel
// filters against memcpy. Ours run on one worker (arguments ending in 1) and on two (2, reported).
// Each operation writes a destination layer, so the source stays the same between iterations;
// the anchors allocate their output when the operation does (the filters make a new buffer each
// time, the scalers write into a destination already of the output size).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bench/compare.h"
#include "core/engine.h"
#include "graphics/filters.h"
#include "platform/headless/headless.h"

#if defined(VORNIK_HAVE_VIPS)
#include <vips/vips.h>
#endif

namespace {

using bench::Compare;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// An engine with the best kernels, a pool of workers, the photo S and a destination D.
struct Rig {
  // Sets up the blend tables and the kernels for the detected SIMD level, then the workers, then a
  // 16 x 16 W0. Under W0 it adds the 1280 x 720 photo S, a 1 x 1 destination D that the operations
  // are given, and a 400 x 600 sprite marked as having alpha for the paste.
  explicit Rig(int32_t workers) : engine(platform) {
    engine.gfx.kernels.tables = &BlendTablesInstance();
    SelectKernels(&engine.gfx.kernels, true, DetectSimdLevel());
    StartWorkers(&engine.gfx.workers, workers);
    CreateLayerRoot(engine, 16, 16);
    source = Add("W0/s", kWidth, kHeight);
    dest = Add("W0/d", 1, 1);
    sprite = Add("W0/sprite", 400, 600);
    LayerOf(sprite)->has_alpha = 1;
  }
  // Creates a layer under the root with key 1, sizes its buffer and fills it with shading plus
  // noise. Byte 0 follows x, byte 1 follows y, byte 2 follows x + y, and alpha is 128 to 255. At x
  // = 640 of 1280, for example, byte 0 is 127 plus 0 to 15. The generator is reseeded with 7 on
  // every call, so layers of the same size get the same pixels.
  TreeNode* Add(const char* path, int32_t w, int32_t h) {
    TreeNode* node = CreateNode(engine, engine.gfx.layers.root, path, false, 1);
    LayerRecord* record = AttachNewRecord(engine, node);
    ResizeLayerBuffer(engine, *record, w, h);
    std::mt19937 random(7);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = record->base_pixels.data() + 4 * (size_t(y) * w + x);
        p[0] = uint8_t(x * 255 / w + random() % 16);
        p[1] = uint8_t(y * 255 / h + random() % 16);
        p[2] = uint8_t((x + y) * 127 / (w + h) + random() % 16);
        p[3] = uint8_t(128 + random() % 128);
      }
    }
    return node;
  }
  // The bytes of S, which every anchor reads.
  const uint8_t* Pixels() const { return LayerOf(source)->base_pixels.data(); }

  HeadlessPlatform platform;
  Engine engine;
  TreeNode* source;
  TreeNode* dest;
  TreeNode* sprite;
};

// Inclusive corners: right is 1279 and bottom is 719, so the rectangle covers all of S.
constexpr Rect64 kWhole{0, 0, kWidth - 1, kHeight - 1};

// Runs one image operation from S into D over the whole of S. p, q and variant are passed through
// unchanged.
void Filter(Rig& rig, FilterCode code, int64_t p, int64_t q = 0, int32_t variant = 0) {
  RunImageOperation(rig.engine, code, rig.source, rig.dest, FilterArgs{kWhole, p, q, variant});
}

// Sharpening is switched off before every scale, so only the plain scaler is timed. The second
// rectangle and the output size are in hundredths: the source's far corner is 1279 x 100 = 127900.
void Scale(Rig& rig, ScaleCode code, int32_t w, int32_t h) {
  rig.engine.gfx.scale_sharpen = false;
  ScaleArgs args{kWhole,
                 Rect64{0, 0, (kWidth - 1) * 100, (kHeight - 1) * 100},
                 w,
                 h,
                 int64_t{w} * 100,
                 int64_t{h} * 100,
                 true};
  ScaleRectangle(rig.engine, code, rig.source, rig.dest, args);
}

// memcpy of the picture into a buffer allocated for it, as the filters allocate theirs.
void CopyAnchor(const Rig& rig) {
  // Allocates a new buffer on every call, as the filters do, so the anchor pays the same
  // allocation cost.
  size_t bytes = size_t(kWidth) * kHeight * 4;
  std::unique_ptr<uint8_t[]> out(new uint8_t[bytes]);
  std::memcpy(out.get(), rig.Pixels(), bytes);
  benchmark::DoNotOptimize(out.get());
}

// --- pixman anchors --------------------------------------------------------------------------

pixman_image_t* Wrap(const uint8_t* pixels, int32_t w, int32_t h) {
  // A pixman image over existing BGRA bytes with a stride of w x 4. The const_cast exists only
  // because pixman takes non-const pixels; the source images are only read.
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h,
                                  reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(pixels)), w * 4);
}

// pixman drawing the picture through a transform (source to destination) into a kept output.
struct PixmanTransform {
  // out is declared before the images. It therefore exists before dst wraps it, and it outlives
  // the unref calls in the destructor.
  PixmanTransform(const Rig& rig, int32_t w, int32_t h, const pixman_transform_t& transform,
                  pixman_filter_t filter)
      : out(size_t(w) * h * 4), width(w), height(h) {
    src = Wrap(rig.Pixels(), kWidth, kHeight);
    dst = Wrap(out.data(), w, h);
    pixman_image_set_transform(src, &transform);
    pixman_image_set_filter(src, filter, nullptr, 0);
  }
  ~PixmanTransform() {
    pixman_image_unref(src);
    pixman_image_unref(dst);
  }
  // PIXMAN_OP_SRC replaces all width x height output pixels, so earlier iterations leave no trace
  // in the result.
  void Run() {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, width, height);
  }
  std::vector<uint8_t> out;
  pixman_image_t* src;
  pixman_image_t* dst;
  int32_t width, height;
};

// pixman maps destination coordinates to source coordinates. The (kWidth - 1) / (w - 1) factor
// lines up the end pixels, as Scale's inclusive rectangles do. For 1920 it is 1279 / 1919, about
// 0.6665.
pixman_transform_t ScaleTransform(int32_t w, int32_t h) {
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kWidth - 1) / (w - 1)),
                              pixman_double_to_fixed(double(kHeight - 1) / (h - 1)));
  return t;
}

// 30 degrees is pi / 6 radians, giving a cosine of about 0.866 and a sine of 0.5. The turn is put
// together from translations by half the frame (640, 360) on either side of the rotation.
pixman_transform_t TurnTransform(double degrees) {
  double radians = degrees * M_PI / 180;
  pixman_transform_t t;
  pixman_transform_init_translate(&t, pixman_double_to_fixed(kWidth / 2),
                                  pixman_double_to_fixed(kHeight / 2));
  pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(radians)),
                          pixman_double_to_fixed(std::sin(radians)));
  pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-kWidth / 2),
                             pixman_double_to_fixed(-kHeight / 2));
  return t;
}

// --- the benchmarks ------------------------------------------------------------------------

// Arguments: workers.
void BM_NearestTo1080VsPixmanNearest(benchmark::State& state) {
  Rig rig(int32_t(state.range(0)));
  // Both sides produce 1920 x 1080. pixman writes into the output it keeps, and ours writes into
  // D.
  PixmanTransform pixman(rig, 1920, 1080, ScaleTransform(1920, 1080), PIXMAN_FILTER_NEAREST);
  Compare(
      state, [&] { Scale(rig, ScaleCode::kNearest, 1920, 1080); }, [&] { pixman.Run(); });
}

void BM_BilinearTo1080VsPixmanBilinear(benchmark::State& state) {
  Rig rig(int32_t(state.range(0)));
  PixmanTransform pixman(rig, 1920, 1080, ScaleTransform(1920, 1080), PIXMAN_FILTER_BILINEAR);
  Compare(
      state, [&] { Scale(rig, ScaleCode::kBilinear, 1920, 1080); }, [&] { pixman.Run(); });
}

// Our supersampled scaler is measured against pixman's bilinear filter.
void BM_SupersampledTo1080VsPixmanBilinear(benchmark::State& state) {
  Rig rig(int32_t(state.range(0)));
  PixmanTransform pixman(rig, 1920, 1080, ScaleTransform(1920, 1080), PIXMAN_FILTER_BILINEAR);
  Compare(
      state, [&] { Scale(rig, ScaleCode::kSupersampled, 1920, 1080); }, [&] { pixman.Run(); });
}

// Arguments: workers, 0 nearest / 1 bilinear.
void BM_Rotate30VsPixman(benchmark::State& state) {
  Rig rig(int32_t(state.range(0)));
  // The second argument picks the kind of sampling for both sides, so nearest is compared with
  // nearest and smooth with bilinear.
  bool smooth = state.range(1) != 0;
  PixmanTransform pixman(rig, kWidth, kHeight, TurnTransform(30),
                         smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST);
  RotateCode code = smooth ? RotateCode::kSmooth : RotateCode::kNearest;
  Compare(
      state, [&] { RotateLayer(rig.engine, code, rig.source, rig.dest, true, 30); },
      [&] { pixman.Run(); });
}

void BM_BrightnessVsPixmanAddSolid(benchmark::State& state) {
  Rig rig(int32_t(state.range(0)));
  // Each 16-bit channel is 0x3030, which is 0x30 in 8 bits, and alpha is 0. PIXMAN_OP_ADD
  // therefore adds 0x30 to each colour channel, saturating, and leaves alpha unchanged.
  pixman_color_t colour = {0x3030, 0x3030, 0x3030, 0};
  pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
  // p = 128 + 0x30 = 176 on our side, which pairs with the 0x30 step the anchor adds.
  Compare(
      state, [&] { Filter(rig, FilterCode::kBrightness, 128 + 0x30); },
      [&] {
        // A new picture, as the filter makes one: a copy, then the sum.
        size_t bytes = size_t(kWidth) * kHeight * 4;
        std::unique_ptr<uint8_t[]> out(new uint8_t[bytes]);
        std::memcpy(out.get(), rig.Pixels(), bytes);
        pixman_image_t* dst = Wrap(out.get(), kWidth, kHeight);
        pixman_image_composite32(PIXMAN_OP_ADD, solid, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth,
                                 kHeight);
        pixman_image_unref(dst);
      });
  // The solid image is created once outside the timed loop and released after it.
  pixman_image_unref(solid);
}

// The 400 x 600 sprite pasted over the picture (D = S here: the paste draws in place).
void BM_PasteVsPixmanOver(benchmark::State& state) {
  Rig rig(int32_t(state.range(0)));
  // pixman draws over a copy of S, while ours draws into S itself. The two sides therefore never
  // share a target.
  std::vector<uint8_t> target(rig.Pixels(), rig.Pixels() + size_t(kWidth) * kHeight * 4);
  pixman_image_t* dst = Wrap(target.data(), kWidth, kHeight);
  pixman_image_t* src = Wrap(LayerOf(rig.sprite)->base_pixels.data(), 400, 600);
  Compare(
      state,
      [&] {
        // Draws the sprite over S at (300, 60). S keeps each result, so later iterations paste
        // over earlier pastes.
        PasteLayer(rig.engine, PasteKind::kOver, rig.sprite, rig.source, nullptr, 300, 60, 0);
      },
      [&] {
        // The 400 x 600 area at (300, 60) ends at (700, 660), which lies inside the 1280 x 720
        // target.
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 300, 60, 400, 600);
      });
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

// Arguments: workers, filter code (the fills as 24 with their variant in p's place).
void BM_FilterVsMemcpy(benchmark::State& state) {
  Rig rig(int32_t(state.range(0)));
  FilterCode code = FilterCode(state.range(1));
  // Each code gets a p: mosaic 8, scatter 4 and 100 for the rest. The following lines override the
  // swirl, the tone and the wave family. The wave family is taken as the codes from kWaveAcross to
  // kWave, so it depends on their order in FilterCode. q is always 30.
  int64_t p = code == FilterCode::kMosaic ? 8 : (code == FilterCode::kScatter ? 4 : 100);
  if (code == FilterCode::kSwirl) p = 3600;
  if (code == FilterCode::kTone) p = 0x604020;
  if (code >= FilterCode::kWaveAcross && code <= FilterCode::kWave) p = 12;
  int32_t variant = code == FilterCode::kAlphaTool ? 1 : 0;
  Compare(
      state, [&] { Filter(rig, code, p, 30, variant); }, [&] { CopyAnchor(rig); });
}

#if defined(VORNIK_HAVE_VIPS)

// libvips on the same picture, its result written to memory it allocates.
struct Vips {
  // vips_image_new_from_memory wraps the bytes of S rather than copying them, so the Rig has to
  // outlive this object.
  explicit Vips(const Rig& rig) {
    picture = vips_image_new_from_memory(rig.Pixels(), size_t(kWidth) * kHeight * 4, kWidth,
                                         kHeight, 4, VIPS_FORMAT_UCHAR);
  }
  ~Vips() { g_object_unref(picture); }
  // libvips builds its pipeline lazily, and writing to memory is what makes it compute. The time
  // measured therefore includes the operation itself, plus the output allocation that the filters
  // also pay for.
  static void Finish(VipsImage* out) {
    size_t size = 0;
    void* memory = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(memory);
    g_free(memory);
    g_object_unref(out);
  }
  VipsImage* picture;
};

// A one-row mask with the given weights (integer precision, scaled by their sum).
VipsImage* RowMask(const std::vector<double>& weights) {
  // The mask's scale is set to the sum of the weights, so the integer convolution divides by that
  // sum. A radius-2 box, for example, has five 1s and a scale of 5. vips_convsep applies the row
  // and then its transpose as a column.
  VipsImage* mask = vips_image_new_matrix(int(weights.size()), 1);
  double sum = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    *VIPS_MATRIX(mask, int(i), 0) = weights[i];
    sum += weights[i];
  }
  vips_image_set_double(mask, "scale", sum);
  return mask;
}

void BM_LanczosTo360VsVipsReduce(benchmark::State& state) {
  Rig rig(int32_t(state.range(0)));
  Vips vips(rig);
  Compare(
      state, [&] { Scale(rig, ScaleCode::kLanczos, 640, 360); },
      [&] {
        VipsImage* out = nullptr;
        // A reduction by 2 on each axis turns 1280 x 720 into 640 x 360, the same size as our
        // side.
        vips_reduce(vips.picture, &out, 2.0, 2.0, "kernel", VIPS_KERNEL_LANCZOS2, nullptr);
        Vips::Finish(out);
      });
}

// Lanczos-2 back up: 640 x 360 to 1280 x 720.
void BM_LanczosUpVsVipsResize(benchmark::State& state) {
  Rig rig(int32_t(state.range(0)));
  // This first scale runs outside the timing and leaves the 640 x 360 picture in D. That picture
  // is the input for both sides.
  Scale(rig, ScaleCode::kLanczos, 640, 360);
  LayerRecord& small = *LayerOf(rig.dest);
  VipsImage* picture = vips_image_new_from_memory(small.base_pixels.data(), 640 * 360 * 4, 640, 360,
                                                  4, VIPS_FORMAT_UCHAR);
  TreeNode* up = rig.Add("W0/up", 1, 1);
  // The rectangles are inclusive: 639 x 359 in pixels, 63900 x 35900 in hundredths. The output is
  // 1280 x 720, which is twice the input, to match vips_resize with a factor of 2.0.
  ScaleArgs args{Rect64{0, 0, 639, 359}, Rect64{0, 0, 63900, 35900}, kWidth, kHeight,
                 int64_t{kWidth} * 100,  int64_t{kHeight} * 100,     true};
  Compare(
      state, [&] { ScaleRectangle(rig.engine, ScaleCode::kLanczos, rig.dest, up, args); },
      [&] {
        VipsImage* out = nullptr;
        vips_resize(picture, &out, 2.0, "kernel", VIPS_KERNEL_LANCZOS2, nullptr);
        Vips::Finish(out);
      });
  g_object_unref(picture);
}

void BM_BicubicDoubleVsVipsResize(benchmark::State& state) {
  Rig rig(int32_t(state.range(0)));
  Vips vips(rig);
  Compare(
      state, [&] { Scale(rig, ScaleCode::kBicubic, 2 * kWidth, 2 * kHeight); },
      [&] {
        VipsImage* out = nullptr;
        // A factor of 2.0 gives 2560 x 1440, the same size as our side's 2 x kWidth by 2 x
        // kHeight.
        vips_resize(vips.picture, &out, 2.0, "kernel", VIPS_KERNEL_CUBIC, nullptr);
        Vips::Finish(out);
      });
}

// Arguments: workers, radius.
void BM_BoxBlurVsVipsConvsep(benchmark::State& state) {
  Rig rig(int32_t(state.range(0)));
  Vips vips(rig);
  int64_t r = state.range(1);
  // 2r + 1 equal weights; r = 8, for example, gives 17 ones and a scale of 17.
  VipsImage* mask = RowMask(std::vector<double>(size_t(2 * r + 1), 1.0));
  Compare(
      state, [&] { Filter(rig, FilterCode::kBoxBlur, r); },
      [&] {
        VipsImage* out = nullptr;
        vips_convsep(vips.picture, &out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
        Vips::Finish(out);
      });
  g_object_unref(mask);
}

// The soft blur's weights: 512 in the middle band, halving outward.
void BM_SoftBlurVsVipsConvsep(benchmark::State& state) {
  Rig rig(int32_t(state.range(0)));
  Vips vips(rig);
  int64_t r = state.range(1);
  std::vector<double> weights;
  for (int64_t k = 0; k <= 2 * r; ++k) {
    // steps is the distance outside a middle band that reaches 2r / 8 (integer division) on each
    // side of the centre. For r = 2 the weights are 128, 256, 512, 256, 128. For r = 8 the band
    // runs from k = 6 to k = 10, and both ends fall to 512 >> 6 = 8. Below 10 steps the shift
    // stays small; from 10 on the weight is 0.
    int64_t steps = std::max<int64_t>(0, std::max(r - 2 * r / 8 - k, k - r - 2 * r / 8));
    weights.push_back(steps < 10 ? double(512 >> steps) : 0.0);
  }
  VipsImage* mask = RowMask(weights);
  Compare(
      state, [&] { Filter(rig, FilterCode::kSoftBlur, r); },
      [&] {
        VipsImage* out = nullptr;
        vips_convsep(vips.picture, &out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
        Vips::Finish(out);
      });
  g_object_unref(mask);
}

#endif

void Workers(benchmark::internal::Benchmark* b) {
  // Ours runs on one worker and on two. The anchors do not depend on the argument.
  b->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_NearestTo1080VsPixmanNearest)->Apply(Workers);
BENCHMARK(BM_BilinearTo1080VsPixmanBilinear)->Apply(Workers);
BENCHMARK(BM_SupersampledTo1080VsPixmanBilinear)->Apply(Workers);
BENCHMARK(BM_Rotate30VsPixman)->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrightnessVsPixmanAddSolid)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteVsPixmanOver)->Arg(1)->Unit(benchmark::kMillisecond);
// Workers {1} times the listed codes gives one run per filter.
BENCHMARK(BM_FilterVsMemcpy)
    ->ArgsProduct({{1},
                   {int(FilterCode::kNegative), int(FilterCode::kThreshold),
                    int(FilterCode::kMirror), int(FilterCode::kFlip), int(FilterCode::kAlphaTool),
                    int(FilterCode::kSepia), int(FilterCode::kTone), int(FilterCode::kSaturation),
                    int(FilterCode::kMosaic), int(FilterCode::kScatter), int(FilterCode::kSwirl),
                    int(FilterCode::kWave)}})
    ->Unit(benchmark::kMillisecond);
#if defined(VORNIK_HAVE_VIPS)
BENCHMARK(BM_LanczosTo360VsVipsReduce)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LanczosUpVsVipsResize)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BicubicDoubleVsVipsResize)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxBlurVsVipsConvsep)->ArgsProduct({{1}, {2, 8, 32}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftBlurVsVipsConvsep)->ArgsProduct({{1}, {2, 8}})->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(VORNIK_HAVE_VIPS)
  // libvips is initialised before any benchmark builds an image. A failed start ends the program
  // with 1.
  if (VIPS_INIT(argv[0]) != 0) return 1;
  // One thread, to match our one-worker runs. A cache of size 0 stops libvips from reusing the
  // result of an earlier iteration.
  vips_concurrency_set(1);
  vips_cache_set_max(0);
#else
  // Without libvips the program still runs; only the benchmarks compiled under VORNIK_HAVE_VIPS
  // are left out.
  std::fprintf(stderr,
               "filters_bench: libvips is absent (scripts/setup.sh --bench installs it); its "
               "anchors are left out\n");
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
