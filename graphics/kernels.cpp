// The scalar reference kernels and primitives, the kernel-table filling and the choice of level.
// The vector files must give exactly the results of the functions here.
#include "graphics/kernels.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// --- primitives shared by both variants ------------------------------------------------------

void ZeroBytes(uint8_t* dst, size_t n) {
  // Clears n bytes; n is a byte count, not a pixel count.
  std::memset(dst, 0, n);
}

void FillBytes(uint8_t* dst, uint8_t value, size_t n) {
  std::memset(dst, value, n);
}

// Writes the pixel's four bytes lowest first, so 0x00808080 lays down 80 80 80 00 in blue, green,
// red, alpha order; n counts bytes, and a trailing run of fewer than 4 bytes is left untouched.
void FillPixels(uint8_t* dst, uint32_t pixel, size_t n) {
  uint8_t bytes[4] = {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8),
                      static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 24)};
  for (size_t i = 0; i + 4 <= n; i += 4) std::memcpy(dst + i, bytes, 4);
}

void CopyBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  // memmove, so overlapping source and destination rows give the same result as separate ones.
  std::memmove(dst, src, n);
}

// d + floor((s - d) * a / 256), the fade every faded primitive is built on.
inline uint8_t Fade(int32_t d, int32_t s, int32_t a) {
  // Example: d 100, s 50, a 64 gives (50 - 100) * 64 = -3200, floored over 256 to -13, so 87;
  // truncation would have given 88.
  return static_cast<uint8_t>(d + FloorShr8((s - d) * a));
}

void BlendNormalDefault(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n) {
  // The default variant's 128 case rounds half up: dst 3 and src 4 give (3 + 4 + 1) >> 1 = 4,
  // where Fade would give 3 + floor(128 / 256) = 3.
  if (a == 128) {  // a rounding average
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((dst[i] + src[i] + 1) >> 1);
    return;
  }
  for (int32_t i = 0; i < n; ++i) dst[i] = Fade(dst[i], src[i], a);
}

void BlendNormalBaseline(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n) {
  // dst 3 and src 4 give 1 + 2 = 3; two odd bytes lose a whole unit, so 3 and 5 give 1 + 2 = 3
  // instead of 4.
  if (a == 128) {  // two halves, losing the low bits of both
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((dst[i] >> 1) + (src[i] >> 1));
    return;
  }
  for (int32_t i = 0; i < n; ++i) dst[i] = Fade(dst[i], src[i], a);
}

// Normal over alpha with the source alpha w: every byte, alpha included.
inline void NormalAlphaPixelDefault(uint8_t* d, const uint8_t* s, int32_t w) {
  // Both terms are floored separately before the sum is capped at 255; w 0 leaves d (d * 256 >>
  // 8), and w 255 yields exactly s (d * 1 >> 8 is 0, s * 256 >> 8 is s).
  for (int32_t c = 0; c < 4; ++c) {
    d[c] = static_cast<uint8_t>(std::min(255, ((d[c] * (256 - w)) >> 8) + ((s[c] * (w + 1)) >> 8)));
  }
}

inline void NormalAlphaPixelBaseline(uint8_t* d, const uint8_t* s, int32_t w) {
  for (int32_t c = 0; c < 4; ++c) {
    // The baseline sums the two products before one shift; the sum is at most 255 * 257 = 65535,
    // so the shifted result fits a byte.
    d[c] = static_cast<uint8_t>((d[c] * (256 - w) + s[c] * (w + 1)) >> 8);
  }
}

void BlendNormalAlphaDefault(uint8_t* dst, const uint8_t* src, int32_t n) {
  // The weight is the source pixel's own alpha byte; n must be a whole number of pixels, since
  // each step reads src[i + 3].
  for (int32_t i = 0; i < n; i += 4) NormalAlphaPixelDefault(dst + i, src + i, src[i + 3]);
}

void BlendNormalAlphaFadedDefault(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n) {
  for (int32_t i = 0; i < n; i += 4) {
    // Opacity scales the source alpha first: alpha 255 at a 128 gives 32640 >> 8 = 127.
    NormalAlphaPixelDefault(dst + i, src + i, (src[i + 3] * a) >> 8);
  }
}

void BlendNormalAlphaBaseline(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; i += 4) NormalAlphaPixelBaseline(dst + i, src + i, src[i + 3]);
}

void BlendNormalAlphaFadedBaseline(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n) {
  for (int32_t i = 0; i < n; i += 4) {
    NormalAlphaPixelBaseline(dst + i, src + i, (src[i + 3] * a) >> 8);
  }
}

}  // namespace

// With vague 256 the weight comes from M indexed by the mask layer's blue byte; otherwise a linear
// ramp built from progress and vague is applied per byte. A hard-edge weight of 0 or a soft-edge
// weight of 1 leaves the byte unchanged.
void BlendNormalMaskedReference(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                                const MaskWeights& weights, int32_t progress, int32_t vague,
                                int32_t n) {
  if (vague == 256) {
    // Hard edge: colour bytes step toward the layer, rounding upward.
    for (int32_t i = 0; i < n; i += 4) {
      // Only the blue byte of the mask pixel picks the weight, and this branch never writes the
      // destination alpha byte.
      int32_t w = weights[mask[i]];
      for (int32_t c = 0; c < 3; ++c) {
        // Subtracting the floored product rounds the step up: dst 50, src 100, w 64 gives
        // floor(-3200 / 256) = -13, so 63 rather than 62.
        dst[i + c] = static_cast<uint8_t>(dst[i + c] - FloorShr8((dst[i + c] - src[i + c]) * w));
      }
    }
    return;
  }
  // Soft edge: every byte, alpha included, weighs by the mask byte of its own channel.
  int32_t base = MaskBase(progress, vague);
  // Half of vague is the ramp's slope per mask unit; with vague 100, each mask step adds 50 to the
  // weight before the clamp.
  int32_t slope = vague >> 1;
  for (int32_t i = 0; i < n; ++i) {
    // Clamping to 0..255 and adding 1 keeps w in 1..256, so w 256 copies src exactly and w 1
    // leaves dst as it is.
    int32_t w = std::clamp(base + slope * mask[i], 0, 255) + 1;
    // Each product is floored on its own: dst 200, src 0, w 128 gives 200 + 0 - 100 = 100.
    dst[i] = static_cast<uint8_t>(dst[i] + ((src[i] * w) >> 8) - ((dst[i] * w) >> 8));
  }
}

namespace {

void CrossFadeDefault(uint8_t* dst, const uint8_t* first, const uint8_t* second, int32_t a,
                      int32_t n) {
  // Same rounding split as BlendNormal, but the result goes to a third row, so first and second
  // are only read.
  if (a == 128) {
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((first[i] + second[i] + 1) >> 1);
    return;
  }
  for (int32_t i = 0; i < n; ++i) dst[i] = Fade(first[i], second[i], a);
}

void CrossFadeBaseline(uint8_t* dst, const uint8_t* first, const uint8_t* second, int32_t a,
                       int32_t n) {
  if (a == 128) {
    for (int32_t i = 0; i < n; ++i) {
      dst[i] = static_cast<uint8_t>((first[i] >> 1) + (second[i] >> 1));
    }
    return;
  }
  for (int32_t i = 0; i < n; ++i) dst[i] = Fade(first[i], second[i], a);
}

void BlendAdd(uint8_t* dst, const uint8_t* src, int32_t n) {
  // Saturating add: 200 + 100 caps at 255.
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(std::min(dst[i] + src[i], 255));
}

void BlendAddFaded(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    // Only the source is scaled, and it is floored before the saturating add: src 100 at a 128
    // adds 50.
    dst[i] = static_cast<uint8_t>(std::min(dst[i] + ((src[i] * a) >> 8), 255));
  }
}

// Colour bytes step toward F by w / 256; the destination alpha stays.
template <typename Function>
inline void WeightedColour(uint8_t* d, const uint8_t* s, int32_t w, Function f) {
  // F sees the source byte first and the current destination byte second, the same order as the
  // table index s * 256 + d.
  for (int32_t c = 0; c < 3; ++c) d[c] = Fade(d[c], f(s[c], d[c]), w);
}

inline int32_t AddFunction(int32_t s, int32_t d) {
  return std::min(s + d, 255);
}

void BlendAddAlpha(uint8_t* dst, const uint8_t* src, int32_t n) {
  // The weight is alpha plus one, 1..256, so an opaque source pixel replaces the colour with the
  // capped sum exactly.
  for (int32_t i = 0; i < n; i += 4) WeightedColour(dst + i, src + i, src[i + 3] + 1, AddFunction);
}

void BlendAddAlphaFaded(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n) {
  for (int32_t i = 0; i < n; i += 4) {
    // a * (alpha + 1) >> 8: a 256 with alpha 255 gives 256, the same as the unfaded weight; a 128
    // with alpha 255 gives 128.
    WeightedColour(dst + i, src + i, (a * src[i + 3] + a) >> 8, AddFunction);
  }
}

void BlendSubtract(uint8_t* dst, const uint8_t* src, int32_t n) {
  // The result is the source byte minus the destination byte, clamped at 0, for every byte
  // including alpha.
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(std::max(src[i] - dst[i], 0));
}

void BlendMultiply(uint8_t* dst, const uint8_t* src, int32_t n) {
  // Multiplying by src + 1 makes src 255 keep dst exactly and src 0 give 0, with no division by
  // 255.
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((dst[i] * (src[i] + 1)) >> 8);
}

void BlendScreen(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    int32_t d = dst[i];
    int32_t s = src[i];
    // Screen is d + s minus the multiply term: s 255 gives 255 and s 0 leaves d; the cap keeps the
    // result within a byte.
    dst[i] = static_cast<uint8_t>(std::min(d + s - ((d * (s + 1)) >> 8), 255));
  }
}

void BlendScreenFaded(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n) {
  // Steps toward the screen value that BlendFunction gives, by a / 256 through Fade, floored.
  for (int32_t i = 0; i < n; ++i)
    dst[i] = Fade(dst[i], BlendFunction(kBlendScreen, src[i], dst[i]), a);
}

void BlendLighten(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = std::max(dst[i], src[i]);
}

void BlendDarken(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = std::min(dst[i], src[i]);
}

void BlendLinearBurn(uint8_t* dst, const uint8_t* src, int32_t n) {
  // The sum minus 255, floored at 0: 200 and 100 give 45.
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(std::max(src[i] + dst[i] - 255, 0));
}

void BlendLinearLight(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    // 2s + d - 256 clamped to 0..255, so s 128 leaves d, and each source unit above or below 128
    // moves the result by two.
    dst[i] = static_cast<uint8_t>(std::clamp(2 * src[i] + dst[i] - 256, 0, 255));
  }
}

void Average2x2(uint8_t* dst, const uint8_t* row0, const uint8_t* row1, int32_t out_pixels) {
  for (int32_t p = 0; p < out_pixels; ++p) {
    for (int32_t c = 0; c < 4; ++c) {
      // Output pixel p reads input pixels 2p and 2p + 1 of both rows (bytes p * 8 and p * 8 + 4);
      // the sum of four is truncated, so 10, 11, 12, 13 give 46 >> 2 = 11.
      int32_t i = p * 8 + c;
      dst[p * 4 + c] = static_cast<uint8_t>((row0[i] + row0[i + 4] + row1[i] + row1[i + 4]) >> 2);
    }
  }
}

// The colour step of the alpha-over-alpha pastes: d + floor((s - d) * w / 2^shift), stored as a
// byte like the paste writes it.
inline void OverColour(uint8_t* d, const uint8_t* s, int32_t w, int32_t shift) {
  for (int32_t c = 0; c < 3; ++c) {
    // The right shift floors under C++20's arithmetic shift, so a step toward a darker source
    // rounds away from zero.
    d[c] = static_cast<uint8_t>(d[c] + (((s[c] - d[c]) * w) >> shift));
  }
}

void OverAlpha(const BlendTables& tables, uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; i += 4) {
    int32_t sa = src[i + 3];
    int32_t da = dst[i + 3];
    // Union of coverages with integer division: da 128 and sa 128 give 256 - 16384 / 255 = 256 -
    // 64 = 192.
    int32_t alpha = da + sa - da * sa / 255;
    // The colour weight is looked up in tables.reciprocal by the new alpha and the source alpha,
    // and applied on a 256 scale.
    OverColour(dst + i, src + i, tables.reciprocal[alpha][sa], 8);
    dst[i + 3] = static_cast<uint8_t>(alpha);
  }
}

void OverAlphaFaded(const BlendTables& tables, uint8_t* dst, const uint8_t* src, int32_t a,
                    int32_t n) {
  for (int32_t i = 0; i < n; i += 4) {
    int32_t sa = src[i + 3];
    int32_t da = dst[i + 3];
    // Only the source's added coverage is scaled by a: da 128, sa 128, a 128 gives 128 + (128 * 64
    // >> 8) = 160.
    int32_t alpha = da + ((a * (sa - da * sa / 255)) >> 8);
    // The opacity stays in the weight, so the product is applied with a shift of 16 instead of 8;
    // alpha & 255 keeps the table row index in 0..255.
    OverColour(dst + i, src + i, a * tables.reciprocal[alpha & 255][sa], 16);
    dst[i + 3] = static_cast<uint8_t>(alpha);
  }
}

void OverAlphaFadeDest(const BlendTables& tables, uint8_t* dst, const uint8_t* src, int32_t a,
                       int32_t n) {
  for (int32_t i = 0; i < n; i += 4) {
    int32_t sa = src[i + 3];
    // Here the opacity fades the destination alpha before the union, and the source keeps its full
    // strength.
    int32_t faded = (a * dst[i + 3]) >> 8;
    int32_t alpha = faded + sa - faded * sa / 255;
    OverColour(dst + i, src + i, tables.reciprocal[alpha & 255][sa], 8);
    dst[i + 3] = static_cast<uint8_t>(alpha);
  }
}

void OverAlphaTwoWeights(uint8_t* dst, const uint8_t* src, int32_t a, int32_t b, int32_t n) {
  for (int32_t i = 0; i < n; i += 4) {
    int32_t sa = src[i + 3];
    int32_t faded = (a * dst[i + 3]) >> 8;
    // a scales the destination alpha and b the source's added coverage; the overlap term uses (sa
    // + 1) >> 8 instead of division by 255.
    int32_t alpha = faded + ((b * (sa - ((faded * (sa + 1)) >> 8))) >> 8);
    int32_t divisor = alpha == -1 ? 1 : alpha + 1;  // only weights above 256 get here
    for (int32_t c = 0; c < 3; ++c) {
      int32_t d = dst[i + c];
      // The b-scaled colour step is floored, multiplied by the source alpha, then divided by the
      // new alpha plus one, truncating toward zero.
      dst[i + c] = static_cast<uint8_t>(d + ((((src[i + c] - d) * b) >> 8) * sa) / divisor);
    }
    dst[i + 3] = static_cast<uint8_t>(alpha);
  }
}

// --- table-driven kernels: the four families, per mode ----------------------------------------

template <int32_t kMode>
inline int32_t TableF(const KernelParams& p, int32_t s, int32_t d) {
  // Each mode has a 65536-byte table indexed source-major, s * 256 + d.
  return p.tables->mode[kMode][s * 256 + d];
}

// Opaque, opacity 256: every byte, alpha included, becomes F.
template <int32_t kMode>
void OpaqueFull(const KernelParams& p, uint8_t* dst, const uint8_t* src, const uint8_t*,
                int32_t n) {
  // Alpha is combined too, so an opaque layer's alpha byte also goes through F.
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(TableF<kMode>(p, src[i], dst[i]));
}

// Opaque, opacity below 256: every byte steps toward F by a / 256 (difference rounds the step
// toward zero, every other mode toward minus infinity).
template <int32_t kMode>
void OpaqueFaded(const KernelParams& p, uint8_t* dst, const uint8_t* src, const uint8_t*,
                 int32_t n) {
  int32_t a = p.opacity;
  for (int32_t i = 0; i < n; ++i) {
    int32_t d = dst[i];
    int32_t step = (TableF<kMode>(p, src[i], d) - d) * a;
    // Example: a step of -300 gives -1 by division but -2 by the floor, so difference lands one
    // unit nearer d.
    dst[i] = static_cast<uint8_t>(d + (kMode == kBlendDifference ? step / 256 : FloorShr8(step)));
  }
}

// Alpha: colour bytes step toward F by the pixel's weight; the destination alpha stays.
template <int32_t kMode, bool kFull>
void AlphaFamily(const KernelParams& p, uint8_t* dst, const uint8_t* src, const uint8_t*,
                 int32_t n) {
  int32_t a = p.opacity;
  for (int32_t i = 0; i < n; i += 4) {
    int32_t sa = src[i + 3];
    // The full weight is alpha + 1 (1..256); the faded form a * (alpha + 1) >> 8 equals it at a
    // 256.
    int32_t w = kFull ? sa + 1 : (a * sa + a) >> 8;
    for (int32_t c = 0; c < 3; ++c) {
      int32_t d = dst[i + c];
      dst[i + c] = Fade(d, TableF<kMode>(p, src[i + c], d), w);
    }
  }
}

// Opaque-masked: colour bytes step toward F by M[mask blue byte]; weights of 1 or less skip.
template <int32_t kMode>
void OpaqueMaskedFamily(const KernelParams& p, uint8_t* dst, const uint8_t* src,
                        const uint8_t* mask, int32_t n) {
  const MaskWeights& m = *p.mask_weights;
  for (int32_t i = 0; i < n; i += 4) {
    // Only the mask pixel's blue byte indexes M, and the destination alpha is never written.
    int32_t w = m[mask[i]];
    if (w <= 1) continue;
    for (int32_t c = 0; c < 3; ++c) {
      int32_t d = dst[i + c];
      dst[i + c] = Fade(d, TableF<kMode>(p, src[i + c], d), w);
    }
  }
}

// Alpha-masked: the mask weight times the source alpha (plus one, except for normal), in 1/65536.
template <int32_t kMode>
void AlphaMaskedFamily(const KernelParams& p, uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                       int32_t n) {
  const MaskWeights& m = *p.mask_weights;
  for (int32_t i = 0; i < n; i += 4) {
    int32_t w = m[mask[i]];
    if (w <= 1) continue;
    int32_t sa = src[i + 3];
    // For normal, alpha 255 with M 256 gives 65280, a step of 255/256 of the way; the other modes
    // reach 65536 and land on F.
    int32_t weight = w * (kMode == kBlendNormal ? sa : sa + 1);
    for (int32_t c = 0; c < 3; ++c) {
      int32_t d = dst[i + c];
      // The shift of 16 floors the step the same way Fade does at 8.
      dst[i + c] =
          static_cast<uint8_t>(d + (((TableF<kMode>(p, src[i + c], d) - d) * weight) >> 16));
    }
  }
}

// Fold expressions assign one instantiation per mode to each slot pair; the opaque-masked family
// ignores opacity, so both of its slots get the same kernel, and alpha_masked fills only its even
// slots.
template <int32_t... kModes>
void FillFamilies(KernelSet* set, std::integer_sequence<int32_t, kModes...>) {
  ((set->opaque[kModes * 2] = OpaqueFaded<kModes>), ...);
  ((set->opaque[kModes * 2 + 1] = OpaqueFull<kModes>), ...);
  ((set->alpha[kModes * 2] = AlphaFamily<kModes, false>), ...);
  ((set->alpha[kModes * 2 + 1] = AlphaFamily<kModes, true>), ...);
  ((set->opaque_masked[kModes * 2] = OpaqueMaskedFamily<kModes>), ...);
  ((set->opaque_masked[kModes * 2 + 1] = OpaqueMaskedFamily<kModes>), ...);
  ((set->alpha_masked[kModes * 2] = AlphaMaskedFamily<kModes>), ...);
}

// --- kernel-table entries that call a primitive -----------------------------------------------

void CopyEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*, int32_t n) {
  // These entries fetch their primitive through params, so they run whichever primitive set params
  // points at, vector or scalar, without the kernel table changing.
  p.primitives->CopyBytes(d, s, static_cast<size_t>(n));
}
void NormalEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*, int32_t n) {
  p.primitives->BlendNormal(d, s, p.opacity, n);
}
void NormalAlphaEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*,
                      int32_t n) {
  p.primitives->BlendNormalAlpha(d, s, n);
}
void NormalAlphaFadedEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*,
                           int32_t n) {
  p.primitives->BlendNormalAlphaFaded(d, s, p.opacity, n);
}
void NormalMaskedEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t* m,
                       int32_t n) {
  p.primitives->BlendNormalMasked(d, s, m, *p.mask_weights, p.mask_progress, p.mask_vague, n);
}
void AddEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*, int32_t n) {
  p.primitives->BlendAdd(d, s, n);
}
void AddFadedEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*, int32_t n) {
  p.primitives->BlendAddFaded(d, s, p.opacity, n);
}
void AddAlphaEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*, int32_t n) {
  p.primitives->BlendAddAlpha(d, s, n);
}
void AddAlphaFadedEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*,
                        int32_t n) {
  p.primitives->BlendAddAlphaFaded(d, s, p.opacity, n);
}
void SubtractEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*, int32_t n) {
  p.primitives->BlendSubtract(d, s, n);
}
void MultiplyEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*, int32_t n) {
  p.primitives->BlendMultiply(d, s, n);
}
void ScreenEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*, int32_t n) {
  p.primitives->BlendScreen(d, s, n);
}
void ScreenFadedEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*,
                      int32_t n) {
  p.primitives->BlendScreenFaded(d, s, p.opacity, n);
}
void LightenEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*, int32_t n) {
  p.primitives->BlendLighten(d, s, n);
}
void DarkenEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*, int32_t n) {
  p.primitives->BlendDarken(d, s, n);
}
void LinearBurnEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*,
                     int32_t n) {
  p.primitives->BlendLinearBurn(d, s, n);
}
void LinearLightEntry(const KernelParams& p, uint8_t* d, const uint8_t* s, const uint8_t*,
                      int32_t n) {
  p.primitives->BlendLinearLight(d, s, n);
}

}  // namespace

// Outside x86, no vector level is reported, so the scalar kernels remain.
SimdLevel DetectSimdLevel() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
  if (__builtin_cpu_supports("sse2")) return SimdLevel::kSse2;
#endif
  return SimdLevel::kScalar;
}

void SelectKernels(KernelSet* set, bool default_variant, SimdLevel level) {
  // Resetting the set clears every table; the tables pointer is saved first and restored, because
  // it must be set before this call.
  const BlendTables* tables = set->tables;
  *set = KernelSet{};
  set->tables = tables;
  set->default_variant = default_variant;
  // The level is clamped to the processor's, so an AVX2 request on a machine with only SSE2
  // installs SSE2.
  set->level = std::min(level, DetectSimdLevel());

  RowPrimitives& p = set->primitives;
  p.ZeroBytes = ZeroBytes;
  p.FillBytes = FillBytes;
  p.FillPixels = FillPixels;
  p.CopyBytes = CopyBytes;
  // Only the normal, normal-alpha (plain and faded) and cross-fade primitives differ between the
  // variants; all the others are shared.
  p.BlendNormal = default_variant ? BlendNormalDefault : BlendNormalBaseline;
  p.BlendNormalAlpha = default_variant ? BlendNormalAlphaDefault : BlendNormalAlphaBaseline;
  p.BlendNormalAlphaFaded =
      default_variant ? BlendNormalAlphaFadedDefault : BlendNormalAlphaFadedBaseline;
  p.BlendNormalMasked = BlendNormalMaskedReference;
  p.CrossFade = default_variant ? CrossFadeDefault : CrossFadeBaseline;
  p.BlendAdd = BlendAdd;
  p.BlendAddFaded = BlendAddFaded;
  p.BlendAddAlpha = BlendAddAlpha;
  p.BlendAddAlphaFaded = BlendAddAlphaFaded;
  p.BlendSubtract = BlendSubtract;
  p.BlendMultiply = BlendMultiply;
  p.BlendScreen = BlendScreen;
  p.BlendScreenFaded = BlendScreenFaded;
  p.BlendLighten = BlendLighten;
  p.BlendDarken = BlendDarken;
  p.BlendLinearBurn = BlendLinearBurn;
  p.BlendLinearLight = BlendLinearLight;
  p.Average2x2 = Average2x2;
  p.OverAlpha = OverAlpha;
  p.OverAlphaFaded = OverAlphaFaded;
  p.OverAlphaFadeDest = OverAlphaFadeDest;
  p.OverAlphaTwoWeights = OverAlphaTwoWeights;

  // Every slot starts table-driven; the shortcuts below replace the ones a primitive serves.
  FillFamilies(set, std::make_integer_sequence<int32_t, kBlendModeCount>());
  // The odd alpha_masked slots are emptied, so that table holds kernels only in its even slots,
  // even at opacity 256.
  for (int32_t mode = 0; mode < kBlendModeCount; ++mode) set->alpha_masked[mode * 2 + 1] = nullptr;
  // Full-opacity normal over an opaque layer becomes a straight byte copy, alpha included.
  set->opaque[kBlendNormal * 2 + 1] = CopyEntry;
  set->opaque[kBlendNormal * 2] = NormalEntry;
  set->opaque[kBlendAdd * 2 + 1] = AddEntry;
  set->opaque[kBlendAdd * 2] = AddFadedEntry;
  set->opaque[kBlendSubtract * 2 + 1] = SubtractEntry;
  set->opaque[kBlendMultiply * 2 + 1] = MultiplyEntry;
  set->opaque[kBlendScreen * 2 + 1] = ScreenEntry;
  set->opaque[kBlendScreen * 2] = ScreenFadedEntry;
  set->opaque[kBlendLighten * 2 + 1] = LightenEntry;
  set->opaque[kBlendDarken * 2 + 1] = DarkenEntry;
  set->opaque[kBlendLinearBurn * 2 + 1] = LinearBurnEntry;
  set->opaque[kBlendLinearLight * 2 + 1] = LinearLightEntry;
  set->alpha[kBlendNormal * 2 + 1] = NormalAlphaEntry;
  set->alpha[kBlendNormal * 2] = NormalAlphaFadedEntry;
  set->alpha[kBlendAdd * 2 + 1] = AddAlphaEntry;
  set->alpha[kBlendAdd * 2] = AddAlphaFadedEntry;
  set->opaque_masked[kBlendNormal * 2 + 1] = NormalMaskedEntry;

  // SSE2 installs first and AVX2 after, so AVX2 overrides what it speeds up, and every other entry
  // keeps its SSE2 or scalar form.
  if (set->level >= SimdLevel::kSse2) InstallSse2Kernels(set);
  if (set->level >= SimdLevel::kAvx2) InstallAvx2Kernels(set);
}

void NormaliseClearPixels(uint8_t* data, size_t pixels) {
  size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time: a pixel whose alpha byte is 0 becomes the grey.
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
  // The alpha byte of each little-endian pixel is masked out; a lane equal to zero compares as all
  // ones and selects the grey, and other lanes keep v.
  const __m128i grey = _mm_set1_epi32(0x00808080);
  for (; i + 4 <= pixels; i += 4) {
    auto* p = reinterpret_cast<__m128i*>(data + i * 4);
    __m128i v = _mm_loadu_si128(p);
    __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(v, alpha), _mm_setzero_si128());
    _mm_storeu_si128(p, _mm_or_si128(_mm_andnot_si128(clear, v), _mm_and_si128(clear, grey)));
  }
#endif
  for (; i < pixels; ++i) {
    // The tail, or every pixel when built without SSE2, stores the same value little-endian, so
    // the bytes read 80 80 80 00.
    if (data[i * 4 + 3] == 0) StoreLe32(data + i * 4, 0x00808080u);
  }
}
