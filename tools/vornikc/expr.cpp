// The expression compiler and constant evaluator.
#include "tools/vornikc/expr.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/vornikc/commands.h"

namespace vornikc {
namespace {

// Bytecode records: opcode, u16 operand length, operand.
void Record(std::vector<uint8_t>& out, ExprOp op, const uint8_t* operand, size_t n) {
  // The length is two bytes, low byte first: a 3-byte operand gives the opcode, 0x03, 0x00 and
  // then the three bytes.
  out.push_back(OpByte(op));
  out.push_back(static_cast<uint8_t>(n & 0xFF));
  out.push_back(static_cast<uint8_t>(n >> 8));
  out.insert(out.end(), operand, operand + n);
}

// The double's 64-bit pattern is written least significant byte first, whatever the host byte
// order.
void EmitFloat(std::vector<uint8_t>& out, double v) {
  uint8_t operand[8];
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) operand[i] = static_cast<uint8_t>(bits >> (8 * i));
  Record(out, ExprOp::kFloat, operand, 8);
}

// Wrapping integer arithmetic and the evaluator's division rules.
int64_t Wrap(uint64_t v) {
  // Unsigned arithmetic wraps modulo 2^64 and this cast maps the result back into the signed
  // range, e.g. INT64_MAX + 1 computed unsigned becomes INT64_MIN.
  return static_cast<int64_t>(v);
}
int64_t IntDiv(int64_t a, int64_t b) {
  // Division by 0 gives 0; division by -1 negates through unsigned arithmetic, so INT64_MIN / -1
  // gives INT64_MIN instead of overflowing.
  if (b == 0) return 0;
  if (b == -1) return Wrap(0 - static_cast<uint64_t>(a));
  return a / b;
}
int64_t IntRem(int64_t a, int64_t b) {
  // A remainder by 0 or -1 is 0, which also keeps INT64_MIN % -1 out of the signed operator.
  if (b == 0 || b == -1) return 0;
  return a % b;
}

std::string FormatInt(int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRId64, v);
  return buf;
}
std::string FormatFloat(double v) {
  char buf[512];
  // "%f" always writes six decimals, e.g. 2.5 becomes "2.500000"; 512 bytes holds the longest
  // double in this format, about 310 digits.
  std::snprintf(buf, sizeof buf, "%f", v);
  return buf;
}

// The opcode of a binary operator as the language writes it.
ExprOp OpcodeOf(const std::string& op) {
  static constexpr std::pair<std::string_view, ExprOp> kOperators[] = {
      {"+", ExprOp::kAdd},        {"-", ExprOp::kSub},           {"*", ExprOp::kMul},
      {"/", ExprOp::kDiv},        {"%", ExprOp::kRem},           {"==", ExprOp::kEqual},
      {"!=", ExprOp::kNotEqual},  {"<", ExprOp::kLess},          {">", ExprOp::kGreater},
      {"<=", ExprOp::kLessEqual}, {">=", ExprOp::kGreaterEqual}, {"&&", ExprOp::kLogicalAnd},
      {"||", ExprOp::kLogicalOr}, {"&", ExprOp::kBitAnd},        {"|", ExprOp::kBitOr},
      {"^", ExprOp::kBitXor},
  };
  // A linear search over sixteen entries; any operator text not listed maps to kSeparator.
  for (const auto& [text, opcode] : kOperators) {
    if (text == op) return opcode;
  }
  return ExprOp::kSeparator;  // the parser makes no other operator
}

// The checks and the emission share one walk. In the first pass (emit == false) the walk reports
// errors and finds the value kind and whether a floating value takes part; the second pass writes
// the bytecode.
class Walker {
 public:
  Walker(const Resolver& resolve, Diagnostics& diags) : resolve_(resolve), diags_(diags) {}

  bool failed = false;
  bool floating = false;

  // in_subscript is true inside subscripts, where floating values do not mark the expression
  // floating: in a[1.5] + 2 the sum stays integer while 1.5 is still checked.
  ResultKind Check(const Expr& e, bool in_subscript) {
    switch (e.kind) {
      case ExprKind::kInt:
        return ResultKind::kNumber;
      case ExprKind::kFloat:
        if (!in_subscript) floating = true;
        return ResultKind::kNumber;
      case ExprKind::kString:
        // The evaluator's texts hold at most 4095 bytes.
        if (e.text.size() > 4095) return Fail(e.pos, "text literal longer than 4095 bytes");
        return ResultKind::kText;
      case ExprKind::kName:
      case ExprKind::kSystem: {
        Symbol sym = Lookup(e);
        if (sym.kind == Symbol::Kind::kNone) return Fail();
        if (sym.kind == Symbol::Kind::kConst) {
          if (e.subscripted) return Fail(e.pos, "'" + e.name + "' is a constant, not an array");
          if (sym.value.type == VarType::kFloat && !in_subscript) floating = true;
          return sym.value.type == VarType::kString ? ResultKind::kText : ResultKind::kNumber;
        }
        // A bare array name is refused as a value, but system values and parameters (fixed_index
        // >= 0) are exempt from this check.
        if (!e.subscripted && sym.dims > 0 && !sym.system && sym.fixed_index < 0) {
          return Fail(e.pos, "'" + e.name + "' is an array: give its subscripts");
        }
        if (!CheckSubscripts(e, sym)) return Fail();
        if (sym.type == VarType::kFloat && !in_subscript) floating = true;
        return sym.type == VarType::kString ? ResultKind::kText : ResultKind::kNumber;
      }
      case ExprKind::kRef: {
        const Expr& operand = *e.args[0];
        if (operand.kind != ExprKind::kName && operand.kind != ExprKind::kSystem) {
          return Fail(e.pos, "& needs a variable");
        }
        Symbol sym = Lookup(operand);
        if (sym.kind == Symbol::Kind::kNone) return Fail();
        // A constant or a parameter cannot be referenced; an unsubscripted variable gives a
        // reference to the whole variable, and subscripts are checked only when written.
        if (sym.kind != Symbol::Kind::kVariable || sym.fixed_index >= 0) {
          return Fail(e.pos, "& needs a variable");
        }
        if (operand.subscripted && !CheckSubscripts(operand, sym)) return Fail();
        return ResultKind::kNumber;
      }
      case ExprKind::kUnary: {
        // The operand's kind is passed through, so an error stays an error and a number stays a
        // number.
        ResultKind k = Check(*e.args[0], in_subscript);
        if (k == ResultKind::kText) return Fail(e.pos, "'" + e.op + "' needs a number");
        return k;
      }
      case ExprKind::kBinary: {
        // Both operands are checked before either result is judged, so errors in both sides are
        // reported in one pass.
        ResultKind a = Check(*e.args[0], in_subscript);
        ResultKind b = Check(*e.args[1], in_subscript);
        if (a == ResultKind::kError || b == ResultKind::kError) return ResultKind::kError;
        // Texts allow only "+" (joining) and the equality tests, which give a number; e.g. "a" <
        // "b" is refused.
        if (a == ResultKind::kText || b == ResultKind::kText) {
          if (a != b) {
            return Fail(e.pos, "'" + e.op + "' between a text and a number (use str() or num())");
          }
          if (e.op == "+") return ResultKind::kText;
          if (e.op == "==" || e.op == "!=") return ResultKind::kNumber;
          return Fail(e.pos, "'" + e.op + "' does not work on texts");
        }
        return ResultKind::kNumber;
      }
      case ExprKind::kFunction:
        return CheckFunction(e, in_subscript);
    }
    return Fail();
  }

  // Emission is postfix, operands before their operator: a + 2 gives a variable record for a, an
  // Int8 record of 2 and then kAdd.
  void Emit(const Expr& e, std::vector<uint8_t>& out) {
    switch (e.kind) {
      case ExprKind::kInt:
        EmitInt(out, e.int_value);
        return;
      case ExprKind::kFloat:
        EmitFloat(out, e.float_value);
        return;
      case ExprKind::kString:
        EmitString(out, e.text);
        return;
      case ExprKind::kName:
      case ExprKind::kSystem: {
        Symbol sym = Lookup(e);
        if (sym.kind == Symbol::Kind::kConst) {
          std::vector<uint8_t> lit = LiteralBytes(sym.value);
          out.insert(out.end(), lit.begin(), lit.end());
          return;
        }
        EmitAccess(e, sym, VarSigil::kValue, out);
        return;
      }
      case ExprKind::kRef: {
        const Expr& operand = *e.args[0];
        EmitAccess(operand, Lookup(operand), VarSigil::kReference, out);
        return;
      }
      case ExprKind::kUnary: {
        const Expr& operand = *e.args[0];
        // A negated literal is folded into one literal, so -5 is a single Int8 record; the
        // negation wraps, so negating INT64_MIN gives INT64_MIN.
        if (e.op == "-" && operand.kind == ExprKind::kInt) {
          EmitInt(out, Wrap(0 - static_cast<uint64_t>(operand.int_value)));
          return;
        }
        if (e.op == "-" && operand.kind == ExprKind::kFloat) {
          EmitFloat(out, -operand.float_value);
          return;
        }
        Emit(operand, out);
        if (e.op == "-") {
          EmitOp(out, ExprOp::kNegate);
        } else if (e.op == "!") {
          EmitInt(out, 0);
          EmitOp(out, ExprOp::kEqual);
        } else {
          EmitInt(out, -1);
          EmitOp(out, ExprOp::kBitXor);
        }
        return;
      }
      case ExprKind::kBinary:
        Emit(*e.args[0], out);
        Emit(*e.args[1], out);
        EmitOp(out, OpcodeOf(e.op));
        return;
      case ExprKind::kFunction:
        EmitFunction(e, out);
        return;
    }
  }

  // An @number is looked up in the system value table, where a size above 0 counts as one
  // dimension; names go to the resolver, and Check adds no message of its own when the result is
  // kNone.
  Symbol Lookup(const Expr& e) {
    if (e.kind == ExprKind::kSystem) {
      SystemValueRow value;
      Symbol sym;
      if (!SystemValueByNumber(static_cast<int>(e.int_value), &value)) {
        diags_.Error(e.pos, "@" + std::to_string(e.int_value) + " is not a system value");
        return sym;
      }
      sym.kind = Symbol::Kind::kVariable;
      sym.number = value.number;
      sym.type = value.type;
      sym.system = true;
      sym.writable = value.writable;
      sym.dims = value.size > 0 ? 1 : 0;
      sym.indirect = IsIndirectSystemValue(value.number);
      return sym;
    }
    return resolve_(e.name, e.pos);
  }

  // The subscripts of a variable access (for a name checked as a variable, not a value).
  bool CheckAccess(const Expr& e, const Symbol& sym) { return CheckSubscripts(e, sym); }

 private:
  // Setting failed lets errors found inside subscripts, which CheckSubscripts returns only as
  // booleans, still stop CompileExpr.
  ResultKind Fail() {
    failed = true;
    return ResultKind::kError;
  }
  ResultKind Fail(SourcePos pos, std::string message) {
    diags_.Error(pos, std::move(message));
    return Fail();
  }

  bool CheckSubscripts(const Expr& e, const Symbol& sym) {
    std::string name = e.kind == ExprKind::kSystem ? "@" + std::to_string(e.int_value) : e.name;
    if (sym.fixed_index >= 0) {
      if (e.subscripted) {
        Fail(e.pos, "parameter '" + name + "' takes no subscript");
        return false;
      }
      return true;
    }
    if (!e.subscripted) return true;  // element 0 (or the whole variable, where allowed)
    // Indirect system values take any non-empty number of subscripts; others need exactly dims, so
    // a two-dimensional a written a[1] reports "'a' takes 2 subscripts, not 1".
    if (sym.indirect) {
      if (e.args.empty()) return false;
    } else if (static_cast<int>(e.args.size()) != sym.dims) {
      Fail(e.pos, "'" + name + "' takes " + std::to_string(sym.dims) + " subscript" +
                      (sym.dims == 1 ? "" : "s") + ", not " + std::to_string(e.args.size()));
      return false;
    }
    for (const ExprPtr& s : e.args) {
      if (Check(*s, true) == ResultKind::kText) {
        Fail(s->pos, "a subscript must be a number");
        return false;
      }
    }
    // Returns false when any earlier error of this walk set failed, not only one in these
    // subscripts.
    return !failed;
  }

  void EmitAccess(const Expr& e, const Symbol& sym, VarSigil sigil, std::vector<uint8_t>& out) {
    // A parameter reads element fixed_index of its variable: fixed_index 2 gives kOpenElement, an
    // Int8 record of 2 and kCloseElement.
    if (sym.fixed_index >= 0) {
      EmitVariable(out, ExprOp::kOpenElement, sigil, sym.number);
      EmitInt(out, sym.fixed_index);
      EmitOp(out, ExprOp::kCloseElement);
      return;
    }
    if (!e.subscripted) {
      EmitVariable(out, ExprOp::kVariable, sigil, sym.number);
      return;
    }
    EmitVariable(out, ExprOp::kOpenElement, sigil, sym.number);
    for (const ExprPtr& s : e.args) Emit(*s, out);
    EmitOp(out, ExprOp::kCloseElement);
  }

  ResultKind CheckFunction(const Expr& e, bool in_subscript) {
    const std::string& f = e.name;
    // str() takes only a number and num() only a text, so str("a") and num(3) are both refused.
    if (f == "str" || f == "num") {
      if (e.args.size() != 1) return Fail(e.pos, f + "() takes one value");
      ResultKind k = Check(*e.args[0], in_subscript);
      if (k == ResultKind::kError) return k;
      if (f == "str") {
        if (k == ResultKind::kText) return Fail(e.pos, "str() of a text");
        return ResultKind::kText;
      }
      if (k != ResultKind::kText) return Fail(e.pos, "num() needs a text");
      return ResultKind::kNumber;
    }
    // given() accepts only a bare parameter name; EmitFunction then reads element fixed_index of
    // the system value given_number.
    if (f == "given") {
      if (e.args.size() != 1 || e.args[0]->kind != ExprKind::kName || e.args[0]->subscripted) {
        return Fail(e.pos, "given() takes a parameter name");
      }
      Symbol sym = resolve_(e.args[0]->name, e.args[0]->pos);
      if (sym.kind == Symbol::Kind::kNone) return Fail();
      if (sym.fixed_index < 0)
        return Fail(e.args[0]->pos, "'" + e.args[0]->name + "' is not a parameter");
      return ResultKind::kNumber;
    }
    if (f == "keyframes" || f == "keypresses" || f == "keycode") {
      if (e.args.size() != 1 || e.args[0]->kind != ExprKind::kName || e.args[0]->subscripted ||
          FindKey(e.args[0]->name) < 0) {
        return Fail(e.pos, f + "() takes a key name such as MOUSE_LEFT, ENTER or A");
      }
      return ResultKind::kNumber;
    }
    return Fail(e.pos, "unknown function '" + f + "'");
  }

  // Relies on CheckFunction having passed: every function here has its one argument and a key name
  // is known to FindKey.
  void EmitFunction(const Expr& e, std::vector<uint8_t>& out) {
    const std::string& f = e.name;
    if (f == "str" || f == "num") {
      Emit(*e.args[0], out);
      EmitOp(out, f == "str" ? ExprOp::kToText : ExprOp::kToNumber);
      return;
    }
    if (f == "given") {
      Symbol sym = resolve_(e.args[0]->name, e.args[0]->pos);
      EmitSystemElement(out, sym.given_number, sym.fixed_index);
      return;
    }
    // Any function name that is not keyframes or keypresses reaches here as keycode; the record
    // reads the system value base + FindKey(name), e.g. a key found at 3 gives kSysKeyFrames + 3
    // for keyframes.
    int base = f == "keyframes"    ? kSysKeyFrames
               : f == "keypresses" ? kSysKeyPresses
                                   : kSysKeyNumber;
    EmitVariable(out, ExprOp::kVariable, VarSigil::kValue,
                 static_cast<uint16_t>(base + FindKey(e.args[0]->name)));
  }

  const Resolver& resolve_;
  Diagnostics& diags_;
};

// The constant evaluator: one value per node, computed in the expression's arithmetic.
struct Value {
  // In floating arithmetic only f carries the number and otherwise only i (Number zeroes the
  // other); s is used when text is set.
  bool text = false;
  int64_t i = 0;
  double f = 0;
  std::string s;
};

class ConstEvaluator {
 public:
  // floating is decided for the whole expression before evaluation, so every node uses one
  // arithmetic: in 1 + 2.5 the 1 is taken as 1.0.
  ConstEvaluator(const Resolver& resolve, Diagnostics& diags, bool floating)
      : resolve_(resolve), diags_(diags), floating_(floating) {}

  bool Eval(const Expr& e, Value& v) {
    switch (e.kind) {
      case ExprKind::kInt:
        return Number(v, e.int_value, static_cast<double>(e.int_value));
      case ExprKind::kFloat:
        // In integer arithmetic a floating literal is truncated toward zero, e.g. str(2.7) gives
        // "2".
        return Number(v, static_cast<int64_t>(e.float_value), e.float_value);
      case ExprKind::kString:
        v.text = true;
        v.s = e.text;
        return true;
      case ExprKind::kName: {
        Symbol sym = resolve_(e.name, e.pos);
        if (sym.kind == Symbol::Kind::kNone) return false;
        if (sym.kind != Symbol::Kind::kConst) {
          diags_.Error(e.pos, "'" + e.name + "' is not a constant");
          return false;
        }
        const ConstValue& c = sym.value;
        if (c.type == VarType::kString) {
          v.text = true;
          v.s = c.s;
          return true;
        }
        if (c.type == VarType::kFloat) return Number(v, static_cast<int64_t>(c.f), c.f);
        return Number(v, c.i, static_cast<double>(c.i));
      }
      case ExprKind::kUnary: {
        if (!Eval(*e.args[0], v)) return false;
        if (e.op == "-") return Number(v, Wrap(0 - static_cast<uint64_t>(v.i)), -v.f);
        // Gives 1 when the operand is 0 and 0 otherwise, testing f or i as the arithmetic decides.
        if (e.op == "!") return Bool(v, floating_ ? v.f == 0 : v.i == 0);
        // ~x is x ^ -1: in floating arithmetic the left operand stays unchanged.
        return floating_ ? true : Number(v, ~v.i, 0);
      }
      case ExprKind::kBinary: {
        Value b;
        if (!Eval(*e.args[0], v) || !Eval(*e.args[1], b)) return false;
        return Binary(e.op, v, b);
      }
      case ExprKind::kFunction: {
        if (e.name == "str") {
          if (!Eval(*e.args[0], v)) return false;
          // In floating arithmetic the text has six decimals: num(str(1.5)) + 0.5 makes str give
          // "1.500000".
          v.s = floating_ ? FormatFloat(v.f) : FormatInt(v.i);
          v.text = true;
          return true;
        }
        if (e.name == "num") {
          if (!Eval(*e.args[0], v)) return false;
          return ParseNumber(e.pos, v);
        }
        break;
      }
      // References, system values and the remaining functions (given, key functions) reach the
      // "not a constant value" error.
      default:
        break;
    }
    diags_.Error(e.pos, "not a constant value");
    return false;
  }

 private:
  // Only the field of the current arithmetic keeps its value; the other is set to 0, so later
  // reads never mix them.
  bool Number(Value& v, int64_t i, double f) {
    v.text = false;
    v.i = floating_ ? 0 : i;
    v.f = floating_ ? f : 0;
    return true;
  }
  bool Bool(Value& v, bool b) { return Number(v, b ? 1 : 0, b ? 1.0 : 0.0); }

  bool Binary(const std::string& op, Value& a, const Value& b) {
    // Walker refused mixed operands, so a text left operand means a text right one; joining
    // happens only while the total stays under 4096 bytes, otherwise the left text is kept as it
    // is.
    if (a.text) {
      if (op == "+") {
        if (a.s.size() + b.s.size() < 4096) a.s += b.s;
        return true;
      }
      // Any operator other than "+" is taken as == or !=: for "a" != "b" the texts differ and op
      // is not "==", so the result is 1.
      return Bool(a, (a.s == b.s) == (op == "=="));
    }
    if (floating_) {
      double x = a.f, y = b.f;
      if (op == "+") return Number(a, 0, x + y);
      if (op == "-") return Number(a, 0, x - y);
      if (op == "*") return Number(a, 0, x * y);
      // Floating division by zero gives 0.0, like IntDiv's 0.
      if (op == "/") return Number(a, 0, y == 0 ? 0.0 : x / y);
      if (op == "%" || op == "&" || op == "|" || op == "^") return true;  // left unchanged
      if (op == "&&") return Bool(a, x != 0 && y != 0);
      if (op == "||") return Bool(a, x != 0 || y != 0);
      if (op == "==") return Bool(a, x == y);
      if (op == "!=") return Bool(a, x != y);
      if (op == "<") return Bool(a, x < y);
      if (op == "<=") return Bool(a, x <= y);
      if (op == ">") return Bool(a, x > y);
      return Bool(a, x >= y);
    }
    // Unsigned copies make +, - and * wrap; division and remainder use the signed helpers above.
    uint64_t x = static_cast<uint64_t>(a.i), y = static_cast<uint64_t>(b.i);
    if (op == "+") return Number(a, Wrap(x + y), 0);
    if (op == "-") return Number(a, Wrap(x - y), 0);
    if (op == "*") return Number(a, Wrap(x * y), 0);
    if (op == "/") return Number(a, IntDiv(a.i, b.i), 0);
    if (op == "%") return Number(a, IntRem(a.i, b.i), 0);
    if (op == "&") return Number(a, Wrap(x & y), 0);
    if (op == "|") return Number(a, Wrap(x | y), 0);
    if (op == "^") return Number(a, Wrap(x ^ y), 0);
    if (op == "&&") return Bool(a, a.i != 0 && b.i != 0);
    if (op == "||") return Bool(a, a.i != 0 || b.i != 0);
    if (op == "==") return Bool(a, a.i == b.i);
    if (op == "!=") return Bool(a, a.i != b.i);
    if (op == "<") return Bool(a, a.i < b.i);
    if (op == "<=") return Bool(a, a.i <= b.i);
    if (op == ">") return Bool(a, a.i > b.i);
    return Bool(a, a.i >= b.i);
  }

  // The evaluator's text-to-number conversion: "0x" hexadecimal, or digits, "." and "-".
  bool ParseNumber(SourcePos pos, Value& v) {
    const std::string& s = v.s;
    // "0x" with 1 to 16 hex digits is read as unsigned and reinterpreted, so "0xFFFFFFFFFFFFFFFF"
    // gives -1.
    if (s.rfind("0x", 0) == 0) {
      std::string hex = s.substr(2);
      bool good = !hex.empty() && hex.size() <= 16;
      for (char c : hex) good = good && std::isxdigit(static_cast<unsigned char>(c));
      if (!good) {
        diags_.Error(pos, "num() of a text that is not a number");
        return false;
      }
      uint64_t u = std::strtoull(hex.c_str(), nullptr, 16);
      return Number(v, static_cast<int64_t>(u), static_cast<double>(static_cast<int64_t>(u)));
    }
    bool dot = false;
    // Only the character set is checked; strtod and strtoll stop at the first character they
    // cannot use, so "1-2" gives 1 and an empty text gives 0.
    for (char c : s) {
      if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-')) {
        diags_.Error(pos, "num() of a text that is not a number");
        return false;
      }
      dot = dot || c == '.';
    }
    if (dot) {
      double d = std::strtod(s.c_str(), nullptr);
      return Number(v, static_cast<int64_t>(d), d);
    }
    int64_t i = std::strtoll(s.c_str(), nullptr, 10);
    return Number(v, i, static_cast<double>(i));
  }

  const Resolver& resolve_;
  Diagnostics& diags_;
  bool floating_;
};

// Whether bytecode stays within the evaluator's 1024 stack values and 1023 string slots per
// evaluation (a value read from a variable may be a text, so reads count as slots too).
bool WithinEvaluatorLimits(const std::vector<uint8_t>& bytes) {
  // Simulates the evaluator's stack over the records, stepping 3 + n bytes each; the loop stops
  // when fewer than 3 bytes remain.
  int depth = 0, max_depth = 0, strings = 0;
  std::vector<int> opens;
  for (size_t i = 0; i + 3 <= bytes.size();) {
    ExprOp op = static_cast<ExprOp>(bytes[i]);
    size_t n = bytes[i + 1] | (bytes[i + 2] << 8);
    switch (op) {
      case ExprOp::kText:
      case ExprOp::kVariable:
        ++strings;
        ++depth;
        break;
      case ExprOp::kInt8:
      case ExprOp::kInt16:
      case ExprOp::kInt32:
      case ExprOp::kInt64:
      case ExprOp::kFloat:
      case ExprOp::kTarget:
        ++depth;
        break;
      // An element access remembers the depth at its opening so kCloseElement can collapse the
      // variable and all subscripts into one value: a[i+1] reaches depth 3 at the literal and
      // returns to 1 after the close.
      case ExprOp::kOpenElement:
        ++strings;
        opens.push_back(depth);
        ++depth;
        break;
      case ExprOp::kCloseElement:
        if (!opens.empty()) {
          depth = opens.back() + 1;
          opens.pop_back();
        }
        break;
      case ExprOp::kToText:
        ++strings;
        break;
      case ExprOp::kNegate:
      case ExprOp::kToNumber:
      case ExprOp::kSeparator:
        break;
      default:
        // Opcodes not listed above are counted as binary operators.
        --depth;  // a binary operator combines two values into one
    }
    max_depth = std::max(max_depth, depth);
    i += 3 + n;
  }
  return max_depth <= 1024 && strings <= 1023;
}

}  // namespace

void EmitOp(std::vector<uint8_t>& out, ExprOp op) {
  Record(out, op, nullptr, 0);
}

// The operand is the sigil byte followed by the variable number, low byte first.
void EmitVariable(std::vector<uint8_t>& out, ExprOp op, VarSigil sigil, uint16_t number) {
  uint8_t operand[3] = {SigilByte(sigil), static_cast<uint8_t>(number & 0xFF),
                        static_cast<uint8_t>(number >> 8)};
  Record(out, op, operand, 3);
}

// Uses the smallest of 1, 2, 4 or 8 bytes that holds v, taking the low bytes of its pattern: 300
// becomes kInt16 with 0x2C 0x01, and -1 becomes kInt8 0xFF.
void EmitInt(std::vector<uint8_t>& out, int64_t v) {
  uint8_t operand[8];
  for (int i = 0; i < 8; ++i)
    operand[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  if (v >= INT8_MIN && v <= INT8_MAX) {
    Record(out, ExprOp::kInt8, operand, 1);
  } else if (v >= INT16_MIN && v <= INT16_MAX) {
    Record(out, ExprOp::kInt16, operand, 2);
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    Record(out, ExprOp::kInt32, operand, 4);
  } else {
    Record(out, ExprOp::kInt64, operand, 8);
  }
}

void EmitString(std::vector<uint8_t>& out, const std::string& sjis) {
  // The evaluator copies bytes up to the next delimiter byte, turns "\\" into one backslash and
  // drops a backslash before any other byte, and copies double-byte characters whole. So every
  // single-byte backslash is doubled, and the delimiter is a byte the text does not use outside
  // double-byte characters.
  std::vector<uint8_t> body;
  bool used[256] = {};
  for (size_t i = 0; i < sjis.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(sjis[i]);
    // A lead byte in these ranges is copied with its trail byte, neither marked as used nor
    // doubled; a lead byte at the very end of the text is treated as a single byte.
    if (((c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc)) && i + 1 < sjis.size()) {
      body.push_back(c);
      body.push_back(static_cast<uint8_t>(sjis[++i]));
      continue;
    }
    used[c] = true;
    body.push_back(c);
    if (c == '\\') body.push_back(c);
  }
  uint8_t delimiter = '"';
  // The first unused candidate wins, e.g. a text containing '"' but not '\'' is delimited by '\'';
  // delimiter is 0 after the loop only when all seven are used.
  for (uint8_t candidate : {'"', '\'', '|', '`', '~', '^', '#'}) {
    if (!used[candidate]) {
      delimiter = candidate;
      break;
    }
    delimiter = 0;
  }
  if (delimiter == 0) {
    // The fallback takes the lowest unused byte from 1 upward, skipping backslash because it is an
    // escape inside the text.
    for (int c = 1; c < 0x80; ++c) {
      if (!used[c] && c != '\\') {
        delimiter = static_cast<uint8_t>(c);
        break;
      }
    }
  }
  std::vector<uint8_t> operand;
  operand.push_back(delimiter);
  operand.insert(operand.end(), body.begin(), body.end());
  operand.push_back(delimiter);
  Record(out, ExprOp::kText, operand.data(), operand.size());
}

// Same shape as a parameter read: element index of the system value number.
void EmitSystemElement(std::vector<uint8_t>& out, int number, int64_t index) {
  EmitVariable(out, ExprOp::kOpenElement, VarSigil::kValue, static_cast<uint16_t>(number));
  EmitInt(out, index);
  EmitOp(out, ExprOp::kCloseElement);
}

std::vector<uint8_t> LiteralBytes(const ConstValue& value) {
  std::vector<uint8_t> out;
  switch (value.type) {
    // kNone is written as an integer literal.
    case VarType::kNone:  // a constant always has a type
    case VarType::kInt:
      EmitInt(out, value.i);
      break;
    case VarType::kFloat:
      EmitFloat(out, value.f);
      break;
    case VarType::kString:
      EmitString(out, value.s);
      break;
  }
  return out;
}

// Order is check, kind against want, emission, text conversion, then the length and
// evaluator-limit checks; ok stays false on every failure, even when bytes were already written.
CompiledExpr CompileExpr(const Expr& e, Want want, const Resolver& resolve, Diagnostics& diags) {
  CompiledExpr out;
  Walker walker(resolve, diags);
  ResultKind kind = walker.Check(e, false);
  if (kind == ResultKind::kError || walker.failed) return out;
  if (want == Want::kNumber && kind == ResultKind::kText) {
    diags.Error(e.pos, "expected a number, not a text (use num())");
    return out;
  }
  walker.Emit(e, out.bytes);
  // A number wanted as text gets kToText appended, e.g. 3 + 4 ends with kAdd then kToText.
  if (want == Want::kText && kind == ResultKind::kNumber) {
    EmitOp(out.bytes, ExprOp::kToText);
    kind = ResultKind::kText;
  }
  if (kind == ResultKind::kText && walker.floating) {
    diags.Warning(e.pos, "a floating value in a text is computed in integer arithmetic");
  }
  out.kind = kind;
  // floating is reported only for a number result, since texts are computed in integer arithmetic.
  out.floating = walker.floating && kind == ResultKind::kNumber;
  if (out.bytes.size() > 0xFFFF || !WithinEvaluatorLimits(out.bytes)) {
    diags.Error(e.pos, "expression too long for the evaluator");
    return out;
  }
  out.ok = true;
  return out;
}

// Only names and @number values are accepted; whole means an unsubscripted, non-system,
// non-parameter array, allowed only when allow_whole is set.
LValue CompileLValue(const Expr& e, bool allow_whole, bool as_target, const Resolver& resolve,
                     Diagnostics& diags) {
  LValue out;
  if (e.kind != ExprKind::kName && e.kind != ExprKind::kSystem) {
    diags.Error(e.pos, "expected a variable");
    return out;
  }
  Walker walker(resolve, diags);
  Symbol sym = walker.Lookup(e);
  if (sym.kind == Symbol::Kind::kNone) return out;
  if (sym.kind != Symbol::Kind::kVariable) {
    diags.Error(e.pos, "'" + e.name + "' is a constant, not a variable");
    return out;
  }
  if (!walker.CheckAccess(e, sym) || walker.failed) return out;
  out.number = sym.number;
  out.type = sym.type;
  out.system = sym.system;
  out.writable = sym.writable;
  out.whole = !e.subscripted && sym.dims > 0 && sym.fixed_index < 0 && !sym.system;
  if (out.whole && !allow_whole) {
    diags.Error(e.pos, "'" + e.name + "' is an array: give its subscripts");
    return out;
  }
  // A whole array as a target is a single kTarget record with its number; every other case emits
  // the same access bytes a value read would.
  if (out.whole && as_target) {
    EmitVariable(out.bytes, ExprOp::kTarget, VarSigil::kValue, sym.number);
  } else {
    walker.Emit(e, out.bytes);
  }
  out.ok = true;
  return out;
}

bool EvalConst(const Expr& e, const Resolver& resolve, Diagnostics& diags, ConstValue* out) {
  // The Walker pass reports the errors and decides the arithmetic before the evaluator runs, so
  // the evaluator can assume a well-formed expression.
  Walker walker(resolve, diags);
  ResultKind kind = walker.Check(e, false);
  if (kind == ResultKind::kError || walker.failed) return false;
  // Texts are computed in integer arithmetic, whatever values take part.
  bool floating = walker.floating && kind == ResultKind::kNumber;
  ConstEvaluator eval(resolve, diags, floating);
  Value v;
  if (!eval.Eval(e, v)) return false;
  // The result type follows the value: text first, then floating, else integer.
  if (v.text) {
    out->type = VarType::kString;
    out->s = v.s;
  } else if (floating) {
    out->type = VarType::kFloat;
    out->f = v.f;
  } else {
    out->type = VarType::kInt;
    out->i = v.i;
  }
  return true;
}

}  // namespace vornikc
