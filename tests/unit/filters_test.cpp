// The image operations against the pixel-by-pixel reference (support/filter_reference.h): every
// family over a table of sizes, rectangles, alpha and parameters, at every kernel level and with
// one to four workers, checking the bytes, the size, has_alpha and which layer changed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/filters.h"
#include "platform/platform.h"
#include "support/filter_reference.h"
#include "support/layer_fixture.h"
#include "support/test_engine.h"
#include "support/vm_project.h"
#include "vm/command_table.h"

namespace {

using ref::Box;
using ref::Pic;

// A run of one operation: S (and D when given) in a fresh scene, the operation called, then the
// layer that should change read back.
using Operation = std::function<int(Engine& engine, TreeNode* s, TreeNode* d)>;

void Load(LayerRecord& record, const Pic& pic) {
  for (int y = 0; y < pic.h; ++y) {
    for (int x = 0; x < pic.w; ++x) LayerScene::SetPixel(record, x, y, pic.At(x, y));
  }
  record.has_alpha = pic.alpha ? 1 : 0;
}

Pic Read(const LayerRecord& record) {
  Pic pic;
  pic.w = record.width;
  pic.h = record.height;
  pic.alpha = record.has_alpha != 0;
  for (int y = 0; y < pic.h; ++y) {
    for (int x = 0; x < pic.w; ++x) pic.px.push_back(LayerScene::PixelAt(record, x, y));
  }
  return pic;
}

std::string Describe(const Pic& got, const Pic& want) {
  if (got.w != want.w || got.h != want.h) {
    return "size " + std::to_string(got.w) + "x" + std::to_string(got.h) + " want " +
           std::to_string(want.w) + "x" + std::to_string(want.h);
  }
  if (got.alpha != want.alpha) return "has_alpha " + std::to_string(got.alpha);
  for (size_t i = 0; i < got.px.size(); ++i) {
    if (got.px[i] != want.px[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "pixel (%zu, %zu) %08x want %08x", i % size_t(got.w),
                    i / size_t(got.w), got.px[i], want.px[i]);
      return text;
    }
  }
  return "";
}

constexpr SimdLevel kLevels[] = {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2};

// One scene per level and worker count, reused: each run deletes the layers of the last.
LayerScene& SceneFor(SimdLevel level, int workers) {
  static std::unique_ptr<LayerScene> scenes[3][4];
  std::unique_ptr<LayerScene>& scene = scenes[int(level)][workers - 1];
  if (!scene) {
    scene = std::make_unique<LayerScene>(16, 16, level);
    StartWorkers(&scene->gfx().workers, workers);
  }
  for (const char* name : {"W0/s", "W0/d", "W0/two"}) {
    if (TreeNode* node = FindNode(scene->gfx().layers.root, name, NodeKind::kPlain)) {
      DeleteNode(scene->gfx().layers, node);
    }
  }
  scene->engine().core.error.last_code = 0;
  return *scene;
}

// Runs op on s (and a destination d when given) at every level and worker count; the layer
// written (d when given, else s) must equal want and the other must stay as it was.
void Expect(const Pic& s, const Pic* d, const Operation& op, const Pic& want,
            const std::string& what, int max_workers = 4) {
  for (SimdLevel level : kLevels) {
    for (int workers = 1; workers <= max_workers; ++workers) {
      LayerScene& scene = SceneFor(level, workers);
      LayerRecord* rs = scene.AddLayer("W0/s", s.w, s.h, 0, 0, 0);
      Load(*rs, s);
      TreeNode* sn = FindNode(scene.gfx().layers.root, "W0/s", NodeKind::kPlain);
      TreeNode* dn = sn;
      if (d != nullptr) {
        Load(*scene.AddLayer("W0/d", d->w, d->h, 0, 0, 0), *d);
        dn = FindNode(scene.gfx().layers.root, "W0/d", NodeKind::kPlain);
      }
      ASSERT_EQ(op(scene.engine(), sn, dn), 0) << what;
      std::string fault = Describe(Read(*LayerOf(dn)), want);
      if (fault.empty() && d != nullptr) fault = Describe(Read(*LayerOf(sn)), s);
      ASSERT_EQ(fault, "") << what << " level " << int(level) << " workers " << workers;
    }
  }
}

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{1, 1}, {1, 6}, {6, 1}, {3, 4}, {5, 3}, {7, 7}, {13, 5}, {17, 9}};

// The whole picture and sub-rectangles on each of its edges (and one inside when there is room).
std::vector<Box> Rectangles(int w, int h) {
  std::vector<Box> boxes = {{0, 0, w - 1, h - 1},
                            {0, 0, w / 2, h - 1},
                            {w / 2, 0, w - 1, h - 1},
                            {0, 0, w - 1, h / 2},
                            {0, h / 2, w - 1, h - 1}};
  if (w > 2 && h > 2) boxes.push_back({1, 1, w - 2, h - 2});
  return boxes;
}

std::string Name(const char* family, int kind, Size size, Box r, bool alpha, int64_t p) {
  return std::string(family) + " " + std::to_string(kind) + " " + std::to_string(size.w) + "x" +
         std::to_string(size.h) + " rect " + std::to_string(r.left) + "," + std::to_string(r.top) +
         "-" + std::to_string(r.right) + "," + std::to_string(r.bottom) + (alpha ? " A" : "") +
         " p " + std::to_string(p);
}

Operation Filter(FilterCode code, Box r, int64_t p, int64_t q = 0, int32_t variant = 0) {
  return [=](Engine& engine, TreeNode* s, TreeNode* d) {
    FilterArgs args{Rect64{r.left, r.top, r.right, r.bottom}, p, q, variant};
    return RunImageOperation(engine, code, s, d, args);
  };
}

// Every colour and pixel filter over the size and rectangle table, with and without alpha, at
// the ends of p's range; with a destination the source stays.
TEST(ImageFilters, ColourAndPixelFiltersMatchTheReference) {
  struct Kind {
    ref::Colour kind;
    FilterCode code;
    std::vector<int64_t> ps;
  };
  const Kind kinds[] = {
      {ref::Colour::kBrightness, FilterCode::kBrightness, {0, 128, 200, 256}},
      {ref::Colour::kTone, FilterCode::kTone, {0, 0x808080, 0xff2080, 0xffffff}},
      {ref::Colour::kSaturation, FilterCode::kSaturation, {0, 64, 128, 200, 256}},
      {ref::Colour::kThreshold, FilterCode::kThreshold, {0, 100, 256}},
      {ref::Colour::kNegative, FilterCode::kNegative, {1}},
      {ref::Colour::kSepia, FilterCode::kSepia, {0}},
      {ref::Colour::kMirror, FilterCode::kMirror, {1}},
      {ref::Colour::kFlip, FilterCode::kFlip, {1}},
  };
  for (const Kind& k : kinds) {
    for (Size size : kSizes) {
      for (bool alpha : {false, true}) {
        Pic s = ref::Noise(size.w, size.h, uint32_t(size.w * 31 + size.h), alpha);
        for (Box r : Rectangles(size.w, size.h)) {
          for (int64_t p : k.ps) {
            Pic want = ref::ColourFilter(k.kind, s, r, p);
            std::string what = Name("colour", int(k.code), size, r, alpha, p);
            Expect(s, nullptr, Filter(k.code, r, p), want, what, 1);
            if (size.w == 7) Expect(s, &s, Filter(k.code, r, p), want, what + " dest", 1);
          }
        }
      }
    }
  }
}

// The worked cases: brightness 128 keeps the picture, 0 takes 128 off, 256 adds 128 and
// saturates; negative twice is the picture again.
TEST(ImageFilters, BrightnessEndsAndNegativeByHand) {
  Pic s = ref::Flat(2, 1, 0xff10a0f0u, false);
  Box all{0, 0, 1, 0};
  Expect(s, nullptr, Filter(FilterCode::kBrightness, all, 128), s, "128", 1);
  Expect(s, nullptr, Filter(FilterCode::kBrightness, all, 0), ref::Flat(2, 1, 0xff002070u, false),
         "0", 1);
  Expect(s, nullptr, Filter(FilterCode::kBrightness, all, 256), ref::Flat(2, 1, 0xff90ffffu, false),
         "256", 1);
  Expect(s, nullptr, Filter(FilterCode::kNegative, all, 1), ref::Flat(2, 1, 0xffef5f0fu, false),
         "negative", 1);
}

// Mosaic (whole layer), scatter with a known generator state, swirl and the three waves.
TEST(ImageFilters, DistortionsMatchTheReference) {
  for (Size size : kSizes) {
    for (bool alpha : {false, true}) {
      Pic s = ref::Noise(size.w, size.h, uint32_t(size.h * 7 + size.w), alpha);
      Box all{0, 0, size.w - 1, size.h - 1};
      for (int64_t p : {0, 1, 4, 256}) {
        Expect(s, nullptr, Filter(FilterCode::kMosaic, all, p), ref::Mosaic(s, all, p),
               Name("mosaic", 20, size, all, alpha, p), 1);
      }
      for (int64_t p : {0, 3, 8}) {
        uint32_t state = 12345;
        Pic want = ref::Scatter(s, all, p, &state);
        Operation op = [&](Engine& engine, TreeNode* sn, TreeNode* dn) {
          engine.gfx.crt_random = 12345;
          return Filter(FilterCode::kScatter, all, p)(engine, sn, dn);
        };
        Expect(s, nullptr, op, want, Name("scatter", 10, size, all, alpha, p), 1);
      }
      for (Box r : Rectangles(size.w, size.h)) {
        for (int64_t p : {0, 900, -3600, 123456789}) {
          Expect(s, nullptr, Filter(FilterCode::kSwirl, r, p), ref::Swirl(s, r, p),
                 Name("swirl", 40, size, r, alpha, p), 1);
        }
        for (int kind : {21, 22, 23}) {
          for (auto [a, phase] :
               {std::pair<int64_t, int64_t>{3, 0}, {-5, 45}, {INT64_MAX, INT64_MIN}}) {
            Expect(s, nullptr, Filter(FilterCode(kind), r, a, phase),
                   ref::Wave(s, r, kind, a, phase), Name("wave", kind, size, r, alpha, a), 1);
          }
        }
      }
    }
  }
}

// A 10-pixel-wide mosaic with block 4 has blocks 1, 4, 4, 1 wide (the grid sits on column 5).
TEST(ImageFilters, MosaicGridIsAnchoredAtTheMiddle) {
  Pic s = ref::Flat(10, 1, 0, false);
  for (int x = 0; x < 10; ++x) s.At(x, 0) = 0xff000000u | uint32_t(x * 10);
  Pic want = s;
  const uint32_t blue[10] = {0, 25, 25, 25, 25, 65, 65, 65, 65, 90};
  for (int x = 0; x < 10; ++x) want.At(x, 0) = 0xff000000u | blue[x];
  Expect(s, nullptr, Filter(FilterCode::kMosaic, Box{0, 0, 9, 0}, 4), want, "mosaic 10/4", 1);
}

// Blurs and shadows; a box blur of radius 1 over a 1-pixel-wide rectangle keeps the pixels.
TEST(ImageFilters, BlursMatchTheReference) {
  for (Size size : kSizes) {
    for (bool alpha : {false, true}) {
      Pic s = ref::Noise(size.w, size.h, uint32_t(size.w + 3 * size.h), alpha);
      for (Box r : Rectangles(size.w, size.h)) {
        for (int kind = 2; kind <= 7; ++kind) {
          for (int64_t p : {0, 1, 2, 5, 256}) {
            Expect(s, nullptr, Filter(FilterCode(kind), r, p), ref::Blur(s, r, kind, p),
                   Name("blur", kind, size, r, alpha, p), 1);
          }
        }
      }
    }
  }
  Pic column = ref::Noise(1, 9, 5, true);
  Expect(column, nullptr, Filter(FilterCode::kBoxBlurAcross, Box{0, 0, 0, 8}, 1), column,
         "box across, 1 wide", 1);
}

// The fills, the alpha setter and the gradient, with their has_alpha rules.
TEST(ImageFilters, AlphaToolsMatchTheReference) {
  const int64_t values[] = {0, 0x123456, 0xff00ff00, 0x7f102030, int64_t{-1}};
  for (Size size : kSizes) {
    for (bool alpha : {false, true}) {
      Pic s = ref::Noise(size.w, size.h, uint32_t(size.w * 5 + size.h), alpha);
      for (Box r : Rectangles(size.w, size.h)) {
        for (int variant = 1; variant <= 3; ++variant) {
          for (int64_t p : values) {
            Expect(s, nullptr, Filter(FilterCode::kAlphaTool, r, p, 0, variant),
                   ref::AlphaTool(s, r, variant, p, 0),
                   Name("alpha tool", variant, size, r, alpha, p), 1);
          }
        }
        const std::pair<int64_t, int64_t> ends[] = {{1, 4},
                                                    {4, 1},
                                                    {2, 2},
                                                    {-3, 20},
                                                    {20, -3},
                                                    {INT64_MIN, INT64_MAX},
                                                    {INT64_MAX, INT64_MIN}};
        for (auto [p, q] : ends) {
          Expect(s, nullptr, Filter(FilterCode::kAlphaGradient, r, p, q),
                 ref::AlphaTool(s, r, 4, p, q), Name("gradient", int(q), size, r, alpha, p), 1);
        }
      }
    }
  }
}

Operation Scaler(ScaleCode code, Box r, Box fine, int ow, int oh, bool dest_given = false) {
  return [=](Engine& engine, TreeNode* s, TreeNode* d) {
    engine.gfx.scale_sharpen = true;
    ScaleArgs args{Rect64{r.left, r.top, r.right, r.bottom},
                   Rect64{fine.left, fine.top, fine.right, fine.bottom},
                   ow,
                   oh,
                   int64_t{ow} * 100,
                   int64_t{oh} * 100,
                   dest_given};
    return ScaleRectangle(engine, code, s, d, args);
  };
}

Box Hundredths(Box r) {
  return Box{r.left * 100, r.top * 100, r.right * 100, r.bottom * 100};
}

// Every scaler over sizes, rectangles (also reaching outside the picture) and output sizes up
// and down; a large output splits over the workers.
TEST(ImageFilters, ScalersMatchTheReference) {
  const std::pair<ScaleCode, int> scalers[] = {{ScaleCode::kNearest, 10},
                                               {ScaleCode::kBilinear, 21},
                                               {ScaleCode::kBicubic, 31},
                                               {ScaleCode::kSupersampled, 41},
                                               {ScaleCode::kLanczos, 51}};
  const Size outputs[] = {{1, 1}, {2, 3}, {9, 4}, {25, 30}};
  for (auto [code, kind] : scalers) {
    for (Size size : kSizes) {
      for (bool alpha : {false, true}) {
        Pic s = ref::Noise(size.w, size.h, uint32_t(size.w * 3 + size.h * 11), alpha);
        std::vector<Box> boxes = Rectangles(size.w, size.h);
        boxes.push_back({-2, -1, size.w + 1, size.h});  // reaching outside: those pixels are 0
        for (Box r : boxes) {
          for (Size out : outputs) {
            Pic want = ref::Scale(s, r, Hundredths(r), kind, out.w, out.h, true);
            Expect(s, nullptr, Scaler(code, r, Hundredths(r), out.w, out.h), want,
                   Name("scale", kind, size, r, alpha, out.w * 100 + out.h), 1);
          }
        }
      }
    }
    Pic big = ref::Noise(40, 30, 77, true);
    Box all{0, 0, 39, 29};
    Expect(big, nullptr, Scaler(code, all, Hundredths(all), 220, 170),
           ref::Scale(big, all, Hundredths(all), kind, 220, 170, true), "workers");
  }
}

// A flat picture stays flat through every scaler and blur (white included: no level is lost).
TEST(ImageFilters, FlatPicturesStayFlat) {
  for (uint32_t colour : {0xffffffffu, 0xff000000u, 0x80c08040u}) {
    Pic s = ref::Flat(13, 7, colour, true);
    Box all{0, 0, 12, 6};
    for (ScaleCode code : {ScaleCode::kNearest, ScaleCode::kBilinear, ScaleCode::kBicubic,
                           ScaleCode::kSupersampled, ScaleCode::kLanczos}) {
      for (Size out : {Size{1, 1}, Size{5, 3}, Size{26, 14}, Size{40, 21}}) {
        Expect(s, nullptr, Scaler(code, all, Hundredths(all), out.w, out.h),
               ref::Flat(out.w, out.h, colour, true), "flat scale " + std::to_string(int(code)), 1);
      }
    }
    for (int kind : {2, 3, 4, 5}) {
      Expect(s, nullptr, Filter(FilterCode(kind), all, 6), s, "flat blur " + std::to_string(kind),
             1);
    }
  }
}

// Lanczos-2 enlarging 2x gives every output weight (no 0 samples between the source pixels).
TEST(ImageFilters, LanczosEnlargementLeavesNoHoles) {
  Pic s = ref::Flat(4, 4, 0xff204060u, false);
  Box all{0, 0, 3, 3};
  Expect(s, nullptr, Scaler(ScaleCode::kLanczos, all, Hundredths(all), 8, 8),
         ref::Flat(8, 8, 0xff204060u, false), "2x", 1);
}

// With op_flag set and a larger texture, the result goes into D's buffer and D takes the output
// size; a destination of the output size is written as it is.
TEST(ImageFilters, ScalingIntoTheDestinationsBuffer) {
  Pic s = ref::Noise(6, 6, 4, false);
  Box all{0, 0, 5, 5};
  Pic want = ref::Scale(s, all, Hundredths(all), 21, 3, 2, true);
  Pic d = ref::Flat(5, 5, 0xff0000ffu, true);
  Operation shrink = [&](Engine& engine, TreeNode* sn, TreeNode* dn) {
    LayerOf(dn)->op_flag = 1;
    const uint8_t* before = LayerOf(dn)->base_pixels.data();
    int result = Scaler(ScaleCode::kBilinear, all, Hundredths(all), 3, 2, true)(engine, sn, dn);
    EXPECT_EQ(LayerOf(dn)->base_pixels.data(), before);
    EXPECT_EQ(LayerOf(dn)->texture_width, 3);
    return result;
  };
  Expect(s, &d, shrink, want, "op_flag", 1);
  Pic same = ref::Flat(3, 2, 0xff0000ffu, true);
  Operation as_is = [&](Engine& engine, TreeNode* sn, TreeNode* dn) {
    const uint8_t* before = LayerOf(dn)->base_pixels.data();
    int result = Scaler(ScaleCode::kNearest, all, Hundredths(all), 3, 2, true)(engine, sn, dn);
    EXPECT_EQ(LayerOf(dn)->base_pixels.data(), before);
    return result;
  };
  Expect(s, &same, as_is, ref::Scale(s, all, Hundredths(all), 10, 3, 2, true), "same size", 1);
}

// Rotations at the quarter turns and between them, nearest, inside spans and bilinear; at
// multiples of 180 degrees has_alpha is the source's, otherwise 1.
TEST(ImageFilters, RotationsMatchTheReference) {
  const int64_t angles[] = {0, 90, 180, 270, -90, 30, 359, 1000, INT64_MIN, INT64_MAX};
  for (Size size : kSizes) {
    for (bool alpha : {false, true}) {
      Pic s = ref::Noise(size.w, size.h, uint32_t(size.w * 13 + size.h), alpha);
      for (auto [code, kind] :
           {std::pair{RotateCode::kNearest, 11}, std::pair{RotateCode::kInsideSpans, 12},
            std::pair{RotateCode::kSmooth, 13}}) {
        for (int64_t angle : angles) {
          Operation op = [=](Engine& engine, TreeNode* sn, TreeNode* dn) {
            return RotateLayer(engine, code, sn, dn, false, angle);
          };
          Expect(s, nullptr, op, ref::Rotate(s, kind, angle),
                 Name("rotate", kind, size, Box{0, 0, 0, 0}, alpha, angle), 1);
        }
      }
    }
  }
}

// Turning into a destination that shares the source's record gives the same picture as turning
// into a new layer (the source is not overwritten while it is read); inside spans keep the
// pixels of a separate destination of the same size where nothing lands.
TEST(ImageFilters, RotationIntoTheSourcesOwnRecord) {
  Pic s = ref::Noise(9, 9, 21, true);
  LayerScene scene(16, 16);
  LayerRecord* rs = scene.AddLayer("W0/s", 9, 9, 0, 0, 0);
  Load(*rs, s);
  TreeNode* sn = FindNode(scene.gfx().layers.root, "W0/s", NodeKind::kPlain);
  TreeNode* dn = CreateNode(scene.engine(), scene.gfx().layers.root, "W0/d", false, 1);
  ShareRecord(dn, rs);
  ASSERT_EQ(RotateLayer(scene.engine(), RotateCode::kSmooth, sn, dn, true, 90), 0);
  EXPECT_EQ(Describe(Read(*LayerOf(sn)), ref::Rotate(s, 13, 90)), "");

  Pic kept = ref::Flat(9, 9, 0xff123456u, false);
  Pic want = ref::Rotate(s, 12, 30);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      if (ref::Rotate(ref::Flat(9, 9, 0xffffffffu, false), 12, 30).At(x, y) == 0) {
        want.At(x, y) = 0xff123456u;
      }
    }
  }
  Operation spans = [](Engine& engine, TreeNode* sn2, TreeNode* dn2) {
    return RotateLayer(engine, RotateCode::kInsideSpans, sn2, dn2, true, 30);
  };
  Expect(s, &kept, spans, want, "inside spans into D", 1);
}

// The pastes at positions inside, across each edge and outside D, with the opacities that pick
// the primitives; the cross-fade's weight is held to 0-256 and needs its second source.
TEST(ImageFilters, PastesMatchTheReference) {
  Pic s = ref::Noise(5, 4, 3, true);
  Pic d = ref::Noise(7, 6, 8, true);
  Pic s2 = ref::Noise(4, 4, 9, true);
  // Some of D equal to S so that difference and common have both cases.
  for (int x = 0; x < 3; ++x) d.At(x + 1, 1) = s.At(x, 0);
  const std::pair<int64_t, int64_t> places[] = {{1, 1}, {-2, -1}, {4, 3}, {7, 0}, {INT64_MIN, 0}};
  struct Opacity {
    int s, d;
  };
  for (int kind : {34, 35, 36, 37, 38, 39}) {
    for (auto [x, y] : places) {
      for (Opacity o : {Opacity{256, 256}, Opacity{0, 256}, Opacity{100, 200}}) {
        for (int64_t weight : {int64_t{-5}, int64_t{128}, int64_t{77}, int64_t{9999}}) {
          Operation op = [&, kind, x, y, o, weight](Engine& engine, TreeNode* sn, TreeNode* dn) {
            LayerOf(sn)->opacity = int16_t(o.s);
            LayerOf(dn)->opacity = int16_t(o.d);
            TreeNode* second = CreateNode(engine, engine.gfx.layers.root, "W0/two", false, 1);
            LayerRecord* record = AttachNewRecord(engine, second);
            EXPECT_EQ(ResizeLayerBuffer(engine, *record, s2.w, s2.h), 0);
            Load(*record, s2);
            return PasteLayer(engine, PasteKind(kind - 34), sn, dn, second, x, y, weight);
          };
          Pic want = kind == 37 ? d : ref::Paste(s, o.s, d, o.d, &s2, kind, x, y, weight);
          std::string what = "paste " + std::to_string(kind) + " at " + std::to_string(x) + "," +
                             std::to_string(y) + " opacity " + std::to_string(o.s) + " weight " +
                             std::to_string(weight);
          Expect(s, &d, op, want, what, 1);
          if (kind != 36) break;
        }
      }
    }
  }
  Operation alone = [](Engine& engine, TreeNode* sn, TreeNode* dn) {
    return PasteLayer(engine, PasteKind::kCrossFade, sn, dn, nullptr, 0, 0, 128);
  };
  Expect(s, &d, alone, d, "cross-fade without a second source", 1);
}

// Trim by every edge set and thresholds; nothing to keep gives one clear pixel, p = 0 the whole.
TEST(ImageFilters, TrimAndCanvasMatchTheReference) {
  Pic s = ref::Flat(9, 7, 0x00102030u, true);
  s.At(2, 1) = 0x40ffffffu;
  s.At(6, 4) = 0xc0ffffffu;
  for (int64_t edges = 0; edges <= 15; ++edges) {
    for (int64_t q : {0, 0x40, 0x7f, 0xc0}) {
      Operation op = [=](Engine& engine, TreeNode* sn, TreeNode* dn) {
        return TrimLayer(engine, sn, dn, edges, q);
      };
      Expect(s, nullptr, op, ref::Trim(s, edges, q),
             "trim " + std::to_string(edges) + " q " + std::to_string(q), 1);
    }
  }
  const Box margins[] = {{0, 0, 0, 0}, {2, 1, 3, 0}, {-2, -1, 1, -3}, {-8, 0, 0, 0}, {0, 0, -8, 2}};
  for (Box m : margins) {
    Operation op = [=](Engine& engine, TreeNode* sn, TreeNode* dn) {
      return ResizeCanvas(engine, sn, dn, Rect64{m.left, m.top, m.right, m.bottom});
    };
    Expect(s, nullptr, op, ref::Canvas(s, m.left, m.top, m.right, m.bottom),
           "canvas " + std::to_string(m.left) + "," + std::to_string(m.top) + "," +
               std::to_string(m.right) + "," + std::to_string(m.bottom),
           1);
  }
}

// Refused sizes fail with their message or error and leave the layer as it was.
TEST(ImageFilters, RefusedCanvasSizesLeaveTheLayer) {
  struct Case {
    Rect64 margins;
    int32_t error;  // 0: the size message alone
  };
  const Case cases[] = {{{-9, 0, 0, 0}, 0},
                        {{0, 0, 0, -7}, 0},
                        {{INT64_MIN, 0, INT64_MIN, 0}, 0},
                        {{0, 0, 8184, 0}, 100010},
                        {{0, 0, INT64_MAX, 0}, 100010},
                        {{0, INT64_MAX, 0, INT64_MAX}, 104030}};
  for (const Case& c : cases) {
    LayerScene scene(16, 16);
    LayerRecord* rs = scene.AddLayer("W0/s", 9, 7, 0, 0, 0xff112233u);
    TreeNode* sn = FindNode(scene.gfx().layers.root, "W0/s", NodeKind::kPlain);
    EXPECT_EQ(ResizeCanvas(scene.engine(), sn, sn, c.margins), -1);
    EXPECT_EQ(scene.engine().core.error.last_code, c.error);
    EXPECT_EQ(rs->width, 9);
    EXPECT_EQ(rs->height, 7);
    EXPECT_EQ(LayerScene::PixelAt(*rs, 8, 6), 0xff112233u);
  }
}

}  // namespace

namespace {

// --- through the command: selection, limits and refusals --------------------------------

consteval uint8_t OpSlot(std::string_view name) {
  return static_cast<uint8_t>(SlotOf(CommandCode::kLayerImageOp, name));
}
consteval uint8_t LayerSlot(std::string_view name) {
  return static_cast<uint8_t>(SlotOf(CommandCode::kLayer, name));
}
vmtest::Slot Number(uint8_t slot, int64_t value) {
  return vmtest::Slot{slot, vmtest::I(value), 1, 0};
}
vmtest::Slot Text(uint8_t slot, std::string_view text) {
  return vmtest::Slot{slot, vmtest::S(text), 3};
}

// Two opaque black 6 x 4 layers "s" and "d", then one image operation; returns the run after a
// frame.
std::unique_ptr<vmtest::VmRun> RunOperation(std::vector<vmtest::Slot> op, vmtest::TestProject* p) {
  vmtest::ScriptWriter& s = p->Script(0).Label("SYSTEM_START");
  for (std::string_view name : {"s", "d"}) {
    s.Cmd(CommandCode::kLayer, {Text(LayerSlot("name"), name), Number(LayerSlot("order"), 1),
                                Text(LayerSlot("file"), ""), Number(LayerSlot("width"), 6),
                                Number(LayerSlot("height"), 4)});
  }
  op.insert(op.begin(), Text(OpSlot("src"), "s"));
  s.Cmd(CommandCode::kLayerImageOp, op).Wait(1);
  auto run = std::make_unique<vmtest::VmRun>(*p);
  EXPECT_TRUE(StartDisplay(run->engine(), 16, 8, "filters"));
  EXPECT_TRUE(run->Start());
  run->Frames(1);
  return run;
}

const LayerRecord* Layer(vmtest::VmRun& run, const char* path) {
  return LayerOf(FindNode(run.engine().gfx.layers.root, path, NodeKind::kPlain));
}

// Each refused request reports its error (0: only a message) and changes neither layer.
TEST(ImageOpCommand, RefusedArgumentsChangeNoLayer) {
  struct Case {
    const char* what;
    std::vector<vmtest::Slot> op;
    int32_t error;
  };
  const int64_t kOut[] = {3, 2};
  auto scale = [&](uint8_t filter, int64_t value) {
    return std::vector<vmtest::Slot>{Number(filter, value), Number(OpSlot("out_width"), kOut[0]),
                                     Number(OpSlot("out_height"), kOut[1])};
  };
  std::vector<Case> cases = {
      {"brightness above 256", {Number(OpSlot("brightness"), 1), Number(OpSlot("p"), 257)}, 101000},
      {"brightness below 0", {Number(OpSlot("brightness"), 1), Number(OpSlot("p"), -1)}, 101000},
      {"blur radius above 256", {Number(OpSlot("blur"), 1), Number(OpSlot("p"), 300)}, 101000},
      {"trim edges above 15", {Number(OpSlot("trim"), 1), Number(OpSlot("p"), 16)}, 101000},
      {"bilinear value 2", scale(OpSlot("scale_bilinear"), 2), 101000},
      {"Lanczos value 0", scale(OpSlot("scale_lanczos"), 0), 101000},
      {"bicubic value -1", scale(OpSlot("scale_bicubic"), -1), 101000},
      {"scale to width 0",
       {Number(OpSlot("scale"), 1), Number(OpSlot("out_width"), 0),
        Number(OpSlot("out_height"), 2)},
       101000},
      {"scale to width 8193",
       {Number(OpSlot("scale"), 1), Number(OpSlot("out_width"), 8193),
        Number(OpSlot("out_height"), 2)},
       101000},
      {"hundredths giving width 0",
       {Number(OpSlot("scale"), 1), Number(OpSlot("out_width"), 3),
        Number(OpSlot("fine_out_width"), 99), Number(OpSlot("out_height"), 2)},
       101000},
      {"hundredths giving height 8193",
       {Number(OpSlot("scale_smooth"), 1), Number(OpSlot("out_width"), 3),
        Number(OpSlot("out_height"), 2), Number(OpSlot("fine_out_height"), 819300)},
       101000},
      {"rotate value 3", {Number(OpSlot("rotate"), 3)}, 101000},
      {"rotate with a rectangle", {Number(OpSlot("rotate"), 1), Number(OpSlot("left"), 0)}, 101282},
      {"mosaic with a rectangle", {Number(OpSlot("mosaic"), 1), Number(OpSlot("top"), 0)}, 101283},
      {"scatter with a rectangle",
       {Number(OpSlot("scatter"), 1), Number(OpSlot("right"), 2)},
       101284},
      {"paste without dest", {Number(OpSlot("paste"), 1)}, 101298},
      {"cross-fade without dest", {Number(OpSlot("crossfade"), 1)}, 101298},
      {"nothing without dest", {Number(OpSlot("paste_none"), 1)}, 101298},
      {"common without dest", {Number(OpSlot("common"), 1)}, 101298},
      {"canvas wider than 8192",
       {Number(OpSlot("canvas"), 1), Number(OpSlot("right"), 8187)},
       100010},
      {"canvas of no width", {Number(OpSlot("canvas"), 1), Number(OpSlot("left"), -6)}, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<vmtest::Slot> op = c.op;
    op.push_back(Text(OpSlot("dest"), "d"));
    // The destination-less cases must not name one.
    if (c.error == 101298) op.pop_back();
    vmtest::TestProject p;
    auto run = RunOperation(op, &p);
    EXPECT_EQ(run->last_error(), c.error);
    for (const char* path : {"W0/s", "W0/d"}) {
      const LayerRecord* layer = Layer(*run, path);
      ASSERT_NE(layer, nullptr) << path;
      EXPECT_EQ(layer->width, 6) << path;
      EXPECT_EQ(layer->height, 4) << path;
      EXPECT_EQ(LayerScene::PixelAt(*layer, 5, 3), 0xff000000u) << path;
    }
    if (c.error == 0) {
      const auto& dialogs = run->platform().shown_dialogs();
      ASSERT_FALSE(dialogs.empty());
      EXPECT_EQ(dialogs.back().text, Utf8ToSjis("リサイズ後のサイズが不正です。"));
    }
  }
}

// Through the command the rectangle, the output size in hundredths and the destination reach
// the operation: bilinear scaling of the middle of s into d, which takes s's has_alpha.
TEST(ImageOpCommand, ScalingReadsTheRectangleAndTheSizeInHundredths) {
  vmtest::TestProject p;
  auto run = RunOperation(
      {Text(OpSlot("dest"), "d"), Number(OpSlot("scale_bilinear"), 1), Number(OpSlot("left"), 1),
       Number(OpSlot("right"), 4), Number(OpSlot("out_width"), 1), Number(OpSlot("out_height"), 1),
       Number(OpSlot("fine_out_width"), 250), Number(OpSlot("fine_out_height"), 300)},
      &p);
  EXPECT_EQ(run->last_error(), 0);
  const LayerRecord* d = Layer(*run, "W0/d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->width, 2);
  EXPECT_EQ(d->height, 3);
  EXPECT_EQ(LayerScene::PixelAt(*d, 1, 2), 0xff000000u);
  EXPECT_EQ(Layer(*run, "W0/s")->width, 6);
}

}  // namespace
