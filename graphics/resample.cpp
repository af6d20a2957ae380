// The convolution scalers of the image operations: bicubic (cubic convolution, a = -1) over
// 4 x 4 taps in 1/256 pixel, and Lanczos-2 in two separable passes with 16.16 weights.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/engine.h"
#include "graphics/filters.h"

namespace {

// --- bicubic -------------------------------------------------------------------------------

// K[t] = trunc(256 x k(t / 256)) for t = 0 ... 512, k the cubic convolution kernel with a = -1.
std::array<int32_t, 513> CubicTable() {
  std::array<int32_t, 513> table{};
  for (int32_t t = 0; t <= 512; ++t) {
    double x = t / 256.0;
    double k = x <= 1 ? 1 - 2 * x * x + x * x * x : 4 - 8 * x + 5 * x * x - x * x * x;
    table[size_t(t)] = static_cast<int32_t>(256 * k);
  }
  return table;
}

// The position of output index j in 1/256 of a source pixel: ((j x 65536 / m) x n) >> 8, held
// far outside any picture when n is huge.
int64_t CubicPosition(int64_t j, int64_t m, int64_t n) {
  __int128 position = (__int128{j * 65536 / m} * n) >> 8;
  return static_cast<int64_t>(
      std::clamp<__int128>(position, -(__int128{1} << 62), __int128{1} << 62));
}

// A source index, or -1 when it lies outside 0 ... size - 1.
int64_t Inside(int64_t index, int64_t size) {
  return index >= 0 && index < size ? index : -1;
}

// One output pixel from the 4 x 4 taps around source pixel (cx, cy): taps outside the picture
// are left out, and the bytes are the weighted sums over the weights' sum (0 counts as 1).
void CubicPixel(const PixelsIn& pic, const std::array<int32_t, 513>& table, int64_t cx, int64_t fx,
                int64_t cy, int64_t fy, uint8_t* out) {
  const int64_t distance_x[4] = {256 + fx, fx, 256 - fx, 512 - fx};
  const int64_t distance_y[4] = {256 + fy, fy, 256 - fy, 512 - fy};
  int64_t sum[4] = {0, 0, 0, 0};
  int64_t weights = 0;
  for (int64_t ty = 0; ty < 4; ++ty) {
    int64_t y = cy - 1 + ty;
    if (y < 0 || y >= pic.height) continue;
    for (int64_t tx = 0; tx < 4; ++tx) {
      int64_t x = cx - 1 + tx;
      if (x < 0 || x >= pic.width) continue;
      int64_t w = table[size_t(distance_x[tx])] * table[size_t(distance_y[ty])] / 256;
      const uint8_t* p = pic.data + 4 * (y * pic.width + x);
      for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
      weights += w;
    }
  }
  if (weights == 0) weights = 1;
  for (int c = 0; c < 4; ++c)
    out[c] = static_cast<uint8_t>(std::clamp<int64_t>(sum[c] / weights, 0, 255));
}

// --- Lanczos-2 -----------------------------------------------------------------------------

// pi as the single-precision value the weights are computed with.
constexpr double kPi = 3.1415927410125732;

double Sinc(double t) {
  return t == 0 ? 1 : std::sin(kPi * t) / (kPi * t);
}

double Lanczos2(double x) {
  x = std::fabs(x);
  return x < 2 ? Sinc(x) * Sinc(x / 2) : 0;
}

// A tap index reflected into 0 ... n - 1: below 0 about 0, at or past n about n - 1/2, as often
// as it takes.
int64_t Reflect(int64_t k, int64_t n) {
  while (k < 0 || k >= n) k = k < 0 ? -k : 2 * n - k - 1;
  return k;
}

// The taps of one pass from n_in to n_out samples: for output i, taps[first[i] ... first[i+1])
// as (source index, 16.16 weight), with the weights' sum (0 or less counts as 1).
struct TapTable {
  std::vector<int64_t> first;
  std::vector<int64_t> index;
  std::vector<int32_t> weight;
  std::vector<int64_t> total;
};

// The kernel is widened by 1 / sigma when reducing (sigma = min(1, s)), so enlarging keeps the
// plain kernel and every output gets weight; one output sample sits in the middle of the input.
TapTable LanczosTaps(int64_t n_in, int64_t n_out) {
  double s = n_in == 1 ? static_cast<double>(n_out)
                       : static_cast<double>(n_out - 1) / static_cast<double>(n_in - 1);
  double sigma = n_out == 1 ? 1.0 / static_cast<double>(n_in) : std::min(1.0, s);
  double r = 2 / sigma;
  TapTable t;
  t.first.push_back(0);
  for (int64_t i = 0; i < n_out; ++i) {
    double d = n_out == 1 ? static_cast<double>(n_in - 1) / 2 : static_cast<double>(i) / s;
    int64_t total = 0;
    int64_t last = static_cast<int64_t>(std::ceil(d + r));
    for (int64_t k = static_cast<int64_t>(std::floor(d - r)); k <= last; ++k) {
      int32_t w =
          static_cast<int32_t>(Lanczos2((d - static_cast<double>(k)) * sigma) * sigma * 65536);
      if (w == 0) continue;
      t.index.push_back(Reflect(k, n_in));
      t.weight.push_back(w);
      total += w;
    }
    t.first.push_back(static_cast<int64_t>(t.index.size()));
    t.total.push_back(total > 0 ? total : 1);
  }
  return t;
}

// Output i of a pass: in[index] are pixels step pixels apart.
void LanczosPixel(const TapTable& t, int64_t i, const uint8_t* in, int64_t step, uint8_t* out) {
  int64_t sum[4] = {0, 0, 0, 0};
  for (int64_t k = t.first[size_t(i)]; k < t.first[size_t(i) + 1]; ++k) {
    const uint8_t* p = in + 4 * t.index[size_t(k)] * step;
    for (int c = 0; c < 4; ++c) sum[c] += int64_t{t.weight[size_t(k)]} * p[c];
  }
  int64_t total = t.total[size_t(i)];
  for (int c = 0; c < 3; ++c)
    out[c] = static_cast<uint8_t>(std::clamp<int64_t>(sum[c] / total, 0, 255));
  int64_t alpha = sum[3] / total;
  out[3] = static_cast<uint8_t>(alpha < 0 ? 0 : (alpha > 252 ? 255 : alpha));
}

// The widest rectangle side Lanczos-2 works on: the work grows with the input, not the output.
constexpr int64_t kMaxLanczosSide = 65536;

}  // namespace

void ScaleBicubic(const PixelsIn& pic, const Rect64& rect, uint8_t* out, int32_t out_width,
                  int32_t out_height) {
  static const std::array<int32_t, 513> table = CubicTable();
  int64_t n_x = SideOf(rect.left, rect.right);
  int64_t n_y = SideOf(rect.top, rect.bottom);
  for (int32_t i = 0; i < out_height; ++i) {
    int64_t y = CubicPosition(i, out_height, n_y);
    int64_t cy = Inside(AddPlaces(rect.top, y >> 8), pic.height);
    uint8_t* row = out + 4 * int64_t{i} * out_width;
    for (int32_t j = 0; j < out_width; ++j) {
      int64_t x = CubicPosition(j, out_width, n_x);
      int64_t cx = Inside(AddPlaces(rect.left, x >> 8), pic.width);
      if (cx < 0 || cy < 0) {
        std::memset(row + 4 * j, 0, 4);
        continue;
      }
      CubicPixel(pic, table, cx, x & 255, cy, y & 255, row + 4 * j);
    }
  }
}

int ScaleLanczos(Engine& engine, const PixelsIn& pic, const Rect64& rect, uint8_t* out,
                 int32_t out_width, int32_t out_height) {
  int64_t n_x = SideOf(rect.left, rect.right);
  int64_t n_y = SideOf(rect.top, rect.bottom);
  if (n_x > kMaxLanczosSide || n_y > kMaxLanczosSide) {
    ReportNoMemory(engine, n_x, n_y);
    return -1;
  }
  PixelBuffer across;
  if (AllocatePixelBuffer(engine, out_width, static_cast<int32_t>(n_y), &across) != 0) return -1;
  TapTable columns = LanczosTaps(n_x, out_width);
  TapTable rows = LanczosTaps(n_y, out_height);
  // Rows of the rectangle outside the picture stay 0; inside, a row is gathered with 0 for the
  // columns outside the picture.
  std::vector<uint8_t> line(static_cast<size_t>(4 * n_x));
  for (int64_t y = 0; y < n_y; ++y) {
    int64_t sy = rect.top + y;
    if (sy < 0 || sy >= pic.height) continue;
    std::fill(line.begin(), line.end(), 0);
    int64_t from = std::max<int64_t>(rect.left, 0);
    int64_t to = std::min<int64_t>(rect.right, pic.width - 1);
    if (from <= to) {
      std::memcpy(line.data() + 4 * (from - rect.left), pic.data + 4 * (sy * pic.width + from),
                  static_cast<size_t>(4 * (to - from + 1)));
    }
    uint8_t* row = across.data() + 4 * y * out_width;
    for (int64_t j = 0; j < out_width; ++j) LanczosPixel(columns, j, line.data(), 1, row + 4 * j);
  }
  for (int64_t i = 0; i < out_height; ++i) {
    for (int64_t j = 0; j < out_width; ++j) {
      LanczosPixel(rows, i, across.data() + 4 * j, out_width, out + 4 * (i * out_width + j));
    }
  }
  return 0;
}
