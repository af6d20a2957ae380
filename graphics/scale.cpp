// The scaling kernels. Each fills coordinate tables first (one entry per output row
// and column), then run bands of output rows, on the caller or split over the worker pool.
//
// The bilinear kernel interpolates across columns first, on both source rows, then across the
// rows. The across-columns result of a source row depends only on that row, so each band keeps
// the last two it computed and an upscale computes each source row's once instead of once for
// every output row it feeds. Nearest-neighbour output rows that come from the same source row
// as the row above are copies of it.
//
// Every interpolation step is ((256 - f) x p0 + f x p1) >> 8, which equals
// p0 + floor((p1 - p0) x f / 256); the vector forms compute the latter on 16-bit lanes as
// p0 + mulhi((p1 - p0) << 7, f << 1), exact because (p1 - p0) x f x 256 is the whole product.
#include "graphics/scale.h"

#include <algorithm>
#include <cstring>

#include "graphics/graphics.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORNIK_SCALE_X86 1
#endif

namespace {

// The widest output the kernels draw (the presentation buffer's limit).
constexpr int32_t kMaxScaleWidth = 8192;

uint32_t LoadPixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void StorePixel(uint8_t* p, uint32_t v) {
  std::memcpy(p, &v, 4);
}

// --- nearest-neighbour --------------------------------------------------------------------

// One output row: out[i] = in[columns[i]] for i from i to n - 1.
using NearestRowFn = void (*)(const ScaleTables& tables, uint8_t* out, const uint8_t* in,
                              int32_t n);

void NearestRowScalarFrom(const int32_t* columns, uint8_t* out, const uint8_t* in, int32_t i,
                          int32_t n) {
  for (; i < n; ++i) StorePixel(out + 4 * i, LoadPixel(in + 4 * columns[i]));
}

void NearestRowScalar(const ScaleTables& tables, uint8_t* out, const uint8_t* in, int32_t n) {
  NearestRowScalarFrom(tables.nearest_columns.data(), out, in, 0, n);
}

#if defined(VORNIK_SCALE_X86)

__attribute__((target("avx2"))) void NearestRowAvx2(const ScaleTables& tables, uint8_t* out,
                                                    const uint8_t* in, int32_t n) {
  const int32_t* base = tables.nearest_group_base.data();
  const int32_t* offsets = tables.nearest_group_offsets.data();
  int32_t groups = n / 8;
  for (int32_t g = 0; g < groups; ++g) {
    uint8_t* dst = out + 32 * static_cast<size_t>(g);
    if (base[g] < 0) {
      NearestRowScalarFrom(tables.nearest_columns.data(), out, in, 8 * g, 8 * g + 8);
      continue;
    }
    __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * size_t(base[g])));
    __m256i picks = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 8 * g));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        _mm256_permutevar8x32_epi32(pixels, picks));
  }
  NearestRowScalarFrom(tables.nearest_columns.data(), out, in, 8 * groups, n);
}

#endif

// Groups of eight output columns that one permute of eight source pixels fills (the eight read
// stay inside the source row).
void FillNearestGroups(ScaleTables* t, int32_t source_width, int32_t n) {
  int32_t groups = n / 8;
  t->nearest_group_base.assign(static_cast<size_t>(groups), -1);
  t->nearest_group_offsets.assign(static_cast<size_t>(groups) * 8, 0);
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t* columns = t->nearest_columns.data() + 8 * g;
    if (columns[7] - columns[0] >= 8 || columns[0] < 0 || columns[0] + 8 > source_width) continue;
    t->nearest_group_base[size_t(g)] = columns[0];
    for (int32_t j = 0; j < 8; ++j) {
      t->nearest_group_offsets[size_t(g) * 8 + size_t(j)] = columns[j] - columns[0];
    }
  }
}

NearestRowFn NearestRowFor(ScaleTables* t, int32_t source_width, int32_t n) {
#if defined(VORNIK_SCALE_X86)
  if (std::min(t->level, DetectSimdLevel()) == SimdLevel::kAvx2) {
    FillNearestGroups(t, source_width, n);
    return NearestRowAvx2;
  }
#else
  (void)source_width;
#endif
  (void)t;
  (void)n;
  return NearestRowScalar;
}

struct NearestJob {
  const ScaleTables* tables;
  NearestRowFn row;
  ScaleSource source;
  ScaleTarget target;
};

// Output rows whose source row is -1 (outside the source) are 0, as are the output columns
// before and after those with a source column (their table entries read column 0).
void NearestRows(const void* job_ptr, int32_t first, int32_t end) {
  const auto& job = *static_cast<const NearestJob*>(job_ptr);
  const ScaleTables& t = *job.tables;
  const int32_t* rows = t.nearest_rows.data();
  size_t row_bytes = static_cast<size_t>(job.target.width) * 4;
  for (int32_t y = first; y < end; ++y) {
    uint8_t* out = job.target.pixels + row_bytes * static_cast<size_t>(y);
    int32_t r = rows[y];
    if (r < 0) {
      std::memset(out, 0, row_bytes);
      continue;
    }
    if (y > first && rows[y - 1] == r) {
      std::memcpy(out, out - row_bytes, row_bytes);
      continue;
    }
    const uint8_t* in = job.source.pixels + static_cast<size_t>(job.source.width) * 4 * r;
    job.row(t, out, in, job.target.width);
    std::memset(out, 0, 4 * static_cast<size_t>(t.nearest_first_inside));
    std::memset(out + 4 * static_cast<size_t>(t.nearest_end_inside), 0,
                4 * static_cast<size_t>(job.target.width - t.nearest_end_inside));
  }
}

// --- bilinear row steps -------------------------------------------------------------------

// Across columns: out[i] = source pixels columns[i] and columns[i] + 1 of row, mixed per channel
// by the column's fraction, for i from i to n - 1.
using HorizontalFn = void (*)(uint8_t* out, const uint8_t* row, const int32_t* columns,
                              const uint64_t* fractions, int32_t n);
// Across rows: out = (top x (256 - f) + bottom x f) >> 8 per byte, 0 < f < 256.
using VerticalFn = void (*)(uint8_t* out, const uint8_t* top, const uint8_t* bottom, uint32_t f,
                            size_t bytes);

uint8_t Mix(uint32_t f, uint32_t p0, uint32_t p1) {
  return static_cast<uint8_t>(((256 - f) * p0 + f * p1) >> 8);
}

void HorizontalScalarFrom(uint8_t* out, const uint8_t* row, const int32_t* columns,
                          const uint64_t* fractions, int32_t i, int32_t n) {
  for (; i < n; ++i) {
    const uint8_t* p = row + 4 * static_cast<size_t>(columns[i]);
    uint32_t f = static_cast<uint32_t>(fractions[i] & 0xffff) >> 1;
    for (int c = 0; c < 4; ++c) out[4 * i + c] = Mix(f, p[c], p[c + 4]);
  }
}

void VerticalScalarFrom(uint8_t* out, const uint8_t* top, const uint8_t* bottom, uint32_t f,
                        size_t i, size_t bytes) {
  for (; i < bytes; ++i) out[i] = Mix(f, top[i], bottom[i]);
}

void HorizontalScalar(uint8_t* out, const uint8_t* row, const int32_t* columns,
                      const uint64_t* fractions, int32_t n) {
  HorizontalScalarFrom(out, row, columns, fractions, 0, n);
}

void VerticalScalar(uint8_t* out, const uint8_t* top, const uint8_t* bottom, uint32_t f,
                    size_t bytes) {
  VerticalScalarFrom(out, top, bottom, f, 0, bytes);
}

#if defined(VORNIK_SCALE_X86)

// The pixel pairs (p0, p1) of two output pixels a and b as [a0 a1 b0 b1].
inline __m128i LoadPairs(const uint8_t* row, const int32_t* columns) {
  __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * size_t(columns[0])));
  __m128 b = _mm_loadh_pi(_mm_castsi128_ps(a),
                          reinterpret_cast<const __m64*>(row + 4 * size_t(columns[1])));
  return _mm_castps_si128(b);
}

// p0 + mulhi((p1 - p0) << 7, 2f) on 16-bit lanes.
inline __m128i Lerp16(__m128i p0, __m128i p1, __m128i f2) {
  return _mm_add_epi16(p0, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(p1, p0), 7), f2));
}

// Two output pixels as 16-bit lanes.
inline __m128i HorizontalTwo(const uint8_t* row, const int32_t* columns,
                             const uint64_t* fractions) {
  const __m128i zero = _mm_setzero_si128();
  __m128i pairs = _mm_shuffle_epi32(LoadPairs(row, columns), _MM_SHUFFLE(3, 1, 2, 0));
  __m128i f2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fractions));
  return Lerp16(_mm_unpacklo_epi8(pairs, zero), _mm_unpackhi_epi8(pairs, zero), f2);
}

void HorizontalSse2(uint8_t* out, const uint8_t* row, const int32_t* columns,
                    const uint64_t* fractions, int32_t n) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i ab = HorizontalTwo(row, columns + i, fractions + i);
    __m128i cd = HorizontalTwo(row, columns + i + 2, fractions + i + 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(ab, cd));
  }
  HorizontalScalarFrom(out, row, columns, fractions, i, n);
}

void VerticalSse2(uint8_t* out, const uint8_t* top, const uint8_t* bottom, uint32_t f,
                  size_t bytes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i f2 = _mm_set1_epi16(static_cast<int16_t>(2 * f));
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
    __m128i lo = Lerp16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero), f2);
    __m128i hi = Lerp16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero), f2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  VerticalScalarFrom(out, top, bottom, f, i, bytes);
}

#define VORNIK_AVX2 __attribute__((target("avx2")))

VORNIK_AVX2 inline __m256i Lerp16Avx2(__m256i p0, __m256i p1, __m256i f2) {
  return _mm256_add_epi16(p0,
                          _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(p1, p0), 7), f2));
}

// Four output pixels as 16-bit lanes, in the order [a b | c d].
VORNIK_AVX2 inline __m256i HorizontalFourAvx2(const uint8_t* row, const int32_t* columns,
                                              const uint64_t* fractions) {
  __m256i pairs =
      _mm256_set_m128i(LoadPairs(row, columns + 2), LoadPairs(row, columns));  // [a0 a1 b0 b1|..]
  pairs = _mm256_shuffle_epi32(pairs, _MM_SHUFFLE(3, 1, 2, 0));                // [a0 b0 a1 b1|..]
  const __m256i zero = _mm256_setzero_si256();
  __m256i f2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fractions));
  return Lerp16Avx2(_mm256_unpacklo_epi8(pairs, zero), _mm256_unpackhi_epi8(pairs, zero), f2);
}

VORNIK_AVX2 void HorizontalAvx2(uint8_t* out, const uint8_t* row, const int32_t* columns,
                                const uint64_t* fractions, int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i abcd = HorizontalFourAvx2(row, columns + i, fractions + i);
    __m256i efgh = HorizontalFourAvx2(row, columns + i + 4, fractions + i + 4);
    // The in-lane pack gives [a b e f | c d g h].
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(abcd, efgh), 0xd8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), packed);
  }
  HorizontalScalarFrom(out, row, columns, fractions, i, n);
}

// 16 bytes widened to 16-bit lanes.
VORNIK_AVX2 inline __m256i Widen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

VORNIK_AVX2 void VerticalAvx2(uint8_t* out, const uint8_t* top, const uint8_t* bottom, uint32_t f,
                              size_t bytes) {
  const __m256i f2 = _mm256_set1_epi16(static_cast<int16_t>(2 * f));
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i lo = Lerp16Avx2(Widen(top + i), Widen(bottom + i), f2);
    __m256i hi = Lerp16Avx2(Widen(top + i + 16), Widen(bottom + i + 16), f2);
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xd8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  VerticalScalarFrom(out, top, bottom, f, i, bytes);
}

#endif

struct RowSteps {
  HorizontalFn horizontal;
  VerticalFn vertical;
};

RowSteps StepsFor(SimdLevel level) {
#if defined(VORNIK_SCALE_X86)
  level = std::min(level, DetectSimdLevel());
  if (level == SimdLevel::kAvx2) return {HorizontalAvx2, VerticalAvx2};
  if (level == SimdLevel::kSse2) return {HorizontalSse2, VerticalSse2};
#else
  (void)level;
#endif
  return {HorizontalScalar, VerticalScalar};
}

// --- bilinear bands -----------------------------------------------------------------------

struct BilinearJob {
  const ScaleTables* tables;
  RowSteps steps;
  ScaleSource source;
  ScaleTarget target;
};

// The across-columns rows a band keeps: which source row each slot holds (-1 = none). The
// supersampled kernel takes two samples per output column.
struct RowCache {
  alignas(32) uint8_t rows[2][2 * kMaxScaleWidth * 4];
  int32_t held[2] = {-1, -1};
};

// Source row r across the output columns (width of them); columns without a source column
// are 0.
void HorizontalPass(const BilinearJob& job, int32_t r, int32_t width, uint8_t* out) {
  const ScaleTables& t = *job.tables;
  const uint8_t* in = job.source.pixels + static_cast<size_t>(job.source.width) * 4 * r;
  size_t first = static_cast<size_t>(t.bilinear_first_inside);
  size_t end = static_cast<size_t>(t.bilinear_end_inside);
  job.steps.horizontal(out + 4 * first, in, t.bilinear_columns.data() + first,
                       t.bilinear_column_fractions.data() + first,
                       static_cast<int32_t>(end - first));
  std::memset(out, 0, 4 * first);
  std::memset(out + 4 * end, 0, 4 * (static_cast<size_t>(width) - end));
}

// The slot holding source row r, computing it into the slot that does not hold keep when no
// slot has it.
const uint8_t* CachedRow(const BilinearJob& job, RowCache* cache, int32_t r, int32_t keep,
                         int32_t width) {
  for (int s = 0; s < 2; ++s) {
    if (cache->held[s] == r) return cache->rows[s];
  }
  int s = cache->held[0] == keep ? 1 : 0;
  HorizontalPass(job, r, width, cache->rows[s]);
  cache->held[s] = r;
  return cache->rows[s];
}

// Table row y of a bilinear scale (width samples across) into out.
void BilinearRow(const BilinearJob& job, RowCache* cache, int32_t y, int32_t width, uint8_t* out) {
  int32_t r = job.tables->bilinear_rows[static_cast<size_t>(y)];
  int32_t f = job.tables->bilinear_row_fractions[static_cast<size_t>(y)];
  size_t row_bytes = static_cast<size_t>(width) * 4;
  if (f < 0) {
    std::memset(out, 0, row_bytes);
  } else if (f == 0) {
    // The lower row has no weight: the output is the upper row across the columns.
    if (cache->held[0] == r || cache->held[1] == r) {
      std::memcpy(out, CachedRow(job, cache, r, -1, width), row_bytes);
    } else {
      HorizontalPass(job, r, width, out);
    }
  } else {
    const uint8_t* top = CachedRow(job, cache, r, r + 1, width);
    const uint8_t* bottom = CachedRow(job, cache, r + 1, r, width);
    job.steps.vertical(out, top, bottom, static_cast<uint32_t>(f), row_bytes);
  }
}

void BilinearRows(const void* job_ptr, int32_t first, int32_t end) {
  const auto& job = *static_cast<const BilinearJob*>(job_ptr);
  size_t row_bytes = static_cast<size_t>(job.target.width) * 4;
  RowCache cache;
  for (int32_t y = first; y < end; ++y) {
    BilinearRow(job, &cache, y, job.target.width,
                job.target.pixels + row_bytes * static_cast<size_t>(y));
  }
}

// (a + b + 1) >> 1 of the bytes of pixels 2j and 2j + 1 of row, for n output pixels.
void AverageAcross(uint8_t* out, const uint8_t* row, int32_t n) {
  for (size_t i = 0; i < 4 * static_cast<size_t>(n); ++i) {
    size_t j = (i / 4) * 8 + i % 4;
    out[i] = static_cast<uint8_t>((row[j] + row[j + 4] + 1) >> 1);
  }
}

// Output row i of the supersampled scale is made of table rows 2i and 2i + 1, each 2 x width
// samples across.
void SupersampledRows(const void* job_ptr, int32_t first, int32_t end) {
  const auto& job = *static_cast<const BilinearJob*>(job_ptr);
  int32_t width = job.target.width;
  size_t row_bytes = static_cast<size_t>(width) * 4;
  RowCache cache;
  alignas(32) uint8_t samples[2 * kMaxScaleWidth * 4];
  alignas(32) uint8_t upper[kMaxScaleWidth * 4];
  for (int32_t y = first; y < end; ++y) {
    uint8_t* out = job.target.pixels + row_bytes * static_cast<size_t>(y);
    BilinearRow(job, &cache, 2 * y, 2 * width, samples);
    AverageAcross(upper, samples, width);
    BilinearRow(job, &cache, 2 * y + 1, 2 * width, samples);
    AverageAcross(out, samples, width);
    for (size_t i = 0; i < row_bytes; ++i) {
      out[i] = static_cast<uint8_t>((upper[i] + out[i] + 1) >> 1);
    }
  }
}

// The fraction of a source position, sharpened when remap is given.
uint32_t Fraction(int64_t position, const uint8_t* remap) {
  uint32_t f = static_cast<uint32_t>(position & 0xff);
  return remap != nullptr ? remap[f] : f;
}

bool OutsideSource(int64_t position, int32_t size) {
  return position < 0 || (position >> 8) >= size;
}

// Positions are held within +-2^62: far enough outside any picture, and never wrapping.
constexpr __int128 kPositionLimit = __int128{1} << 62;

int64_t HoldPosition(__int128 position) {
  return static_cast<int64_t>(std::clamp(position, -kPositionLimit, kPositionLimit));
}

// The source position in 1/256 pixel of sample k along one axis, samples being unit / 256 of
// an output pixel apart, shifted by the origin pixel.
int64_t SamplePosition(int64_t k, int64_t unit, int64_t source_extent, int64_t destination_extent,
                       int64_t origin) {
  int64_t divisor = destination_extent == 100 ? 100 : destination_extent - 100;
  if (divisor <= 0) divisor = 100;
  __int128 position = __int128{k} * unit * source_extent / divisor;
  if (unit < 256) {
    // Samples between output pixels (supersampling): the last one would fall half an output
    // pixel past the extent's end, so it is held there.
    __int128 end = __int128{source_extent} * 256 / 100;
    position = source_extent >= 0 ? std::min(position, end) : std::max(position, end);
  }
  return HoldPosition(position + __int128{origin} * 256);
}

// One axis of a bilinear table: the source index of each sample (or -1 outside) and its
// fraction, 0 where the next pixel would lie past the source's edge (the edge pixel is then
// taken alone).
struct AxisSample {
  int32_t index;
  uint32_t fraction;
};
AxisSample SampleOnAxis(int64_t k, int64_t unit, int64_t source_extent, int64_t destination_extent,
                        int64_t origin, int32_t size, const uint8_t* remap) {
  int64_t position = SamplePosition(k, unit, source_extent, destination_extent, origin);
  if (OutsideSource(position, size)) return {-1, 0};
  int32_t index = static_cast<int32_t>(position >> 8);
  uint32_t f = index + 1 < size ? Fraction(position, remap) : 0;
  return {index, f};
}

// Tables for columns x rows samples, unit / 256 of an output pixel apart.
void FillBilinearTables(ScaleTables* t, const ScaleSource& source, int32_t columns, int32_t rows,
                        int64_t unit, const BilinearExtent& extent, const uint8_t* remap) {
  t->bilinear_columns.assign(static_cast<size_t>(columns), 0);
  t->bilinear_column_fractions.assign(static_cast<size_t>(columns), 0);
  // Positions move one way along an axis, so the columns with a source column are one run.
  t->bilinear_first_inside = 0;
  t->bilinear_end_inside = 0;
  for (int32_t k = 0; k < columns; ++k) {
    AxisSample c = SampleOnAxis(k, unit, extent.source_x, extent.destination_x, extent.origin_x,
                                source.width, remap);
    if (c.index < 0) continue;
    if (t->bilinear_end_inside == 0) t->bilinear_first_inside = k;
    t->bilinear_columns[size_t(k)] = c.index;
    t->bilinear_column_fractions[size_t(k)] = 2 * uint64_t{c.fraction} * 0x0001000100010001ull;
    t->bilinear_end_inside = k + 1;
  }
  t->bilinear_rows.assign(static_cast<size_t>(rows), 0);
  t->bilinear_row_fractions.assign(static_cast<size_t>(rows), -1);
  for (int32_t k = 0; k < rows; ++k) {
    AxisSample r = SampleOnAxis(k, unit, extent.source_y, extent.destination_y, extent.origin_y,
                                source.height, remap);
    if (r.index < 0) continue;
    t->bilinear_rows[size_t(k)] = r.index;
    t->bilinear_row_fractions[size_t(k)] = static_cast<int32_t>(r.fraction);
  }
}

bool Drawable(const ScaleSource& source, const ScaleTarget& target) {
  return source.pixels != nullptr && target.pixels != nullptr && source.width > 0 &&
         source.height > 0 && target.width > 0 && target.height > 0 &&
         target.width <= kMaxScaleWidth;
}

void RunBands(WorkerPool* pool, RowJobFn run, const void* job, const ScaleTarget& target) {
  int64_t cost = static_cast<int64_t>(target.width) * target.height;
  if (pool == nullptr) {
    run(job, 0, target.height);
  } else {
    RunRows(pool, run, job, target.height, cost);
  }
}

}  // namespace

int64_t BilinearPosition(int64_t k, int64_t source_extent, int64_t destination_extent) {
  return SamplePosition(k, 256, source_extent, destination_extent, 0);
}

int64_t NearestPosition(int64_t k, int32_t n, int32_t m) {
  int64_t step = (static_cast<int64_t>(n) << 16) / m;
  return (k * step) >> 16;
}

void BuildSharpenTable(ScaleTables* tables) {
  if (tables->sharpened_built) return;
  for (int32_t f = 0; f < 256; ++f) {
    // (f - 128) x 1.25 + 128, rounded down: x 5 / 4 as a floor shift.
    int32_t steep = 128 + (((f - 128) * 5) >> 2);
    tables->sharpened[static_cast<size_t>(f)] = static_cast<uint8_t>(std::clamp(steep, 0, 255));
  }
  tables->sharpened_built = true;
}

void ScaleNearest(ScaleTables* tables, WorkerPool* pool, const ScaleSource& source,
                  const ScaleTarget& target) {
  ScaleNearest(tables, pool, source, target, NearestExtent{});
}

void ScaleNearest(ScaleTables* tables, WorkerPool* pool, const ScaleSource& source,
                  const ScaleTarget& target, const NearestExtent& extent) {
  if (!Drawable(source, target)) return;
  int32_t span_x = extent.span_x != 0 ? extent.span_x : source.width;
  int32_t span_y = extent.span_y != 0 ? extent.span_y : source.height;
  // Over the whole source, k x ((n << 16) / m) < n << 16 for every k < m: every output has a
  // source pixel. Spans placed elsewhere may reach past the source's edges.
  auto source_index = [](int64_t origin, int64_t position, int32_t size) {
    int64_t index = AddPlaces(origin, position);
    return index >= 0 && index < size ? static_cast<int32_t>(index) : -1;
  };
  tables->nearest_columns.assign(static_cast<size_t>(target.width), 0);
  tables->nearest_rows.resize(static_cast<size_t>(target.height));
  tables->nearest_first_inside = 0;
  tables->nearest_end_inside = 0;
  for (int32_t i = 0; i < target.width; ++i) {
    int32_t column =
        source_index(extent.origin_x, NearestPosition(i, span_x, target.width), source.width);
    if (column < 0) continue;
    if (tables->nearest_end_inside == 0) tables->nearest_first_inside = i;
    tables->nearest_columns[static_cast<size_t>(i)] = column;
    tables->nearest_end_inside = i + 1;
  }
  for (int32_t k = 0; k < target.height; ++k) {
    tables->nearest_rows[static_cast<size_t>(k)] =
        source_index(extent.origin_y, NearestPosition(k, span_y, target.height), source.height);
  }
  NearestRowFn row = NearestRowFor(tables, source.width, target.width);
  NearestJob job{tables, row, source, target};
  RunBands(pool, NearestRows, &job, target);
}

void ScaleBilinear(ScaleTables* tables, WorkerPool* pool, const ScaleSource& source,
                   const ScaleTarget& target, const BilinearExtent& extent) {
  if (!Drawable(source, target)) return;
  const uint8_t* remap = nullptr;
  if (extent.sharpen) {
    BuildSharpenTable(tables);
    remap = tables->sharpened.data();
  }
  FillBilinearTables(tables, source, target.width, target.height, 256, extent, remap);
  BilinearJob job{tables, StepsFor(tables->level), source, target};
  RunBands(pool, BilinearRows, &job, target);
}

void ScaleSupersampled(ScaleTables* tables, WorkerPool* pool, const ScaleSource& source,
                       const ScaleTarget& target, const BilinearExtent& extent) {
  if (!Drawable(source, target)) return;
  // Samples half an output pixel apart: two per output pixel along each axis.
  FillBilinearTables(tables, source, 2 * target.width, 2 * target.height, 128, extent, nullptr);
  BilinearJob job{tables, StepsFor(tables->level), source, target};
  RunBands(pool, SupersampledRows, &job, target);
}

void ScaleBilinearReference(const ScaleSource& source, const ScaleTarget& target,
                            const BilinearExtent& extent) {
  if (!Drawable(source, target)) return;
  ScaleTables sharpen;
  BuildSharpenTable(&sharpen);
  const uint8_t* remap = extent.sharpen ? sharpen.sharpened.data() : nullptr;
  size_t stride = static_cast<size_t>(source.width) * 4;
  for (int32_t y = 0; y < target.height; ++y) {
    AxisSample row = SampleOnAxis(y, 256, extent.source_y, extent.destination_y, extent.origin_y,
                                  source.height, remap);
    for (int32_t x = 0; x < target.width; ++x) {
      uint8_t* out = target.pixels + (static_cast<size_t>(y) * target.width + x) * 4;
      AxisSample column = SampleOnAxis(x, 256, extent.source_x, extent.destination_x,
                                       extent.origin_x, source.width, remap);
      if (row.index < 0 || column.index < 0) {
        std::memset(out, 0, 4);
        continue;
      }
      const uint8_t* p = source.pixels + static_cast<size_t>(row.index) * stride +
                         static_cast<size_t>(column.index) * 4;
      size_t next_row = row.fraction != 0 ? stride : 0;
      for (int c = 0; c < 4; ++c) {
        uint32_t top = Mix(column.fraction, p[c], p[c + 4]);
        uint32_t bottom = Mix(column.fraction, p[next_row + c], p[next_row + c + 4]);
        out[c] = Mix(row.fraction, top, bottom);
      }
    }
  }
}
