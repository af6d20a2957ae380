// The expression compiler: postfix bytecode, the evaluator type it chooses, and constant folding
// by the evaluator's arithmetic rules.
#include <gtest/gtest.h>

#include "tools/vornikc/expr.h"
#include "tools/vornikc/lexer.h"
#include "tools/vornikc/listing.h"
#include "tools/vornikc/parser.h"

namespace vornikc {
namespace {

// x: integer 1000, f: floating 1001, s: string 1002, a: integer array 1003 [3, 4];
// K: the constant 10, H: the constant "hi".
Symbol TestSymbols(const std::string& name, SourcePos) {
  // x sets only a number and relies on Symbol's defaults for type and dimensions; any other name
  // returns kNone without reporting anything, so callers that want an error must add it.
  Symbol s;
  s.kind = Symbol::Kind::kVariable;
  if (name == "x") {
    s.number = 1000;
  } else if (name == "f") {
    s.number = 1001;
    s.type = VarType::kFloat;
  } else if (name == "s") {
    s.number = 1002;
    s.type = VarType::kString;
  } else if (name == "a") {
    s.number = 1003;
    s.dims = 2;
  } else if (name == "K") {
    s.kind = Symbol::Kind::kConst;
    s.value.i = 10;
  } else if (name == "H") {
    s.kind = Symbol::Kind::kConst;
    s.value.type = VarType::kString;
    s.value.s = "hi";
  } else {
    s.kind = Symbol::Kind::kNone;
  }
  return s;
}

// Registers the file "expr" first, so the file index 0 passed to the parser has a name when
// diagnostics are formatted.
ExprPtr ParseExpression(const std::string& source, Diagnostics& diags) {
  diags.AddFile("expr");
  return ParseExpressionText(source, 0, diags);
}

struct Case {
  const char* source;
  const char* listing;
  uint8_t eval_type;
};

TEST(VornikcExpr, CompilesToPostfixBytecode) {
  const Case cases[] = {
      {"1 + 2 * 3", "B1 B2 B3 * +", 1},
      {"(1 + 2) * 3", "B1 B2 + B3 *", 1},
      {"-5", "B-5", 1},
      {"300", "W300", 1},
      {"-70000", "I-70000", 1},
      {"5000000000", "L5000000000", 1},
      {"0x7f", "B127", 1},
      {"1.5", "F1.5", 2},
      {"x + 0.5", "H$1000 F0.5 +", 2},
      {"f * 2", "H$1001 B2 *", 2},
      {"-x", "H$1000 R", 1},
      {"!x", "H$1000 B0 =", 1},
      {"~x", "H$1000 B-1 ^", 1},
      {"x <= 3 && x >= 1 || x != 2", "H$1000 B3 S H$1000 B1 Z & H$1000 B2 ! |", 1},
      {"x & 3 | 4 ^ 1", "H$1000 B3 A B4 B1 ^ O", 1},
      {"x % 7 - x / 2 < 9 == 1", "H$1000 B7 % H$1000 B2 / - B9 < B1 =", 1},
      {"a[1, x + 1]", "V$1003 B1 H$1000 B1 + )", 1},
      {"a[f, 0] + 1", "V$1003 H$1001 B0 ) B1 +", 1},  // subscripts are integer arithmetic
      {"&x", "H`1000", 1},
      {"&a[0, 1]", "V`1003 B0 B1 )", 1},
      {"\"a\" + s", "M\"a\" H$1002 +", 3},
      {"str(x) + H", "H$1000 s M\"hi\" +", 3},
      {"num(s) + K", "H$1002 i B10 +", 1},
      {"s == \"yes\"", "H$1002 M\"yes\" =", 1},
      {"@0[2]", "V$0 B2 )", 1},
      {"@10", "H$10", 2},
      {"@122", "H$122", 3},
      {"keyframes(A)", "H$186", 1},
      {"keypresses(MOUSE_LEFT)", "H$282", 1},
      {"@50[&a, 1, 2]", "V$50 H`1003 B1 B2 )", 1},
  };
  // Every case compiles with Want::kAny, so the evaluator type comes from the operands alone.
  for (const Case& c : cases) {
    Diagnostics diags;
    ExprPtr e = ParseExpression(c.source, diags);
    ASSERT_TRUE(e) << c.source;
    CompiledExpr out = CompileExpr(*e, Want::kAny, TestSymbols, diags);
    EXPECT_TRUE(out.ok) << c.source << "\n" << diags.Format();
    EXPECT_EQ(ExprListing(out.bytes), c.listing) << c.source;
    // The type is 2 once any floating operand appears (x + 0.5, f * 2), 3 for a text result, and 1
    // for a comparison even when it compares texts.
    EXPECT_EQ(out.eval_type(), c.eval_type) << c.source;
  }
}

TEST(VornikcExpr, StringLiteralsKeepTheirBytesThroughTheEvaluatorsEscapes) {
  // A backslash is doubled (the evaluator drops a lone one); a text holding the usual delimiter
  // gets another one; double-byte characters whose second byte is a backslash stay whole.
  const Case cases[] = {
      {"\"a\\\\b\"", "M\"a\\\\b\"", 3},
      {"\"say \\\"hi\\\"\"", "M'say \"hi\"'", 3},
      {"\"\xE3\x82\xBD\"", "M\"\x83\x5C\"", 3},  // katakana so: 83 5C in Shift-JIS
  };
  // No ASSERT on the parse here; each source is a well-formed literal.
  for (const Case& c : cases) {
    Diagnostics diags;
    ExprPtr e = ParseExpression(c.source, diags);
    CompiledExpr out = CompileExpr(*e, Want::kAny, TestSymbols, diags);
    EXPECT_EQ(ExprListing(out.bytes), c.listing) << c.source;
  }
}

TEST(VornikcExpr, TextContextsConvertNumbersAndRefuseMixing) {
  Diagnostics diags;
  CompiledExpr text =
      CompileExpr(*ParseExpression("x + 1", diags), Want::kText, TestSymbols, diags);
  // Want::kText appends the str conversion after the integer sum, making the evaluator type 3.
  EXPECT_EQ(ExprListing(text.bytes), "H$1000 B1 + s");
  EXPECT_EQ(text.eval_type(), 3);

  struct Bad {
    const char* source;
    Want want;
    const char* message;
  };
  const Bad bad[] = {
      {"s + 1", Want::kAny, "between a text and a number"},
      {"s < \"b\"", Want::kAny, "does not work on texts"},
      {"s", Want::kNumber, "expected a number"},
      {"a[1]", Want::kAny, "takes 2 subscripts, not 1"},
      {"a + 1", Want::kAny, "'a' is an array"},
      {"a[s, 1]", Want::kAny, "a subscript must be a number"},
      {"y", Want::kAny, "unknown name"},
      {"str(s)", Want::kAny, "str() of a text"},
      {"num(x)", Want::kAny, "num() needs a text"},
      {"keyframes(NOKEY)", Want::kAny, "takes a key name"},
      {"@600", Want::kAny, "not a system value"},
      {"-s", Want::kAny, "needs a number"},
      {"&K", Want::kAny, "& needs a variable"},
  };
  for (const Bad& b : bad) {
    Diagnostics d;
    ExprPtr e = ParseExpression(b.source, d);
    // TestSymbols reports nothing, so this resolver adds the "unknown name" error for names it
    // returns as kNone.
    Resolver resolve = [&d](const std::string& name, SourcePos pos) {
      Symbol s = TestSymbols(name, pos);
      if (s.kind == Symbol::Kind::kNone) d.Error(pos, "unknown name '" + name + "'");
      return s;
    };
    CompiledExpr out = CompileExpr(*e, b.want, resolve, d);
    // Each case must both fail and give its own message, found as a substring.
    EXPECT_FALSE(out.ok) << b.source;
    EXPECT_NE(d.Format().find(b.message), std::string::npos) << b.source << ": " << d.Format();
  }
}

TEST(VornikcExpr, ConstantsFoldByTheEvaluatorsRules) {
  struct Fold {
    const char* source;
    VarType type;
    int64_t i;
    double f;
    const char* s;
  };
  // Worked by hand from the rules: an expression with a floating value is computed in floating
  // arithmetic throughout (7 / 2 is then 3.5); integer division truncates, a zero divisor gives
  // 0; a floating remainder keeps the left operand.
  const Fold folds[] = {
      {"7 / 2 + 0.5", VarType::kFloat, 0, 4.0, ""},
      {"7 / 2", VarType::kInt, 3, 0, ""},
      {"-7 / 2", VarType::kInt, -3, 0, ""},
      {"-7 % 2", VarType::kInt, -1, 0, ""},
      {"7 / 0", VarType::kInt, 0, 0, ""},
      {"7 % 0", VarType::kInt, 0, 0, ""},
      {"7.5 / 0", VarType::kFloat, 0, 0.0, ""},
      {"7.5 % 2", VarType::kFloat, 0, 7.5, ""},
      {"K * K - 1", VarType::kInt, 99, 0, ""},
      {"9223372036854775807 + 1", VarType::kInt, INT64_MIN, 0, ""},
      {"1 < 2 && 3 > 4", VarType::kInt, 0, 0, ""},
      {"0x10 | 3 ^ 1", VarType::kInt, 18, 0, ""},
      {"\"ab\" + \"cd\" + H", VarType::kString, 0, 0, "abcdhi"},
      {"str(1.5)", VarType::kString, 0, 0, "1"},  // texts use integer arithmetic
      {"str(-12)", VarType::kString, 0, 0, "-12"},
      {"num(\"0x1F\")", VarType::kInt, 31, 0, ""},
      {"num(\"12.9\")", VarType::kInt, 12, 0, ""},
      {"\"a\" == \"a\"", VarType::kInt, 1, 0, ""},
  };
  // Each fold checks only the field that matches the expected type.
  for (const Fold& c : folds) {
    Diagnostics diags;
    ConstValue v;
    // Worked: 7 / 2 + 0.5 holds a floating value, so 7 / 2 is 3.5 and the sum 4.0; 0x10 | 3 ^ 1 is
    // 16 | 2 = 18, since ^ is applied before |; INT64_MAX + 1 wraps to INT64_MIN.
    ASSERT_TRUE(EvalConst(*ParseExpression(c.source, diags), TestSymbols, diags, &v))
        << c.source << diags.Format();
    EXPECT_EQ(v.type, c.type) << c.source;
    if (c.type == VarType::kInt) {
      EXPECT_EQ(v.i, c.i) << c.source;
    } else if (c.type == VarType::kFloat) {
      EXPECT_DOUBLE_EQ(v.f, c.f) << c.source;
    } else {
      EXPECT_EQ(v.s, c.s) << c.source;
    }
  }
  Diagnostics diags;
  ConstValue v;
  // Folding fails on a variable, since only constants have a value at compile time.
  EXPECT_FALSE(EvalConst(*ParseExpression("x + 1", diags), TestSymbols, diags, &v));
  // num() of a text that is not wholly a number does not fold, although "12.9" gives 12.
  EXPECT_FALSE(EvalConst(*ParseExpression("num(\"12a\")", diags), TestSymbols, diags, &v));
}

}  // namespace
}  // namespace vornikc
