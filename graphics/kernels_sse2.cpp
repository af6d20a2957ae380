// The SSE2 forms of the kernels: the instruction wrappers for 16-byte vectors (four pixels);
// the kernels themselves are the shared vector bodies.
#include "graphics/kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <cstring>
#include <utility>

// kVectorFn compiles a function for SSE2 whatever the build's global target is. kVectorInline also
// forces inlining, so each wrapper folds into a caller built for the same target.
#define kVectorFn __attribute__((target("sse2")))
#define kVectorInline __attribute__((target("sse2"), always_inline)) inline

namespace {

// V is the vector type the shared kernel bodies are written over. R holds 16 bytes (four 4-byte
// pixels), and each member maps one generic step onto one SSE2 intrinsic or a short sequence of
// them.
struct V {
  using R = __m128i;
  static constexpr int32_t kBytes = 16;
  // 0x8888 sets bits 3, 7, 11 and 15, so after MoveMask8 it keeps only the fourth byte of each
  // pixel.
  static constexpr uint32_t kAlphaBits = 0x8888u;  // movemask bits of the alpha bytes

  // Loads and stores are unaligned, so row pointers need no 16-byte alignment.
  static kVectorInline R Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static kVectorInline void Store(uint8_t* p, R v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
  static kVectorInline R Zero() { return _mm_setzero_si128(); }
  static kVectorInline R Set8(int8_t v) { return _mm_set1_epi8(v); }
  static kVectorInline R Set16(int16_t v) { return _mm_set1_epi16(v); }
  static kVectorInline R Set32(int32_t v) { return _mm_set1_epi32(v); }
  static kVectorInline R Set64(int64_t v) { return _mm_set1_epi64x(v); }
  // Lo and Hi zero-extend bytes 0-7 and 8-15 to 16-bit lanes. Pack narrows back with signed
  // saturation, so a lane of -3 becomes 0 and 300 becomes 255.
  static kVectorInline R Lo(R v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
  static kVectorInline R Hi(R v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
  static kVectorInline R Pack(R lo, R hi) { return _mm_packus_epi16(lo, hi); }
  static kVectorInline R Add16(R a, R b) { return _mm_add_epi16(a, b); }
  static kVectorInline R AddsS16(R a, R b) { return _mm_adds_epi16(a, b); }
  static kVectorInline R Sub16(R a, R b) { return _mm_sub_epi16(a, b); }
  static kVectorInline R Mul16(R a, R b) { return _mm_mullo_epi16(a, b); }
  // MulHiS16 and MulHiU16 keep the upper 16 bits of the 32-bit product: signed for the first,
  // unsigned for the second.
  static kVectorInline R MulHiS16(R a, R b) { return _mm_mulhi_epi16(a, b); }
  static kVectorInline R MulHiU16(R a, R b) { return _mm_mulhi_epu16(a, b); }
  template <int kShift>
  static kVectorInline R Shr16(R v) {
    return _mm_srli_epi16(v, kShift);
  }
  template <int kShift>
  static kVectorInline R Shl16(R v) {
    return _mm_slli_epi16(v, kShift);
  }
  template <int kShift>
  static kVectorInline R Shr32(R v) {
    return _mm_srli_epi32(v, kShift);
  }
  template <int kShift>
  static kVectorInline R Shl32(R v) {
    return _mm_slli_epi32(v, kShift);
  }
  static kVectorInline R MaxS16(R a, R b) { return _mm_max_epi16(a, b); }
  static kVectorInline R MinS16(R a, R b) { return _mm_min_epi16(a, b); }
  static kVectorInline R GtS16(R a, R b) { return _mm_cmpgt_epi16(a, b); }
  static kVectorInline R Eq16(R a, R b) { return _mm_cmpeq_epi16(a, b); }
  static kVectorInline R GtS32(R a, R b) { return _mm_cmpgt_epi32(a, b); }
  static kVectorInline R And(R a, R b) { return _mm_and_si128(a, b); }
  static kVectorInline R Or(R a, R b) { return _mm_or_si128(a, b); }
  static kVectorInline R Xor(R a, R b) { return _mm_xor_si128(a, b); }
  // A bitwise blend: lanes where mask is all ones take a, the rest take b. The mask is meant to be
  // a compare result, whose lanes are all ones or all zeros.
  static kVectorInline R Select(R mask, R a, R b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  static kVectorInline R AddsU8(R a, R b) { return _mm_adds_epu8(a, b); }
  static kVectorInline R SubsU8(R a, R b) { return _mm_subs_epu8(a, b); }
  static kVectorInline R MaxU8(R a, R b) { return _mm_max_epu8(a, b); }
  static kVectorInline R MinU8(R a, R b) { return _mm_min_epu8(a, b); }
  // Rounds upward: (a + b + 1) >> 1 per byte.
  static kVectorInline R AvgU8(R a, R b) { return _mm_avg_epu8(a, b); }
  static kVectorInline R Eq8(R a, R b) { return _mm_cmpeq_epi8(a, b); }
  // Bit i of the result is the top bit of byte i.
  static kVectorInline int MoveMask8(R v) { return _mm_movemask_epi8(v); }
  static kVectorInline R UnpackLo32(R a, R b) { return _mm_unpacklo_epi32(a, b); }
  static kVectorInline R UnpackHi32(R a, R b) { return _mm_unpackhi_epi32(a, b); }

  // table[blue byte] of each pixel, as 32-bit lanes in pixel order.
  static kVectorInline R GatherWeights(const int32_t* table, R pixels) {
    // SSE2 has no gather, so the pixels are spilled to the stack and byte 0 of each pixel (offsets
    // 0, 4, 8, 12) indexes the table. The table therefore needs 256 entries.
    alignas(16) uint8_t b[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), pixels);
    return _mm_setr_epi32(table[b[0]], table[b[4]], table[b[8]], table[b[12]]);
  }
  // table[s * 256 + d] of every byte.
  static kVectorInline R GatherF(const uint8_t* table, R s, R d) {
    // Sixteen scalar lookups. The table needs 65536 entries; for example, s = 2 and d = 3 read
    // entry 515.
    alignas(16) uint8_t sb[16], db[16], out[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(sb), s);
    _mm_store_si128(reinterpret_cast<__m128i*>(db), d);
    for (int i = 0; i < 16; ++i) out[i] = table[sb[i] * 256 + db[i]];
    return _mm_load_si128(reinterpret_cast<const __m128i*>(out));
  }
};

#include "graphics/kernels_vector.h"

}  // namespace

// Fills the set through the shared InstallVectorKernels instantiated with this V.
void InstallSse2Kernels(KernelSet* set) {
  InstallVectorKernels(set);
}

#else

// Off x86 the set is left exactly as the caller passed it.
void InstallSse2Kernels(KernelSet*) {}

#endif
