// The vector kernels (SSE2, AVX2) against the scalar reference, byte for byte: every kernel-table
// entry over every (s, d) byte pair, and the primitives over every opacity and, for the normal
// alpha blend, every (s, d, alpha) triple. Rows are run whole and in short odd slices so that
// the padded tails are checked too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/kernels.h"

namespace {

// The sanitizer builds run unoptimised: they sweep a sample of what the normal build covers in
// full (their job here is memory safety, the normal build's is exactness).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSweepStep = 16;
#else
constexpr int kSweepStep = 1;
#endif

// SelectKernels fills each set for the given level and variant, and every set points at the shared
// blend tables. The scalar set is the reference that every vector level is held to.
KernelSet Kernels(SimdLevel level, bool default_variant = true) {
  KernelSet set;
  set.tables = &BlendTablesInstance();
  SelectKernels(&set, default_variant, level);
  return set;
}

// 65536 pixels (a sample under the sanitizers): every (s, d) pair in each colour channel (rotated
// per channel), random alpha bytes in runs of 0, 255 and mixed values, random mask bytes.
struct Rows {
  std::vector<uint8_t> dst, src, mask;
};

Rows ExhaustiveRows(uint32_t seed) {
  std::mt19937 random(seed);
  // The normal build makes 65536 pixels, one per (s, d) pair; under the sanitizers it makes 4096.
  const int kPixels = 65536 / kSweepStep;
  Rows rows{std::vector<uint8_t>(kPixels * 4), std::vector<uint8_t>(kPixels * 4),
            std::vector<uint8_t>(kPixels * 4)};
  int run_left = 0, run_kind = 0;
  for (int i = 0; i < kPixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      int jitter = kSweepStep > 1 ? static_cast<int>(random() % kSweepStep) : 0;
      // Channel c is offset by c × 21845, about a third of the 65536 pairs, so a pixel's three
      // channels hold different pairs. With step 1, i = 0 gives pair 0 in channel 0 and pair 21845
      // = 0x5555 (s = d = 0x55) in channel 1. Under the sanitizers each pixel takes a random pair
      // from its own block of 16.
      int pair = (i * kSweepStep + jitter + c * 21845) & 0xffff;
      rows.src[i * 4 + c] = static_cast<uint8_t>(pair >> 8);
      rows.dst[i * 4 + c] = static_cast<uint8_t>(pair);
    }
    // Source alpha comes in runs of 1 to 40 pixels, each run all 0, all 255 or random, so whole
    // vectors of clear and opaque pixels occur alongside mixed ones.
    if (run_left == 0) {
      run_left = 1 + static_cast<int>(random() % 40);
      run_kind = static_cast<int>(random() % 3);
    }
    --run_left;
    rows.src[i * 4 + 3] = static_cast<uint8_t>(run_kind == 0   ? 0
                                               : run_kind == 1 ? 255
                                                               : random() & 255);
    rows.dst[i * 4 + 3] = static_cast<uint8_t>(random());
    for (int c = 0; c < 4; ++c) rows.mask[i * 4 + c] = static_cast<uint8_t>(random());
  }
  return rows;
}

// Runs fn on copies of the rows, whole and as odd slices, and returns the destinations.
template <typename Fn>
std::vector<uint8_t> RunOn(const Rows& rows, Fn fn) {
  std::vector<uint8_t> out = rows.dst;
  int32_t n = static_cast<int32_t>(out.size());
  // n counts bytes, four per pixel, so the first call covers all but the last 16 pixels.
  fn(out.data(), rows.src.data(), rows.mask.data(), n - 64);  // the whole row but the last pixels
  for (int32_t pixels = 1; pixels <= 15; ++pixels) {  // short rows ending anywhere in a vector
    // Slice p starts 4 × (p − 1) bytes past that point and is p pixels long, so it ends at n − 68
    // + 8p. Only p ≤ 8 fits within the row, and the slices overlap, stacking their effects the
    // same way in both runs being compared.
    int32_t at = n - 64 + 4 * (pixels - 1);
    if (at + 4 * pixels <= n)
      fn(out.data() + at, rows.src.data() + at, rows.mask.data() + at, 4 * pixels);
  }
  return out;
}

// Gives the index of the first differing byte, or a.size() when none differs; both arguments have
// the same length at every call here.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return i;
  }
  return a.size();
}

// Returns the levels up to what the processor reports, in rising order; an empty list makes each
// test skip.
std::vector<SimdLevel> VectorLevels() {
  std::vector<SimdLevel> levels;
  if (DetectSimdLevel() >= SimdLevel::kSse2) levels.push_back(SimdLevel::kSse2);
  if (DetectSimdLevel() >= SimdLevel::kAvx2) levels.push_back(SimdLevel::kAvx2);
  return levels;
}

struct TableRef {
  const char* name;
  KernelTable KernelSet::*table;
  // Masked tables are given the mask row; the others get null.
  bool masked;
};
constexpr TableRef kTables[] = {
    {"opaque", &KernelSet::opaque, false},
    {"alpha", &KernelSet::alpha, false},
    {"opaque-masked", &KernelSet::opaque_masked, true},
    {"alpha-masked", &KernelSet::alpha_masked, true},
};

TEST(VectorKernels, EveryTableEntryMatchesTheReference) {
  if (VectorLevels().empty()) GTEST_SKIP() << "no vector level on this processor";
  const KernelSet reference = Kernels(SimdLevel::kScalar);
  const Rows rows = ExhaustiveRows(11);
  struct Setting {
    int opacity, progress, vague;
  };
  // Plain tables run at three opacities; masked ones run with progress and vague values that
  // include 0 and a negative value.
  const Setting plain[] = {{77, 256, 0}, {128, 256, 0}, {256, 256, 0}};
  const Setting masked[] = {{256, 150, 256}, {200, 90, 37}, {256, 200, 0}, {256, 120, -6}};
  for (SimdLevel level : VectorLevels()) {
    const KernelSet set = Kernels(level);
    for (const TableRef& t : kTables) {
      for (int32_t slot = 0; slot < kKernelSlots; ++slot) {
        RowKernel want_kernel = (reference.*t.table)[slot];
        RowKernel got_kernel = (set.*t.table)[slot];
        // A vector set must fill exactly the slots the scalar set fills.
        ASSERT_EQ(want_kernel == nullptr, got_kernel == nullptr) << t.name << " " << slot;
        if (want_kernel == nullptr) continue;
        for (const Setting& s : t.masked
                                    ? std::vector<Setting>(std::begin(masked), std::end(masked))
                                    : std::vector<Setting>(std::begin(plain), std::end(plain))) {
          // Odd slots are the opacity-256 entries; the alpha-masked table serves every opacity.
          bool any_opacity = t.table == &KernelSet::alpha_masked;
          // Odd slots run at 256 and even slots at most 255. A plain setting of 256 on slot 4 runs
          // at 255, and 77 on slot 5 runs at 256.
          int opacity = any_opacity ? s.opacity : (slot & 1) ? 256 : std::min(s.opacity, 255);
          MaskWeights m;
          // One set of mask weights serves both runs, so the weights cannot account for a
          // difference.
          BuildMaskWeights(opacity, s.progress, s.vague, &m);
          auto run = [&](const KernelSet& k, RowKernel kernel) {
            // Each run gets its own set's tables and primitives, so a table kernel calls that
            // level's primitives.
            KernelParams params{opacity, s.progress, s.vague, &m, k.tables, &k.primitives};
            return RunOn(rows, [&](uint8_t* d, const uint8_t* src, const uint8_t* mask, int32_t n) {
              kernel(params, d, src, t.masked ? mask : nullptr, n);
            });
          };
          std::vector<uint8_t> want = run(reference, want_kernel);
          std::vector<uint8_t> got = run(set, got_kernel);
          size_t at = FirstDifference(want, got);
          // The byte index splits into pixel (at / 4) and channel (at % 4) for the message.
          ASSERT_EQ(at, want.size())
              << "level " << int(level) << " " << t.name << " slot " << slot << " opacity "
              << opacity << " vague " << s.vague << " pixel " << at / 4 << " byte " << at % 4;
        }
      }
    }
  }
}

// A primitive with an opacity, run at every opacity 0-256.
using FadedPrimitive = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t);
using PlainPrimitive = void (*)(uint8_t*, const uint8_t*, int32_t);

TEST(VectorKernels, PrimitivesMatchTheReference) {
  if (VectorLevels().empty()) GTEST_SKIP() << "no vector level on this processor";
  const Rows rows = ExhaustiveRows(12);
  // Both variants are compared, each vector level against the scalar set of the same variant.
  for (bool default_variant : {true, false}) {
    const KernelSet reference = Kernels(SimdLevel::kScalar, default_variant);
    for (SimdLevel level : VectorLevels()) {
      const KernelSet set = Kernels(level, default_variant);
      const RowPrimitives& want = reference.primitives;
      const RowPrimitives& got = set.primitives;
      const struct {
        const char* name;
        PlainPrimitive want, got;
      } plain[] = {
          {"BlendNormalAlpha", want.BlendNormalAlpha, got.BlendNormalAlpha},
          {"BlendAdd", want.BlendAdd, got.BlendAdd},
          {"BlendAddAlpha", want.BlendAddAlpha, got.BlendAddAlpha},
          {"BlendSubtract", want.BlendSubtract, got.BlendSubtract},
          {"BlendMultiply", want.BlendMultiply, got.BlendMultiply},
          {"BlendScreen", want.BlendScreen, got.BlendScreen},
          {"BlendLighten", want.BlendLighten, got.BlendLighten},
          {"BlendDarken", want.BlendDarken, got.BlendDarken},
          {"BlendLinearBurn", want.BlendLinearBurn, got.BlendLinearBurn},
          {"BlendLinearLight", want.BlendLinearLight, got.BlendLinearLight},
      };
      for (const auto& p : plain) {
        auto run = [&](PlainPrimitive fn) {
          // Plain primitives take no mask and no opacity, so the mask row that RunOn passes is
          // ignored.
          return RunOn(
              rows, [&](uint8_t* d, const uint8_t* s, const uint8_t*, int32_t n) { fn(d, s, n); });
        };
        size_t at = FirstDifference(run(p.want), run(p.got));
        EXPECT_EQ(at, rows.dst.size()) << p.name << " level " << int(level) << " byte " << at;
      }
      const struct {
        const char* name;
        FadedPrimitive want, got;
      } faded[] = {
          {"BlendNormal", want.BlendNormal, got.BlendNormal},
          {"BlendNormalAlphaFaded", want.BlendNormalAlphaFaded, got.BlendNormalAlphaFaded},
          {"BlendAddFaded", want.BlendAddFaded, got.BlendAddFaded},
          {"BlendAddAlphaFaded", want.BlendAddAlphaFaded, got.BlendAddAlphaFaded},
          {"BlendScreenFaded", want.BlendScreenFaded, got.BlendScreenFaded},
      };
      // Every opacity on a 4096-pixel slice of the exhaustive rows (all pairs over the sweep).
      for (const auto& p : faded) {
        for (int32_t a = 0; a <= 256; ++a) {
          // Opacities off the sweep step are skipped, but 255 and 256 always run.
          if (a % kSweepStep != 0 && a != 255 && a != 256) continue;
          // The normal build has 16 slices of 16384 bytes, and opacity a uses slice a % 16, so a =
          // 37 reads from byte 5 × 16384. Under the sanitizers there is one slice, at 0.
          size_t slices = rows.dst.size() / (4096 * 4);
          size_t offset = static_cast<size_t>(a) % slices * 4096 * 4;
          std::vector<uint8_t> w(rows.dst.begin() + offset, rows.dst.begin() + offset + 4096 * 4);
          std::vector<uint8_t> g = w;
          // The length drops a % 7 pixels (0 to 6) so that tails vary; a = 37 passes 16384 − 8 =
          // 16376 bytes.
          p.want(w.data(), rows.src.data() + offset, a, 4096 * 4 - 4 * (a % 7));
          p.got(g.data(), rows.src.data() + offset, a, 4096 * 4 - 4 * (a % 7));
          size_t at = FirstDifference(w, g);
          ASSERT_EQ(at, w.size()) << p.name << " level " << int(level) << " opacity " << a
                                  << " byte " << at;
        }
      }
      for (int32_t a : {0, 1, 127, 128, 129, 255, 256}) {
        // Both outputs start zeroed, and CrossFade writes them from the untouched dst and src
        // rows. Its length leaves the last 20 bytes, five pixels, at zero in both.
        std::vector<uint8_t> w(rows.dst.size()), g(rows.dst.size());
        want.CrossFade(w.data(), rows.dst.data(), rows.src.data(), a,
                       static_cast<int32_t>(w.size()) - 20);
        got.CrossFade(g.data(), rows.dst.data(), rows.src.data(), a,
                      static_cast<int32_t>(g.size()) - 20);
        ASSERT_EQ(FirstDifference(w, g), w.size()) << "CrossFade " << a;
      }
      for (int32_t vague : {256, 0, 1, 64, 255, 256 + 44, -8}) {
        for (int32_t progress : {0, 100, 256}) {
          MaskWeights m;
          // Masked blending is compared at full opacity over vague values including 0, 1, above
          // 256 and negative, each at progress 0, 100 and 256.
          BuildMaskWeights(256, progress, vague, &m);
          auto run = [&](const RowPrimitives& prims) {
            return RunOn(rows, [&](uint8_t* d, const uint8_t* s, const uint8_t* mask, int32_t n) {
              prims.BlendNormalMasked(d, s, mask, m, progress, vague, n);
            });
          };
          size_t at = FirstDifference(run(want), run(got));
          ASSERT_EQ(at, rows.dst.size())
              << "BlendNormalMasked vague " << vague << " progress " << progress << " byte " << at;
        }
      }
    }
  }
}

TEST(VectorKernels, NormalAlphaOverEveryAlpha) {
  // Every (s, d) pair under every source alpha, each alpha a whole row (so the clear and opaque
  // shortcuts see full vectors of 0 and 255), for both normal-alpha primitives.
  if (VectorLevels().empty()) GTEST_SKIP() << "no vector level on this processor";
  const KernelSet reference = Kernels(SimdLevel::kScalar);
  std::vector<uint8_t> src(65536 * 4), dst(65536 * 4);
  for (int i = 0; i < 65536; ++i) {
    for (int c = 0; c < 3; ++c) {
      // Channels hold s = i >> 8 and d = i & 255, so the 65536 pixels are the 65536 (s, d) pairs,
      // each in all three channels. Destination alpha varies as i × 7 mod 256.
      src[i * 4 + c] = static_cast<uint8_t>(i >> 8);
      dst[i * 4 + c] = static_cast<uint8_t>(i);
    }
    dst[i * 4 + 3] = static_cast<uint8_t>(i * 7);
  }
  for (SimdLevel level : VectorLevels()) {
    const KernelSet set = Kernels(level);
    for (int sa = 0; sa < 256; ++sa) {
      // 0 is always kept because 0 % step is 0, and so are 1, 254 and 255.
      if (sa % kSweepStep != 0 && sa != 1 && sa != 254 && sa != 255) continue;
      for (int i = 0; i < 65536; ++i) src[i * 4 + 3] = static_cast<uint8_t>(sa);
      std::vector<uint8_t> w = dst, g = dst;
      reference.primitives.BlendNormalAlpha(w.data(), src.data(), static_cast<int32_t>(w.size()));
      set.primitives.BlendNormalAlpha(g.data(), src.data(), static_cast<int32_t>(g.size()));
      ASSERT_EQ(FirstDifference(w, g), w.size()) << "alpha " << sa;
      w = dst;
      g = dst;
      // Maps sa 0 to 254 onto opacity 1 to 255 and sa 255 onto 1, so the faded blend never runs at
      // 0 or 256.
      int32_t a = 1 + sa % 255;
      reference.primitives.BlendNormalAlphaFaded(w.data(), src.data(), a,
                                                 static_cast<int32_t>(w.size()));
      set.primitives.BlendNormalAlphaFaded(g.data(), src.data(), a, static_cast<int32_t>(g.size()));
      ASSERT_EQ(FirstDifference(w, g), w.size()) << "alpha " << sa << " opacity " << a;
    }
  }
}

}  // namespace
