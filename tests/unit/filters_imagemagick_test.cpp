// The image operations against programs that do the same things their own way: ImageMagick
// (flips, negation and quarter turns exactly; bilinear scaling and rotation through an affine
// distortion with the same mapping, the soft blur as a convolution with the same weights, and
// cubic and Lanczos-2 resizing of smooth pictures) and pixman (brightness as the sum with a solid
// colour). Pictures are opaque; colour bytes are compared.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "graphics/filters.h"
#include "support/filter_reference.h"
#include "support/image_tools.h"
#include "support/layer_fixture.h"
#include "support/test_engine.h"

namespace {

using ref::Pic;

// A smooth opaque picture: gentle gradients (at most a level or two per pixel) and a soft bump.
Pic Smooth(int w, int h) {
  Pic p = ref::Flat(w, h, 0, false);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double bump = 40 * std::exp(-((x - w / 3.0) * (x - w / 3.0) + (y - h / 2.0) * (y - h / 2.0)) /
                                  (w * h / 4.0));
      int b = int(40 + 1.5 * x + bump);
      int g = int(60 + 1.2 * y + bump / 2);
      int r = int(200 - 0.8 * (x + y));
      p.At(x, y) = 0xff000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
  }
  return p;
}

// Runs ImageMagick on pic with the operations between reading and writing; the result's colour
// bytes as a picture (opaque).
Pic Magick(const Pic& pic, const std::vector<std::string>& operations, int out_w, int out_h) {
  ScratchDir dir;
  std::string in = (dir.path() / "in.bgra").string();
  std::string out = (dir.path() / "out.bgr").string();
  std::vector<uint8_t> bytes;
  for (uint32_t v : pic.px) {
    for (int c = 0; c < 4; ++c) bytes.push_back(uint8_t(v >> (8 * c)));
  }
  dir.Write("in.bgra", bytes);
  std::vector<std::string> args = {
      "-size",      std::to_string(pic.w) + "x" + std::to_string(pic.h),
      "-depth",     "8",
      "bgra:" + in, "-alpha",
      "off"};
  args.insert(args.end(), operations.begin(), operations.end());
  args.insert(args.end(), {"-depth", "8", "bgr:" + out});
  EXPECT_TRUE(RunConvert(args));
  std::vector<uint8_t> result = ReadFileBytes(out);
  Pic p = ref::Flat(out_w, out_h, 0, false);
  if (result.size() != size_t(out_w) * size_t(out_h) * 3) {
    ADD_FAILURE() << "ImageMagick gave " << result.size() << " bytes";
    return p;
  }
  for (size_t i = 0; i < p.px.size(); ++i) {
    p.px[i] = 0xff000000u | uint32_t(result[3 * i + 2]) << 16 | uint32_t(result[3 * i + 1]) << 8 |
              result[3 * i];
  }
  return p;
}

// The engine's result of op on pic (no destination).
template <typename Op>
Pic Engine(const Pic& pic, Op op) {
  LayerScene scene(16, 16);
  LayerRecord* record = scene.AddLayer("W0/s", pic.w, pic.h, 0, 0, 0);
  for (int y = 0; y < pic.h; ++y) {
    for (int x = 0; x < pic.w; ++x) LayerScene::SetPixel(*record, x, y, pic.At(x, y));
  }
  TreeNode* node = FindNode(scene.gfx().layers.root, "W0/s", NodeKind::kPlain);
  EXPECT_EQ(op(scene.engine(), node), 0);
  Pic out = ref::Flat(record->width, record->height, 0, false);
  for (int y = 0; y < out.h; ++y) {
    for (int x = 0; x < out.w; ++x) out.At(x, y) = LayerScene::PixelAt(*record, x, y);
  }
  return out;
}

// Largest and mean difference of the colour bytes over the pixels where inside(x, y) holds.
struct Difference {
  int largest = 0;
  double mean = 0;
};
template <typename Inside>
Difference Compare(const Pic& a, const Pic& b, Inside inside) {
  Difference d;
  int64_t total = 0;
  int64_t count = 0;
  for (int y = 0; y < a.h; ++y) {
    for (int x = 0; x < a.w; ++x) {
      if (!inside(x, y)) continue;
      for (int c = 0; c < 3; ++c) {
        int diff =
            std::abs(int((a.At(x, y) >> (8 * c)) & 255) - int((b.At(x, y) >> (8 * c)) & 255));
        d.largest = std::max(d.largest, diff);
        total += diff;
        ++count;
      }
    }
  }
  d.mean = count != 0 ? double(total) / double(count) : 0;
  return d;
}

Difference CompareAll(const Pic& a, const Pic& b) {
  return Compare(a, b, [](int, int) { return true; });
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9f", v);
  return text;
}

class ImageMagickFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  }
};

// Flips, negation and quarter turns of odd squares (whose centre pixel is the middle) are exact.
TEST_F(ImageMagickFilters, FlipsNegationAndQuarterTurnsAreExact) {
  Pic pic = ref::Noise(9, 9, 17, false);
  Pic wide = ref::Noise(13, 6, 4, false);
  auto filter = [](FilterCode code, const Pic& p) {
    return Engine(p, [&](::Engine& engine, TreeNode* node) {
      FilterArgs args{Rect64{0, 0, p.w - 1, p.h - 1}, 1, 0, 0};
      return RunImageOperation(engine, code, node, node, args);
    });
  };
  auto turn = [](const Pic& p, int64_t degrees) {
    return Engine(p, [&](::Engine& engine, TreeNode* node) {
      return RotateLayer(engine, RotateCode::kSmooth, node, node, false, degrees);
    });
  };
  EXPECT_EQ(CompareAll(filter(FilterCode::kFlip, wide), Magick(wide, {"-flip"}, 13, 6)).largest, 0);
  EXPECT_EQ(CompareAll(filter(FilterCode::kMirror, wide), Magick(wide, {"-flop"}, 13, 6)).largest,
            0);
  EXPECT_EQ(
      CompareAll(filter(FilterCode::kNegative, wide), Magick(wide, {"-negate"}, 13, 6)).largest, 0);
  // A positive angle turns counter-clockwise; ImageMagick's turns clockwise.
  for (int64_t degrees : {90, 180, 270}) {
    Pic want = Magick(pic, {"-rotate", std::to_string(360 - degrees)}, 9, 9);
    EXPECT_EQ(CompareAll(turn(pic, degrees), want).largest, 0) << degrees;
  }
}

// Bilinear scaling with the rectangle's ends on the output's ends: output pixel i's centre maps to
// source position i x k (k = source extent / output extent) in pixel units, which is the affine
// map u' = u / k + (1/2 - 1/(2k)) between pixel-centre coordinates.
TEST_F(ImageMagickFilters, BilinearScalingMatchesAnAffineDistortion) {
  // Steep ramps, so that a mapping half a pixel off shows.
  Pic pic = ref::Flat(24, 18, 0, false);
  for (int y = 0; y < 18; ++y) {
    for (int x = 0; x < 24; ++x) {
      pic.At(x, y) =
          0xff000000u | uint32_t(5 * (x + y)) << 16 | uint32_t(13 * y) << 8 | uint32_t(10 * x);
    }
  }
  struct Size {
    int w, h;
  };
  for (Size out : {Size{53, 41}, Size{17, 11}}) {
    Pic got = Engine(pic, [&](::Engine& engine, TreeNode* node) {
      engine.gfx.scale_sharpen = false;
      ScaleArgs args{Rect64{0, 0, 23, 17}, Rect64{0, 0, 2300, 1700}, out.w, out.h,
                     int64_t{out.w} * 100, int64_t{out.h} * 100,     false};
      return ScaleRectangle(engine, ScaleCode::kBilinear, node, node, args);
    });
    double kx = 23.0 / (out.w - 1);
    double ky = 17.0 / (out.h - 1);
    std::string affine = Number(1 / kx) + ",0,0," + Number(1 / ky) + "," + Number(0.5 - 0.5 / kx) +
                         "," + Number(0.5 - 0.5 / ky);
    Pic want =
        Magick(pic,
               {"-virtual-pixel", "edge", "-filter", "point", "-interpolate", "bilinear", "-define",
                "distort:viewport=" + std::to_string(out.w) + "x" + std::to_string(out.h) + "+0+0",
                "-distort", "AffineProjection", affine},
               out.w, out.h);
    EXPECT_LE(CompareAll(got, want).largest, 2) << out.w;
  }
}

// Rotation by 30 degrees about the centre pixel, nearest and bilinear, against the same turn as
// an affine distortion; pixels whose source lies near or past the edge are left out.
TEST_F(ImageMagickFilters, RotationMatchesAnAffineDistortion) {
  Pic pic = Smooth(31, 25);
  double radians = 30 * std::numbers::pi / 180;
  double c = std::cos(radians);
  double s = std::sin(radians);
  // Forward map in pixel-centre coordinates: o = R(-30) (u - centre) + centre.
  double cx = 15.5;
  double cy = 12.5;
  double tx = cx - (c * cx + s * cy);
  double ty = cy - (-s * cx + c * cy);
  std::string affine = Number(c) + "," + Number(-s) + "," + Number(s) + "," + Number(c) + "," +
                       Number(tx) + "," + Number(ty);
  auto inside = [&](int x, int y) {
    double dx = x - 15;
    double dy = y - 12;
    double sx = 15 + dx * c - dy * s;
    double sy = 12 + dx * s + dy * c;
    return sx >= 1 && sy >= 1 && sx <= 29 && sy <= 23;
  };
  for (auto [code, interpolate] :
       {std::pair{RotateCode::kNearest, "nearest"}, std::pair{RotateCode::kSmooth, "bilinear"}}) {
    Pic got = Engine(pic, [&](::Engine& engine, TreeNode* node) {
      return RotateLayer(engine, code, node, node, false, 30);
    });
    Pic want =
        Magick(pic,
               {"-virtual-pixel", "black", "-filter", "point", "-interpolate", interpolate,
                "-define", "distort:viewport=31x25+0+0", "-distort", "AffineProjection", affine},
               31, 25);
    EXPECT_LE(Compare(got, want, inside).largest, 2) << interpolate;
  }
}

// The soft blur is the convolution with its weights, across then down, edges repeated.
TEST_F(ImageMagickFilters, SoftBlurMatchesAConvolution) {
  Pic pic = ref::Noise(21, 15, 8, false);
  for (int64_t r : {1, 3, 6}) {
    Pic got = Engine(pic, [&](::Engine& engine, TreeNode* node) {
      FilterArgs args{Rect64{0, 0, 20, 14}, r, 0, 0};
      return RunImageOperation(engine, FilterCode::kSoftBlur, node, node, args);
    });
    // The weights: 512 in the band of half-width floor(2r / 8), halving outward.
    std::string weights;
    int64_t band = 2 * r / 8;
    for (int64_t k = 0; k <= 2 * r; ++k) {
      int64_t steps = std::max<int64_t>(0, std::max(r - band - k, k - r - band));
      weights += (k != 0 ? "," : "") + std::to_string(steps < 10 ? 512 >> steps : 0);
    }
    std::string n = std::to_string(2 * r + 1);
    Pic want =
        Magick(pic,
               {"-virtual-pixel", "edge", "-define", "convolve:scale=!", "-morphology", "Convolve",
                n + "x1:" + weights, "-morphology", "Convolve", "1x" + n + ":" + weights},
               21, 15);
    EXPECT_LE(CompareAll(got, want).largest, 1) << r;
  }
}

// Bicubic (a = -1 is Keys' cubic with b = 0, c = 1) and Lanczos-2 resizing of a smooth picture
// come near ImageMagick's, which centres the samples where these align the ends.
TEST_F(ImageMagickFilters, CubicAndLanczosResizingComeNear) {
  Pic pic = Smooth(40, 30);
  struct Case {
    ScaleCode code;
    std::vector<std::string> filter;
    int w, h;
  };
  const Case cases[] = {
      {ScaleCode::kBicubic,
       {"-filter", "Cubic", "-define", "filter:b=0", "-define", "filter:c=1"},
       80,
       60},
      {ScaleCode::kLanczos, {"-filter", "Lanczos2"}, 20, 15},
      {ScaleCode::kLanczos, {"-filter", "Lanczos2"}, 70, 52},
  };
  for (const Case& c : cases) {
    Pic got = Engine(pic, [&](::Engine& engine, TreeNode* node) {
      ScaleArgs args{Rect64{0, 0, 39, 29}, Rect64{0, 0, 3900, 2900}, c.w,  c.h,
                     int64_t{c.w} * 100,   int64_t{c.h} * 100,       false};
      return ScaleRectangle(engine, c.code, node, node, args);
    });
    std::vector<std::string> ops = c.filter;
    ops.insert(ops.end(), {"-resize", std::to_string(c.w) + "x" + std::to_string(c.h) + "!"});
    Difference d = CompareAll(got, Magick(pic, ops, c.w, c.h));
    EXPECT_LE(d.mean, 2.0) << c.w;
    EXPECT_LE(d.largest, 10) << c.w;
  }
}

// Brightness p >= 128 adds p - 128 to every colour byte with saturation: pixman's ADD of a solid.
TEST(PixmanFilters, BrightnessIsTheSumWithASolid) {
  Pic pic = ref::Noise(19, 7, 3, false);
  for (int64_t p : {128, 129, 200, 256}) {
    Pic got = Engine(pic, [&](::Engine& engine, TreeNode* node) {
      FilterArgs args{Rect64{0, 0, 18, 6}, p, 0, 0};
      return RunImageOperation(engine, FilterCode::kBrightness, node, node, args);
    });
    std::vector<uint32_t> bits = pic.px;
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, pic.w, pic.h, bits.data(), pic.w * 4);
    uint16_t v = uint16_t((p - 128) * 257);
    pixman_color_t colour = {v, v, v, 0xffff};
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    pixman_image_composite32(PIXMAN_OP_ADD, solid, nullptr, dst, 0, 0, 0, 0, 0, 0, pic.w, pic.h);
    pixman_image_unref(solid);
    pixman_image_unref(dst);
    Pic want = pic;
    want.px = bits;
    EXPECT_EQ(CompareAll(got, want).largest, 0) << p;
  }
}

}  // namespace
