// Pixel kernels: the 26 row primitives and the four kernel tables the compositor draws with.
//
// A row kernel combines a run of source pixels (the layer) with the same number of destination
// pixels (the target) in place. Pixels are 4 bytes: blue, green, red, alpha. Byte counts are 4 x
// the pixel count. There are two result variants: the default one (faithful to the vector
// arithmetic, with rounding averages at opacity 128 and a saturating normal-alpha blend) and the
// baseline one (halving averages and an unsaturated blend) that the user configuration can ask
// for. Independently, each variant runs on the best implementation the processor has: the
// scalar reference, SSE2 or AVX2 forms, all with identical results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "graphics/blend.h"

struct RowPrimitives;

// What a kernel needs besides its rows.
struct KernelParams {
  int32_t opacity = 256;            // 0-256
  int32_t mask_progress = 256;      // 0-256 (masked kernels)
  int32_t mask_vague = 0;           // softness (masked kernels)
  const MaskWeights* mask_weights;  // M of the layer (masked kernels)
  const BlendTables* tables;        // the lookup tables
  const RowPrimitives* primitives;  // the primitives the kernel tables' shortcuts call
};

// One kernel-table entry. mask is the mask layer's row at the source position (masked kernels
// only; null otherwise).
using RowKernel = void (*)(const KernelParams& params, uint8_t* dst, const uint8_t* src,
                           const uint8_t* mask, int32_t bytes);

// The 26 row primitives. n is a byte count (whole pixels where the duty speaks of pixels); a is
// an opacity 0-256.
struct RowPrimitives {
  void (*ZeroBytes)(uint8_t* dst, size_t n);
  void (*FillBytes)(uint8_t* dst, uint8_t value, size_t n);
  void (*FillPixels)(uint8_t* dst, uint32_t pixel, size_t n);
  void (*CopyBytes)(uint8_t* dst, const uint8_t* src, size_t n);
  void (*BlendNormal)(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n);
  void (*BlendNormalAlpha)(uint8_t* dst, const uint8_t* src, int32_t n);
  void (*BlendNormalAlphaFaded)(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n);
  void (*BlendNormalMasked)(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                            const MaskWeights& weights, int32_t progress, int32_t vague, int32_t n);
  // dst = first + floor((second - first) * a / 256) per byte.
  void (*CrossFade)(uint8_t* dst, const uint8_t* first, const uint8_t* second, int32_t a,
                    int32_t n);
  void (*BlendAdd)(uint8_t* dst, const uint8_t* src, int32_t n);
  void (*BlendAddFaded)(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n);
  void (*BlendAddAlpha)(uint8_t* dst, const uint8_t* src, int32_t n);
  void (*BlendAddAlphaFaded)(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n);
  void (*BlendSubtract)(uint8_t* dst, const uint8_t* src, int32_t n);
  void (*BlendMultiply)(uint8_t* dst, const uint8_t* src, int32_t n);
  void (*BlendScreen)(uint8_t* dst, const uint8_t* src, int32_t n);
  void (*BlendScreenFaded)(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n);
  void (*BlendLighten)(uint8_t* dst, const uint8_t* src, int32_t n);
  void (*BlendDarken)(uint8_t* dst, const uint8_t* src, int32_t n);
  void (*BlendLinearBurn)(uint8_t* dst, const uint8_t* src, int32_t n);
  void (*BlendLinearLight)(uint8_t* dst, const uint8_t* src, int32_t n);
  // One output pixel per 2 x 2 block of the two source rows; out_pixels output pixels.
  void (*Average2x2)(uint8_t* dst, const uint8_t* row0, const uint8_t* row1, int32_t out_pixels);
  // Alpha over alpha, keeping the destination alpha meaningful (pastes).
  void (*OverAlpha)(const BlendTables& tables, uint8_t* dst, const uint8_t* src, int32_t n);
  void (*OverAlphaFaded)(const BlendTables& tables, uint8_t* dst, const uint8_t* src, int32_t a,
                         int32_t n);
  void (*OverAlphaFadeDest)(const BlendTables& tables, uint8_t* dst, const uint8_t* src, int32_t a,
                            int32_t n);
  void (*OverAlphaTwoWeights)(uint8_t* dst, const uint8_t* src, int32_t a, int32_t b, int32_t n);
};

// Kernel tables are indexed by blend_mode * 2 + (1 when the opacity is exactly 256).
constexpr int32_t kKernelSlots = 40;
using KernelTable = std::array<RowKernel, kKernelSlots>;

inline int32_t KernelSlot(int32_t mode, int32_t opacity) {
  return mode * 2 + (opacity == 256 ? 1 : 0);
}

// The implementation level of the kernels; results are identical at every level.
enum class SimdLevel : int32_t { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

// The selected kernels of an engine.
struct KernelSet {
  RowPrimitives primitives{};
  KernelTable opaque{};         // has_alpha 0, no rule mask
  KernelTable alpha{};          // has_alpha 1, no rule mask
  KernelTable opaque_masked{};  // has_alpha 0, rule mask
  KernelTable alpha_masked{};   // has_alpha 1, rule mask; only the even slots exist
  const BlendTables* tables = nullptr;
  bool default_variant = true;  // false = the baseline results
  SimdLevel level = SimdLevel::kScalar;
};

// The best level this processor runs.
SimdLevel DetectSimdLevel();

// Fills set with the variant's primitives and kernel tables at the given level (clamped to what
// the processor runs). set->tables is kept; the kernels need it set (BlendTablesInstance()).
void SelectKernels(KernelSet* set, bool default_variant, SimdLevel level);

// Replaces every pixel whose alpha byte is 0 by 0x00808080 (grey, alpha 0), as decoded images
// are stored. pixels is a count of pixels.
void NormaliseClearPixels(uint8_t* data, size_t pixels);

// The reference form of the masked normal primitive (the vector forms call it where their
// 16-bit arithmetic does not reach).
void BlendNormalMaskedReference(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                                const MaskWeights& weights, int32_t progress, int32_t vague,
                                int32_t n);

// The vector levels override the entries they speed up (each defined in its own file, compiled
// for its instruction set).
void InstallSse2Kernels(KernelSet* set);
void InstallAvx2Kernels(KernelSet* set);
