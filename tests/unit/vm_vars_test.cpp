// Variables: the assignment operators and target kinds, declarations and their limits, the
// variable utility and facts commands, and text files read into arrays.
#include <gtest/gtest.h>

#include "core/sjis.h"
#include "platform/platform.h"
#include "support/test_engine.h"
#include "support/vm_project.h"
#include "vm/sysvals.h"

using namespace vmtest;
using kbn::Expr;

namespace {

// Operators 0-8 are each applied to 10 with 3: 3, 13, 7, 30, 3, 1, 10&3=2, 10|3=11, 10^3=9. Cases
// 9 and 10 reuse operators 4 and 5 with 0, and the expected 10s show that division and remainder
// by zero leave the target as it was.
TEST(Assignment, IntegerOperators) {
  // 10 op 3 for operators 0-8 (1010 and 0011 bit by bit: and 0010, or 1011, xor 1001), then
  // division and remainder by zero.
  const int64_t expected[] = {3, 13, 7, 30, 3, 1, 2, 11, 9, 10, 10};
  TestProject p;
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  // Each case has its own variable, 1100+k, starting at 10, so no result feeds the next case.
  for (uint16_t k = 0; k < 11; ++k) {
    p.Int(static_cast<uint16_t>(1100 + k), 10);
    // For k = 9 and 10, k - 5 selects operators 4 and 5 again, now with the operand 0.
    s.Assign(V(1100 + k), I(k < 9 ? 3 : 0), static_cast<uint8_t>(k < 9 ? k : k - 5));
  }
  s.Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  for (uint16_t k = 0; k < 11; ++k) EXPECT_EQ(run.Int(1100 + k), expected[k]) << "case " << k;
}

// Division keeps the fraction (7.9 / 2 = 3.95). Remainder and the bit operators first truncate
// both sides to 7 and 2, giving 7%2=1, 7&2=2, 7|2=7 and 7^2=5.
TEST(Assignment, FloatingOperatorsWorkOnTruncationsForRemainderAndBits) {
  // 7.9 op 2.0: set, add, subtract, multiply, divide, remainder (7 % 2), and, or, xor (of 7, 2).
  const double expected[] = {2.0, 9.9, 5.9, 15.8, 3.95, 1.0, 2.0, 7.0, 5.0};
  TestProject p;
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  for (uint16_t k = 0; k < 9; ++k) {
    p.Float(static_cast<uint16_t>(1100 + k), 7.9);
    // The trailing 2 goes with every floating assignment here, as 3 goes with texts.
    s.Assign(V(1100 + k), F(2.0), static_cast<uint8_t>(k), 2);
  }
  p.Float(1200, 7.9);
  // Floating division by 0.0 is skipped, so 1200 keeps 7.9.
  s.Assign(V(1200), F(0), 4, 2).Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  for (uint16_t k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(run.Float(1100 + k), expected[k]) << k;
  EXPECT_DOUBLE_EQ(run.Float(1200), 7.9);  // a zero divisor leaves it
}

TEST(Assignment, TextsAndWholeVariables) {
  TestProject p;
  p.String(1000, "ab");
  p.String(1001, std::string(4000, 'x'));
  p.Int(1002, 1, {3});
  p.Float(1003, 0, {2});
  p.String(1004, "", {2});
  p.Int(1005, 7, {2});
  // Appending 100 bytes to the 4000-byte text would make 4100, and the text is left untouched.
  // Element numbers given to value 50 carry the variable number in the upper 32 bits and the
  // element in the lower. Elements 2 and 0xffffffff are both outside the two-element 1005, and
  // neither raises an error.
  p.Script(0)
      .Label("SYSTEM_START")
      .Assign(V(1000), S("cd"), 1, 3)
      .Assign(V(1001), S(std::string(100, 'y')), 1, 3)  // 4100 bytes: unchanged
      .Assign(Whole(1002), I(9))                        // every element
      .Assign(Whole(1003), F(0.25), 0, 2)
      .Assign(Whole(1004), S("q"), 0, 3)
      // Elements outside the array (reached through references): nothing changes.
      .Assign(Elem(50, I((int64_t{1005} << 32) + 2)), I(1))
      .Assign(Elem(50, I((int64_t{1005} << 32) + 0xffffffff)), I(1))
      .Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  // Operator 1 on a text appends: "ab" + "cd".
  EXPECT_EQ(run.Text(1000), "abcd");
  EXPECT_EQ(run.Text(1001), std::string(4000, 'x'));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run.Int(1002, i), 9);
  EXPECT_DOUBLE_EQ(run.Float(1003, 1), 0.25);
  EXPECT_EQ(run.Text(1004, 1), "q");
  // Both elements of 1005 keep 7, so neither out-of-range write landed on an existing element.
  EXPECT_EQ(run.Int(1005, 0), 7);
  EXPECT_EQ(run.Int(1005, 1), 7);
}

// Each fault both sets its code and ends the run. The codes are operator 2 on a text (101140), a
// write to value 49 (101150), and an integer sent through the floating indirect value 51 (108230).
TEST(Assignment, Errors) {
  struct Case {
    const char* what;
    Expr target;
    uint8_t op;
    int32_t code;
  };
  const Case cases[] = {
      {"subtracting from a text", V(1000), 2, 101140},
      {"a system value that is not writable", V(49), 0, 101150},
      {"an integer through the floating indirect value",
       Elem(51, Expr().Var(1001, VarSigil::kReference)), 0, 108230},
  };
  // A fresh project per case, so one case's end request cannot hide the next.
  for (const Case& c : cases) {
    TestProject p;
    p.String(1000, "ab");
    p.Int(1001, 3);
    p.Script(0).Label("SYSTEM_START").Assign(c.target, I(1), c.op).Quit();
    VmRun run(p);
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    EXPECT_EQ(run.last_error(), c.code) << c.what;
    EXPECT_TRUE(run.ended()) << c.what;
  }
}

// Operators act on the variable an indirect value refers to: 4*3=12 through 50, 1.5+0.5 through
// 51, "a"+"b" through 52. Writing value 122 copies the text into the message buffer but leaves its
// stored length at 0.
TEST(Assignment, SystemValueWrites) {
  TestProject p;
  p.Int(1000, 4);
  p.Float(1001, 1.5);
  p.String(1002, "a");
  p.Script(0)
      .Label("SYSTEM_START")
      .Assign(Elem(50, Expr().Var(1000, VarSigil::kReference)), I(3), 3)  // 4 * 3 through 50
      .Assign(Elem(51, Expr().Var(1001, VarSigil::kReference)), F(0.5), 1,
              2)  // 1.5 + 0.5 through 51
      .Assign(Elem(52, Expr().Var(1002, VarSigil::kReference)), S("b"), 1,
              3)  // "a" + "b" through 52
      .Assign(V(122), S("message"), 0, 3)
      .Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  EXPECT_EQ(run.Int(1000), 12);
  EXPECT_DOUBLE_EQ(run.Float(1001), 2.0);
  EXPECT_EQ(run.Text(1002), "ab");
  EXPECT_STREQ(run.engine().vm.message.text.data(), "message");
  EXPECT_EQ(run.engine().vm.message.text_length, 0);  // lengths are not changed by it
}

// The assignment writes exactly the system values the table declares writable, less the ones
// listed here: the indirect values write through the reference they are given, and the input
// states, key and joystick counters belong to input, which does not serve them yet.
TEST(Assignment, SystemValueWritesFollowTheTable) {
  // Numbers the table marks writable that this assignment still refuses: the three indirect
  // values, and the range from 144 up to kSysKeyNumber.
  auto served_elsewhere = [](int32_t n) {
    return n == kSysIndirectInt || n == kSysIndirectFloat || n == kSysIndirectText ||
           (n >= 144 && n < kSysKeyNumber);
  };
  TestProject p;
  p.Script(0).Label("SYSTEM_START").Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  Engine& engine = run.engine();
  const Expr one = I(1);
  // Each system number below the first user variable is written directly at element 1. The write
  // must succeed exactly when the table row exists, is writable and is not excluded above;
  // otherwise it must fail with 101150.
  for (int32_t n = 0; n < kFirstUserVariable; ++n) {
    VarRef ref;
    ref.number = n;
    ref.index = 1;
    const SystemValueRow* row = FindSystemValueRow(n);
    bool writable = row != nullptr && row->writable && !served_elsewhere(n);
    int8_t result = AssignSystemValue(engine, ref, 0, 1, one.bytes());
    EXPECT_EQ(result == 0, writable) << "system value " << n;
    EXPECT_EQ(run.last_error(), writable ? 0 : 101150) << "system value " << n;
    // Both the code and the end request are cleared, so a failure on one number is not seen again
    // on the next.
    engine.core.error.last_code = 0;
    engine.core.error.end_request = 0;
  }
}

// 2000 x 2000 gives 4,000,000 elements, and the last one, 3999999, holds the initial 7. The 2 x 3
// text array is row-major, so [1][2] is element 1*3+2=5, while its neighbour 4 keeps "t".
TEST(Declaration, DimensionsAndLimits) {
  TestProject p;
  p.Int(1000);
  p.Float(1001);
  p.String(1002);
  p.Script(0)
      .Label("SYSTEM_START")
      .DeclareInt(Elem2(1000, I(2000), I(2000)), I(7))
      .DeclareFloat(Elem(1001, I(3)), F(0.5))
      .DeclareString(Elem2(1002, I(2), I(3)), S("t"))
      .Assign(Elem2(1002, I(1), I(2)), S("u"), 0, 3)
      .Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  const Variable& big = run.engine().vm.vars.vars[1000];
  EXPECT_EQ(big.count, 4000000);
  EXPECT_EQ(big.dim_count, 2);
  EXPECT_EQ(run.Int(1000, 3999999), 7);
  EXPECT_DOUBLE_EQ(run.Float(1001, 2), 0.5);
  EXPECT_EQ(run.Text(1002, 5), "u");  // row-major: [1][2] is element 1 * 3 + 2
  EXPECT_EQ(run.Text(1002, 4), "t");

  struct Case {
    Expr target;
    int32_t code;
  };
  // 2001 x 2000 is just over the size accepted above, and 2^33 is far over; both give 101100.
  // Sizes 0 and -4 give 101110. Every failure leaves the old value 5.
  const Case failing[] = {
      {Elem2(1000, I(2001), I(2000)), 101100},
      {Elem(1000, I(0)), 101110},
      {Elem(1000, I(-4)), 101110},
      {Elem(1000, I(int64_t{1} << 33)), 101100},
  };
  for (const Case& c : failing) {
    TestProject q;
    q.Int(1000, 5);
    q.Script(0).Label("SYSTEM_START").DeclareInt(c.target, I(1)).Quit();
    VmRun bad(q);
    ASSERT_TRUE(bad.Start());
    bad.Frames(1);
    EXPECT_EQ(bad.last_error(), c.code);
    EXPECT_EQ(bad.Int(1000), 5);  // unchanged
  }
}

// Slot 6 converts between numbers and texts: -12 becomes "-12", 1.5 becomes "1.500000" with six
// decimals, and "42" and "2.75" parse back. Character positions start at 1 and count a double-byte
// kanji as one character: from 2, taking 2 gives "b日", and removing 2 from 3 drops 日本.
TEST(VarOp, ConversionsAndCharacterRanges) {
  const std::string kanji = Utf8ToSjis("日本");
  TestProject p;
  p.Int(1000, -12);
  p.Float(1001, 1.5);
  p.String(1002, "");
  p.String(1003, "");
  p.String(1004, "42");
  p.Int(1005);
  p.String(1006, "2.75");
  p.Float(1007);
  p.String(1008, "ab" + kanji + "cd");
  p.String(1009);
  p.String(1010);
  p.String(1011, "Hello");
  p.String(1012);
  p.Script(0)
      .Label("SYSTEM_START")
      .Cmd(kVarOp, {{0, V(1000)}, {1, V(1002)}, {6, I(1)}})
      .Cmd(kVarOp, {{0, V(1001)}, {1, V(1003)}, {6, I(1)}})
      .Cmd(kVarOp, {{0, V(1004)}, {1, V(1005)}, {6, I(1)}})
      .Cmd(kVarOp, {{0, V(1006)}, {1, V(1007)}, {6, I(1)}})
      .Cmd(kVarOp, {{0, V(1008)}, {1, V(1009)}, {3, I(1)}, {4, I(2)}, {5, I(2)}})  // b + 日
      .Cmd(kVarOp, {{0, V(1008)}, {1, V(1010)}, {2, I(1)}, {4, I(3)}, {5, I(2)}})  // remove 日本
      .Cmd(kVarOp, {{0, V(1011)}, {7, I(1)}})                                      // in place
      .Cmd(kVarOp, {{0, V(1011)}, {1, V(1012)}, {11, I(1)}})
      .Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  EXPECT_EQ(run.Text(1002), "-12");
  EXPECT_EQ(run.Text(1003), "1.500000");
  EXPECT_EQ(run.Int(1005), 42);
  EXPECT_DOUBLE_EQ(run.Float(1007), 2.75);
  EXPECT_EQ(run.Text(1009), "b" + Utf8ToSjis("日"));
  EXPECT_EQ(run.Text(1010), "abcd");
  EXPECT_EQ(run.Text(1011), "HELLO");
  EXPECT_EQ(run.Text(1012), Utf8ToSjis("ＨＥＬＬＯ"));
}

// Slot 11 widens each character, and ｶﾞ becomes two full-width characters, カ and a separate ゛.
// Slot 12 narrows them back to the exact original bytes.
TEST(VarOp, WidthConversionsFollowTheCodePage) {
  // Letters, digits, punctuation and half-width katakana take the code page's full-width forms
  // and come back unchanged.
  TestProject p;
  p.String(1000, "");
  p.String(1001);
  p.String(1002);
  p.Script(0)
      .Label("SYSTEM_START")
      .Assign(V(1000), S(Utf8ToSjis("Az09(+)ｱｶﾞ")), 0, 3)
      .Cmd(kVarOp, {{0, V(1000)}, {1, V(1001)}, {11, I(1)}})
      .Cmd(kVarOp, {{0, V(1001)}, {1, V(1002)}, {12, I(1)}})
      .Quit();
  p.Script(0);
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(SjisToUtf8(run.Text(1001)), "Ａｚ０９（＋）アカ゛");
  EXPECT_EQ(run.Text(1002), run.Text(1000));
}

// Slot 14 inserts a 0 at index 2, shifting right and dropping the last element. Slot 15 removes
// index 0, shifting left and filling the end with 0. Slot 13 with the add flag resizes 3 to 3+4=7.
// A resize of the 2 x 2 array shows a dialog and holds the thread until the next frame, without
// ending the run.
TEST(VarOp, ArrayEditsAndTheirMessages) {
  TestProject p;
  p.Int(1000, 0, {5});
  p.Int(1001, 0, {2, 2});
  p.Int(1002, 0, {3});
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  for (int i = 0; i < 5; ++i) s.Assign(Elem(1000, I(i)), I(i + 1));  // 1 2 3 4 5
  s.Cmd(kVarOp, {{0, V(1000)}, {14, I(2)}})                          // 1 2 0 3 4
      .Cmd(kVarOp, {{0, V(1000)}, {15, I(0)}})                       // 2 0 3 4 0
      .Cmd(kVarOp, {{0, V(1002)}, {13, I(4), 1, 1}})                 // size 3 + 4
      .Cmd(kVarOp, {{0, V(1001)}, {13, I(4)}})                       // not one-dimensional
      .Assign(V(1002), I(1), 1);  // not reached this frame: the message stops the thread
  s.Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  const int64_t expected[] = {2, 0, 3, 4, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(run.Int(1000, i), expected[i]);
  EXPECT_EQ(run.engine().vm.vars.vars[1002].count, 7);
  EXPECT_EQ(run.engine().vm.vars.vars[1002].dims[0], 7);
  ASSERT_FALSE(run.platform().shown_dialogs().empty());
  EXPECT_EQ(SjisToUtf8(run.platform().shown_dialogs().back().text),
            "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。");
  EXPECT_FALSE(run.ended());  // a plain message, no end request
  EXPECT_EQ(run.Int(1002), 0);
  run.Frames(1);
  EXPECT_EQ(run.Int(1002), 1);  // the thread went on in the next frame
}

// The first reset, given 1000 and slot 17, restores only class 1, so 1000 returns to 5 while 1001
// (class 2) keeps 60. The copy stores that 5 in 1002. With no source element, slots 17 and 18
// restore classes 1 and 2, giving 5 and 6.
TEST(VarOp, ResetRestoresTheFileValuesOfTheSelectedClasses) {
  TestProject p;
  p.Int(1000, 5);
  p.Int(1001, 6);
  p.variables.back().var_class = 2;
  p.Script(0)
      .Label("SYSTEM_START")
      .Assign(V(1000), I(50))
      .Assign(V(1001), I(60))
      .Cmd(kVarOp, {{0, V(1000)}, {16, I(1)}, {17, I(1)}})  // integers of class 1
      .Assign(V(1002), V(1000))
      .Assign(V(1000), I(70))
      .Cmd(kVarOp, {{16, I(1)}, {17, I(1)}, {18, I(1)}})  // no source element: classes 1 and 2
      .Quit();
  // Declared after the script; its class 3 keeps it out of both resets, so it holds the copied 5.
  p.Int(1002, 0);
  p.variables.back().var_class = 3;
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.Int(1002), 5);  // the first reset restored class 1 only
  EXPECT_EQ(run.Int(1000), 5);
  EXPECT_EQ(run.Int(1001), 6);
}

// The facts are the type, 2 dimensions, 4, and 3 for "日本a", which counts characters, not its 5
// bytes. Asking slot 3 of the empty text fails with 101450, naming parameter 3.
TEST(VarInfo, Facts) {
  TestProject p;
  p.Int(1000, 0, {3, 4});
  p.String(1001, Utf8ToSjis("日本a"));
  p.String(1002, "");
  p.Int(1010, 0, {6});
  p.Script(0)
      .Label("SYSTEM_START")
      .Cmd(kVarInfo, {{0, V(1000)}, {1, Elem(1010, I(0))}, {2, I(1)}})
      .Cmd(kVarInfo, {{0, V(1000)}, {1, Elem(1010, I(1))}, {4, I(1)}})
      .Cmd(kVarInfo, {{0, V(1000)}, {1, Elem(1010, I(2))}, {6, I(1)}})
      .Cmd(kVarInfo, {{0, V(1001)}, {1, Elem(1010, I(3))}, {3, I(1)}})
      .Cmd(kVarInfo, {{0, V(1001)}, {1, Elem(1010, I(4))}, {13, I(1)}})
      .Cmd(kVarInfo, {{0, V(1002)}, {1, Elem(1010, I(5))}, {3, I(1)}})
      .Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  const int64_t expected[] = {kTypeInt, 2, 4, 2, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(run.Int(1010, i), expected[i]) << i;
  EXPECT_EQ(run.last_error(), 101450);
  EXPECT_EQ(run.ErrorText(), "E101450 VarInfo p3");
}

// The upper-case spelling still reads the file. Breaks of \r\n, \r or \n each end a line, every
// stored line ends in \r, including the unterminated last one, and the next element is cleared
// while later ones keep "-". The two-element target takes only the first two lines.
TEST(TextFileToArray, LinesEndAtAnyBreakAndKeepACarriageReturn) {
  ScratchDir dir;
  CurrentDirGuard cwd(dir.path());
  dir.Write("data/lines.txt", std::string("one\r\ntwo\rthree\nfour"));
  TestProject p;
  p.String(1000, "-", {8});
  p.String(1001, "-", {2});
  p.Script(0)
      .Label("SYSTEM_START")
      .Cmd(kTextFileToArray, {{0, S("DATA/lines.txt"), 3}, {1, V(1000)}})
      .Cmd(kTextFileToArray, {{0, S("data/lines.txt"), 3}, {1, V(1001)}})
      .Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  const char* expected[] = {"one\r", "two\r", "three\r", "four\r", "", "-"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(run.Text(1000, i), expected[i]) << i;
  EXPECT_EQ(run.Text(1001, 0), "one\r");
  EXPECT_EQ(run.Text(1001, 1), "two\r");  // stops at the size of the first dimension
}

}  // namespace
