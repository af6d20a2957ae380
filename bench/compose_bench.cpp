// Composition speed on 1280 x 720 frames against anchors measured in the same process, back to
// back within each iteration: memcpy for copies, pixman for the blends it has. Each benchmark
// reports its own time, the anchor's time and their ratio (ours / anchor; below 1 is faster).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/compare.h"
#include "core/engine.h"
#include "graphics/compose.h"
#include "graphics/graphics.h"
#include "platform/headless/headless.h"

namespace {

using bench::Compare;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;

// Source pictures. Engine pixels are straight BGRA with clear pixels stored as 0x00808080; the
// pixman copies are the same pictures premultiplied (clear = 0), which is what gives pixman its
// own clear and opaque shortcuts.
enum class Picture { kOpaque, kTranslucent, kSprite };

std::vector<uint32_t> MakePicture(Picture kind, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint32_t colour = random() & 0xffffff;
      uint32_t alpha = 255;
      if (kind == Picture::kTranslucent) alpha = 1 + random() % 254;
      if (kind == Picture::kSprite) {
        // Character-like shapes: an opaque body per 320-pixel column, clear around it, and a
        // two-pixel soft edge.
        int32_t cx = (x % 320) - 160, cy = y - 400;
        int64_t r2 = int64_t{cx} * cx * 4 + int64_t{cy} * cy;
        int64_t edge = 300LL * 300;
        alpha = r2 < edge - 1200 ? 255 : r2 > edge + 1200 ? 0 : 1 + random() % 254;
      }
      uint32_t pixel = alpha << 24 | colour;
      if (alpha == 0) pixel = 0x00808080;
      pixels[size_t{uint32_t(y)} * kWidth + x] = pixel;
    }
  }
  return pixels;
}

std::vector<uint32_t> Premultiplied(const std::vector<uint32_t>& pixels) {
  std::vector<uint32_t> out(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint32_t p = pixels[i], a = p >> 24;
    uint32_t r = ((p >> 16) & 255) * a / 255, g = ((p >> 8) & 255) * a / 255,
             b = (p & 255) * a / 255;
    out[i] = a << 24 | r << 16 | g << 8 | b;
  }
  return out;
}

// One engine with a 1280 x 720 W0, a layer record to draw and a target record.
struct Rig {
  explicit Rig(int32_t workers) : engine(platform) {
    SelectPixelKernels(engine);
    BuildBlendTables(engine);
    CreateLayerRoot(engine, kWidth, kHeight);
    StartWorkers(&engine.gfx.workers, workers);
    ResizeLayerBuffer(engine, target, kWidth, kHeight);
    ResizeLayerBuffer(engine, layer, kWidth, kHeight);
  }
  void SetLayer(const std::vector<uint32_t>& pixels) {
    std::memcpy(layer.base_pixels.data(), pixels.data(), kFrameBytes);
  }
  // Draws the whole layer over the whole target as the compositor does.
  void Draw(ComposeOp op) {
    DispatchRows(engine, op, target, layer, layer.base_pixels.data(), nullptr,
                 DrawRect{0, 0, 0, 0, kWidth, kHeight});
  }

  HeadlessPlatform platform;
  Engine engine;
  LayerRecord target;
  LayerRecord layer;
};

// pixman images over caller-owned pixels.
struct PixmanPair {
  PixmanPair(std::vector<uint32_t>* src_pixels, std::vector<uint32_t>* dst_pixels) {
    src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, src_pixels->data(), kWidth * 4);
    dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, dst_pixels->data(), kWidth * 4);
  }
  ~PixmanPair() {
    pixman_image_unref(src);
    pixman_image_unref(dst);
  }
  void Run(pixman_op_t op) {
    pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
  }
  pixman_image_t* src;
  pixman_image_t* dst;
};

void BM_OpaqueCopyVsMemcpy(benchmark::State& state) {
  Rig rig(1);
  rig.SetLayer(MakePicture(Picture::kOpaque, 1));
  std::vector<uint8_t> a(kFrameBytes), b(kFrameBytes, 7);
  Compare(
      state, [&] { rig.Draw(ComposeOp::kOpaque); },
      [&] {
        std::memcpy(a.data(), b.data(), kFrameBytes);
        benchmark::DoNotOptimize(a.data());
      });
}
BENCHMARK(BM_OpaqueCopyVsMemcpy)->Unit(benchmark::kMillisecond);

// Normal alpha blend (opacity 256) against pixman OVER on the same picture.
void NormalAlphaVsOver(benchmark::State& state, Picture kind) {
  Rig rig(1);
  std::vector<uint32_t> picture = MakePicture(kind, 2);
  rig.SetLayer(picture);
  std::vector<uint32_t> src = Premultiplied(picture);
  std::vector<uint32_t> dst(size_t{kWidth} * kHeight, 0xff406080);
  std::memcpy(rig.target.base_pixels.data(), dst.data(), kFrameBytes);
  PixmanPair pixman(&src, &dst);
  Compare(
      state, [&] { rig.Draw(ComposeOp::kAlpha); }, [&] { pixman.Run(PIXMAN_OP_OVER); });
}
void BM_NormalAlphaTranslucentVsPixmanOver(benchmark::State& state) {
  NormalAlphaVsOver(state, Picture::kTranslucent);
}
void BM_NormalAlphaSpriteVsPixmanOver(benchmark::State& state) {
  NormalAlphaVsOver(state, Picture::kSprite);
}
BENCHMARK(BM_NormalAlphaTranslucentVsPixmanOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalAlphaSpriteVsPixmanOver)->Unit(benchmark::kMillisecond);

// A blend mode of ours (family and mode) against a pixman operator on a translucent picture.
void ModeVsPixman(benchmark::State& state, ComposeOp op, int mode, pixman_op_t pixman_op,
                  Picture kind) {
  Rig rig(1);
  std::vector<uint32_t> picture = MakePicture(kind, 3);
  rig.SetLayer(picture);
  rig.layer.blend_mode = static_cast<uint8_t>(mode);
  std::vector<uint32_t> src = Premultiplied(picture);
  std::vector<uint32_t> dst(size_t{kWidth} * kHeight, 0xff406080);
  std::memcpy(rig.target.base_pixels.data(), dst.data(), kFrameBytes);
  PixmanPair pixman(&src, &dst);
  Compare(
      state, [&] { rig.Draw(op); }, [&] { pixman.Run(pixman_op); });
}

void BM_AddOpaqueVsPixmanAdd(benchmark::State& state) {
  ModeVsPixman(state, ComposeOp::kOpaque, kBlendAdd, PIXMAN_OP_ADD, Picture::kTranslucent);
}
void BM_AddAlphaVsPixmanAdd(benchmark::State& state) {
  ModeVsPixman(state, ComposeOp::kAlpha, kBlendAdd, PIXMAN_OP_ADD, Picture::kTranslucent);
}
BENCHMARK(BM_AddOpaqueVsPixmanAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddAlphaVsPixmanAdd)->Unit(benchmark::kMillisecond);

struct TableMode {
  int mode;
  pixman_op_t pixman_op;
};
constexpr TableMode kTableModes[] = {
    {kBlendMultiply, PIXMAN_OP_MULTIPLY},    {kBlendScreen, PIXMAN_OP_SCREEN},
    {kBlendOverlay, PIXMAN_OP_OVERLAY},      {kBlendDifference, PIXMAN_OP_DIFFERENCE},
    {kBlendSoftLight, PIXMAN_OP_SOFT_LIGHT},
};

// The table-driven modes on a translucent layer (alpha family) against pixman's operator.
void BM_TableModeAlphaVsPixman(benchmark::State& state) {
  const TableMode& m = kTableModes[state.range(0)];
  ModeVsPixman(state, ComposeOp::kAlpha, m.mode, m.pixman_op, Picture::kTranslucent);
}
BENCHMARK(BM_TableModeAlphaVsPixman)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The same modes against memcpy of a frame.
void BM_TableModeAlphaVsMemcpy(benchmark::State& state) {
  const TableMode& m = kTableModes[state.range(0)];
  Rig rig(1);
  rig.SetLayer(MakePicture(Picture::kTranslucent, 4));
  rig.layer.blend_mode = static_cast<uint8_t>(m.mode);
  std::vector<uint8_t> a(kFrameBytes), b(kFrameBytes, 7);
  Compare(
      state, [&] { rig.Draw(ComposeOp::kAlpha); },
      [&] {
        std::memcpy(a.data(), b.data(), kFrameBytes);
        benchmark::DoNotOptimize(a.data());
      });
}
BENCHMARK(BM_TableModeAlphaVsMemcpy)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A compute-heavy draw (soft light over a translucent full-frame layer) with 1, 2 and 4 workers
// against memcpy of a frame: how the row split scales where memory is not the limit.
void BM_SoftLightWorkersVsMemcpy(benchmark::State& state) {
  Rig rig(static_cast<int32_t>(state.range(0)));
  rig.SetLayer(MakePicture(Picture::kTranslucent, 12));
  rig.layer.blend_mode = kBlendSoftLight;
  std::vector<uint8_t> a(kFrameBytes), b(kFrameBytes, 7);
  Compare(
      state, [&] { rig.Draw(ComposeOp::kAlpha); },
      [&] {
        std::memcpy(a.data(), b.data(), kFrameBytes);
        benchmark::DoNotOptimize(a.data());
      });
}
BENCHMARK(BM_SoftLightWorkersVsMemcpy)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// A typical scene: opaque background, three alpha characters, a message window at opacity 200
// and a full-screen rule-mask transition, the whole frame recomposed each time, with 1, 2 and 4
// workers, against memcpy of a frame.
void BM_TypicalSceneVsMemcpy(benchmark::State& state) {
  HeadlessPlatform platform;
  Engine engine(platform);
  SelectPixelKernels(engine);
  BuildBlendTables(engine);
  StartWorkers(&engine.gfx.workers, static_cast<int32_t>(state.range(0)));
  TreeNode& root = engine.gfx.layers.root;
  auto add = [&](const char* path, int32_t w, int32_t h, int64_t x, int64_t y, Picture kind,
                 uint32_t seed, int64_t key) {
    TreeNode* node = CreateNode(engine, root, path, false, key);
    LayerRecord* r = AttachNewRecord(engine, node);
    ResizeLayerBuffer(engine, *r, w, h);
    std::vector<uint32_t> picture = MakePicture(kind, seed);
    for (int32_t row = 0; row < h; ++row) {
      std::memcpy(r->base_pixels.data() + size_t(row) * w * 4,
                  picture.data() + size_t(row) * kWidth, size_t(w) * 4);
    }
    r->x = x;
    r->y = y;
    r->has_alpha = kind == Picture::kOpaque ? 0 : 1;
    return r;
  };
  TreeNode* w0 = CreateLayerRoot(engine, kWidth, kHeight);
  add("W0/bg", kWidth, kHeight, 0, 0, Picture::kOpaque, 5, 1);
  for (int i = 0; i < 3; ++i) {
    std::string path = "W0/ch" + std::to_string(i);
    add(path.c_str(), 320, 700, 100 + i * 380, 20, Picture::kSprite, 6 + i, 2);
  }
  LayerRecord* window = add("W0/msg", 1200, 200, 40, 500, Picture::kOpaque, 9, 3);
  window->opacity = 200;
  LayerRecord* rule = add("W0/rule", kWidth, kHeight, 0, 0, Picture::kOpaque, 10, 0);
  rule->visible = 0;
  LayerRecord* next = add("W0/next", kWidth, kHeight, 0, 0, Picture::kOpaque, 11, 4);
  next->mask_path = "rule";
  next->mask_progress = 128;
  next->mask_vague = 64;
  const WindowView shown_w0[] = {{w0, true}};
  std::vector<uint8_t> a(kFrameBytes), b(kFrameBytes, 7);
  Compare(
      state,
      [&] {
        Rect64 whole{0, 0, kWidth - 1, kHeight - 1};
        MarkRect(w0, &whole);
        ComposeWindows(engine, shown_w0);
        ResetFrameRegions(engine);
      },
      [&] {
        std::memcpy(a.data(), b.data(), kFrameBytes);
        benchmark::DoNotOptimize(a.data());
      });
}
BENCHMARK(BM_TypicalSceneVsMemcpy)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
