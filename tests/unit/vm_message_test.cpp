// The message text accumulator: appends, marks, the message end and clearing.
#include <gtest/gtest.h>

#include "support/vm_project.h"

using namespace vmtest;
using kbn::Expr;

namespace {

constexpr uint16_t kText = 1000;  // text [4]

ScriptWriter& Append(ScriptWriter& s, Expr value, uint8_t type) {
  return s.Cmd(kMessageAppend, {{0, std::move(value), type}});
}

ScriptWriter& AppendRaw(ScriptWriter& s, std::string_view bytes) {
  return s.Cmd(kMessageAppendRaw, {{0, Expr().Literal(bytes)}});
}

// Copies the message text and marks into text[at] and text[at + 1].
ScriptWriter& Snapshot(ScriptWriter& s, int at) {
  return s.Assign(Elem(kText, I(at)), V(122), 0, 3).Assign(Elem(kText, I(at + 1)), V(123), 0, 3);
}

TEST(Message, AppendsMarkCharactersAndEndClearsAtTheNextStep) {
  TestProject p;
  p.String(kText, "", {6});
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  Append(s, I(-12), 1);
  Append(s, F(0.5), 2);
  Append(s, S("\t\x82\xa0"), 3);  // a tab becomes a space; a double-byte character stays whole
  AppendRaw(s, "\tz");            // raw text keeps its control characters
  s.Cmd(kMessageEnd, {{0, I(7)}});
  Snapshot(s, 0).Wait(1);
  Snapshot(s, 2).Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.Text(kText, 0), "");  // the message end yielded the thread for this frame
  const MessageAccumulator& m = run.engine().vm.message;
  EXPECT_STREQ(m.text.data(), "-120.500000 \x82\xa0\tz");
  EXPECT_STREQ(m.marks.data(), "111111111111211E");
  run.Frames(2);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  // The accumulator was emptied when the thread ran again, before it read the values.
  EXPECT_EQ(run.Text(kText, 0), "");
  EXPECT_EQ(run.Text(kText, 1), "");
}

TEST(Message, ValuesAreReadableUntilTheThreadRunsAgain) {
  TestProject p;
  p.String(kText, "", {6});
  std::vector<Slot> reader = {{0, S("R"), 3}, {34, S("reader"), 3}, {3, I(1)}};
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START").Cmd(kThreadStart, reader).Wait(1);
  Append(s, S("hi"), 3).Cmd(kMessageEnd).Wait(1).Wait(1).Quit();
  Snapshot(p.Script(0).Label("reader").Wait(1), 0).Wait(1);
  Snapshot(p.Script(0), 2).Wait(1).Return();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(4);
  EXPECT_EQ(run.Text(kText, 0), "hi");  // read by another thread in the same frame
  EXPECT_EQ(run.Text(kText, 1), "11E");
  EXPECT_EQ(run.Text(kText, 2), "");  // after the ending thread ran again
  EXPECT_EQ(run.Text(kText, 3), "");
}

TEST(Message, Limits) {
  struct Case {
    const char* what;
    int raw_chunks;      // 1023-byte raw appends first
    std::string append;  // then one value append
    int32_t error;
  };
  const Case cases[] = {
      {"up to 8189 bytes", 8, std::string(5, 'x'), 0},
      {"one byte past 8189", 8, std::string(6, 'x'), 102000},
      {"a value above 1024 bytes", 0, std::string(1025, 'x'), 102030},
  };
  for (const Case& c : cases) {
    TestProject p;
    ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
    for (int i = 0; i < c.raw_chunks; ++i) AppendRaw(s, std::string(1023, 'r'));
    Append(s, S(c.append), 3).Quit();
    VmRun run(p);
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    EXPECT_EQ(run.last_error(), c.error) << c.what;
  }
  // Raw appends stop below 8191 bytes.
  TestProject p;
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  for (int i = 0; i < 8; ++i) AppendRaw(s, std::string(1023, 'r'));
  AppendRaw(s, "abcdef");  // 8190 bytes
  AppendRaw(s, "g").Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.last_error(), 102000);
  EXPECT_EQ(run.engine().vm.message.text_length, 8190);
}

}  // namespace
