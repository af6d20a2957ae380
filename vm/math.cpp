// The math and array calculation commands.
#include "vm/math.h"

#include <array>
#include <cmath>

#include "core/engine.h"
#include "core/error.h"
#include "storage/storage.h"
#include "vm/arith.h"
#include "vm/binder.h"
#include "vm/expr.h"
#include "vm/sysvals.h"
#include "vm/vars.h"

namespace {

// The math command's target, operands and operation switches.
constexpr int kOut = SlotOf(CommandCode::kMath, "out");
constexpr int kX = SlotOf(CommandCode::kMath, "x");
constexpr int kY = SlotOf(CommandCode::kMath, "y");
constexpr int kText = SlotOf(CommandCode::kMath, "s");
constexpr int kAtan2 = SlotOf(CommandCode::kMath, "atan2");
constexpr int kFloat = SlotOf(CommandCode::kMath, "float");
constexpr int kAbs = SlotOf(CommandCode::kMath, "abs");
constexpr int kRandom = SlotOf(CommandCode::kMath, "random");
constexpr int kCrc32 = SlotOf(CommandCode::kMath, "crc32");
constexpr int kCalc = SlotOf(CommandCode::kMath, "calc");
constexpr int kMaxNesting = 256;  // parentheses deeper than this read as 0

// A recursive-descent reader of arithmetic texts.
class ArithmeticText {
 public:
  explicit ArithmeticText(std::string_view text) : text_(text) {}

  int64_t Expression(int depth) {
    Skip();
    bool negative = false;
    if (Peek() == '+' || Peek() == '-') negative = Next() == '-';
    int64_t v = Term(depth);
    if (negative) v = WrapNeg(v);
    for (;;) {
      Skip();
      char c = Peek();
      if (c != '+' && c != '-') return v;
      Next();
      int64_t t = Term(depth);
      v = c == '+' ? WrapAdd(v, t) : WrapSub(v, t);
    }
  }

 private:
  int64_t Term(int depth) {
    int64_t v = Factor(depth);
    for (;;) {
      Skip();
      char c = Peek();
      if (c != '*' && c != '/' && c != '%') return v;
      Next();
      int64_t f = Factor(depth);
      if (c == '*') {
        v = WrapMul(v, f);
      } else if (f != 0) {  // a zero divisor keeps the left operand
        v = c == '/' ? WrapDiv(v, f) : WrapRem(v, f);
      }
    }
  }

  int64_t Factor(int depth) {
    Skip();
    char c = Peek();
    if (c >= '0' && c <= '9') {
      int64_t v = 0;
      while (Peek() >= '0' && Peek() <= '9') v = WrapAdd(WrapMul(v, 10), Next() - '0');
      return v;
    }
    if (c == '(' && depth < kMaxNesting) {
      Next();
      int64_t v = Expression(depth + 1);
      Skip();
      if (Peek() == ')') Next();
      return v;
    }
    return 0;
  }

  // Spaces and tabs are skipped; a line feed ends the text like its end does.
  void Skip() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  char Peek() const {
    if (pos_ >= text_.size() || text_[pos_] == '\n') return '\0';
    return text_[pos_];
  }
  char Next() { return text_[pos_++]; }

  std::string_view text_;
  size_t pos_ = 0;
};

// Evaluates a deferred operand by its own evaluator type (integer types convert to double);
// always_floating forces floating arithmetic. An operand that is not given reads 0.
bool Operand(Engine& engine, int slot, bool always_floating, double* out) {
  *out = 0;
  if (!Given(engine, slot)) return true;
  ExprBytes expr;
  if (!ArgExpression(engine, slot, &expr)) return false;
  if (always_floating) return EvaluateFloat(engine, expr, out);
  return EvaluateTypedFloat(engine, Arg(engine, slot).eval_type, expr, out);
}

bool IntOperand(Engine& engine, int slot, int64_t* out) {
  *out = 0;
  if (!Given(engine, slot)) return true;
  ExprBytes expr;
  return ArgExpression(engine, slot, &expr) &&
         EvaluateTypedInt(engine, Arg(engine, slot).eval_type, expr, out);
}

int8_t StoreFloat(Engine& engine, double v) {
  return StoreFloatResult(engine, Arg(engine, kOut).ref, v) ? 0 : -1;
}

int8_t StoreInt(Engine& engine, int64_t v) {
  return StoreNumberResult(engine, Arg(engine, kOut).ref, v) ? 0 : -1;
}

using UnaryFn = double (*)(double);

struct UnaryOp {
  int slot;
  UnaryFn fn;
  bool always_floating;  // sine and cosine take x in floating arithmetic whatever its type
};

// The functions of one operand, in the order their switches are tested (atan2, float and abs
// come after them and are handled by the caller).
double Sin(double x) {
  return std::sin(x);
}
double Cos(double x) {
  return std::cos(x);
}
double Tan(double x) {
  return std::tan(x);
}
double Asin(double x) {
  return std::asin(x);
}
double Acos(double x) {
  return std::acos(x);
}
double Sinh(double x) {
  return std::sinh(x);
}
double Cosh(double x) {
  return std::cosh(x);
}
double Tanh(double x) {
  return std::tanh(x);
}
double Atan(double x) {
  return std::atan(x);
}

constexpr std::array<UnaryOp, 9> kFirstFunctions = {{
    {SlotOf(CommandCode::kMath, "sin"), Sin, true},
    {SlotOf(CommandCode::kMath, "cos"), Cos, true},
    {SlotOf(CommandCode::kMath, "tan"), Tan, false},
    {SlotOf(CommandCode::kMath, "asin"), Asin, false},
    {SlotOf(CommandCode::kMath, "acos"), Acos, false},
    {SlotOf(CommandCode::kMath, "sinh"), Sinh, false},
    {SlotOf(CommandCode::kMath, "cosh"), Cosh, false},
    {SlotOf(CommandCode::kMath, "tanh"), Tanh, false},
    {SlotOf(CommandCode::kMath, "atan"), Atan, false},
}};

// The element k of a variable as an integer (A) or a double (B); a missing element reads 0.
// System values are read through their getters.
int64_t ReadA(Engine& engine, int64_t number, int64_t k) {
  if (number < kFirstUserVariable) return GetSystemInt(engine, static_cast<int32_t>(number), k);
  const Variable* var = FindVariable(engine, number);
  if (var == nullptr || var->type != kTypeInt || k >= var->count) return 0;
  return var->ints[static_cast<size_t>(k)];
}

double ReadB(Engine& engine, int64_t number, int64_t k) {
  if (number < kFirstUserVariable) return GetSystemFloat(engine, static_cast<int32_t>(number), k);
  const Variable* var = FindVariable(engine, number);
  if (var == nullptr || var->type != kTypeFloat || k >= var->count) return 0;
  return var->floats[static_cast<size_t>(k)];
}

}  // namespace

int64_t EvaluateArithmeticText(std::string_view text) {
  return ArithmeticText(text).Expression(0);
}

// The target element, the operands x and y (deferred) and the text s; the first operation switch
// given selects the operation.
int8_t CmdMath(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  for (const UnaryOp& op : kFirstFunctions) {
    if (!Given(engine, op.slot)) continue;
    double x;
    if (!Operand(engine, kX, op.always_floating, &x)) return -1;
    return StoreFloat(engine, op.fn(x));
  }
  double x, y;
  if (Given(engine, kAtan2)) {
    if (!Operand(engine, kX, false, &x) || !Operand(engine, kY, false, &y)) return -1;
    return StoreFloat(engine, std::atan2(x, y));
  }
  if (Given(engine, kFloat)) {
    if (!Operand(engine, kX, false, &x)) return -1;
    return StoreFloat(engine, x);
  }
  if (Given(engine, kAbs)) {
    // By x's evaluator type: 0 an integer absolute value, 1 the absolute value of x evaluated in
    // integer arithmetic, taken as a double; other types store nothing.
    uint8_t type = Given(engine, kX) ? Arg(engine, kX).eval_type : 0;
    ExprBytes expr;
    if (type == 0) {
      int64_t v = 0;
      if (Given(engine, kX) &&
          (!ArgExpression(engine, kX, &expr) || !EvaluateInt(engine, expr, &v))) {
        return -1;
      }
      return StoreInt(engine, v < 0 ? WrapNeg(v) : v);
    }
    if (type == 1) {
      int64_t v;
      if (!ArgExpression(engine, kX, &expr) || !EvaluateInt(engine, expr, &v)) return -1;
      return StoreFloat(engine, std::fabs(static_cast<double>(v)));
    }
    return 0;
  }
  using BinaryCase = std::pair<int, double (*)(double, double)>;
  for (auto [slot, fn] :
       {BinaryCase{SlotOf(CommandCode::kMath, "exp"), [](double a, double) { return std::exp(a); }},
        BinaryCase{SlotOf(CommandCode::kMath, "log"), [](double a, double) { return std::log(a); }},
        BinaryCase{SlotOf(CommandCode::kMath, "log10"),
                   [](double a, double) { return std::log10(a); }},
        BinaryCase{SlotOf(CommandCode::kMath, "pow"),
                   [](double a, double b) { return std::pow(a, b); }}}) {
    if (!Given(engine, slot)) continue;
    if (!Operand(engine, kX, false, &x) || !Operand(engine, kY, false, &y)) return -1;
    return StoreFloat(engine, fn(x, y));
  }
  if (Given(engine, kRandom)) {
    int64_t a, b;
    if (!IntOperand(engine, kX, &a) || !IntOperand(engine, kY, &b)) return -1;
    int64_t lo = std::min(a, b);
    int64_t hi = std::max(a, b);
    uint64_t range = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    uint64_t r = static_cast<uint32_t>(engine.vm.random());
    uint64_t offset = range == 0 ? r : r % range;
    return StoreInt(engine, static_cast<int64_t>(static_cast<uint64_t>(lo) + offset));
  }
  if (Given(engine, kCrc32)) {
    std::string_view s = ArgText(engine, kText);
    return StoreInt(engine, Crc32(s.data(), s.size()));
  }
  if (Given(engine, kCalc)) return StoreInt(engine, EvaluateArithmeticText(ArgText(engine, kText)));
  return 0;
}

// The input variable A and the output array B (elements 31-34 receive X, Y, SX, SY).
int8_t CmdArrayCalc(Engine& engine) {
  constexpr int kInput = SlotOf(CommandCode::kArrayCalc, "input");
  constexpr int kOutput = SlotOf(CommandCode::kArrayCalc, "output");
  if (BindArguments(engine) != 0) return -1;
  if (!Given(engine, kInput) || !Given(engine, kOutput)) return 0;
  int64_t a_var = Arg(engine, kInput).ref.number;
  int64_t b_var = Arg(engine, kOutput).ref.number;
  auto A = [&](int k) { return static_cast<double>(ReadA(engine, a_var, k)); };
  auto Ai = [&](int k) { return ReadA(engine, a_var, k); };
  std::array<double, 35> B;
  for (int k = 0; k < 35; ++k) B[k] = ReadB(engine, b_var, k);
  double X, Y, SX, SY;
  if (Ai(7) != 0) {
    X = B[13] - B[18] * B[16] / 100;
    Y = B[14] - B[19] * B[17] / 100;
    SX = B[16];
    SY = B[17];
  } else {
    double p = B[20] / 100;
    double q = B[21] / 100;
    double x = B[3] + B[28];
    double y = B[4] + B[29];
    double z = B[5] + B[30];
    double s1 = std::pow(2.0, (B[27] - B[8] + z) / 100);
    double s = std::pow(2.0, (B[27] - B[15] + z) / 100);
    double x0 = A(5) * 0.5 + B[11] * p + s1 * (B[6] - B[9] - p * x);
    double y0 = A(6) * 0.5 + B[12] * q + s1 * (B[7] - B[10] - q * y);
    double tx, ty;
    if (Ai(1) == Ai(2)) {
      tx = x0;
      ty = y0;
    } else {
      double e = x0 + s1 * B[9];
      double f = y0 + s1 * B[10];
      if (Ai(4) == 0) {
        tx = (B[13] * p - B[18]) * s + e;
        ty = (B[14] * q - B[19]) * s + f;
      } else {
        s = std::pow(2.0, (B[27] - B[24] + z) / 100);
        tx = ((B[13] + B[22]) * p - B[18] - B[25]) * s + e;
        ty = ((B[14] + B[23]) * q - B[19] - B[26]) * s + f;
      }
    }
    X = tx + (100 - B[16]) * B[18] * s / 100;
    Y = ty + (100 - B[17]) * B[19] * s / 100;
    SX = B[16] * s;
    SY = B[17] * s;
  }
  const double results[4] = {X, Y, SX, SY};
  for (int k = 0; k < 4; ++k) {
    VarRef ref{static_cast<int32_t>(b_var), 31 + k, 0, 0, 0};
    if (!StoreFloatResult(engine, ref, results[k])) return -1;
  }
  return 0;
}
