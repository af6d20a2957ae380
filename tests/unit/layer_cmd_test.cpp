// The three rules by which the layer commands apply an argument's operator to a field, and the
// size rules of the buffers the layer command allocates.
#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/layer_cmd.h"
#include "support/test_engine.h"
#include "support/vm_project.h"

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

vmtest::Slot Number(uint8_t slot, int64_t value, uint8_t op = kOpSet) {
  return vmtest::Slot{slot, vmtest::I(value), 1, op};
}
vmtest::Slot Text(uint8_t slot, std::string_view text) {
  return vmtest::Slot{slot, vmtest::S(text), 3};
}

// A set "s" or a plain layer "p" below W0 made by the first command and changed by the second;
// sizes past 8192 wide are refused (the message, then 100010 ends the run), negative or
// unaddressable ones as failed allocations (104030); nothing is clamped.
TEST(LayerSizes, TheBufferRulesRefuseWhatTheyDoNotAllow) {
  constexpr int64_t kPast32Bits = (int64_t{1} << 32) + 4;
  const std::vector<vmtest::Slot> kSet4x4 = {Text(0, "s/"), Number(6, 1), Number(9, 4),
                                             Number(10, 4)};
  struct SizeCase {
    const char* what;
    std::vector<vmtest::Slot> first;
    std::vector<vmtest::Slot> second;  // on the same layer, when not empty
    bool is_set;
    int32_t error;        // the last error reported (0 = none)
    const char* message;  // the message shown before it (UTF-8; empty = none)
    int32_t width;        // the layer's record afterwards
    int32_t height;
    bool has_pixels;
  };
  const SizeCase cases[] = {
      {"a new set 8192 wide",
       {Text(0, "s/"), Number(6, 1), Number(9, 8192), Number(10, 1)},
       {},
       true,
       0,
       "",
       8192,
       1,
       true},
      {"a new set 8193 wide",
       {Text(0, "s/"), Number(6, 1), Number(9, 8193), Number(10, 4)},
       {},
       true,
       100010,
       "ＣＧサイズが大きすぎます。X=8193, Y=4",
       8193,
       4,
       false},
      {"a new set 2^32 + 4 wide: no wrap to 4",
       {Text(0, "s/"), Number(6, 1), Number(9, kPast32Bits), Number(10, 4)},
       {},
       true,
       100010,
       "ＣＧサイズが大きすぎます。X=2147483647, Y=4",
       INT32_MAX,
       4,
       false},
      {"a new set of negative height",
       {Text(0, "s/"), Number(6, 1), Number(9, 4), Number(10, -1)},
       {},
       true,
       104030,
       "メモリ確保エラーです。[](4, -1)",
       4,
       -1,
       false},
      {"a set grown by add past 8192",
       kSet4x4,
       {Text(0, "s/"), Number(9, 8189, kOpAdd)},
       true,
       100010,
       "ＣＧサイズが大きすぎます。X=8193, Y=4",
       8193,
       4,
       false},
      {"a set multiplied past 32 bits",
       kSet4x4,
       {Text(0, "s/"), Number(10, int64_t{1} << 40, kOpMul)},
       true,
       104030,
       "メモリ確保エラーです。[](4, 2147483647)",
       4,
       INT32_MAX,
       false},
      // A side below 1 keeps the buffer (nothing is drawn) and is stored as the operator gives it.
      {"a set shrunk below 0 by subtract",
       kSet4x4,
       {Text(0, "s/"), Number(9, 10, kOpSub)},
       true,
       0,
       "",
       -6,
       4,
       true},
      {"an image padded to 8192 x 2",
       {Text(0, "p"), Number(6, 1), Text(46, ""), Number(9, 8192), Number(10, 2)},
       {},
       false,
       0,
       "",
       8192,
       2,
       true},
      {"an image padded to 8193 wide",
       {Text(0, "p"), Number(6, 1), Text(46, ""), Number(9, 8193), Number(10, 2)},
       {},
       false,
       100010,
       "ＣＧサイズが大きすぎます。X=8193, Y=2",
       1,  // the image stays as loaded
       1,
       true},
      {"an image cropped to 0 wide",
       {Text(0, "p"), Number(6, 1), Text(46, ""), Number(9, 0), Number(10, 3)},
       {},
       false,
       0,
       "",
       0,
       3,
       true},
      {"an image cropped to a negative width",
       {Text(0, "p"), Number(6, 1), Text(46, ""), Number(9, -2), Number(10, 3)},
       {},
       false,
       104030,
       "メモリ確保エラーです。[](-2, 3)",
       1,
       1,
       true},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The standard definitions give the layer command the table's kinds: the name, the file and
    // the further paths are texts.
    vmtest::TestProject p;
    vmtest::ScriptWriter& s = p.Script(0).Label("SYSTEM_START").Cmd(CommandCode::kLayer, c.first);
    if (!c.second.empty()) s.Cmd(CommandCode::kLayer, c.second);
    s.Wait(1);
    vmtest::VmRun run(p);
    ASSERT_TRUE(StartDisplay(run.engine(), 16, 8, "sizes"));
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    EXPECT_EQ(run.last_error(), c.error);
    EXPECT_EQ(run.ended(), c.error != 0);
    const auto& dialogs = run.platform().shown_dialogs();
    if (*c.message != 0) {
      // The message comes first; the error dialog follows it.
      EXPECT_EQ(dialogs.empty() ? "" : dialogs.front().text, Utf8ToSjis(c.message));
    } else {
      EXPECT_TRUE(dialogs.empty());
    }
    const char* path = c.is_set ? "W0/s" : "W0/p";
    const LayerRecord* record = LayerOf(
        FindNode(run.engine().gfx.layers.root, path, c.is_set ? NodeKind::kSet : NodeKind::kPlain));
    if (record == nullptr) {
      ADD_FAILURE() << "no record at " << path;
      continue;
    }
    EXPECT_EQ(record->width, c.width);
    EXPECT_EQ(record->height, c.height);
    EXPECT_EQ(record->pixels != nullptr, c.has_pixels);
  }
}

}  // namespace
