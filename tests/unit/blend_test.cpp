// Blend modes, lookup tables, mask weights and the kernel families, against references written
// from the rules in floating point (floor and trunc spelled out) and against quoted values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/blend.h"
#include "graphics/kernels.h"
#include "support/pixel_reference.h"

namespace {

TEST(BlendModes, EveryModeOverEveryPairMatchesTheRule) {
  const BlendTables& tables = BlendTablesInstance();
  for (int mode = 0; mode < kBlendModeCount; ++mode) {
    int mismatches = 0;
    for (int s = 0; s < 256; ++s) {
      for (int d = 0; d < 256; ++d) {
        int expected = ReferenceF(mode, s, d);
        if (BlendFunction(mode, s, d) != expected || tables.mode[mode][s * 256 + d] != expected) {
          if (++mismatches < 5) ADD_FAILURE() << "mode " << mode << " s " << s << " d " << d;
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "mode " << mode;
  }
}

struct QuotedValue {
  int mode, s, d, expected;
};

TEST(BlendModes, QuotedValues) {
  const QuotedValue cases[] = {
      {kBlendSubtract, 100, 30, 70},    {kBlendSubtract, 100, 130, 0},
      {kBlendDivide, 5, 0, 255},        {kBlendDivide, 0, 0, 0},
      {kBlendDivide, 255, 1, 255},      {kBlendOverlay, 0, 200, 143},
      {kBlendOverlay, 255, 200, 255},   {kBlendSoftLight, 128, 77, 77},
      {kBlendSoftLight, 255, 255, 255},  // 255 + floor(127 * 16383 / 65536) clamped
      {kBlendSoftLight, 0, 100, 36},     // q = 16371: 100 + floor(-128 * 16371 / 32768)
      {kBlendSoftLight, 255, 16, 41},    // q = trunc(16384 - 640 * sqrt 240) = 6469: 16 + 25
      {kBlendVividLight, 0, 200, 0},    {kBlendVividLight, 255, 0, 255},
      {kBlendColourDodge, 255, 1, 255},
  };
  for (const QuotedValue& c : cases) {
    EXPECT_EQ(BlendFunction(c.mode, c.s, c.d), c.expected)
        << "mode " << c.mode << " s " << c.s << " d " << c.d;
  }
}

TEST(BlendTables, ReciprocalRowsWrapInSixteenBits) {
  const BlendTables& tables = BlendTablesInstance();
  EXPECT_EQ(tables.reciprocal[0][200], 0);
  EXPECT_EQ(tables.reciprocal[255][255], 256);
  EXPECT_EQ(tables.reciprocal[200][100], 128);
  EXPECT_EQ(tables.reciprocal[3][2], 170);
  EXPECT_EQ(tables.reciprocal[1][255], -256);  // 65280 kept in 16 bits
}

TEST(MaskWeights, HardEdgeAndRamp) {
  MaskWeights m;
  BuildMaskWeights(256, 0, 256, &m);  // progress 0: nothing
  for (int i = 0; i < 256; ++i) ASSERT_EQ(m[i], 0);
  BuildMaskWeights(200, 256, 256, &m);  // progress 256: everything at the layer's opacity
  for (int i = 0; i < 256; ++i) ASSERT_EQ(m[i], 200);
  BuildMaskWeights(256, 100, 256, &m);
  EXPECT_EQ(m[155], 0);
  EXPECT_EQ(m[156], 256);
  BuildMaskWeights(256, 128, 0, &m);  // vague 0: a plain cross-fade by progress
  for (int i = 0; i < 256; ++i) ASSERT_EQ(m[i], 129);
  BuildMaskWeights(256, 0, 0, &m);
  EXPECT_EQ(m[0], 1);               // weight 1: not drawn
  BuildMaskWeights(256, 0, 2, &m);  // base -256: the ramp is below zero everywhere
  EXPECT_EQ(m[0], -255);
  EXPECT_EQ(m[255], 0);
  BuildMaskWeights(128, 256, 2, &m);  // base 256: saturated, then halved by the opacity
  for (int i = 0; i < 256; ++i) ASSERT_EQ(m[i], 128);
  BuildMaskWeights(256, 64, 100, &m);  // base 50 * 64 - 12800 + 64 = -9536
  EXPECT_EQ(m[190], -35);              // 9500 - 9536 + 1
  EXPECT_EQ(m[191], 15);               // 9550 - 9536 + 1
  EXPECT_EQ(m[196], 256);              // 264 saturates at 255, + 1
}

// --- the kernel families against a reference written from the rules ----------------------------

struct Rows {
  std::vector<uint8_t> dst, src, mask;
};

// Pixels covering every (s, d) pair in the blue channel (for 65536 pixels; fewer pixels take the
// extreme pairs first and random ones after), mirrored pairs in green, random pairs in red, and
// source alphas both spread out and in runs of 0 and 255.
Rows MakeRows(int pixels, uint32_t seed) {
  std::mt19937 random(seed);
  Rows rows;
  rows.dst.resize(pixels * 4);
  rows.src.resize(pixels * 4);
  rows.mask.resize(pixels * 4);
  const int extremes[4] = {0, 1, 254, 255};
  int run_value = 0;
  int run_left = 0;
  for (int i = 0; i < pixels; ++i) {
    int s = (i >> 8) & 255, d = i & 255;
    if (pixels < 65536) {
      s = i < 16 ? extremes[i >> 2] : static_cast<int>(random() & 255);
      d = i < 16 ? extremes[i & 3] : static_cast<int>(random() & 255);
    }
    rows.src[i * 4] = static_cast<uint8_t>(s);
    rows.dst[i * 4] = static_cast<uint8_t>(d);
    rows.src[i * 4 + 1] = static_cast<uint8_t>(d);
    rows.dst[i * 4 + 1] = static_cast<uint8_t>(s);
    rows.src[i * 4 + 2] = static_cast<uint8_t>(random());
    rows.dst[i * 4 + 2] = static_cast<uint8_t>(random());
    if (run_left == 0) {
      run_left = 1 + random() % 23;
      int kind = random() % 3;
      run_value = kind == 0 ? 0 : kind == 1 ? 255 : -1;
    }
    --run_left;
    rows.src[i * 4 + 3] = static_cast<uint8_t>(run_value >= 0 ? run_value : random());
    rows.dst[i * 4 + 3] = static_cast<uint8_t>(random());
    for (int c = 0; c < 4; ++c) rows.mask[i * 4 + c] = static_cast<uint8_t>(random());
  }
  return rows;
}

const KernelTable& TableOf(const KernelSet& set, Family family) {
  switch (family) {
    case Family::kOpaque:
      return set.opaque;
    case Family::kAlpha:
      return set.alpha;
    case Family::kOpaqueMasked:
      return set.opaque_masked;
    case Family::kAlphaMasked:
      break;
  }
  return set.alpha_masked;
}

TEST(KernelFamilies, ScalarEntriesFollowTheRules) {
  KernelSet set;
  set.tables = &BlendTablesInstance();
  SelectKernels(&set, true, SimdLevel::kScalar);
  Rows rows = MakeRows(6000, 1);
  const int opacities[] = {1, 77, 128, 255, 256};
  const int vagues[] = {256, 0, 37};
  const Family families[] = {Family::kOpaque, Family::kAlpha, Family::kOpaqueMasked,
                             Family::kAlphaMasked};
  for (Family family : families) {
    bool masked = family == Family::kOpaqueMasked || family == Family::kAlphaMasked;
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      for (int a : opacities) {
        for (int vague : vagues) {
          if (!masked && vague != vagues[0]) continue;
          int progress = 150;
          MaskWeights m;
          BuildMaskWeights(a, progress, vague, &m);
          KernelParams params{a, progress, vague, &m, set.tables, &set.primitives};
          int slot = family == Family::kAlphaMasked ? mode * 2 : KernelSlot(mode, a);
          RowKernel kernel = TableOf(set, family)[slot];
          ASSERT_NE(kernel, nullptr);
          std::vector<uint8_t> got = rows.dst;
          kernel(params, got.data(), rows.src.data(), rows.mask.data(),
                 static_cast<int32_t>(got.size()));
          std::vector<uint8_t> want = rows.dst;
          int mismatches = 0;
          for (size_t i = 0; i < want.size(); i += 4) {
            ReferencePixel(family, mode, a, m, vague, progress, &want[i], &rows.src[i],
                           &rows.mask[i]);
            if (std::memcmp(&want[i], &got[i], 4) != 0 && ++mismatches < 3) {
              ADD_FAILURE() << "family " << int(family) << " mode " << mode << " a " << a
                            << " vague " << vague << " pixel " << i / 4;
            }
          }
          ASSERT_EQ(mismatches, 0);
        }
      }
    }
  }
}

// One kernel-table entry on one pixel: returns the destination afterwards (0xAARRGGBB).
uint32_t RunOne(const KernelSet& set, Family family, int mode, int a, uint32_t dst, uint32_t src,
                const MaskWeights* m = nullptr, uint8_t mask_byte = 0) {
  uint8_t d[4], s[4], mask[4] = {mask_byte, mask_byte, mask_byte, mask_byte};
  for (int c = 0; c < 4; ++c) {
    d[c] = static_cast<uint8_t>(dst >> (8 * c));
    s[c] = static_cast<uint8_t>(src >> (8 * c));
  }
  KernelParams params{a, 256, 256, m, set.tables, &set.primitives};
  int slot = family == Family::kAlphaMasked ? mode * 2 : KernelSlot(mode, a);
  TableOf(set, family)[slot](params, d, s, mask, 4);
  return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
}

TEST(KernelFamilies, QuotedResults) {
  KernelSet set;
  set.tables = &BlendTablesInstance();
  SelectKernels(&set, true, SimdLevel::kScalar);
  KernelSet baseline;
  baseline.tables = set.tables;
  SelectKernels(&baseline, false, SimdLevel::kScalar);

  // Normal at 256 copies all four bytes: the destination takes the layer's alpha.
  EXPECT_EQ(RunOne(set, Family::kOpaque, 0, 256, 0xff000000, 0x40102030), 0x40102030u);
  // 255 takes the faded path: white over black gives 254.
  EXPECT_EQ(RunOne(set, Family::kOpaque, 0, 255, 0x00000000, 0xffffffff), 0xfefefefeu);
  // At 128 the default variant rounds the average up, the baseline halves both.
  EXPECT_EQ(RunOne(set, Family::kOpaque, 0, 128, 0x00000000, 0x01010101), 0x01010101u);
  EXPECT_EQ(RunOne(baseline, Family::kOpaque, 0, 128, 0x00000000, 0x01010101), 0u);
  // Difference at 128: layer 7 over 10 steps by -3.5, rounded toward zero.
  EXPECT_EQ(RunOne(set, Family::kOpaque, kBlendDifference, 128, 0x0a0a0a0a, 0x07070707),
            0x07070707u);
  EXPECT_EQ(RunOne(set, Family::kOpaque, kBlendSubtract, 256, 0x1e1e1e1e, 0x64646464), 0x46464646u);
  // A mask weight of exactly 1 leaves the pixel; 2 moves it.
  MaskWeights m{};
  m[10] = 1;
  m[11] = 2;
  EXPECT_EQ(RunOne(set, Family::kOpaqueMasked, kBlendMultiply, 200, 0x80808080, 0x00000000, &m, 10),
            0x80808080u);
  EXPECT_EQ(RunOne(set, Family::kOpaqueMasked, kBlendMultiply, 200, 0x80808080, 0x00000000, &m, 11),
            0x807f7f7fu);
  EXPECT_EQ(RunOne(set, Family::kAlphaMasked, kBlendNormal, 200, 0x80808080, 0xff000000, &m, 10),
            0x80808080u);
  // Normal over alpha: the default variant floors each term, the baseline floors the sum
  // (colour 1 over 1 at alpha 128; alpha 128 over 1).
  EXPECT_EQ(RunOne(set, Family::kAlpha, 0, 256, 0x01010101, 0x80010101), 0x40000000u);
  EXPECT_EQ(RunOne(baseline, Family::kAlpha, 0, 256, 0x01010101, 0x80010101), 0x41010101u);
}

}  // namespace

namespace {

uint32_t Pixel(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void SetPixel(uint8_t* p, uint32_t v) {
  for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(v >> (8 * c));
}

TEST(RowPrimitives, QuotedResults) {
  KernelSet set;
  set.tables = &BlendTablesInstance();
  SelectKernels(&set, true, SimdLevel::kScalar);
  KernelSet baseline;
  baseline.tables = set.tables;
  SelectKernels(&baseline, false, SimdLevel::kScalar);
  const RowPrimitives& p = set.primitives;
  const BlendTables& t = *set.tables;
  uint8_t out[8], x[8], y[8];

  // Cross-fade: at 128 the default rounds the average up, the baseline halves both.
  SetPixel(x, 0x00c8640a);
  SetPixel(y, 0x016432c8);
  p.CrossFade(out, x, y, 64, 4);       // x + floor((y - x) * 64 / 256)
  EXPECT_EQ(Pixel(out), 0x00af5739u);  // 10+47, 100-13 (floor of -12.5), 200-25, 0+0
  SetPixel(x, 0x00000000);
  SetPixel(y, 0x01010101);
  p.CrossFade(out, x, y, 128, 4);
  EXPECT_EQ(Pixel(out), 0x01010101u);
  baseline.primitives.CrossFade(out, x, y, 128, 4);
  EXPECT_EQ(Pixel(out), 0u);

  // 2 x 2 average: floor of the sum of four.
  SetPixel(x, 0x01010101);
  SetPixel(x + 4, 0x02020202);
  SetPixel(y, 0x03030303);
  SetPixel(y + 4, 0x05050505);
  p.Average2x2(out, x, y, 1);
  EXPECT_EQ(Pixel(out), 0x02020202u);  // 11 / 4

  // Over alpha: an opaque layer over a clear destination is copied with its alpha.
  SetPixel(out, 0x00000000);
  SetPixel(x, 0xff336699);
  p.OverAlpha(t, out, x, 4);
  EXPECT_EQ(Pixel(out), 0xff336699u);
  // da 128, sa 128: da' = 256 - trunc(16384 / 255) = 192; w = trunc(256 * 128 / 192) = 170;
  // 0 -> floor(255 * 170 / 256) = 169.
  SetPixel(out, 0x80000000);
  SetPixel(x, 0x80ffffff);
  p.OverAlpha(t, out, x, 4);
  EXPECT_EQ(Pixel(out), 0xc0a9a9a9u);
  // Faded by 128 onto clear: da' = (128 * 255) >> 8 = 127; w = 128 * trunc(65280 / 127) = 65792;
  // 0 -> floor(255 * 65792 / 65536) = 255.
  SetPixel(out, 0x00000000);
  SetPixel(x, 0xffffffff);
  p.OverAlphaFaded(t, out, x, 128, 4);
  EXPECT_EQ(Pixel(out), 0x7fffffffu);
  // Destination faded first: c = (128 * 200) >> 8 = 100; a clear layer leaves the colour.
  SetPixel(out, 0xc8102030);
  SetPixel(x, 0x00ffffff);
  p.OverAlphaFadeDest(t, out, x, 128, 4);
  EXPECT_EQ(Pixel(out), 0x64102030u);
  // Two weights: c = 0; da' = (256 * 255) >> 8 = 255; 0 -> trunc(255 * 255 / 256) = 254.
  SetPixel(out, 0x00000000);
  SetPixel(x, 0xffffffff);
  p.OverAlphaTwoWeights(out, x, 256, 256, 4);
  EXPECT_EQ(Pixel(out), 0xfffefefeu);

  // Fills: whole pixels only.
  uint8_t fill[10];
  std::memset(fill, 0xaa, sizeof fill);
  p.FillPixels(fill, 0x11223344, 9);
  EXPECT_EQ(Pixel(fill), 0x11223344u);
  EXPECT_EQ(Pixel(fill + 4), 0x11223344u);
  EXPECT_EQ(fill[8], 0xaa);
  p.FillBytes(fill, 7, 3);
  EXPECT_EQ(fill[2], 7);
  EXPECT_EQ(fill[3], 0x11);
  p.ZeroBytes(fill, 10);
  EXPECT_EQ(fill[9], 0);
}

}  // namespace
