// The presentation scaling kernels: coordinates, fractions and sharpening worked out by hand, and
// the fast bilinear form checked byte for byte against the pixel-by-pixel reference.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/scale.h"
#include "graphics/workers.h"

namespace {

// A picture in a layer-sized buffer (spare row and pixel included), pixels as 0xAARRGGBB.
struct Picture {
  Picture(int32_t w, int32_t h) : width(w), height(h), bytes(size_t(w) * (h + 1) * 4 + 4) {}
  void Set(int32_t x, int32_t y, uint32_t pixel) {
    std::memcpy(&bytes[(size_t(y) * width + x) * 4], &pixel, 4);
  }
  uint32_t At(int32_t x, int32_t y) const {
    uint32_t p;
    std::memcpy(&p, &bytes[(size_t(y) * width + x) * 4], 4);
    return p;
  }
  ScaleSource Source() const { return ScaleSource{bytes.data(), width, height}; }
  ScaleTarget Target() { return ScaleTarget{bytes.data(), width, height}; }
  int32_t width, height;
  std::vector<uint8_t> bytes;
};

BilinearExtent PresentExtent(int32_t sw, int32_t sh, int32_t dw, int32_t dh, bool sharpen) {
  return BilinearExtent{int64_t(sw - 1) * 100, int64_t(sh - 1) * 100, int64_t(dw) * 100,
                        int64_t(dh) * 100, sharpen};
}

TEST(NearestScale, TwoColumnsToFourTakeColumnsZeroZeroOneOne) {
  // step = (2 << 16) / 4 = 32768: positions 0, 0.5, 1, 1.5.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(NearestPosition(k, 2, 4), k / 2) << k;
  Picture in(2, 1), out(4, 2);
  in.Set(0, 0, 0xff0000aa);
  in.Set(1, 0, 0xff00bb00);
  ScaleTables tables;
  ScaleNearest(&tables, nullptr, in.Source(), out.Target());
  const uint32_t expected[4] = {0xff0000aa, 0xff0000aa, 0xff00bb00, 0xff00bb00};
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(out.At(x, y), expected[x]) << x << "," << y;
  }
}

TEST(NearestScale, DownscaleSkipsSourcePixels) {
  // 5 -> 2: step = (5 << 16) / 2 = 163840 = 2.5: columns 0 and 2.
  Picture in(5, 5), out(2, 2);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 5; ++x) in.Set(x, y, uint32_t(0xff000000 | (y << 8) | x));
  }
  ScaleTables tables;
  ScaleNearest(&tables, nullptr, in.Source(), out.Target());
  EXPECT_EQ(out.At(0, 0), 0xff000000u);
  EXPECT_EQ(out.At(1, 0), 0xff000002u);
  EXPECT_EQ(out.At(0, 1), 0xff000200u);
  EXPECT_EQ(out.At(1, 1), 0xff000202u);
}

TEST(BilinearScale, DoubleWidthGivesColumnOneTheFraction127) {
  // 1 x 256 x 639 x 100 / (1280 x 100 - 100) = 163584 / 1279 = 127.9.
  EXPECT_EQ(BilinearPosition(1, 639 * 100, 1280 * 100), 127);
  EXPECT_EQ(BilinearPosition(1279, 639 * 100, 1280 * 100), 639 * 256);
  // A one-pixel destination divides by 100 instead of 0.
  EXPECT_EQ(BilinearPosition(1, 300, 100), 768);

  Picture in(640, 1), out(1280, 1);
  in.Set(0, 0, 0x00000000);
  in.Set(1, 0, 0xffffffff);
  ScaleTables tables;
  ScaleBilinear(&tables, nullptr, in.Source(), out.Target(), PresentExtent(640, 1, 1280, 1, false));
  // (129 x 0 + 127 x 255) >> 8 = 126 in every channel; column 2 sits at 255.8 -> fraction 255.
  EXPECT_EQ(out.At(0, 0), 0x00000000u);
  EXPECT_EQ(out.At(1, 0), 0x7e7e7e7eu);
  EXPECT_EQ(out.At(2, 0), 0xfefefefeu);
}

TEST(BilinearScale, SharpeningSteepensTheFraction) {
  ScaleTables tables;
  BuildSharpenTable(&tables);
  // (f - 128) x 1.25 + 128 rounded down and clamped.
  const int32_t cases[][2] = {{0, 0},     {100, 93},  {127, 126}, {128, 128},
                              {129, 129}, {160, 168}, {230, 255}, {255, 255}};
  for (const auto& c : cases) EXPECT_EQ(tables.sharpened[c[0]], c[1]) << c[0];

  // Column 1 of the doubled row: fraction 127 becomes 126: (130 x 0 + 126 x 255) >> 8 = 125.
  Picture in(640, 1), out(1280, 1);
  in.Set(1, 0, 0xffffffff);
  ScaleBilinear(&tables, nullptr, in.Source(), out.Target(), PresentExtent(640, 1, 1280, 1, true));
  EXPECT_EQ(out.At(1, 0), 0x7d7d7d7du);
}

TEST(BilinearScale, RowsAreMixedAfterColumns) {
  // 2 x 2 -> 3 x 3: the middle output sits at (128, 128) in 1/256 of a pixel. Blue: columns
  // give (128 x 0 + 128 x 100) >> 8 = 50 on the top row and (128 x 200 + 128 x 255) >> 8 = 227
  // on the bottom one; rows give (128 x 50 + 128 x 227) >> 8 = 138.
  Picture in(2, 2), out(3, 3);
  in.Set(0, 0, 0);
  in.Set(1, 0, 100);
  in.Set(0, 1, 200);
  in.Set(1, 1, 255);
  ScaleTables tables;
  ScaleBilinear(&tables, nullptr, in.Source(), out.Target(), PresentExtent(2, 2, 3, 3, false));
  EXPECT_EQ(out.At(1, 1), 138u);
  EXPECT_EQ(out.At(0, 0), 0u);
  EXPECT_EQ(out.At(2, 2), 255u);
  EXPECT_EQ(out.At(2, 0), 100u);
}

TEST(BilinearScale, OutputBeyondTheSourceIsCleared) {
  // A source extent twice the picture's: output positions past the last source column or row
  // have no source and are cleared.
  Picture in(4, 4), out(4, 4);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) in.Set(x, y, 0xffffffff);
  }
  std::memset(out.bytes.data(), 0x55, out.bytes.size());
  BilinearExtent extent{800, 800, 400, 400, false};  // position k x 256 x 800 / 300
  ScaleTables tables;
  ScaleBilinear(&tables, nullptr, in.Source(), out.Target(), extent);
  // k = 1: 682 -> column 2; k = 2: 1365 -> column 5, outside.
  EXPECT_NE(out.At(1, 1), 0u);
  EXPECT_EQ(out.At(2, 1), 0u);
  EXPECT_EQ(out.At(1, 2), 0u);
  EXPECT_EQ(out.At(3, 3), 0u);
}

// Random pictures through the fast form (1 and 2 workers) and the reference: identical bytes.
TEST(BilinearScale, FastFormMatchesTheReference) {
  struct Case {
    int32_t sw, sh, dw, dh;
    bool sharpen;
  };
  const Case cases[] = {
      {64, 48, 128, 96, false}, {64, 48, 128, 96, true},     {37, 23, 101, 67, false},
      {50, 50, 17, 13, true},   {1, 1, 9, 5, false},         {200, 3, 203, 700, false},
      {7, 300, 640, 301, true}, {320, 240, 320, 240, false},
  };
  WorkerPool pool;
  StartWorkers(&pool, 2);
  std::mt19937 random(42);
  ScaleTables tables;
  for (const Case& c : cases) {
    Picture in(c.sw, c.sh);
    for (uint8_t& b : in.bytes) b = uint8_t(random());
    Picture expected(c.dw, c.dh);
    BilinearExtent extent = PresentExtent(c.sw, c.sh, c.dw, c.dh, c.sharpen);
    ScaleBilinearReference(in.Source(), expected.Target(), extent);
    for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
      tables.level = level;
      for (WorkerPool* p : {static_cast<WorkerPool*>(nullptr), &pool}) {
        Picture out(c.dw, c.dh);
        ScaleBilinear(&tables, p, in.Source(), out.Target(), extent);
        size_t frame = size_t(c.dw) * c.dh * 4;
        EXPECT_EQ(std::memcmp(out.bytes.data(), expected.bytes.data(), frame), 0)
            << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " level " << int(level)
            << (p ? " pool" : "");
      }
    }
  }
}

// Every output pixel is the source pixel at the positions of the rule, at every level and with
// the pool, upscaling (vector groups) and downscaling (groups left to the scalar loop).
TEST(NearestScale, EveryFormTakesTheRulesPixels) {
  struct Case {
    int32_t sw, sh, dw, dh;
  };
  const Case cases[] = {{300, 200, 640, 480}, {640, 480, 301, 77}, {9, 3, 83, 5}, {12, 12, 12, 12}};
  WorkerPool pool;
  StartWorkers(&pool, 2);
  std::mt19937 random(9);
  ScaleTables tables;
  for (const Case& c : cases) {
    Picture in(c.sw, c.sh);
    for (uint8_t& b : in.bytes) b = uint8_t(random());
    for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
      tables.level = level;
      for (WorkerPool* p : {static_cast<WorkerPool*>(nullptr), &pool}) {
        Picture out(c.dw, c.dh);
        ScaleNearest(&tables, p, in.Source(), out.Target());
        int32_t wrong = 0;
        for (int32_t y = 0; y < c.dh; ++y) {
          int32_t sy = int32_t(int64_t(y) * ((int64_t(c.sh) << 16) / c.dh) >> 16);
          for (int32_t x = 0; x < c.dw; ++x) {
            int32_t sx = int32_t(int64_t(x) * ((int64_t(c.sw) << 16) / c.dw) >> 16);
            wrong += out.At(x, y) != in.At(sx, sy);
          }
        }
        EXPECT_EQ(wrong, 0) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " level "
                            << int(level) << (p ? " pool" : "");
      }
    }
  }
  // Spot checks worked out by hand: 300 -> 640 steps by 30720 / 65536, 200 -> 480 by 27306.
  Picture in(300, 200), out(640, 480);
  for (uint8_t& b : in.bytes) b = uint8_t(random());
  ScaleNearest(&tables, nullptr, in.Source(), out.Target());
  EXPECT_EQ(out.At(639, 479), in.At(299, 199));
  EXPECT_EQ(out.At(3, 5), in.At(1, 2));
}

}  // namespace
