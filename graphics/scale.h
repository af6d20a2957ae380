// The scaling kernels shared by presentation and the image operations: nearest-neighbour,
// bilinear and 2 x 2 supersampled bilinear scaling of a 32-bit picture, in fixed point over
// per-row and per-column coordinate tables, each in a single-threaded form and a form that splits
// the output rows over the worker pool. The image operations scale a rectangle of a layer that
// starts anywhere (a source offset), so output pixels may have no source pixel: those are 0.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "graphics/kernels.h"

struct WorkerPool;

// A source picture: 4 bytes a pixel, stride 4 x width, rows top to bottom. The buffer must hold
// the spare row and pixel of a layer buffer (4 x width x (height + 1) + 4 bytes): the bilinear
// kernel reads the pixel after the last column with weight 0.
struct ScaleSource {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// A destination picture: stride 4 x width.
struct ScaleTarget {
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// Coordinate tables, refilled by each call and kept so that frames do not reallocate, the
// sharpening remap of the fraction, built once, and the implementation level (every level gives
// the same bytes).
struct ScaleTables {
  std::vector<int32_t> nearest_columns;  // source column per output column
  std::vector<int32_t> nearest_rows;     // source row per output row
  // Nearest-neighbour groups of eight output columns whose source columns lie within eight
  // pixels of the group's first (upscales): that first column, -1 for a group that is not such,
  // and the eight offsets from it (the vector form moves each group with one permute).
  std::vector<int32_t> nearest_group_base;
  std::vector<int32_t> nearest_group_offsets;
  // Nearest-neighbour: the output columns [first, end) that have a source column (positions
  // only grow along a row, so the others lie before and after them).
  int32_t nearest_first_inside = 0;
  int32_t nearest_end_inside = 0;
  // Bilinear: the source column of each output column and its fraction f (0-255) towards the
  // next column, stored as four 16-bit copies of 2 x f (the vector forms load them as they are).
  std::vector<int32_t> bilinear_columns;
  std::vector<uint64_t> bilinear_column_fractions;
  int32_t bilinear_first_inside = 0;  // output columns [first, end) have a source column
  int32_t bilinear_end_inside = 0;
  // Bilinear: the source row of each output row and its fraction; fraction -1 = no source row.
  std::vector<int32_t> bilinear_rows;
  std::vector<int32_t> bilinear_row_fractions;
  std::array<uint8_t, 256> sharpened{};  // f -> clamp((f - 128) x 1.25 + 128, 0, 255)
  bool sharpened_built = false;
  SimdLevel level = SimdLevel::kScalar;  // capped at what the processor runs
};

// Bilinear options: coordinates in hundredths of a pixel (the presentation path passes source
// extents (width - 1) x 100 by (height - 1) x 100 and destination extents of the output size x
// 100), whether the fraction is steepened, and the source pixel that output position 0 maps to.
struct BilinearExtent {
  int64_t source_x = 0;
  int64_t source_y = 0;
  int64_t destination_x = 100;
  int64_t destination_y = 100;
  bool sharpen = false;
  int64_t origin_x = 0;
  int64_t origin_y = 0;
};

// Nearest-neighbour options: the source pixel that output position 0 maps to and the number of
// source pixels the output spans along each axis (0: the source's size).
struct NearestExtent {
  int64_t origin_x = 0;
  int64_t origin_y = 0;
  int32_t span_x = 0;
  int32_t span_y = 0;
};

// The source position, in 1/256 pixel, of output index k along one axis of a bilinear scale:
// k x 256 x source extent / (destination extent - 100), a destination extent of exactly 100
// dividing by 100 instead. Held within +-2^62 so that huge extents cannot wrap.
int64_t BilinearPosition(int64_t k, int64_t source_extent, int64_t destination_extent);

// The source index of output index k along one axis of a nearest-neighbour scale from n source
// pixels to m output pixels: (k x ((n << 16) / m)) >> 16.
int64_t NearestPosition(int64_t k, int32_t n, int32_t m);

// Fills the sharpening remap once.
void BuildSharpenTable(ScaleTables* tables);

// Nearest-neighbour scaling of source into target (every output pixel has a source pixel: the
// positions stay below the source size). pool null or with one worker runs on the caller.
void ScaleNearest(ScaleTables* tables, WorkerPool* pool, const ScaleSource& source,
                  const ScaleTarget& target);

// Nearest-neighbour scaling of the span of source that starts at the extent's origin: output
// column i takes source column origin_x + NearestPosition(i, span_x, target width), rows alike;
// output pixels whose source lies outside the source picture are 0.
void ScaleNearest(ScaleTables* tables, WorkerPool* pool, const ScaleSource& source,
                  const ScaleTarget& target, const NearestExtent& extent);

// Bilinear scaling of source into target: each channel is interpolated across the two source
// columns on both source rows, then across the two rows, each step truncating
// ((256 - f) x p0 + f x p1) >> 8. A neighbour past the last column or row is the edge pixel
// itself. Output rows and columns outside the source are cleared to 0.
void ScaleBilinear(ScaleTables* tables, WorkerPool* pool, const ScaleSource& source,
                   const ScaleTarget& target, const BilinearExtent& extent);

// Bilinear scaling with 2 x 2 supersampling: four bilinear samples per output pixel, at output
// positions j and j + 1/2 across and i and i + 1/2 down (source positions (256 j) and
// (256 j + 128) x source extent / (destination extent - 100) in 1/256 pixel, held at the
// extent's end; no sharpening), averaged first across ((a + b + 1) >> 1 per byte), then down.
void ScaleSupersampled(ScaleTables* tables, WorkerPool* pool, const ScaleSource& source,
                       const ScaleTarget& target, const BilinearExtent& extent);

// The bilinear kernel written pixel by pixel, with no tables, caches or vector arithmetic: the
// reference the fast form must match byte for byte (tests).
void ScaleBilinearReference(const ScaleSource& source, const ScaleTarget& target,
                            const BilinearExtent& extent);
