// Blend modes and their lookup tables: one formula per mode, the 64 KiB tables built from them
// once per process, the reciprocal table of the alpha-over-alpha pastes and the rule-mask weights.
//
// Rounding is written down once here. floor(x / 256) is an arithmetic shift right by 8 of a
// signed value (toward minus infinity); trunc(x / n) is C++ integer division (toward zero). Every
// formula below names which one it uses; the kernels rely on exactly these.
#pragma once

#include <array>
#include <cstdint>

// blend_mode values of a layer.
enum BlendMode : int32_t {
  kBlendNormal = 0,
  kBlendAdd = 1,
  kBlendSubtract = 2,
  kBlendMultiply = 3,
  kBlendDivide = 4,
  kBlendScreen = 5,
  kBlendLighten = 6,
  kBlendDarken = 7,
  kBlendDifference = 8,
  kBlendExclusion = 9,
  kBlendOverlay = 10,
  kBlendColourDodge = 11,
  kBlendColourBurn = 12,
  kBlendLinearBurn = 13,
  kBlendHardLight = 14,
  kBlendSoftLight = 15,
  kBlendVividLight = 16,
  kBlendLinearLight = 17,
  kBlendPinLight = 18,
};
constexpr int32_t kBlendModeCount = 19;  // modes 0-18; a 20th kernel slot stays empty

// floor(x / 256) for a signed x.
constexpr int32_t FloorShr8(int32_t x) {
  return x >> 8;
}
// floor(x / 255) for x >= 0.
constexpr int32_t Div255(int32_t x) {
  return x / 255;
}

// F(s, d) of one mode: s is the layer's byte, d the backdrop's. Every result lies in 0-255.
int32_t BlendFunction(int32_t mode, int32_t s, int32_t d);

// The tables every kernel reads. Built once per process (BlendTablesInstance) and never changed.
struct BlendTables {
  // F(s, d) of each mode at [mode][s * 256 + d].
  std::array<std::array<uint8_t, 65536>, kBlendModeCount> mode;
  // trunc(256 * k / c) at [c][k] for c >= 1, kept in 16 bits as the pastes expect (a value above
  // 32767 wraps); row 0 is zero. Used by the alpha-over-alpha primitives.
  std::array<std::array<int16_t, 256>, 256> reciprocal;
};

// The process-wide tables, built on first use (thread-safe).
const BlendTables& BlendTablesInstance();

// The rule-mask weight table M of a layer: index = the mask pixel's blue byte, value = the weight
// in 1/256 that its pixel is drawn with (1 or less: not drawn). opacity 0-256, progress 0-256,
// vague = softness (256 = hard edge).
using MaskWeights = std::array<int32_t, 256>;
void BuildMaskWeights(int32_t opacity, int32_t progress, int32_t vague, MaskWeights* weights);

// The base of the soft mask ramp for progress p and softness v (also used by the per-channel
// masked primitive).
constexpr int32_t MaskBase(int32_t progress, int32_t vague) {
  return (vague >> 1) * progress - 128 * vague + progress;
}
