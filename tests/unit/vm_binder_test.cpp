// The argument binder: the 29 check kinds with their 32- and 64-bit rules, the error arguments,
// floating arguments bound as numbers, slots not given, and undefined command codes.
#include <gtest/gtest.h>

#include "support/vm_project.h"
#include "vm/binder.h"

using namespace vmtest;
using kbn::Expr;

namespace {

// Runs code 15 (whose slot k has check kind k) with value v in slot kind; returns the error text
// ("" when the check passed).
std::string Check(int kind, Expr value, uint8_t type = 1) {
  TestProject p;
  p.Script(0).Label("SYSTEM_START").Cmd(kCheck, {{static_cast<uint8_t>(kind), value, type}}).Quit();
  VmRun run(p);
  run.engine().core.project.width = 640;
  run.engine().core.project.height = 480;
  EXPECT_TRUE(run.Start());
  run.Frames(1);
  return run.last_error() == 0 ? "" : run.ErrorText();
}

TEST(Binder, CheckKinds) {
  struct Case {
    int kind;
    int64_t value;
    const char* error;
  };
  const Case cases[] = {
      {0, INT64_MIN, ""},
      {1, 0, ""},
      {1, -1, "E101010 Check p1 -1 0"},
      {2, 1, ""},
      {2, 0, "E101010 Check p2 0 1"},
      {3, 1, ""},
      {3, 2, "E101000 Check p3 2 0 1"},
      {3, 0x100000001, ""},  // only the low 32 bits are judged
      {6, 0, "E101000 Check p6 0 1 3"},
      {11, 18, ""},
      {12, 256, ""},
      {12, 257, "E101000 Check p12 257 0 256"},
      {17, 127, "E101000 Check p17 127 128 1024"},
      {23, 8192, ""},
      {24, -1, ""},
      {24, 0xFFFFFF, ""},
      {24, -2, "E101020 Check p24 -2"},
      {24, 0x1000000, "E101020 Check p24 16777216"},
      {25, -1, "E101030 Check p25 -1"},
      {25, 0xFFFFFF, ""},
      {26, 639, ""},
      {26, 640, "E101000 Check p26 640 0 639"},
      {27, 480, "E101000 Check p27 480 0 479"},
      {28, -1, "E101220 Check p28 -1"},
      {28, 4, "E101210 Check p28 4 3"},
      {28, 0, ""},
      {28, 3, ""},
      {28, 0x100000000, "E101210 Check p28 4294967296 3"},  // kind 28 is 64-bit
  };
  for (const Case& c : cases)
    EXPECT_EQ(Check(c.kind, I(c.value)), c.error) << c.kind << " " << c.value;
}

TEST(Binder, FloatingArgumentsTruncateTowardZero) {
  EXPECT_EQ(Check(3, F(1.9), 2), "");
  EXPECT_EQ(Check(12, F(-0.9), 2), "");
  EXPECT_EQ(Check(1, F(-2.9), 2), "E101010 Check p1 -2 0");
  EXPECT_EQ(Check(3, F(2.9), 2), "E101000 Check p3 2 0 1");
}

TEST(Binder, SlotsNotGivenReadAsMissing) {
  TestProject p;
  p.Int(1000);
  p.Script(0).Label("SYSTEM_START").Cmd(kQuit, {{0, I(3)}});
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.engine().core.exit.restart, 3);
  EXPECT_TRUE(Given(run.engine(), 0));
  EXPECT_FALSE(Given(run.engine(), 1));
  EXPECT_FALSE(Given(run.engine(), 123));
  EXPECT_EQ(ArgInt(run.engine(), 1, -5), -5);
}

TEST(Binder, CommandSwitchesReachSlot123) {
  TestProject p;
  p.Script(0).Label("SYSTEM_START").Cmd(kCommandSwitches, {{3, I(0)}, {123, I(0x102)}}).Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(run.engine().vm.command_switches[1], 1);
  run.Frames(1);
  EXPECT_EQ(run.engine().vm.command_switches[1], 0);
  EXPECT_EQ(run.engine().vm.command_switches[121], 2);  // the low byte
  EXPECT_EQ(run.engine().vm.command_switches[2], 1);
}

TEST(Binder, UndefinedCommandCodesStopTheThread) {
  for (uint8_t code : {16, 59, 117, 120, 200}) {
    TestProject p;
    p.Int(1000);
    // Codes outside the table are written as raw bytes: they have no name.
    p.Script(0)
        .Label("SYSTEM_START")
        .Cmd(static_cast<CommandCode>(code))
        .Assign(V(1000), I(1))
        .Quit();
    VmRun run(p);
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    EXPECT_EQ(run.ErrorText(), "E900050 " + std::to_string(code));
    EXPECT_EQ(run.Int(1000), 0);
  }
}

TEST(Binder, RunningOffTheEndOfAScriptIsReported) {
  TestProject p;
  p.Script(0).Label("SYSTEM_START").Cmd(kNoOp);
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.last_error(), 900050);
}

}  // namespace
