// The expression evaluator: arithmetic in both forms, texts, conversions, literals, array
// accesses, references, the indirect system values and malformed bytecode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "support/vm_project.h"
#include "vm/expr.h"
#include "vm/sysvals.h"
#include "vm/vars.h"

using namespace vmtest;
using kbn::Expr;

namespace {

constexpr uint16_t kInt = 1000;      // 5
constexpr uint16_t kFloat = 1001;    // -2.7
constexpr uint16_t kText = 1002;     // "xyz"
constexpr uint16_t kGrid = 1003;     // integer [3][4], element 7 = 77
constexpr uint16_t kList = 1004;     // floating [3]
constexpr uint16_t kStrings = 1005;  // text [2]

class Evaluator : public ::testing::Test {
 protected:
  // Variables are declared on the project before the run starts. Element 7 of kGrid is written on
  // the running engine afterwards; with dimensions [3][4] it is row 1, column 3 (1 × 4 + 3), the
  // cell the cases reach with Elem2(kGrid, 1, 3).
  Evaluator() {
    project_.Int(kInt, 5);
    project_.Float(kFloat, -2.7);
    project_.String(kText, "xyz");
    project_.Int(kGrid, 0, {3, 4});
    project_.Float(kList, 0.5, {3});
    project_.String(kStrings, "s", {2});
    project_.variables.push_back(kbn::VariableRecord{});
    project_.variables.back().number = 1010;
    project_.variables.back().scope = kqv::kLocal;  // of a script that never loads: no type
    project_.variables.back().owner = 5;
    project_.Script(0).Label("SYSTEM_START").Quit();
    run_ = std::make_unique<VmRun>(project_);
    EXPECT_TRUE(run_->Start());
    FindVariable(engine(), kGrid)->ints[7] = 77;
  }
  Engine& engine() { return run_->engine(); }

  // Evaluates and returns the code reported (0 when none).
  int32_t Error() {
    // Reads and then clears the error code and the end request, so each check sees only the error
    // of its own evaluation.
    int32_t code = engine().core.error.last_code;
    engine().core.error.last_code = 0;
    engine().core.error.end_request = 0;
    return code;
  }
  int64_t Int(const Expr& e) {
    // −999 marks a value the evaluator never wrote, and ok_ records whether it succeeded.
    int64_t v = -999;
    ok_ = EvaluateInt(engine(), e.bytes(), &v);
    return v;
  }
  double Float(const Expr& e) {
    double v = -999;
    ok_ = EvaluateFloat(engine(), e.bytes(), &v);
    return v;
  }
  std::string Text(const Expr& e, bool floating = false) {
    char out[kTextSize];
    int32_t n;
    ok_ = EvaluateText(engine(), e.bytes(), floating, out, &n);
    // The reported length must match the terminated text in out.
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(out));
    return std::string(out, static_cast<size_t>(n));
  }

  TestProject project_;
  std::unique_ptr<VmRun> run_;
  bool ok_ = false;
};

TEST_F(Evaluator, IntegerArithmetic) {
  struct Case {
    const char* what;
    Expr expr;
    int64_t expected;
  };
  // F(1.9) truncates to 1 and 7 / 2 to 3, so those subscripts reach element 7 (77). A reference
  // puts the variable number in the upper 32 bits and the flat index below, so subscripts 2 and 1
  // give 2 × 4 + 1 = 9.
  const Case cases[] = {
      {"7 / 0", Bin(I(7), I(0), ExprOp::kDiv), 0},
      {"7 % 0", Bin(I(7), I(0), ExprOp::kRem), 0},
      {"-7 / 2 truncates", Bin(I(-7), I(2), ExprOp::kDiv), -3},
      {"-7 % 2 keeps the dividend's sign", Bin(I(-7), I(2), ExprOp::kRem), -1},
      {"min / -1 wraps", Bin(I(INT64_MIN), I(-1), ExprOp::kDiv), INT64_MIN},
      {"min % -1", Bin(I(INT64_MIN), I(-1), ExprOp::kRem), 0},
      {"max + 1 wraps", Bin(I(INT64_MAX), I(1), ExprOp::kAdd), INT64_MIN},
      {"min * -1 wraps", Bin(I(INT64_MIN), I(-1), ExprOp::kMul), INT64_MIN},
      {"negate min", Expr().Int(INT64_MIN).Op(ExprOp::kNegate), INT64_MIN},
      {"2.9 truncates toward zero", F(2.9), 2},
      {"-2.9 truncates toward zero", F(-2.9), -2},
      {"6 A 3", Bin(I(6), I(3), ExprOp::kBitAnd), 2},
      {"6 O 3", Bin(I(6), I(3), ExprOp::kBitOr), 7},
      {"6 ^ 3", Bin(I(6), I(3), ExprOp::kBitXor), 5},
      {"2 & 0", Bin(I(2), I(0), ExprOp::kLogicalAnd), 0},
      {"2 | 0", Bin(I(2), I(0), ExprOp::kLogicalOr), 1},
      {"3 < 4", Bin(I(3), I(4), ExprOp::kLess), 1},
      {"4 > 4", Bin(I(4), I(4), ExprOp::kGreater), 0},
      {"4 S 4", Bin(I(4), I(4), ExprOp::kLessEqual), 1},
      {"3 Z 4", Bin(I(3), I(4), ExprOp::kGreaterEqual), 0},
      {"5 ! 5", Bin(I(5), I(5), ExprOp::kNotEqual), 0},
      {"separator does nothing", Expr().Int(4).Op(ExprOp::kSeparator), 4},
      {"variable", V(kInt), 5},
      {"floating variable truncates", V(kFloat), -2},
      {"array element", Elem2(kGrid, I(1), I(3)), 77},
      {"subscripts are integer arithmetic", Elem2(kGrid, F(1.9), Bin(I(7), I(2), ExprOp::kDiv)),
       77},
      {"reference value", Expr().Var(kInt, VarSigil::kReference), int64_t{kInt} << 32},
      {"element reference", Expr().Open(kGrid, VarSigil::kReferenceHash).Int(2).Int(1).Close(),
       (int64_t{kGrid} << 32) + 9},
      {"empty expression", Expr(), 0},
  };
  // Every case must succeed and leave no error code.
  for (const Case& c : cases) {
    EXPECT_EQ(Int(c.expr), c.expected) << c.what;
    EXPECT_TRUE(ok_) << c.what;
    EXPECT_EQ(Error(), 0) << c.what;
  }
}

TEST_F(Evaluator, FloatingArithmetic) {
  struct Case {
    const char* what;
    Expr expr;
    double expected;
  };
  // In floating form, division by zero gives 0, and %, A and ^ return the left operand unchanged,
  // as the cases show.
  const Case cases[] = {
      {"7.5 / 0", Bin(F(7.5), I(0), ExprOp::kDiv), 0.0},
      {"7 / 2", Bin(I(7), I(2), ExprOp::kDiv), 3.5},
      {"% keeps the left operand", Bin(I(7), I(2), ExprOp::kRem), 7.0},
      {"A keeps the left operand", Bin(I(6), I(3), ExprOp::kBitAnd), 6.0},
      {"^ keeps the left operand", Bin(I(6), I(3), ExprOp::kBitXor), 6.0},
      {"comparison gives 1.0", Bin(F(0.5), F(0.25), ExprOp::kGreater), 1.0},
      {"equality", Bin(F(0.5), F(0.5), ExprOp::kEqual), 1.0},
      {"logical and", Bin(F(0.5), F(0.0), ExprOp::kLogicalAnd), 0.0},
      {"negate", Expr().Float(1.25).Op(ExprOp::kNegate), -1.25},
      {"integer variable converts", V(kInt), 5.0},
      {"floating variable", V(kFloat), -2.7},
      {"floating element", Elem(kList, I(2)), 0.5},
      {"integer subscript inside floating arithmetic", Elem(kList, Bin(I(5), I(2), ExprOp::kDiv)),
       0.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(Float(c.expr), c.expected) << c.what;
    EXPECT_EQ(Error(), 0) << c.what;
  }
}

TEST_F(Evaluator, TextsAndConversions) {
  EXPECT_EQ(Text(Bin(S("AB"), S("CD"), ExprOp::kAdd)), "ABCD");
  EXPECT_EQ(Int(Bin(S("AB"), S("AB"), ExprOp::kEqual)), 1);
  EXPECT_EQ(Int(Bin(S("AB"), S("AC"), ExprOp::kNotEqual)), 1);
  EXPECT_EQ(Text(V(kText)), "xyz");
  EXPECT_EQ(Text(Elem(kStrings, I(1))), "s");
  EXPECT_EQ(Text(Expr().Int(-12).Op(ExprOp::kToText)), "-12");
  // The floating flag picks the six-decimal form.
  EXPECT_EQ(Text(Expr().Float(1.5).Op(ExprOp::kToText), true), "1.500000");
  // Without a text result the text is empty.
  EXPECT_EQ(Text(I(3)), "");
  // Integer form truncates the parsed text and floating form keeps the fraction; a 0x prefix and a
  // sign are both accepted.
  EXPECT_EQ(Int(Expr().Str("12.9").Op(ExprOp::kToNumber)), 12);
  EXPECT_DOUBLE_EQ(Float(Expr().Str("12.9").Op(ExprOp::kToNumber)), 12.9);
  EXPECT_EQ(Int(Expr().Str("0x1F").Op(ExprOp::kToNumber)), 31);
  EXPECT_EQ(Int(Expr().Str("-42").Op(ExprOp::kToNumber)), -42);
  EXPECT_EQ(Error(), 0);

  // Texts with numbers are errors; so is a text that is not a number.
  Text(Bin(S("AB"), I(1), ExprOp::kAdd));
  EXPECT_FALSE(ok_);
  // Mixing a text with a number gives 160010, for concatenation here and for comparison on the
  // next line.
  EXPECT_EQ(Error(), 160010);
  Int(Bin(S("AB"), I(1), ExprOp::kEqual));
  EXPECT_EQ(Error(), 160010);
  Int(Expr().Str("12a").Op(ExprOp::kToNumber));
  // A text that is not a number gives 108210, and the error text carries the offending text.
  EXPECT_EQ(Error(), 108210);
  EXPECT_EQ(run_->ErrorText(), "E108210 12a");
  // A bad hexadecimal text stops the evaluation without a message.
  Int(Expr().Str("0xZZ").Op(ExprOp::kToNumber));
  EXPECT_FALSE(ok_);
  EXPECT_EQ(Error(), 0);
}

TEST_F(Evaluator, StringLiterals) {
  EXPECT_EQ(Text(S("a\\nb\\tc\\\\d")), "a\nb\tc\\d");
  // A backslash before any other byte is dropped and does not escape the delimiter.
  EXPECT_EQ(Text(Expr().Str("ab\\q")), "abq");
  // The first raw byte is the delimiter. The backslash before the second quote is dropped, that
  // quote still ends the text, and b is not part of the result.
  const uint8_t early[] = {'"', 'a', '\\', '"', 'b', '"'};
  EXPECT_EQ(Text(Expr().Raw(OpByte(ExprOp::kText), early)), "a");
  // A double-byte character whose second byte is the delimiter or a backslash stays whole.
  const uint8_t so[] = {'\\', 0x83, 0x5c, 'x', '\\'};
  EXPECT_EQ(Text(Expr().Raw(OpByte(ExprOp::kText), so)), "\x83\x5cx");
  // 0x82 joins the quote after it into one character, so the third quote ends the text.
  const uint8_t tail[] = {'"', 0x82, '"', '"'};
  EXPECT_EQ(Text(Expr().Raw(OpByte(ExprOp::kText), tail)), "\x82\"");
}

TEST_F(Evaluator, ConcatenationStopsAt4095Bytes) {
  std::string long_text(4000, 'a');
  // 4000 + 95 = 4095 bytes still fit. With one more byte the right text is dropped whole, leaving
  // the left one as it was.
  EXPECT_EQ(Text(Bin(S(long_text), S(std::string(95, 'b')), ExprOp::kAdd)).size(), 4095u);
  std::string kept = Text(Bin(S(long_text), S(std::string(96, 'b')), ExprOp::kAdd));
  EXPECT_EQ(kept, long_text);
}

TEST_F(Evaluator, SubscriptErrors) {
  struct Case {
    const char* what;
    Expr expr;
    int32_t code;
  };
  // Subscripts must lie in 0 to dimension − 1, one per dimension, and must be numbers. An unknown
  // variable gives 108010 whether it is read directly or named as a whole target.
  const Case cases[] = {
      {"-1", Elem2(kGrid, I(-1), I(0)), 107010},
      {"equal to the dimension", Elem2(kGrid, I(0), I(4)), 107010},
      {"too few subscripts", Elem(kGrid, I(0)), 107020},
      {"a text subscript", Elem(kList, S("1")), 160010},
      {"missing variable", V(1999), 108010},
      {"missing target", Whole(1999), 108010},
  };
  for (const Case& c : cases) {
    Int(c.expr);
    EXPECT_FALSE(ok_) << c.what;
    EXPECT_EQ(Error(), c.code) << c.what;
  }
}

TEST_F(Evaluator, IndirectSystemValues) {
  // 50 reads through a reference, 51 as a double, 52 a text, 70 the type.
  EXPECT_EQ(Int(Elem(50, Expr().Var(kInt, VarSigil::kReference))), 5);
  // Read as an integer through reference 50, −2.7 truncates to −2. A reference to variable 999,
  // which the project does not declare, reads as 0.
  EXPECT_EQ(Int(Elem(50, Expr().Var(kFloat, VarSigil::kReference))), -2);
  EXPECT_EQ(Int(Elem(50, I((int64_t{999} << 32)))), 0);
  EXPECT_DOUBLE_EQ(Float(Elem(51, Expr().Var(kInt, VarSigil::kReference))), 5.0);
  EXPECT_EQ(Text(Elem(52, Expr().Var(kText, VarSigil::kReference))), "xyz");
  EXPECT_EQ(Int(Elem(70, Expr().Var(kText, VarSigil::kReference))), kTypeString);
  // A reference and the subscripts of the referenced variable.
  EXPECT_EQ(Int(Expr().Open(50).Var(kGrid, VarSigil::kReference).Int(1).Int(3).Close()), 77);
  EXPECT_EQ(LastReference(engine().vm.eval).number, kGrid);
  EXPECT_EQ(LastReference(engine().vm.eval).index, 7);
  Int(Expr().Open(50).Var(kGrid, VarSigil::kReference).Int(1).Int(2).Int(3).Close());
  EXPECT_EQ(Error(), 107020);
  // One subscript into a one-dimensional variable whose reference lies inside it is checked.
  Int(Expr().Open(51).Var(kList, VarSigil::kReference).Int(3).Close());
  EXPECT_EQ(Error(), 107010);
  EXPECT_DOUBLE_EQ(Float(Expr().Open(51).Var(kList, VarSigil::kReference).Int(2).Close()), 0.5);
}

TEST_F(Evaluator, SystemValues) {
  EXPECT_DOUBLE_EQ(Float(V(10)), 3.141592653589793);
  EXPECT_EQ(Int(V(49)), 999);
  EXPECT_EQ(Int(Elem(0, I(0))), 2000) << "the headless calendar starts on 2000-01-01";
  EXPECT_EQ(Int(Elem(0, I(3))), 6) << "a Saturday";
  EXPECT_EQ(GetSystemInt(engine(), 0, 16), 0);
  EXPECT_EQ(Text(Elem(127, I(65))), "A");
  EXPECT_EQ(Int(Elem(53, I(0))), 0);
  EXPECT_EQ(Text(V(128)), "W0");
}

// Each value is computed by the getter of the type its row declares (the type kqv.kbn gives it,
// which decides the getter an expression calls); the other getters, and every getter of a
// number without a row, give 0 or the empty text.
TEST_F(Evaluator, SystemValueGettersFollowTheDeclaredTypes) {
  char text[kTextSize];
  // Sweeps every number below the first user variable, whether or not it has a row.
  for (int32_t n = 0; n < kFirstUserVariable; ++n) {
    const SystemValueRow* row = FindSystemValueRow(n);
    VarType type = row != nullptr ? row->type : VarType::kNone;
    if (type != VarType::kInt) {
      EXPECT_EQ(GetSystemInt(engine(), n, 1), 0) << n;
    }
    if (type != VarType::kFloat) {
      EXPECT_EQ(GetSystemFloat(engine(), n, 1), 0.0) << n;
    }
    if (type != VarType::kString) {
      EXPECT_EQ(GetSystemText(engine(), n, 1, text), 0) << n;
    }
  }
  EXPECT_EQ(Error(), 0);
}

TEST_F(Evaluator, MalformedBytecodeIsAnInternalErrorNotAnOverrun) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> deep;
  // Pushes one more literal than the evaluation stack holds, with no operator to consume them.
  for (int i = 0; i < kStackSize + 1; ++i) deep.insert(deep.end(), {'B', 1, 0, 1});
  std::vector<uint8_t> slots;
  // Adds enough empty text literals to use up the string slots.
  for (int i = 0; i < kStringSlots; ++i) slots.insert(slots.end(), {'M', 2, 0, '"', '"'});
  const Case cases[] = {
      {"unknown opcode", {'?', 0, 0}},
      {"record past the end", {'B', 4, 0, 1}},
      {"header cut short", {'B', 1}},
      {"operand too short", {'I', 2, 0, 1, 2}},
      {"operator without operands", {'+', 0, 0}},
      {"close without open", {')', 0, 0}},
      {"stack overflow", deep},
      {"string slots exhausted", slots},
  };
  for (const Case& c : cases) {
    int64_t v;
    EXPECT_FALSE(EvaluateInt(engine(), c.bytes, &v)) << c.what;
    // Every malformed input is refused with 900030 instead of reading or writing outside its
    // buffers.
    EXPECT_EQ(Error(), 900030) << c.what;
  }
}

}  // namespace

namespace {

// A random numeric expression: literals of every width, variable reads (integer, floating,
// untyped, system values, references) and every numeric operator, always leaving one value.
Expr RandomNumeric(std::mt19937& random) {
  Expr e;
  // depth counts the values the expression would leave on the stack.
  int depth = 0;
  int length = 1 + static_cast<int>(random() % 24);
  constexpr ExprOp kOps[] = {
      ExprOp::kAdd,       ExprOp::kSub,       ExprOp::kMul,          ExprOp::kDiv,
      ExprOp::kRem,       ExprOp::kEqual,     ExprOp::kNotEqual,     ExprOp::kLess,
      ExprOp::kGreater,   ExprOp::kLessEqual, ExprOp::kGreaterEqual, ExprOp::kLogicalAnd,
      ExprOp::kLogicalOr, ExprOp::kBitAnd,    ExprOp::kBitOr,        ExprOp::kBitXor,
  };
  // The loop runs past length until exactly one value remains. Length 1 pushes one operand and
  // stops; if depth is above 1 once length is reached, only operators are added, each binary one
  // lowering depth by one.
  for (int k = 0; k < length || depth != 1; ++k) {
    // Fewer than two values force a push, so a binary operator always has both operands. Negation,
    // reached only in the non-push branch, always has one.
    bool push = depth < 2 || (k < length && random() % 2 == 0);
    if (push) {
      switch (random() % 7) {
        case 0:
          // The cases draw a small literal from an 8-bit value, a full 64-bit one built from two
          // 32-bit draws, or a float in steps of 1/256.
          e.Int(static_cast<int8_t>(random()));
          break;
        case 1:
          e.Int(static_cast<int64_t>((uint64_t{random()} << 32) | random()));
          break;
        case 2:
          e.Float(static_cast<double>(static_cast<int32_t>(random())) / 256.0);
          break;
        case 3:
          // Reads kInt or kFloat, chosen by the draw.
          e.Var(static_cast<uint16_t>(kInt + random() % 2));
          break;
        case 4:
          e.Var(random() % 2 ? 49 : 10);
          break;
        case 5:
          e.Var(1010);  // never given a type
          break;
        default:
          e.Var(kInt, VarSigil::kReference);
          break;
      }
      ++depth;
    } else if (random() % 6 == 0) {
      e.Op(ExprOp::kNegate);
    } else {
      e.Op(kOps[random() % std::size(kOps)]);
      --depth;
    }
  }
  // A trailing separator sometimes follows, and it leaves the value as it is.
  if (random() % 5 == 0) e.Op(ExprOp::kSeparator);
  return e;
}

TEST_F(Evaluator, CompiledProgramsAgreeWithTheBytecode) {
  // A fixed seed makes every iteration reproducible from its number.
  std::mt19937 random(20240611);
  int compiled = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    Expr e = RandomNumeric(random);
    ExprProgram program;
    ASSERT_TRUE(CompileExpression(engine(), e.bytes(), &program)) << iteration;
    ++compiled;
    // Each expression is evaluated with the compiled program and with plain bytecode, for result
    // types 1 and 2. Both paths must agree on the value and on the last reference's number and
    // kind.
    for (uint8_t type : {1, 2}) {
      int64_t a = 0, b = 0;
      double fa = 0, fb = 0;
      ASSERT_TRUE(EvaluateTypedInt(engine(), type, e.bytes(), &a, &program));
      VarRef last_a = LastReference(engine().vm.eval);
      ASSERT_TRUE(EvaluateTypedInt(engine(), type, e.bytes(), &b));
      VarRef last_b = LastReference(engine().vm.eval);
      EXPECT_EQ(a, b) << "iteration " << iteration << " type " << int{type};
      EXPECT_EQ(last_a.number, last_b.number);
      EXPECT_EQ(last_a.kind, last_b.kind);
      ASSERT_TRUE(EvaluateTypedFloat(engine(), type, e.bytes(), &fa, &program));
      ASSERT_TRUE(EvaluateTypedFloat(engine(), type, e.bytes(), &fb));
      // NaN is accepted only when both paths produce it.
      EXPECT_TRUE(fa == fb || (std::isnan(fa) && std::isnan(fb))) << iteration;
    }
  }
  EXPECT_EQ(compiled, 3000);
  EXPECT_EQ(Error(), 0);
}

TEST_F(Evaluator, ProgramsLeaveTextsAndArraysToTheBytecode) {
  ExprProgram program;
  // Compiling refuses texts, array elements, missing variables and operators without operands,
  // leaving those expressions to the bytecode.
  EXPECT_FALSE(CompileExpression(engine(), S("a").bytes(), &program));
  EXPECT_FALSE(CompileExpression(engine(), Elem(kList, I(1)).bytes(), &program));
  EXPECT_FALSE(CompileExpression(engine(), V(1999).bytes(), &program));  // missing: an error
  EXPECT_FALSE(CompileExpression(engine(), Expr().Op(ExprOp::kAdd).bytes(), &program));
  // A variable that holds a text when the program runs: the bytecode decides (an error here).
  ASSERT_TRUE(CompileExpression(engine(), Bin(V(kInt), I(1), ExprOp::kAdd).bytes(), &program));
  // kInt is turned into a text after compiling, so the compiled program meets a text at run time
  // and fails with the bytecode's 160010.
  AllocateString(engine(), *FindVariable(engine(), kInt), "t");
  int64_t v;
  EXPECT_FALSE(
      EvaluateTypedInt(engine(), 1, Bin(V(kInt), I(1), ExprOp::kAdd).bytes(), &v, &program));
  EXPECT_EQ(Error(), 160010);
}

}  // namespace
