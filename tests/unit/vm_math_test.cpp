// The math command, the engine's random generator, and the array calculation command.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/vm_project.h"
#include "vm/math.h"

using namespace vmtest;
using kbn::Expr;

namespace {

// Variable numbers for a 16-element floating array and a 64-element integer array. Fo and No
// address one element of each with a constant index.
constexpr uint16_t kF = 1000;  // floating [16]
constexpr uint16_t kN = 1001;  // integer [64]

Expr Fo(int i) {
  return Elem(kF, I(i));
}
Expr No(int i) {
  return Elem(kN, I(i));
}

TEST(Math, FunctionsInTheirTestingOrder) {
  TestProject p;
  p.Float(kF, 0, {16});
  p.Int(kN, 0, {64});
  p.String(1002);
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  // Each math command writes its slot 0 result from operands in slots 1 to 3, some with a trailing
  // type. A 1 in a higher slot selects the function, and when several are set the one tested first
  // wins.
  s.Cmd(kMath, {{0, Fo(0)}, {1, F(0.5), 2}, {4, I(1)}, {7, I(1)}})  // sine wins over cosine
      .Cmd(kMath, {{0, Fo(1)}, {1, F(0.5), 1}, {7, I(1)}})          // floating whatever the type
      .Cmd(kMath, {{0, Fo(2)}, {1, Bin(I(7), I(2), ExprOp::kDiv), 1}, {14, I(1)}})  // integer: 3
      .Cmd(kMath, {{0, Fo(3)}, {1, Bin(I(7), I(2), ExprOp::kDiv), 2}, {14, I(1)}})  // floating: 3.5
      .Cmd(kMath, {{0, Fo(4)}, {1, F(1.0), 2}, {2, F(-1.0), 2}, {12, I(1)}})
      .Cmd(kMath, {{0, Fo(5)}, {1, F(2.0), 2}, {2, F(10), 2}, {19, I(1)}})
      .Cmd(kMath, {{0, No(0)}, {1, F(-7.5), 0}, {15, I(1)}})  // type 0: an integer
      .Cmd(kMath, {{0, Fo(6)}, {1, F(-7.5), 1}, {15, I(1)}})  // type 1: integer arithmetic
      .Cmd(kMath, {{0, No(1)}, {3, S(""), 3}, {21, I(1)}})
      .Cmd(kMath, {{0, No(2)}, {3, S("123456789"), 3}, {21, I(1)}})
      .Cmd(kMath, {{0, No(3)}, {3, S("2+3*4"), 3}, {22, I(1)}})
      .Cmd(kMath, {{0, No(4)}, {1, I(3)}, {2, I(3)}, {20, I(1)}})
      .Cmd(kMath, {{0, No(5)}, {1, F(1.0), 2}, {16, I(1)}})
      .Cmd(kMath, {{0, Fo(7)}, {1, F(1.0), 2}, {16, I(1)}})
      .Cmd(kMath, {{0, No(6)}});  // no switch: nothing
  // Forty draws with 5 and 1 in the operand slots; each result is only checked to lie within 1 to
  // 5.
  for (int i = 0; i < 40; ++i) s.Cmd(kMath, {{0, No(10 + i)}, {1, I(5)}, {2, I(1)}, {20, I(1)}});
  s.Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  // The script has no waits, so one frame runs every command through Quit.
  run.Frames(1);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  EXPECT_DOUBLE_EQ(run.Float(kF, 0), std::sin(0.5));
  EXPECT_DOUBLE_EQ(run.Float(kF, 1), std::cos(0.5));
  EXPECT_DOUBLE_EQ(run.Float(kF, 2), 3.0);
  EXPECT_DOUBLE_EQ(run.Float(kF, 3), 3.5);
  EXPECT_DOUBLE_EQ(run.Float(kF, 4), std::atan2(1.0, -1.0));
  EXPECT_DOUBLE_EQ(run.Float(kF, 5), 1024.0);
  EXPECT_EQ(run.Int(kN, 0), 7);
  EXPECT_DOUBLE_EQ(run.Float(kF, 6), 7.0);
  // An empty text evaluates to 0.
  EXPECT_EQ(run.Int(kN, 1), 0);
  EXPECT_EQ(run.Int(kN, 2), 0xCBF43926);
  // 2+3*4 gives 14, so multiplication binds before addition.
  EXPECT_EQ(run.Int(kN, 3), 14);
  EXPECT_EQ(run.Int(kN, 4), 3);
  EXPECT_EQ(run.Int(kN, 5), 2);  // e truncated into an integer target
  EXPECT_DOUBLE_EQ(run.Float(kF, 7), std::exp(1.0));
  EXPECT_EQ(run.Int(kN, 6), 0);
  for (int i = 0; i < 40; ++i) {
    EXPECT_GE(run.Int(kN, 10 + i), 1);
    EXPECT_LE(run.Int(kN, 10 + i), 5);
  }
}

TEST(Math, RandomNumbersComeFromTheSeededTwister) {
  TestProject p;
  p.Int(kN, 0, {64});
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  for (int i = 0; i < 8; ++i) s.Cmd(kMath, {{0, No(i)}, {1, I(-10)}, {2, I(1000)}, {20, I(1)}});
  s.Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  // Seeding after Start but before the first frame fixes the generator's state. The eight draws
  // can then be compared with a fresh std::mt19937 given the same seed.
  run.engine().vm.random.seed(12345);
  run.Frames(1);
  // The reference generator with the same seed: lo + (r mod (hi - lo + 1)).
  std::mt19937 reference(12345);
  // With lo = -10 and hi = 1000 the span is 1000 - (-10) + 1 = 1011. Each expected value is -10
  // plus the reference draw modulo 1011, so it lies from -10 to 1000.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(run.Int(kN, i), -10 + static_cast<int64_t>(reference() % 1011));
}

TEST(Math, ArithmeticTexts) {
  struct Case {
    const char* text;
    int64_t value;
  };
  // The expected values pin down the rules. * binds before +, and - is left-associative (10-2-3 =
  // 5). Division or remainder by zero leaves the left operand. Unparsable text gives 0, a missing
  // closing parenthesis is accepted, and a tab is skipped while a newline ends the text. Overflow
  // wraps to INT64_MIN.
  const Case cases[] = {
      {"2+3*4", 14},
      {"(2+3)*4", 20},
      {"7/0", 7},
      {"7%0", 7},
      {"abc", 0},
      {" -3 * (2 ", -6},
      {"10-2-3", 5},
      {"17 % 5", 2},
      {"1\n+5", 1},
      {"\t4 / 3", 1},
      {"-(1+1)*-2", -2},
      {"", 0},
      {"9223372036854775807+1", INT64_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(EvaluateArithmeticText(c.text), c.value) << c.text;
  // A hundred thousand unclosed parentheses before a 1 evaluate to 0.
  std::string deep(100000, '(');
  EXPECT_EQ(EvaluateArithmeticText(deep + "1"), 0);
}

TEST(Math, StringTargetIsAnError) {
  TestProject p;
  p.String(1002);
  // A string variable as the math target is rejected with code 101140.
  p.Script(0).Label("SYSTEM_START").Cmd(kMath, {{0, V(1002)}, {1, F(1), 2}, {4, I(1)}}).Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.ErrorText(), "E101140 Math");
}

TEST(ArrayCalc, PlacementFormulas) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int64_t>> a;
    std::vector<std::pair<int, double>> b;
    double x, y, sx, sy;
  };
  // Inputs go into the integer array 1010 and the floating array 1011 by index. The command's
  // results are read from floating slots 31 to 34 as x, y, sx and sy. Centred: 640 / 2 = 320 and
  // 480 / 2 = 240. Fixed: 50 - 5 = 45 and 60 - 6 = 54.
  const Case cases[] = {
      {"centred", {{5, 640}, {6, 480}}, {{16, 100}, {17, 100}}, 320, 240, 100, 100},
      {"fixed",
       {{7, 1}},
       {{13, 50}, {14, 60}, {16, 100}, {17, 100}, {18, 5}, {19, 6}},
       45,
       54,
       100,
       100},
      {"scaled by the zoom exponents",
       {{1, 1}, {5, 100}, {6, 100}},
       {{16, 100}, {17, 100}, {27, 100}, {13, 10}, {14, 20}},
       // s1 = s = 2: X0 = 50 + 0, E = X0, Tx = (0 - 0) * 2 + 50.
       50,
       50,
       200,
       200},
  };
  for (const Case& c : cases) {
    TestProject p;
    p.Int(1010, 0, {8});
    p.Float(1011, 0, {35});
    ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
    for (auto [k, v] : c.a) s.Assign(Elem(1010, I(k)), I(v));
    for (auto [k, v] : c.b) s.Assign(Elem(1011, I(k)), F(v), 0, 2);
    s.Cmd(kArrayCalc, {{0, V(1010)}, {1, V(1011)}}).Quit();
    VmRun run(p);
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
    EXPECT_DOUBLE_EQ(run.Float(1011, 31), c.x) << c.what;
    EXPECT_DOUBLE_EQ(run.Float(1011, 32), c.y) << c.what;
    EXPECT_DOUBLE_EQ(run.Float(1011, 33), c.sx) << c.what;
    EXPECT_DOUBLE_EQ(run.Float(1011, 34), c.sy) << c.what;
  }
}

}  // namespace
