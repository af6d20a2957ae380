// The image operations behind the image operation command: colour and pixel filters, blurs,
// distortions and alpha tools (filters.cpp), scaling (resample.cpp and the scaling kernels),
// rotation, pastes, trimming and canvas resizing (transform.cpp). Each computes its result
// before it changes any layer, so a failure leaves every layer as it was.
#pragma once

#include <cstdint>

#include "graphics/layer.h"

struct Engine;

// The filters by their operation codes.
enum class FilterCode : int32_t {
  kBrightness = 1,
  kSoftBlur = 2,
  kBoxBlurAcross = 3,
  kBoxBlurDown = 4,
  kBoxBlur = 5,     // across, then down
  kSoftShadow = 6,  // alpha only
  kBoxShadow = 7,   // alpha only
  kScatter = 10,
  kMirror = 11,
  kTone = 12,
  kThreshold = 19,
  kMosaic = 20,
  kWaveAcross = 21,
  kWaveDown = 22,
  kWave = 23,
  kAlphaTool = 24,  // variant 1 opaque fill, 2 set alpha, 3 32-bit fill
  kAlphaGradient = 27,
  kNegative = 28,
  kSaturation = 30,
  kFlip = 38,
  kSepia = 39,
  kSwirl = 40,
};

// The scaling filters by their operation codes.
enum class ScaleCode : int32_t {
  kNearest = 10,
  kBilinear = 21,
  kBicubic = 31,
  kSupersampled = 41,
  kLanczos = 51,
};

// The rotations by their operation codes; kSmooth is the bilinear one.
enum class RotateCode : int32_t { kNearest = 11, kInsideSpans = 12, kSmooth = 13 };

// The pastes by their selecting arguments' order: over by the source's opacity, over weighing
// both opacities, cross-fade with the second source, nothing, difference, common pixels.
enum class PasteKind : int32_t { kOver, kOverBoth, kCrossFade, kNothing, kDifference, kCommon };

// What an operation reads besides its layers. source and dest are the operation's S and D
// (dest is S when no destination was given).
struct FilterArgs {
  Rect64 rect;  // inclusive, in S's pixels
  int64_t p = 0;
  int64_t q = 0;
  int32_t variant = 0;  // the alpha tool's variant
};

struct ScaleArgs {
  Rect64 rect;             // inclusive, in S's pixels (not clamped)
  Rect64 fine_rect;        // the same in hundredths of a pixel
  int32_t out_width = 0;   // output size in pixels, 1-8192
  int32_t out_height = 0;  // ...
  int64_t fine_out_width = 0;
  int64_t fine_out_height = 0;
  bool dest_given = false;
};

// The filter code on S's rectangle; the result replaces D's pixels. 0, or -1 after reporting.
int RunImageOperation(Engine& engine, FilterCode code, TreeNode* source, TreeNode* dest,
                      const FilterArgs& args);

// Scales S's rectangle to the output size with the filter code. 0, or -1 after reporting.
int ScaleRectangle(Engine& engine, ScaleCode code, TreeNode* source, TreeNode* dest,
                   const ScaleArgs& args);

// Turns the whole of S by angle degrees (counter-clockwise on screen) about its centre.
int RotateLayer(Engine& engine, RotateCode code, TreeNode* source, TreeNode* dest, bool dest_given,
                int64_t angle);

// Draws S into D at (x, y); source2 is the cross-fade's second source (may be null), weight
// its weight. 0, or -1 after reporting.
int PasteLayer(Engine& engine, PasteKind kind, TreeNode* source, TreeNode* dest, TreeNode* source2,
               int64_t x, int64_t y, int64_t weight);

// Cuts S down to the box of its pixels whose alpha exceeds threshold, on the edges whose bits
// are set in edges (8 top, 4 bottom, 2 left, 1 right). 0, or -1 after reporting.
int TrimLayer(Engine& engine, TreeNode* source, TreeNode* dest, int64_t edges, int64_t threshold);

// Grows or cuts S's canvas by the margins (negative margins cut). 0, or -1 after reporting.
int ResizeCanvas(Engine& engine, TreeNode* source, TreeNode* dest, const Rect64& margins);

// --- shared by the operation files -------------------------------------------------------

// A picture an operation reads: 4 bytes a pixel, stride 4 x width.
struct PixelsIn {
  const uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

inline PixelsIn PixelsOf(const LayerRecord& record) {
  return PixelsIn{record.base_pixels.data(), record.width, record.height};
}

// The number of pixels from first to last inclusive, held within 64 bits.
inline int64_t SideOf(int64_t first, int64_t last) {
  __int128 side = __int128{last} - first + 1;
  return static_cast<int64_t>(side > INT64_MAX ? INT64_MAX : (side < INT64_MIN ? INT64_MIN : side));
}

// Makes buffer (width x height) D's pixels with the given has_alpha and marks D.
void CommitResult(TreeNode* dest, PixelBuffer& buffer, int32_t width, int32_t height,
                  uint8_t has_alpha);

// The run-time library's generator that scatter draws from: x = x x 214013 + 2531011, giving
// bits 16-30 of x.
int32_t NextCrtRandom(uint32_t* state);

// Bicubic and Lanczos-2 scaling of the rectangle (rect, in pic's pixels, may reach outside it:
// pixels outside pic count as 0) into out (out_width x out_height). Lanczos-2 needs a buffer
// for its first pass: 0, or -1 after reporting when it cannot be made.
void ScaleBicubic(const PixelsIn& pic, const Rect64& rect, uint8_t* out, int32_t out_width,
                  int32_t out_height);
int ScaleLanczos(Engine& engine, const PixelsIn& pic, const Rect64& rect, uint8_t* out,
                 int32_t out_width, int32_t out_height);
