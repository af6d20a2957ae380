// The AVX2 forms of the kernels: the instruction wrappers for 32-byte vectors (eight pixels);
// the kernels themselves are the shared vector bodies.
#include "graphics/kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>
#include <utility>

// The target attribute lets these functions use AVX2 instructions whatever the file's global
// flags; they run only once SelectKernels has clamped the level to what the processor supports.
#define kVectorFn __attribute__((target("avx2")))
#define kVectorInline __attribute__((target("avx2"), always_inline)) inline

namespace {

// V is the vector type the shared bodies in kernels_vector.h are written against: a 32-byte
// register holding eight pixels, with most operations a thin wrapper over one intrinsic.
struct V {
  using R = __m256i;
  static constexpr int32_t kBytes = 32;
  // Movemask gives one bit per byte; 0x8 in each nibble picks bit 3 of every 4, which is the alpha
  // byte of each pixel.
  static constexpr uint32_t kAlphaBits = 0x88888888u;  // movemask bits of the alpha bytes

  static kVectorInline R Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static kVectorInline void Store(uint8_t* p, R v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  static kVectorInline R Zero() { return _mm256_setzero_si256(); }
  static kVectorInline R Set8(int8_t v) { return _mm256_set1_epi8(v); }
  static kVectorInline R Set16(int16_t v) { return _mm256_set1_epi16(v); }
  static kVectorInline R Set32(int32_t v) { return _mm256_set1_epi32(v); }
  static kVectorInline R Set64(int64_t v) { return _mm256_set1_epi64x(v); }
  // Unpacking with zero widens bytes to 16 bits inside each 128-bit half, and Pack narrows per
  // half with unsigned saturation, so Lo and Hi followed by Pack return the bytes in their
  // original order.
  static kVectorInline R Lo(R v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
  static kVectorInline R Hi(R v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
  static kVectorInline R Pack(R lo, R hi) { return _mm256_packus_epi16(lo, hi); }
  static kVectorInline R Add16(R a, R b) { return _mm256_add_epi16(a, b); }
  // Signed saturating add, which clamps to -32768..32767 instead of wrapping.
  static kVectorInline R AddsS16(R a, R b) { return _mm256_adds_epi16(a, b); }
  static kVectorInline R Sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
  static kVectorInline R Mul16(R a, R b) { return _mm256_mullo_epi16(a, b); }
  // These return the high 16 bits of the 32-bit product, signed or unsigned.
  static kVectorInline R MulHiS16(R a, R b) { return _mm256_mulhi_epi16(a, b); }
  static kVectorInline R MulHiU16(R a, R b) { return _mm256_mulhi_epu16(a, b); }
  template <int kShift>
  static kVectorInline R Shr16(R v) {
    return _mm256_srli_epi16(v, kShift);
  }
  template <int kShift>
  static kVectorInline R Shl16(R v) {
    return _mm256_slli_epi16(v, kShift);
  }
  template <int kShift>
  static kVectorInline R Shr32(R v) {
    return _mm256_srli_epi32(v, kShift);
  }
  template <int kShift>
  static kVectorInline R Shl32(R v) {
    return _mm256_slli_epi32(v, kShift);
  }
  static kVectorInline R MaxS16(R a, R b) { return _mm256_max_epi16(a, b); }
  static kVectorInline R MinS16(R a, R b) { return _mm256_min_epi16(a, b); }
  static kVectorInline R GtS16(R a, R b) { return _mm256_cmpgt_epi16(a, b); }
  static kVectorInline R Eq16(R a, R b) { return _mm256_cmpeq_epi16(a, b); }
  static kVectorInline R GtS32(R a, R b) { return _mm256_cmpgt_epi32(a, b); }
  static kVectorInline R And(R a, R b) { return _mm256_and_si256(a, b); }
  static kVectorInline R Or(R a, R b) { return _mm256_or_si256(a, b); }
  static kVectorInline R Xor(R a, R b) { return _mm256_xor_si256(a, b); }
  // Bitwise select: mask bits of 1 take a and bits of 0 take b, so masks must be whole-lane
  // compare results.
  static kVectorInline R Select(R mask, R a, R b) {
    return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b));
  }
  static kVectorInline R AddsU8(R a, R b) { return _mm256_adds_epu8(a, b); }
  static kVectorInline R SubsU8(R a, R b) { return _mm256_subs_epu8(a, b); }
  static kVectorInline R MaxU8(R a, R b) { return _mm256_max_epu8(a, b); }
  static kVectorInline R MinU8(R a, R b) { return _mm256_min_epu8(a, b); }
  static kVectorInline R AvgU8(R a, R b) { return _mm256_avg_epu8(a, b); }
  static kVectorInline R Eq8(R a, R b) { return _mm256_cmpeq_epi8(a, b); }
  static kVectorInline int MoveMask8(R v) { return _mm256_movemask_epi8(v); }
  static kVectorInline R UnpackLo32(R a, R b) { return _mm256_unpacklo_epi32(a, b); }
  static kVectorInline R UnpackHi32(R a, R b) { return _mm256_unpackhi_epi32(a, b); }

  // table[blue byte] of each pixel, as 32-bit lanes in pixel order.
  static kVectorInline R GatherWeights(const int32_t* table, R pixels) {
    // The low byte of each 32-bit pixel is its blue byte; scale 4 steps over int32_t entries.
    return _mm256_i32gather_epi32(table, _mm256_and_si256(pixels, _mm256_set1_epi32(0xff)), 4);
  }
  // table[s * 256 + d] of every byte: one gather per byte position of the pixels. A gather reads
  // four bytes, the last three beyond the entry; the tables are followed by more table data.
  static kVectorInline R GatherF(const uint8_t* table, R s, R d) {
    const R low = _mm256_set1_epi32(0xff);
    const int* base = reinterpret_cast<const int*>(table);
    R out = _mm256_setzero_si256();
    for (int k = 0; k < 4; ++k) {
      // Shifting by 8 * k and masking takes byte k of each pixel from s and from d.
      R sk = _mm256_and_si256(_mm256_srlv_epi32(s, _mm256_set1_epi32(8 * k)), low);
      R dk = _mm256_and_si256(_mm256_srlv_epi32(d, _mm256_set1_epi32(8 * k)), low);
      // The index is s * 256 + d, the same layout as TableF.
      R index = _mm256_or_si256(_mm256_slli_epi32(sk, 8), dk);
      // Scale 1 addresses bytes; the gather reads four, and the mask keeps only the entry.
      R f = _mm256_and_si256(_mm256_i32gather_epi32(base, index, 1), low);
      // Each byte result moves back to position k and is ORed in, so four gathers fill all 32
      // bytes.
      out = _mm256_or_si256(out, _mm256_sllv_epi32(f, _mm256_set1_epi32(8 * k)));
    }
    return out;
  }
};

#include "graphics/kernels_vector.h"

}  // namespace

// InstallVectorKernels comes from the shared header included above and works with this file's V.
void InstallAvx2Kernels(KernelSet* set) {
  InstallVectorKernels(set);
}

#else

// Builds for other processors leave the set unchanged.
void InstallAvx2Kernels(KernelSet*) {}

#endif
