// The filters of the image operation command: colour and pixel filters, mosaic, scatter and
// swirl, the wave distortions, the blurs and shadows, and the alpha tools. Each reads the
// rectangle of the source and writes a new buffer, which then replaces the destination's pixels.
#include "graphics/filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/engine.h"
#include "graphics/compose.h"
#include "graphics/layer_cmd.h"
#include "platform/calendar.h"

namespace {

// The rectangle of a picture an operation reads: pixel (x, y) of the rectangle is pixel
// (left + x, top + y) of the picture.
struct Region {
  PixelsIn pic;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;

  const uint8_t* At(int64_t x, int64_t y) const {
    return pic.data + 4 * ((top + y) * int64_t{pic.width} + left + x);
  }
};

// A result buffer of the rectangle's size: pixel (x, y) at 4 x (y x width + x).
uint8_t* OutAt(uint8_t* out, const Region& r, int64_t x, int64_t y) {
  return out + 4 * (y * int64_t{r.width} + x);
}

uint8_t ClampByte(int64_t v) {
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// --- colour and pixel filters, one row at a time ------------------------------------------

using RowFilterFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t n, int64_t p);

void BrightnessRow(uint8_t* dst, const uint8_t* src, int32_t n, int64_t p) {
  std::array<uint8_t, 256> shifted;
  for (int32_t c = 0; c < 256; ++c) shifted[size_t(c)] = ClampByte(c + p - 128);
  for (int32_t i = 0; i < 4 * n; i += 4) {
    for (int c = 0; c < 3; ++c) dst[i + c] = shifted[src[i + c]];
    dst[i + 3] = src[i + 3];
  }
}

void ToneRow(uint8_t* dst, const uint8_t* src, int32_t n, int64_t p) {
  ApplyTone(dst, src, static_cast<size_t>(n), static_cast<int32_t>(p));
}

void SaturationRow(uint8_t* dst, const uint8_t* src, int32_t n, int64_t p) {
  ApplySaturation(dst, src, static_cast<size_t>(n), static_cast<int32_t>(p));
}

void ThresholdRow(uint8_t* dst, const uint8_t* src, int32_t n, int64_t p) {
  for (int32_t i = 0; i < 4 * n; i += 4) {
    uint8_t v = src[i] + src[i + 1] + src[i + 2] >= 3 * p ? 255 : 0;
    dst[i] = dst[i + 1] = dst[i + 2] = v;
    dst[i + 3] = src[i + 3];
  }
}

// 255 - c of the three colour bytes is the bits of the low 24 turned over.
void NegativeRow(uint8_t* dst, const uint8_t* src, int32_t n, int64_t) {
  for (int32_t i = 0; i < 4 * n; i += 4) {
    uint32_t v;
    std::memcpy(&v, src + i, 4);
    v ^= 0x00FFFFFFu;
    std::memcpy(dst + i, &v, 4);
  }
}

// Luma y out of 1024 scaled by another 1024, then three offsets: blue and green are lifted from
// below 0 (truncating), red is capped at 255 (rounding down).
void SepiaRow(uint8_t* dst, const uint8_t* src, int32_t n, int64_t) {
  for (int32_t i = 0; i < 4 * n; i += 4) {
    int64_t v = (117 * src[i] + 601 * src[i + 1] + 306 * src[i + 2]) * int64_t{1024};
    dst[i] = static_cast<uint8_t>(std::max<int64_t>((v - 46347025) / (1 << 20), 0));
    dst[i + 1] = static_cast<uint8_t>(std::max<int64_t>((v - 287585) / (1 << 20), 0));
    dst[i + 2] = static_cast<uint8_t>(std::min<int64_t>((v + 18748416) >> 20, 255));
    dst[i + 3] = src[i + 3];
  }
}

void MirrorRow(uint8_t* dst, const uint8_t* src, int32_t n, int64_t) {
  for (int32_t i = 0; i < n; ++i) std::memcpy(dst + 4 * i, src + 4 * (n - 1 - i), 4);
}

void CopyRow(uint8_t* dst, const uint8_t* src, int32_t n, int64_t) {
  std::memcpy(dst, src, 4 * static_cast<size_t>(n));
}

// Every row of the rectangle through fn; flip takes the rows bottom up.
void EachRow(const Region& r, uint8_t* out, RowFilterFn fn, int64_t p, bool flip) {
  for (int32_t y = 0; y < r.height; ++y) {
    fn(OutAt(out, r, 0, y), r.At(0, flip ? r.height - 1 - y : y), r.width, p);
  }
}

// --- mosaic, scatter, swirl, waves ---------------------------------------------------------

// The block edges along one axis of the rectangle (local positions, last one = size): the grid
// has a line at the middle of the layer's extent (end + 1) / 2, and the part before the first
// grid line is a block of its own.
std::vector<int64_t> MosaicEdges(int64_t first, int64_t last, int64_t n) {
  int64_t anchor = (last + 1) / 2;
  int64_t x0 = anchor - ((anchor - first) / n) * n;
  std::vector<int64_t> edges;
  if (x0 > first) edges.push_back(x0 - first);
  for (int64_t x = x0 + n; x <= last; x += n) edges.push_back(x - first);
  edges.push_back(last - first + 1);
  return edges;
}

void Mosaic(const Region& r, uint8_t* out, int64_t p) {
  int64_t n = std::max<int64_t>(p, 1);
  std::vector<int64_t> columns = MosaicEdges(r.left, r.left + r.width - 1, n);
  std::vector<int64_t> rows = MosaicEdges(r.top, r.top + r.height - 1, n);
  int64_t y0 = 0;
  for (int64_t y1 : rows) {
    int64_t x0 = 0;
    for (int64_t x1 : columns) {
      uint64_t sum[3] = {0, 0, 0};
      for (int64_t y = y0; y < y1; ++y) {
        for (int64_t x = x0; x < x1; ++x) {
          for (int c = 0; c < 3; ++c) sum[c] += r.At(x, y)[c];
        }
      }
      uint64_t count = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
      for (int64_t y = y0; y < y1; ++y) {
        for (int64_t x = x0; x < x1; ++x) {
          uint8_t* o = OutAt(out, r, x, y);
          for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(sum[c] / count);
          o[3] = r.At(x, y)[3];
        }
      }
      x0 = x1;
    }
    y0 = y1;
  }
}

// The source pixel of each of the four destinations (top-left, top-right, bottom-left,
// bottom-right) by permutation number.
constexpr uint8_t kScatterOrders[24][4] = {
    {3, 2, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {1, 3, 2, 0}, {2, 1, 3, 0}, {1, 2, 3, 0},
    {3, 2, 0, 1}, {2, 3, 0, 1}, {3, 0, 2, 1}, {0, 3, 2, 1}, {2, 0, 3, 1}, {0, 2, 3, 1},
    {3, 1, 0, 2}, {1, 3, 0, 2}, {3, 0, 1, 2}, {0, 3, 1, 2}, {1, 0, 3, 2}, {0, 1, 3, 2},
    {2, 1, 0, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {0, 2, 1, 3}, {1, 0, 2, 3}, {0, 1, 2, 3},
};

// Rearranges the colour bytes of the 2 x 2 block at (x, y) of out (alpha stays).
void ScatterBlock(const Region& r, uint8_t* out, int64_t x, int64_t y, uint32_t* random) {
  uint8_t* pixel[4] = {OutAt(out, r, x, y), OutAt(out, r, x + 1, y), OutAt(out, r, x, y + 1),
                       OutAt(out, r, x + 1, y + 1)};
  uint8_t colour[4][3];
  for (int i = 0; i < 4; ++i) std::memcpy(colour[i], pixel[i], 3);
  const uint8_t* order = kScatterOrders[NextCrtRandom(random) % 24];
  for (int i = 0; i < 4; ++i) std::memcpy(pixel[i], colour[order[i]], 3);
}

// Pass i goes over the blocks whose corners start i columns in from the left, then over those
// whose corners start i columns in from the right, from the bottom-right backward; only blocks
// wholly inside the rectangle.
void Scatter(const Region& r, uint8_t* out, int64_t p, uint32_t* random) {
  EachRow(r, out, CopyRow, 0, false);
  int64_t w = r.width;
  int64_t h = r.height;
  for (int64_t i = 0; i < p / 2; ++i) {
    for (int64_t y = 0; y + 1 < h; y += 2) {
      for (int64_t x = i; x + 1 < w; x += 2) ScatterBlock(r, out, x, y, random);
    }
    for (int64_t y = h - 2; y >= 0; y -= 2) {
      for (int64_t x = w - 2 - i; x >= 0; x -= 2) ScatterBlock(r, out, x, y, random);
    }
  }
}

// The ring of each pixel of a w x h rectangle: trunc(hypot(|x - cx|, |y - cy|)), kept while the
// size stays the same.
const std::vector<int32_t>& SwirlRings(GfxState& gfx, int32_t w, int32_t h) {
  if (gfx.swirl_width != w || gfx.swirl_height != h) {
    gfx.swirl_rings.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        double d = std::hypot(std::abs(x - w / 2), std::abs(y - h / 2));
        gfx.swirl_rings[static_cast<size_t>(y) * size_t(w) + size_t(x)] = static_cast<int32_t>(d);
      }
    }
    gfx.swirl_width = w;
    gfx.swirl_height = h;
  }
  return gfx.swirl_rings;
}

// Ring i turns by (p / 10) x (1 - i / m) degrees: the centre the most, the outer rings less.
void Swirl(GfxState& gfx, const Region& r, uint8_t* out, int64_t p) {
  int32_t w = r.width;
  int32_t h = r.height;
  int32_t cx = w / 2;
  int32_t cy = h / 2;
  int32_t m = static_cast<int32_t>((std::hypot(w, h) + 1) * 0.5) + 1;
  std::vector<int32_t> cosines(static_cast<size_t>(m));
  std::vector<int32_t> sines(static_cast<size_t>(m));
  for (int32_t i = 0; i < m; ++i) {
    double degrees = (static_cast<double>(p) / 10) * (1 - static_cast<double>(i) / m);
    double radians = degrees * std::numbers::pi / 180;
    cosines[size_t(i)] = static_cast<int32_t>(std::cos(radians) * 256);
    sines[size_t(i)] = static_cast<int32_t>(std::sin(radians) * 256);
  }
  const std::vector<int32_t>& rings = SwirlRings(gfx, w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      size_t ring = static_cast<size_t>(
          std::min(rings[static_cast<size_t>(y) * size_t(w) + size_t(x)], m - 1));
      int64_t c = cosines[ring];
      int64_t s = sines[ring];
      int64_t sx = cx + (((cy - y) * s + (x - cx) * c) >> 8);
      int64_t sy = cy + (((x - cx) * s + (y - cy) * c) >> 8);
      sx = std::clamp<int64_t>(sx, 0, w - 1);
      sy = std::clamp<int64_t>(sy, 0, h - 1);
      std::memcpy(OutAt(out, r, x, y), r.At(sx, sy), 4);
    }
  }
}

// trunc(a x sin or cos((position + phase) degrees)), held well beyond any picture so that the
// sum with a position cannot wrap.
int64_t WaveOffset(int64_t amplitude, int64_t position, int64_t phase, bool cosine) {
  double radians =
      (static_cast<double>(position) + static_cast<double>(phase)) * std::numbers::pi / 180;
  double offset = static_cast<double>(amplitude) * (cosine ? std::cos(radians) : std::sin(radians));
  return static_cast<int64_t>(std::clamp(offset, -1e12, 1e12));
}

// Columns move by the sine of the row, rows by the cosine of the column (layer coordinates).
void Wave(const Region& r, uint8_t* out, FilterCode code, int64_t a, int64_t phase) {
  bool across = code != FilterCode::kWaveDown;
  bool down = code != FilterCode::kWaveAcross;
  std::vector<int64_t> row_of_column(static_cast<size_t>(r.width));
  for (int32_t x = 0; x < r.width; ++x) {
    int64_t shift = down ? WaveOffset(a, r.left + x, phase, true) : 0;
    row_of_column[size_t(x)] = shift;
  }
  for (int32_t y = 0; y < r.height; ++y) {
    int64_t shift = across ? WaveOffset(a, r.top + y, phase, false) : 0;
    int64_t sx0 = shift;
    for (int32_t x = 0; x < r.width; ++x) {
      int64_t sx = std::clamp<int64_t>(x + sx0, 0, r.width - 1);
      int64_t sy = std::clamp<int64_t>(y + row_of_column[size_t(x)], 0, r.height - 1);
      std::memcpy(OutAt(out, r, x, y), r.At(sx, sy), 4);
    }
  }
}

// --- blurs ---------------------------------------------------------------------------------

// One line of a blur pass: n pixels, step bytes apart, channels [first, end) of each.
struct Line {
  const uint8_t* in;
  uint8_t* out;
  int64_t n;
  int64_t step;
};

// The box: the mean over [i - r, i + r] clipped to the line, truncated (a running sum).
void BoxLine(const Line& line, int64_t r, int first, int end) {
  for (int c = first; c < end; ++c) {
    uint64_t sum = 0;
    int64_t hi = -1;  // last pixel in the sum
    int64_t lo = 0;   // first pixel in the sum
    for (int64_t i = 0; i < line.n; ++i) {
      while (hi < std::min(i + r, line.n - 1)) sum += line.in[++hi * line.step + c];
      while (lo < i - r) sum -= line.in[lo++ * line.step + c];
      line.out[i * line.step + c] = static_cast<uint8_t>(sum / static_cast<uint64_t>(hi - lo + 1));
    }
  }
}

// The soft blur's weights over offsets -r ... r: 512 in the middle band of half-width
// floor(2r / 8), halving per step outward until they reach 0.
std::vector<uint32_t> SoftWeights(int64_t r) {
  std::vector<uint32_t> w(static_cast<size_t>(2 * r + 1), 0);
  int64_t band = (2 * r) / 8;
  for (int64_t k = 0; k <= 2 * r; ++k) {
    int64_t outside = std::max(r - band - k, k - r - band);
    w[size_t(k)] = outside <= 0 ? 512 : (outside < 10 ? 512u >> outside : 0);
  }
  return w;
}

// Sum of w x pixel over the offsets with weight, positions outside the line taking its end
// pixels, divided by the weights' sum.
void SoftLine(const Line& line, const std::vector<uint32_t>& w, int first, int end) {
  int64_t r = static_cast<int64_t>(w.size() / 2);
  int64_t k0 = 0;
  while (w[size_t(k0)] == 0) ++k0;  // the weights are symmetric: taps k0 ... 2r - k0
  uint64_t total = 0;
  for (uint32_t v : w) total += v;
  for (int c = first; c < end; ++c) {
    for (int64_t i = 0; i < line.n; ++i) {
      uint64_t sum = 0;
      for (int64_t k = k0; k <= 2 * r - k0; ++k) {
        int64_t at = std::clamp<int64_t>(i + k - r, 0, line.n - 1);
        sum += uint64_t{w[size_t(k)]} * line.in[at * line.step + c];
      }
      line.out[i * line.step + c] = static_cast<uint8_t>(sum / total);
    }
  }
}

enum class BlurKind { kBox, kSoft };

// sum / count for sum < 2^17 and count <= 513 as a multiply: floor(sum x ceil(2^32 / count) /
// 2^32) is exact there (the error stays below 1 / count).
struct Divider {
  explicit Divider(uint32_t count) : inverse(((uint64_t{1} << 32) + count - 1) / count) {}
  uint8_t operator()(uint32_t sum) const { return static_cast<uint8_t>((sum * inverse) >> 32); }
  uint64_t inverse;
};

// The box down a w x h picture a row at a time: the running sums of every column's window
// [y - r, y + r] (clipped), so that rows are read in order.
void BoxDown(const uint8_t* in, uint8_t* out, int32_t w, int32_t h, int64_t r, int first, int end) {
  size_t row = 4 * size_t(w);
  std::vector<uint32_t> sum(row, 0);
  int64_t lo = 0;
  int64_t hi = -1;
  for (int64_t y = 0; y < h; ++y) {
    for (; hi < std::min<int64_t>(y + r, h - 1); ++hi) {
      const uint8_t* add = in + size_t(hi + 1) * row;
      for (size_t i = 0; i < row; ++i) sum[i] += add[i];
    }
    for (; lo < y - r; ++lo) {
      const uint8_t* drop = in + size_t(lo) * row;
      for (size_t i = 0; i < row; ++i) sum[i] -= drop[i];
    }
    Divider divide(static_cast<uint32_t>(hi - lo + 1));
    uint8_t* o = out + size_t(y) * row;
    for (size_t i = 0; i < row; i += 4) {
      for (int c = first; c < end; ++c) o[i + size_t(c)] = divide(sum[i + size_t(c)]);
    }
  }
}

// One pass of a blur over a w x h picture (stride 4 w), across or down.
void BlurPass(const uint8_t* in, uint8_t* out, int32_t w, int32_t h, bool across, BlurKind kind,
              int64_t r, int first, int end) {
  if (kind == BlurKind::kBox && !across) {
    BoxDown(in, out, w, h, r, first, end);
    return;
  }
  std::vector<uint32_t> weights =
      kind == BlurKind::kSoft ? SoftWeights(r) : std::vector<uint32_t>{};
  int64_t lines = across ? h : w;
  for (int64_t j = 0; j < lines; ++j) {
    int64_t offset = across ? 4 * j * w : 4 * j;
    Line line{in + offset, out + offset, across ? w : h, across ? 4 : 4 * int64_t{w}};
    if (kind == BlurKind::kBox) {
      BoxLine(line, r, first, end);
    } else {
      SoftLine(line, weights, first, end);
    }
  }
}

// The blurs and shadows: the rectangle copied out, blurred across and/or down on the colour
// channels (alpha too when the layer has it; 255 otherwise) or, for shadows, on alpha alone
// with the colour bytes 0. 0, or -1 after reporting.
int Blur(Engine& engine, const Region& r, uint8_t* out, FilterCode code, int64_t p, bool alpha) {
  int64_t radius = std::max<int64_t>(p, 1);
  bool shadow = code == FilterCode::kSoftShadow || code == FilterCode::kBoxShadow;
  BlurKind kind = code == FilterCode::kSoftBlur || code == FilterCode::kSoftShadow ? BlurKind::kSoft
                                                                                   : BlurKind::kBox;
  bool across = code != FilterCode::kBoxBlurDown;
  bool down = code != FilterCode::kBoxBlurAcross;
  int first = shadow ? 3 : 0;
  int end = shadow || alpha ? 4 : 3;
  PixelBuffer work;
  if (AllocatePixelBuffer(engine, r.width, r.height, &work, BufferFill::kSpareOnly) != 0) {
    return -1;
  }
  EachRow(r, work.data(), CopyRow, 0, false);
  std::memcpy(out, work.data(), 4 * size_t(r.width) * size_t(r.height));
  if (across && down) {
    BlurPass(work.data(), out, r.width, r.height, true, kind, radius, first, end);
    std::memcpy(work.data(), out, 4 * size_t(r.width) * size_t(r.height));
    BlurPass(work.data(), out, r.width, r.height, false, kind, radius, first, end);
  } else {
    BlurPass(work.data(), out, r.width, r.height, across, kind, radius, first, end);
  }
  size_t bytes = 4 * size_t(r.width) * size_t(r.height);
  for (size_t i = 0; i < bytes; i += 4) {
    if (shadow) std::memset(out + i, 0, 3);
    if (!shadow && !alpha) out[i + 3] = 255;
  }
  return 0;
}

// --- alpha tools ---------------------------------------------------------------------------

// has_alpha after filling the rectangle with alpha a: 1 unless a is 255 and the rectangle
// covers the whole layer.
uint8_t FilledAlphaFlag(uint32_t a, const Rect64& rect, const LayerRecord& s) {
  bool whole =
      rect.left == 0 && rect.top == 0 && rect.right == s.width - 1 && rect.bottom == s.height - 1;
  return a != 255 || !whole ? 1 : 0;
}

// The whole layer copied into out with the rectangle changed; returns the result's has_alpha.
uint8_t AlphaTool(const LayerRecord& s, const Rect64& rect, uint8_t* out, int32_t variant,
                  int64_t p) {
  std::memcpy(out, s.base_pixels.data(), 4 * size_t(s.width) * size_t(s.height));
  uint32_t value = static_cast<uint32_t>(p);
  uint32_t fill = variant == 1 ? (value & 0xFFFFFF) | 0xFF000000u : value;
  for (int64_t y = rect.top; y <= rect.bottom; ++y) {
    for (int64_t x = rect.left; x <= rect.right; ++x) {
      uint8_t* o = out + 4 * (y * s.width + x);
      if (variant == 2) {
        o[3] = static_cast<uint8_t>(value);
      } else {
        std::memcpy(o, &fill, 4);
      }
    }
  }
  if (variant == 2) return FilledAlphaFlag(value & 0xFF, rect, s);
  if (variant == 3) return FilledAlphaFlag(value >> 24, rect, s);
  return s.has_alpha;
}

// Alpha of columns between the gradient's ends scaled by 255 - k (fade-out to the right, p < q)
// or by k (fade-in, p > q), k = trunc((x - start) x 255 / (end - start)); beyond the faded side
// alpha becomes 0. Rows top ... bottom only.
void AlphaGradient(const LayerRecord& s, const Rect64& rect, uint8_t* out, int64_t p, int64_t q) {
  std::memcpy(out, s.base_pixels.data(), 4 * size_t(s.width) * size_t(s.height));
  int64_t lo = std::min(p, q);
  int64_t hi = std::max(p, q);
  for (int64_t y = rect.top; y <= rect.bottom; ++y) {
    for (int64_t x = 0; x < s.width; ++x) {
      uint8_t& a = out[4 * (y * s.width + x) + 3];
      if (p == q) {
        if (x > p) a = 0;
      } else if (x < lo) {
        if (p > q) a = 0;
      } else if (x > hi) {
        if (p < q) a = 0;
      } else {
        int64_t k = static_cast<int64_t>((__int128{x} - lo) * 255 / (__int128{hi} - lo)) & 0xFF;
        int64_t factor = p < q ? 255 - k : k;
        a = static_cast<uint8_t>(a * factor / 255);
      }
    }
  }
}

// --- running an operation ------------------------------------------------------------------

RowFilterFn RowFilterOf(FilterCode code) {
  switch (code) {
    case FilterCode::kBrightness:
      return BrightnessRow;
    case FilterCode::kTone:
      return ToneRow;
    case FilterCode::kSaturation:
      return SaturationRow;
    case FilterCode::kThreshold:
      return ThresholdRow;
    case FilterCode::kNegative:
      return NegativeRow;
    case FilterCode::kSepia:
      return SepiaRow;
    case FilterCode::kMirror:
      return MirrorRow;
    case FilterCode::kFlip:
      return CopyRow;
    default:
      return nullptr;
  }
}

// The rectangle-sized result of code into out. 0, or -1 after reporting.
int FilterRectangle(Engine& engine, FilterCode code, const Region& r, uint8_t* out,
                    const FilterArgs& args, bool alpha) {
  if (RowFilterFn fn = RowFilterOf(code)) {
    EachRow(r, out, fn, args.p, code == FilterCode::kFlip);
    return 0;
  }
  switch (code) {
    case FilterCode::kMosaic:
      Mosaic(r, out, args.p);
      return 0;
    case FilterCode::kScatter:
      Scatter(r, out, args.p, &engine.gfx.crt_random);
      return 0;
    case FilterCode::kSwirl:
      Swirl(engine.gfx, r, out, args.p);
      return 0;
    case FilterCode::kWaveAcross:
    case FilterCode::kWaveDown:
    case FilterCode::kWave:
      Wave(r, out, code, args.p, args.q);
      return 0;
    default:
      return Blur(engine, r, out, code, args.p, alpha);
  }
}

}  // namespace

void SeedImageRandom(Engine& engine) {
  int64_t seconds = MsOfCalendar(engine.platform.LocalTime()) / 1000;
  engine.gfx.crt_random = static_cast<uint32_t>(seconds);
}

int32_t NextCrtRandom(uint32_t* state) {
  *state = *state * 214013u + 2531011u;
  return static_cast<int32_t>((*state >> 16) & 0x7FFF);
}

void CommitResult(TreeNode* dest, PixelBuffer& buffer, int32_t width, int32_t height,
                  uint8_t has_alpha) {
  LayerRecord& d = *LayerOf(dest);
  d.has_alpha = has_alpha;
  ReplaceLayerPixels(d, buffer, width, height);
  MarkChangedLayer(dest);
}

int RunImageOperation(Engine& engine, FilterCode code, TreeNode* source, TreeNode* dest,
                      const FilterArgs& args) {
  const LayerRecord& s = *LayerOf(source);
  const Rect64& rect = args.rect;
  if (s.base_pixels.data() == nullptr || rect.right < rect.left || rect.bottom < rect.top) {
    return 0;
  }
  bool whole_layer = code == FilterCode::kAlphaTool || code == FilterCode::kAlphaGradient;
  Region r{PixelsOf(s), static_cast<int32_t>(rect.left), static_cast<int32_t>(rect.top),
           static_cast<int32_t>(rect.right - rect.left + 1),
           static_cast<int32_t>(rect.bottom - rect.top + 1)};
  int32_t width = whole_layer ? s.width : r.width;
  int32_t height = whole_layer ? s.height : r.height;
  PixelBuffer buffer;
  if (AllocatePixelBuffer(engine, width, height, &buffer, BufferFill::kSpareOnly) != 0) return -1;
  uint8_t has_alpha = s.has_alpha;
  if (code == FilterCode::kAlphaTool) {
    has_alpha = AlphaTool(s, rect, buffer.data(), args.variant, args.p);
  } else if (code == FilterCode::kAlphaGradient) {
    AlphaGradient(s, rect, buffer.data(), args.p, args.q);
    has_alpha = 1;
  } else if (FilterRectangle(engine, code, r, buffer.data(), args, s.has_alpha != 0) != 0) {
    return -1;
  }
  CommitResult(dest, buffer, width, height, has_alpha);
  return 0;
}
