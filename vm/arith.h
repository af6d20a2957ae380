// Integer and conversion rules of script arithmetic, written once: 64-bit operations wrap,
// division and remainder by zero are handled by the caller's rule, INT64_MIN / -1 wraps instead of
// trapping, and doubles convert to integers by truncation toward zero with the processor's answer
// (INT64_MIN) for values that do not fit.
#pragma once

#include <cmath>
#include <cstdint>

inline int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t WrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t WrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t WrapNeg(int64_t a) {
  return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
}
// Truncating division; the caller has excluded b == 0.
inline int64_t WrapDiv(int64_t a, int64_t b) {
  if (b == -1) return WrapNeg(a);
  return a / b;
}
// Remainder with the sign of the dividend; the caller has excluded b == 0.
inline int64_t WrapRem(int64_t a, int64_t b) {
  if (b == -1) return 0;
  return a % b;
}

// A 64-bit script number stored in a 32-bit field: held at the ends of the 32-bit range rather
// than wrapped, so that a size past 32 bits stays too large instead of becoming a small one.
inline int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// Truncation toward zero; NaN and values outside the 64-bit range give INT64_MIN.
inline int64_t TruncToInt64(double v) {
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(v);
}
