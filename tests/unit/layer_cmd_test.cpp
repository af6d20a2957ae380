// The three rules by which the layer commands apply an argument's operator to a field.
#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/layer_cmd.h"

namespace {

struct Case {
  int64_t old;
  uint8_t op;
  int64_t value;
  int64_t plain;          // 64-bit wrap-around; a divisor of 0 keeps the old value
  int64_t lower_bounded;  // minimum 1
  int64_t bounded;        // 0 ... 256
};

TEST(LayerOperatorRules, EachRuleAppliesTheOperatorAsWritten) {
  const Case cases[] = {
      {200, kOpSet, 300, 300, 300, 300},  // set is taken as given by every rule
      {200, kOpSet, -5, -5, -5, -5},      //
      {200, kOpAdd, 100, 300, 300, 256},  // add: only the bounded rule lowers the sum
      {5, kOpAdd, -10, -5, -5, -5},       // ... and never raises it
      {5, kOpSub, 10, -5, 1, 0},          // subtract: raised to the minimum
      {250, kOpSub, -10, 260, 260, 260},  // ... and never lowered to the maximum
      {100, kOpMul, 3, 300, 300, 256},    // multiply: clamped both ways
      {100, kOpMul, -1, -100, 1, 0},      //
      {100, kOpDiv, 0, 100, 100, 100},    // divide by 0 keeps the value
      {-7, kOpDiv, 2, -3, 1, 0},          // truncating division
      {INT64_MAX, kOpAdd, 1, INT64_MIN, INT64_MIN, INT64_MIN},  // wraps
      {INT64_MIN, kOpDiv, -1, INT64_MIN, 1, 0},                 // the one overflowing quotient
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.old << " op " << int(c.op) << " " << c.value);
    EXPECT_EQ(ApplyPlain(c.old, c.op, c.value), c.plain);
    EXPECT_EQ(ApplyLowerBounded(c.old, c.op, c.value, 1), c.lower_bounded);
    EXPECT_EQ(ApplyBounded(c.old, c.op, c.value, 0, 256), c.bounded);
  }
}

}  // namespace
