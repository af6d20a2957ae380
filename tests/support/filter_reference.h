// Reference forms of the image operations for the tests: each written pixel by pixel from the
// rules, with plain loops and floating point where the rule speaks of it, sharing nothing with
// the engine's code. Pictures are 0xAARRGGBB values, rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ref {

struct Pic {
  int w = 0;
  int h = 0;
  std::vector<uint32_t> px;
  bool alpha = false;  // has_alpha

  uint32_t At(int64_t x, int64_t y) const { return px[std::size_t(y * w + x)]; }
  uint32_t& At(int64_t x, int64_t y) { return px[std::size_t(y * w + x)]; }
};

// The rectangle an operation reads, inclusive.
struct Box {
  int64_t left, top, right, bottom;
};

// A picture of w x h whose pixel (x, y) is made by a fixed-seed generator (photo-like bands
// and noise); seed picks the picture.
Pic Noise(int w, int h, uint32_t seed, bool alpha);
// A picture of one colour.
Pic Flat(int w, int h, uint32_t pixel, bool alpha);

// Colour and pixel filters of the rectangle; the result is the rectangle's size.
enum class Colour {
  kBrightness,
  kTone,
  kSaturation,
  kThreshold,
  kNegative,
  kSepia,
  kMirror,
  kFlip
};
Pic ColourFilter(Colour kind, const Pic& s, Box r, int64_t p);

Pic Mosaic(const Pic& s, Box r, int64_t p);
// Scatter drawing from the run-time library generator with the given state (advanced).
Pic Scatter(const Pic& s, Box r, int64_t p, uint32_t* random);
Pic Swirl(const Pic& s, Box r, int64_t p);
// kind 21 across, 22 down, 23 both.
Pic Wave(const Pic& s, Box r, int kind, int64_t a, int64_t phase);

// Blurs: kind 2 soft, 3 box across, 4 box down, 5 box both, 6 soft shadow, 7 box shadow.
Pic Blur(const Pic& s, Box r, int kind, int64_t p);

// Alpha tools on the whole picture: variant 1-3 fills, 4 the gradient (p, q).
Pic AlphaTool(const Pic& s, Box r, int variant, int64_t p, int64_t q);

// Scaling of the rectangle to ow x oh: kind 10 nearest, 21 bilinear (sharpen), 31 bicubic,
// 41 supersampled, 51 Lanczos-2. fine is the rectangle in hundredths (bilinear and supersampled).
Pic Scale(const Pic& s, Box r, Box fine, int kind, int ow, int oh, bool sharpen);

// Rotation by degrees: kind 11 nearest, 12 inside spans (others 0), 13 bilinear.
Pic Rotate(const Pic& s, int kind, int64_t degrees);

// Pastes of s into d at (x, y): kind 34 over, 35 over weighing both, 36 cross-fade with s2 and
// weight, 38 difference, 39 common. opacities of s and d.
Pic Paste(const Pic& s, int s_opacity, const Pic& d, int d_opacity, const Pic* s2, int kind,
          int64_t x, int64_t y, int64_t weight);

Pic Trim(const Pic& s, int64_t edges, int64_t threshold);
Pic Canvas(const Pic& s, int64_t left, int64_t top, int64_t right, int64_t bottom);

}  // namespace ref
