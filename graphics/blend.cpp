// Blend mode formulas, the lookup tables built from them, and the rule-mask weights.
#include "graphics/blend.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Soft light works in floating point: q is computed as a double and truncated toward zero; the
// step is then divided by 32768 (or 65536 for bright backdrops) with floor rounding.
int32_t SoftLight(int32_t s, int32_t d) {
  constexpr double kK = 16384.0;
  int32_t step;
  if (s < 128) {
    int32_t q = static_cast<int32_t>(kK - std::sqrt(256.0 - d));
    step = ((s - 128) * q) >> 15;
  } else if (d <= 32) {
    int32_t q = static_cast<int32_t>(kK - (768.0 - 8.0 * d) * std::sqrt(256.0 - d));
    step = ((s - 128) * q) >> 15;
  } else {
    int32_t q = static_cast<int32_t>(kK - std::sqrt(256.0 - d));
    step = ((s - 128) * q) >> 16;
  }
  return std::clamp(d + step, 0, 255);
}

int32_t VividLight(int32_t s, int32_t d) {
  if (s == 0) return 0;
  if (s < 128) return std::max((255 * (2 * s + d) - 65025) / (2 * s), 0);
  if (s < 255) return std::min(255 * d / (510 - 2 * s), 255);
  return 255;
}

std::unique_ptr<BlendTables> BuildTables() {
  auto tables = std::make_unique<BlendTables>();
  for (int32_t mode = 0; mode < kBlendModeCount; ++mode) {
    for (int32_t s = 0; s < 256; ++s) {
      for (int32_t d = 0; d < 256; ++d) {
        tables->mode[mode][s * 256 + d] = static_cast<uint8_t>(BlendFunction(mode, s, d));
      }
    }
  }
  for (int32_t c = 0; c < 256; ++c) {
    for (int32_t k = 0; k < 256; ++k) {
      int32_t value = c == 0 ? 0 : 256 * k / c;
      tables->reciprocal[c][k] = static_cast<int16_t>(static_cast<uint16_t>(value));
    }
  }
  return tables;
}

}  // namespace

int32_t BlendFunction(int32_t mode, int32_t s, int32_t d) {
  switch (mode) {
    case kBlendNormal:
      return s;
    case kBlendAdd:
      return std::min(s + d, 255);
    case kBlendSubtract:  // the backdrop is taken from the layer
      return std::max(s - d, 0);
    case kBlendMultiply:
      return Div255(s * d);
    case kBlendDivide:  // the layer divided by the backdrop
      if (d == 0) return s == 0 ? 0 : 255;
      return std::min(255 * s / d, 255);
    case kBlendScreen:
      return s + d - Div255(s * d);
    case kBlendLighten:
      return std::max(s, d);
    case kBlendDarken:
      return std::min(s, d);
    case kBlendDifference:
      return std::abs(s - d);
    case kBlendExclusion:
      return s + d - 2 * Div255(s * d);
    case kBlendOverlay:
      if (d < 128) return Div255(2 * s * d);
      if (d == 128) return s;
      return 2 * d - 257 + Div255(s * (512 - 2 * d));
    case kBlendColourDodge:
      return std::min(256 * d / (256 - s), 255);
    case kBlendColourBurn:
      return std::max(255 - 256 * (255 - d) / (s + 1), 0);
    case kBlendLinearBurn:
      return std::max(s + d - 255, 0);
    case kBlendHardLight:
      if (s < 128) return Div255(2 * s * d);
      if (s == 128) return d;
      return 2 * s - 257 + Div255(d * (512 - 2 * s));
    case kBlendSoftLight:
      return SoftLight(s, d);
    case kBlendVividLight:
      return VividLight(s, d);
    case kBlendLinearLight:
      return std::clamp(2 * s + d - 256, 0, 255);
    case kBlendPinLight:
      return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    default:
      return d;
  }
}

const BlendTables& BlendTablesInstance() {
  static const std::unique_ptr<BlendTables> tables = BuildTables();
  return *tables;
}

void BuildMaskWeights(int32_t opacity, int32_t progress, int32_t vague, MaskWeights* weights) {
  MaskWeights& m = *weights;
  if (vague == 256) {
    // A hard edge: mask bytes at or above 256 - progress are drawn, the rest not at all.
    for (int32_t i = 0; i < 256; ++i) m[i] = i >= 256 - progress ? 256 : 0;
  } else {
    // A ramp of slope vague / 2 that progress slides upward; no lower bound, so low entries may be
    // zero or negative (not drawn).
    int32_t base = MaskBase(progress, vague);
    for (int32_t i = 0; i < 256; ++i) m[i] = std::min(((i * vague) >> 1) + base, 255) + 1;
  }
  for (int32_t i = 0; i < 256; ++i) m[i] = (opacity * m[i]) >> 8;
}
