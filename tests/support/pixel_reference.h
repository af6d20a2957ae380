// Reference arithmetic for the pixel tests, written from the blend rules in floating point with
// floor and trunc spelled out (independent of the engine's integer expressions).
#pragma once

#include <cstdint>

#include "graphics/blend.h"

// F(s, d) of every mode.
int ReferenceF(int mode, int s, int d);

enum class Family { kOpaque, kAlpha, kOpaqueMasked, kAlphaMasked };

// The destination pixel d (4 bytes, in place) after the default variant's kernel entry of family
// and mode at opacity a, with mask weights m, softness vague and progress (masked families) and
// the mask pixel (4 bytes).
void ReferencePixel(Family family, int mode, int a, const MaskWeights& m, int vague, int progress,
                    uint8_t* d, const uint8_t* s, const uint8_t* mask);

// The rule-mask weights of a layer, from the rule: a hard edge at vague 256, else a ramp.
MaskWeights ReferenceMaskWeights(int opacity, int progress, int vague);
