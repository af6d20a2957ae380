// The expression evaluator: one fetch-and-dispatch loop over the bytecode records, four opcode
// tables (integer or floating arithmetic, run time or script-load time), array accesses with
// row-major subscripts and the indirect system values, and the `i`/`s` conversions.
#include "vm/expr.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/error.h"
#include "core/sjis.h"
#include "vm/arith.h"
#include "vm/expr_ops.h"
#include "vm/sysvals.h"
#include "vm/vars.h"

// An opcode handler: the operand bytes of its record. False when the evaluation must stop.
using OpHandler = bool (*)(Engine& engine, const uint8_t* operand, uint32_t length);

struct OpTable {
  std::array<OpHandler, 256> ops;
};

namespace {

using enum ExprOp;

// Reports an evaluation failure. While a script is being bound nothing is reported: the
// expression is simply left for run time.
bool Fail(Engine& engine, int32_t code, std::initializer_list<ErrorArg> args = {}) {
  if (!engine.vm.eval.load_time) ReportErrorAt(engine, code, 1, args);
  return false;
}

// A record that cannot be run: an unknown opcode, an operand too short for its opcode, a record
// running past the expression, an operator without operands or a stack or slot overrun.
bool Malformed(Engine& engine, uint8_t opcode) {
  return Fail(engine, 900030, {static_cast<int64_t>(opcode)});
}

bool IsFloatingMode(int mode) {
  return mode == 2 || mode == 4;
}

// --- stack and string slots ------------------------------------------------------------------

StackEntry* Push(Engine& engine, uint8_t opcode) {
  Evaluator& ev = engine.vm.eval;
  if (ev.top >= kStackSize) {
    Malformed(engine, opcode);
    return nullptr;
  }
  return &ev.stack[ev.top++];
}

template <bool F>
void SetInt(StackEntry& e, int64_t v) {
  if constexpr (F) {
    e.d = static_cast<double>(v);
  } else {
    e.i = v;
  }
  e.slot = 0;
}

template <bool F>
void SetDouble(StackEntry& e, double v) {
  if constexpr (F) {
    e.d = v;
  } else {
    e.i = TruncToInt64(v);
  }
  e.slot = 0;
}

template <bool F>
bool PushInt(Engine& engine, int64_t v, uint8_t opcode) {
  StackEntry* e = Push(engine, opcode);
  if (e == nullptr) return false;
  SetInt<F>(*e, v);
  return true;
}

template <bool F>
bool PushDouble(Engine& engine, double v, uint8_t opcode) {
  StackEntry* e = Push(engine, opcode);
  if (e == nullptr) return false;
  SetDouble<F>(*e, v);
  return true;
}

// The next string slot of this evaluation, its buffer made on first use; 0 after a failure.
uint16_t NewSlot(Engine& engine, uint8_t opcode) {
  Evaluator& ev = engine.vm.eval;
  if (ev.next_slot >= kStringSlots) {
    Malformed(engine, opcode);
    return 0;
  }
  std::unique_ptr<char[]>& buffer = ev.slot_text[ev.next_slot];
  if (!buffer) {
    buffer.reset(new (std::nothrow) char[kTextSize]);
    if (!buffer) {
      engine.core.error.end_request = 1;  // no message: the machine is out of memory
      return 0;
    }
  }
  return static_cast<uint16_t>(ev.next_slot++);
}

// Makes e a string entry holding text (cut at 4095 bytes).
bool SetText(Engine& engine, StackEntry& e, std::string_view text, uint8_t opcode) {
  uint16_t slot = NewSlot(engine, opcode);
  if (slot == 0) return false;
  Evaluator& ev = engine.vm.eval;
  size_t n = std::min(text.size(), static_cast<size_t>(kTextSize - 1));
  std::memcpy(ev.slot_text[slot].get(), text.data(), n);
  ev.slot_text[slot][n] = '\0';
  ev.slot_length[slot] = static_cast<uint16_t>(n);
  e.i = 0;
  e.d = 0;
  e.slot = slot;
  return true;
}

bool PushText(Engine& engine, std::string_view text, uint8_t opcode) {
  StackEntry* e = Push(engine, opcode);
  return e != nullptr && SetText(engine, *e, text, opcode);
}

std::string_view SlotText(const Evaluator& ev, uint16_t slot) {
  return std::string_view(ev.slot_text[slot].get(), ev.slot_length[slot]);
}

// --- variable values -------------------------------------------------------------------------

// Pushes element index of a user variable by its type (0 outside the variable).
template <bool F>
bool PushElement(Engine& engine, const Variable& var, int64_t index, uint8_t opcode) {
  switch (var.type) {
    case kTypeInt: {
      int64_t v = 0;
      ReadElementInt(var, index, &v);
      return PushInt<F>(engine, v, opcode);
    }
    case kTypeFloat: {
      double v = 0;
      ReadElementFloat(var, index, &v);
      return PushDouble<F>(engine, v, opcode);
    }
    case kTypeString:
      return PushText(engine, ReadElementText(var, index), opcode);
    default:
      return PushInt<F>(engine, 0, opcode);
  }
}

// Pushes a system value through the getter of its declared type.
template <bool F>
bool PushSystemValue(Engine& engine, int32_t number, int64_t element, uint8_t opcode) {
  Variable* var = FindVariable(engine, number);
  switch (var != nullptr ? var->type : uint8_t{kTypeNone}) {
    case kTypeInt:
      return PushInt<F>(engine, GetSystemInt(engine, number, element), opcode);
    case kTypeFloat:
      return PushDouble<F>(engine, GetSystemFloat(engine, number, element), opcode);
    case kTypeString: {
      StackEntry* e = Push(engine, opcode);
      if (e == nullptr) return false;
      uint16_t slot = NewSlot(engine, opcode);
      if (slot == 0) return false;
      Evaluator& ev = engine.vm.eval;
      int32_t n = GetSystemText(engine, number, element, ev.slot_text[slot].get());
      if (n < 0) return false;
      ev.slot_length[slot] = static_cast<uint16_t>(n);
      e->i = 0;
      e->d = 0;
      e->slot = slot;
      return true;
    }
    default:
      return PushInt<F>(engine, 0, opcode);
  }
}

// `H`: a variable's element 0, or its reference.
template <bool F>
bool OpVariable(Engine& engine, const uint8_t* p, uint32_t n) {
  if (n < 3) return Malformed(engine, OpByte(kVariable));
  Evaluator& ev = engine.vm.eval;
  uint8_t kind = SigilKind(p[0]);
  int32_t number = LoadLe16(p + 1);
  ev.last = VarRef{number, 0, kind, 0, 0};
  if (ev.declaring && ev.nesting == 0) return true;  // the declaring command needs the name only
  if (number >= kFirstUserVariable) {
    Variable* var = FindVariable(engine, number);
    if (var == nullptr) return Fail(engine, 108010, {number});
    if (kind != 0) return PushInt<F>(engine, MakeReference(number, 0), OpByte(kVariable));
    return PushElement<F>(engine, *var, 0, OpByte(kVariable));
  }
  if (kind != 0) return PushInt<F>(engine, 0, OpByte(kVariable));
  return PushSystemValue<F>(engine, number, 0, OpByte(kVariable));
}

// `v`: a whole variable named as a target.
bool OpTarget(Engine& engine, const uint8_t* p, uint32_t n) {
  if (n < 3) return Malformed(engine, OpByte(kTarget));
  Evaluator& ev = engine.vm.eval;
  int32_t number = LoadLe16(p + 1);
  ev.last = VarRef{number, 0, SigilKind(p[0]), 1, 0};
  if (number >= kFirstUserVariable && FindVariable(engine, number) == nullptr) {
    return Fail(engine, 108010, {number});
  }
  StackEntry* e = Push(engine, OpByte(kTarget));
  if (e == nullptr) return false;
  *e = StackEntry{};
  return true;
}

// Load-time replacement of the variable opcodes: the expression is not constant.
bool OpNotConstant(Engine& engine, const uint8_t*, uint32_t) {
  engine.vm.eval.not_constant = true;
  return false;
}

const OpTable& TableFor(bool floating, bool load_time);

// `V`: opens an array access; subscripts follow, evaluated in integer arithmetic.
bool OpOpen(Engine& engine, const uint8_t* p, uint32_t n) {
  if (n < 3) return Malformed(engine, OpByte(kOpenElement));
  Evaluator& ev = engine.vm.eval;
  int32_t number = LoadLe16(p + 1);
  bool declaring = ev.declaring && ev.nesting == 0;
  if (!declaring && number >= kFirstUserVariable && FindVariable(engine, number) == nullptr) {
    return Fail(engine, 108010, {number});
  }
  StackEntry* e = Push(engine, OpByte(kOpenElement));
  if (e == nullptr) return false;
  *e = StackEntry{};
  ev.levels[ev.nesting++] = ArrayLevel{ev.top - 1, number, SigilKind(p[0]), declaring};
  ev.table = &TableFor(false, ev.load_time);
  return true;
}

// The row-major element index of subscripts within dims, each checked (107010).
bool CombineSubscripts(Engine& engine, int64_t number, const StackEntry* subs, int32_t count,
                       const int32_t* dims, int64_t* index) {
  int64_t combined = 0;
  for (int32_t j = 0; j < count; ++j) {
    int64_t s = subs[j].i;
    if (s < 0 || s >= dims[j]) return Fail(engine, 107010, {number, s, dims[j]});
    combined = combined * dims[j] + s;
  }
  *index = combined;
  return true;
}

// Pushes the value of (number, element) in the arithmetic of the level the access returns to.
template <bool F>
bool PushAccessed(Engine& engine, const ArrayLevel& level, int32_t number, int64_t element) {
  if (level.kind != 0) {
    return PushInt<F>(engine, number >= kFirstUserVariable ? MakeReference(number, element) : 0,
                      OpByte(kCloseElement));
  }
  if (number >= kFirstUserVariable) {
    return PushElement<F>(engine, *FindVariable(engine, number), element, OpByte(kCloseElement));
  }
  return PushSystemValue<F>(engine, number, element, OpByte(kCloseElement));
}

// The element an indirect system value designates: a reference, then optionally subscripts into
// the referenced variable.
bool ResolveIndirect(Engine& engine, const ArrayLevel& level, const StackEntry* subs, int32_t count,
                     int64_t* target, int64_t* element) {
  if (count < 1) return Fail(engine, 107020, {level.number, count, 1});
  *target = ReferenceNumber(subs[0].i);
  *element = ReferenceElement(subs[0].i);
  int32_t k = count - 1;
  if (k == 0) return true;
  Variable* var = FindVariable(engine, *target);
  int32_t dims = var != nullptr ? var->dim_count : 0;
  if (k == 1) {
    // One subscript is taken unchecked unless the variable is one-dimensional and the reference's
    // own element lies inside it.
    if (var == nullptr || dims != 1 || *element >= var->dims[0]) {
      *element = subs[1].i;
      return true;
    }
    return CombineSubscripts(engine, *target, subs + 1, 1, var->dims.data(), element);
  }
  if (dims != k) return Fail(engine, 107020, {*target, k, dims});
  return CombineSubscripts(engine, *target, subs + 1, k, var->dims.data(), element);
}

// `)`: closes the innermost array access and replaces its placeholder by the element.
bool OpClose(Engine& engine, const uint8_t*, uint32_t) {
  Evaluator& ev = engine.vm.eval;
  if (ev.nesting == 0) return Malformed(engine, OpByte(kCloseElement));
  ArrayLevel level = ev.levels[--ev.nesting];
  bool outer_floating = IsFloatingMode(ev.mode) && ev.nesting == 0;
  ev.table = &TableFor(outer_floating, ev.load_time);
  int32_t first = level.stack_pos + 1;
  int32_t count = ev.top - first;
  const StackEntry* subs = &ev.stack[first];
  for (int32_t j = 0; j < count; ++j) {
    if (subs[j].slot != 0) return Fail(engine, 160010);
  }
  ev.top = level.stack_pos;  // the result takes the placeholder's entry

  if (level.declaring) {
    if (count > kMaxDims) return Fail(engine, 107020, {level.number, count, kMaxDims});
    ev.declared_count = count;
    for (int32_t j = 0; j < count; ++j) ev.declared_dims[j] = subs[j].i;
    ev.last = VarRef{level.number, 0, level.kind, 0, 0};
    StackEntry* e = Push(engine, OpByte(kCloseElement));
    *e = StackEntry{};
    return true;
  }

  int32_t number = level.number;
  int64_t element = 0;
  if (IsIndirectSystemValue(number)) {
    int64_t target = 0;
    if (!ResolveIndirect(engine, level, subs, count, &target, &element)) return false;
    ev.last =
        VarRef{static_cast<int32_t>(target), element, level.kind, 0, static_cast<uint16_t>(number)};
    // The getter reads the designated element; an element that no reference can carry reads
    // nothing.
    int64_t carried = (element >= 0 && element <= UINT32_MAX) ? element : UINT32_MAX;
    element = MakeReference(target, carried);
  } else {
    Variable* var = FindVariable(engine, number);
    int32_t dims = var != nullptr ? var->dim_count : 0;
    if (count != dims) return Fail(engine, 107020, {number, count, dims});
    if (count > 0 && !CombineSubscripts(engine, number, subs, count, var->dims.data(), &element)) {
      return false;
    }
    ev.last = VarRef{number, element, level.kind, 0, 0};
  }
  return outer_floating ? PushAccessed<true>(engine, level, number, element)
                        : PushAccessed<false>(engine, level, number, element);
}

// --- literals ----------------------------------------------------------------------------------

// `M`: a string literal between two delimiter bytes.
bool OpLiteral(Engine& engine, const uint8_t* p, uint32_t n) {
  StackEntry* e = Push(engine, OpByte(kText));
  if (e == nullptr) return false;
  uint16_t slot = NewSlot(engine, OpByte(kText));
  if (slot == 0) return false;
  Evaluator& ev = engine.vm.eval;
  char* out = ev.slot_text[slot].get();
  int32_t length = 0;
  bool ended = false;  // a NUL ends the text like the terminator it is
  auto put = [&](uint8_t c) {
    if (c == 0) ended = true;
    if (!ended && length < kTextSize - 1) out[length++] = static_cast<char>(c);
  };
  if (n >= 1) {
    uint8_t delimiter = p[0];
    uint32_t i = 1;
    while (i < n) {
      uint8_t c = p[i];
      if (c == '\\') {
        // "\\", "\n" and "\t" are escapes; before any other byte the backslash is dropped and
        // that byte is taken as it comes (so it does not escape the delimiter).
        if (i + 1 < n && (p[i + 1] == '\\' || p[i + 1] == 'n' || p[i + 1] == 't')) {
          put(p[i + 1] == 'n' ? '\n' : p[i + 1] == 't' ? '\t' : '\\');
          i += 2;
        } else {
          ++i;
        }
        continue;
      }
      if (c == delimiter) break;
      if (IsSjisLead(c) && i + 1 < n) {
        put(c);
        put(p[i + 1]);
        i += 2;
        continue;
      }
      put(c);
      ++i;
    }
  }
  out[length] = '\0';
  ev.slot_length[slot] = static_cast<uint16_t>(length);
  e->i = 0;
  e->d = 0;
  e->slot = slot;
  return true;
}

template <bool F, typename T, uint8_t kOpcode>
bool OpInteger(Engine& engine, const uint8_t* p, uint32_t n) {
  if (n < sizeof(T)) return Malformed(engine, kOpcode);
  uint64_t raw = 0;
  for (size_t i = 0; i < sizeof(T); ++i) raw |= static_cast<uint64_t>(p[i]) << (8 * i);
  return PushInt<F>(engine, static_cast<int64_t>(static_cast<T>(raw)), kOpcode);
}

template <bool F>
bool OpFloat(Engine& engine, const uint8_t* p, uint32_t n) {
  if (n < 8) return Malformed(engine, OpByte(kFloat));
  uint64_t bits = LoadLe64(p);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return PushDouble<F>(engine, v, OpByte(kFloat));
}

// --- unary operators -----------------------------------------------------------------------

StackEntry* Top(Engine& engine, uint8_t opcode) {
  Evaluator& ev = engine.vm.eval;
  if (ev.top < 1) {
    Malformed(engine, opcode);
    return nullptr;
  }
  return &ev.stack[ev.top - 1];
}

template <bool F>
bool OpNegate(Engine& engine, const uint8_t*, uint32_t) {
  StackEntry* e = Top(engine, OpByte(kNegate));
  if (e == nullptr) return false;
  if constexpr (F) {
    e->d = -e->d;
  } else {
    e->i = WrapNeg(e->i);
  }
  return true;
}

// `s`: the number as text (decimal, or "%f" in floating arithmetic); a text stays as it is.
template <bool F>
bool OpToText(Engine& engine, const uint8_t*, uint32_t) {
  StackEntry* e = Top(engine, OpByte(kToText));
  if (e == nullptr) return false;
  if (e->slot != 0) return true;
  char buffer[512];
  int n;
  if constexpr (F) {
    n = std::snprintf(buffer, sizeof buffer, "%f", e->d);
  } else {
    n = std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(e->i));
  }
  n = std::min(std::max(n, 0), static_cast<int>(sizeof buffer) - 1);
  return SetText(engine, *e, std::string_view(buffer, static_cast<size_t>(n)), OpByte(kToText));
}

// `i`: the text as a number.
template <bool F>
bool OpToNumber(Engine& engine, const uint8_t*, uint32_t) {
  StackEntry* e = Top(engine, OpByte(kToNumber));
  if (e == nullptr) return false;
  if (e->slot == 0) return true;
  std::string_view text = SlotText(engine.vm.eval, e->slot);
  int64_t iv = 0;
  double dv = 0;
  int kind = ParseNumberText(text, &iv, &dv);
  if (kind == 0) return false;  // a bad hexadecimal text stops the command without a message
  if (kind < 0) return Fail(engine, 108210, {text});
  if (kind == 1) {
    SetInt<F>(*e, iv);
  } else {
    SetDouble<F>(*e, dv);
  }
  return true;
}

bool OpSeparator(Engine&, const uint8_t*, uint32_t) {
  return true;
}

bool OpUnknown(Engine& engine, const uint8_t* p, uint32_t) {
  // The opcode byte sits three bytes before its operand.
  return Malformed(engine, p[-3]);
}

// --- binary operators ----------------------------------------------------------------------

// The two operands of a binary operator: the right one is popped, the left one stays and takes
// the result.
struct Operands {
  StackEntry* left;
  StackEntry* right;
};

bool PopOperands(Engine& engine, uint8_t opcode, Operands* o) {
  Evaluator& ev = engine.vm.eval;
  if (ev.top < 2) return Malformed(engine, opcode);
  o->left = &ev.stack[ev.top - 2];
  o->right = &ev.stack[ev.top - 1];
  --ev.top;
  return true;
}

template <bool F>
bool OpAdd(Engine& engine, const uint8_t*, uint32_t) {
  Operands o;
  if (!PopOperands(engine, OpByte(kAdd), &o)) return false;
  StackEntry& l = *o.left;
  const StackEntry& r = *o.right;
  if (l.slot != 0 || r.slot != 0) {
    if (l.slot == 0 || r.slot == 0) return Fail(engine, 160010);
    // Two texts join while the result stays within 4095 bytes; otherwise the left one stays.
    Evaluator& ev = engine.vm.eval;
    size_t ln = ev.slot_length[l.slot];
    size_t rn = ev.slot_length[r.slot];
    if (ln + rn < kTextSize) {
      std::memcpy(ev.slot_text[l.slot].get() + ln, ev.slot_text[r.slot].get(), rn);
      ev.slot_text[l.slot][ln + rn] = '\0';
      ev.slot_length[l.slot] = static_cast<uint16_t>(ln + rn);
    }
    return true;
  }
  if constexpr (F) {
    l.d += r.d;
  } else {
    l.i = WrapAdd(l.i, r.i);
  }
  return true;
}

// `=` and `!`: texts byte for byte, numbers by value; a text with a number is an error.
template <bool F, bool kSame>
bool OpEquality(Engine& engine, const uint8_t*, uint32_t) {
  Operands o;
  if (!PopOperands(engine, kSame ? OpByte(kEqual) : OpByte(kNotEqual), &o)) return false;
  StackEntry& l = *o.left;
  const StackEntry& r = *o.right;
  bool same;
  if (l.slot != 0 || r.slot != 0) {
    if (l.slot == 0 || r.slot == 0) return Fail(engine, 160010);
    const Evaluator& ev = engine.vm.eval;
    same = SlotText(ev, l.slot) == SlotText(ev, r.slot);
  } else if constexpr (F) {
    same = l.d == r.d;
  } else {
    same = l.i == r.i;
  }
  SetInt<F>(l, same == kSame ? 1 : 0);
  return true;
}

// Numeric operators. Each function object computes the integer and the floating form; a
// floating form that "keeps the left operand" is marked by returning false.
struct Add {
  static int64_t Int(int64_t a, int64_t b) { return WrapAdd(a, b); }
  static bool Float(double& a, double b) { return a += b, true; }
};
struct Equal {
  static int64_t Int(int64_t a, int64_t b) { return a == b; }
  static bool Float(double& a, double b) { return a = (a == b), true; }
};
struct NotEqual {
  static int64_t Int(int64_t a, int64_t b) { return a != b; }
  static bool Float(double& a, double b) { return a = (a != b), true; }
};
struct Sub {
  static int64_t Int(int64_t a, int64_t b) { return WrapSub(a, b); }
  static bool Float(double& a, double b) { return a -= b, true; }
};
struct Mul {
  static int64_t Int(int64_t a, int64_t b) { return WrapMul(a, b); }
  static bool Float(double& a, double b) { return a *= b, true; }
};
struct Div {
  static int64_t Int(int64_t a, int64_t b) { return b == 0 ? 0 : WrapDiv(a, b); }
  static bool Float(double& a, double b) { return a = (b == 0 ? 0.0 : a / b), true; }
};
struct Rem {
  static int64_t Int(int64_t a, int64_t b) { return b == 0 ? 0 : WrapRem(a, b); }
  static bool Float(double&, double) { return false; }
};
struct BitAnd {
  static int64_t Int(int64_t a, int64_t b) { return a & b; }
  static bool Float(double&, double) { return false; }
};
struct BitOr {
  static int64_t Int(int64_t a, int64_t b) { return a | b; }
  static bool Float(double&, double) { return false; }
};
struct BitXor {
  static int64_t Int(int64_t a, int64_t b) { return a ^ b; }
  static bool Float(double&, double) { return false; }
};
struct Less {
  static int64_t Int(int64_t a, int64_t b) { return a < b; }
  static bool Float(double& a, double b) { return a = (a < b), true; }
};
struct Greater {
  static int64_t Int(int64_t a, int64_t b) { return a > b; }
  static bool Float(double& a, double b) { return a = (a > b), true; }
};
struct LessEqual {
  static int64_t Int(int64_t a, int64_t b) { return a <= b; }
  static bool Float(double& a, double b) { return a = (a <= b), true; }
};
struct GreaterEqual {
  static int64_t Int(int64_t a, int64_t b) { return a >= b; }
  static bool Float(double& a, double b) { return a = (a >= b), true; }
};
struct LogicalAnd {
  static int64_t Int(int64_t a, int64_t b) { return a != 0 && b != 0; }
  static bool Float(double& a, double b) { return a = (a != 0 && b != 0), true; }
};
struct LogicalOr {
  static int64_t Int(int64_t a, int64_t b) { return a != 0 || b != 0; }
  static bool Float(double& a, double b) { return a = (a != 0 || b != 0), true; }
};

template <bool F, typename Op, uint8_t kOpcode>
bool OpNumeric(Engine& engine, const uint8_t*, uint32_t) {
  Evaluator& ev = engine.vm.eval;
  if (ev.top < 2) return Malformed(engine, kOpcode);
  StackEntry& l = ev.stack[ev.top - 2];
  const StackEntry& r = ev.stack[ev.top - 1];
  --ev.top;
  if constexpr (F) {
    if (Op::Float(l.d, r.d)) l.slot = 0;
  } else {
    l.i = Op::Int(l.i, r.i);
    l.slot = 0;
  }
  return true;
}

// --- tables ----------------------------------------------------------------------------------

template <bool F, bool kLoadTime>
constexpr OpTable MakeTable() {
  OpTable t{};
  for (OpHandler& h : t.ops) h = OpUnknown;
  t.ops[OpByte(kText)] = OpLiteral;                               // string literal
  t.ops[OpByte(kInt8)] = OpInteger<F, int8_t, OpByte(kInt8)>;     // 8-bit integer
  t.ops[OpByte(kInt16)] = OpInteger<F, int16_t, OpByte(kInt16)>;  // 16-bit integer
  t.ops[OpByte(kInt32)] = OpInteger<F, int32_t, OpByte(kInt32)>;  // 32-bit integer
  t.ops[OpByte(kInt64)] = OpInteger<F, int64_t, OpByte(kInt64)>;  // 64-bit integer
  t.ops[OpByte(kFloat)] = OpFloat<F>;                             // double
  t.ops[OpByte(kVariable)] =
      kLoadTime ? OpNotConstant : OpVariable<F>;                     // variable value or reference
  t.ops[OpByte(kOpenElement)] = kLoadTime ? OpNotConstant : OpOpen;  // open an array access
  t.ops[OpByte(kCloseElement)] = OpClose;                            // close an array access
  t.ops[OpByte(kTarget)] = kLoadTime ? OpNotConstant : OpTarget;     // whole-variable target
  t.ops[OpByte(kNegate)] = OpNegate<F>;                              // negate
  t.ops[OpByte(kToText)] = OpToText<F>;                              // number to text
  t.ops[OpByte(kToNumber)] = OpToNumber<F>;                          // text to number
  t.ops[OpByte(kAdd)] = OpAdd<F>;                                    // add or join texts
  t.ops[OpByte(kSub)] = OpNumeric<F, Sub, OpByte(kSub)>;
  t.ops[OpByte(kMul)] = OpNumeric<F, Mul, OpByte(kMul)>;
  t.ops[OpByte(kDiv)] = OpNumeric<F, Div, OpByte(kDiv)>;  // zero divisor gives 0
  t.ops[OpByte(kRem)] = OpNumeric<F, Rem, OpByte(kRem)>;  // integer only
  t.ops[OpByte(kEqual)] = OpEquality<F, true>;
  t.ops[OpByte(kNotEqual)] = OpEquality<F, false>;
  t.ops[OpByte(kLess)] = OpNumeric<F, Less, OpByte(kLess)>;
  t.ops[OpByte(kGreater)] = OpNumeric<F, Greater, OpByte(kGreater)>;
  t.ops[OpByte(kLessEqual)] = OpNumeric<F, LessEqual, OpByte(kLessEqual)>;
  t.ops[OpByte(kGreaterEqual)] = OpNumeric<F, GreaterEqual, OpByte(kGreaterEqual)>;
  t.ops[OpByte(kLogicalAnd)] = OpNumeric<F, LogicalAnd, OpByte(kLogicalAnd)>;
  t.ops[OpByte(kLogicalOr)] = OpNumeric<F, LogicalOr, OpByte(kLogicalOr)>;
  t.ops[OpByte(kBitAnd)] = OpNumeric<F, BitAnd, OpByte(kBitAnd)>;  // integer only
  t.ops[OpByte(kBitOr)] = OpNumeric<F, BitOr, OpByte(kBitOr)>;     // integer only
  t.ops[OpByte(kBitXor)] = OpNumeric<F, BitXor, OpByte(kBitXor)>;  // integer only
  t.ops[OpByte(kSeparator)] = OpSeparator;
  return t;
}

constexpr OpTable kIntTable = MakeTable<false, false>();
constexpr OpTable kFloatTable = MakeTable<true, false>();
constexpr OpTable kIntLoadTable = MakeTable<false, true>();
constexpr OpTable kFloatLoadTable = MakeTable<true, true>();

const OpTable& TableFor(bool floating, bool load_time) {
  if (load_time) return floating ? kFloatLoadTable : kIntLoadTable;
  return floating ? kFloatTable : kIntTable;
}

// --- the dispatch loop -----------------------------------------------------------------------

// Pushes a number onto the hot loop's stack; false when the stack is full.
template <bool F>
bool PushFast(StackEntry* stack, int32_t& top, int64_t v) {
  if (top >= kStackSize) return false;
  SetInt<F>(stack[top++], v);
  return true;
}

// A numeric operator on the hot loop's stack, as OpNumeric does it.
template <bool F, typename Op>
bool NumericFast(StackEntry* stack, int32_t& top) {
  if (top < 2) return false;
  StackEntry& l = stack[top - 2];
  const StackEntry& r = stack[top - 1];
  --top;
  if constexpr (F) {
    if (Op::Float(l.d, r.d)) l.slot = 0;
  } else {
    l.i = Op::Int(l.i, r.i);
    l.slot = 0;
  }
  return true;
}

// The dispatch loop in one arithmetic. The frequent records (numbers, numeric variables,
// numeric operators) run inline on a local stack top; every other record, and the unusual cases
// of those (texts, system values, references, errors), goes through its table handler. Returns
// the position after the records run, or null when the evaluation failed; it returns early when
// an array access changes the arithmetic, so that the caller goes on in the other form.
template <bool F>
const uint8_t* RunRecords(Engine& engine, const uint8_t* p, const uint8_t* end) {
  Evaluator& ev = engine.vm.eval;
  StackEntry* stack = ev.stack.data();
  int32_t top = ev.top;
  // Variable reads take the inline path unless a script is being bound or a declaration names
  // its variable; the table never changes size during an evaluation.
  const bool plain_reads = !ev.load_time && !ev.declaring;
  const Variable* vars = engine.vm.vars.vars.data();
  const size_t var_count = engine.vm.vars.vars.size();
  while (p != end) {
    size_t left = static_cast<size_t>(end - p);
    uint32_t n = left >= 3 ? LoadLe16(p + 1) : 0;
    if (left < 3 || n > left - 3) {
      ev.top = top;
      Malformed(engine, p[0]);
      return nullptr;
    }
    uint8_t opcode = p[0];
    const uint8_t* operand = p + 3;
    p += 3 + n;
    switch (opcode) {
      case OpByte(kInt8):
        if (n >= 1 && PushFast<F>(stack, top, static_cast<int8_t>(operand[0]))) continue;
        break;
      case OpByte(kInt16):
        if (n >= 2 && PushFast<F>(stack, top, static_cast<int16_t>(LoadLe16(operand)))) continue;
        break;
      case OpByte(kInt32):
        if (n >= 4 && PushFast<F>(stack, top, static_cast<int32_t>(LoadLe32(operand)))) continue;
        break;
      case OpByte(kVariable): {
        if (n < 3 || !plain_reads || top >= kStackSize || SigilKind(operand[0]) != 0) break;
        int32_t number = LoadLe16(operand + 1);
        if (static_cast<size_t>(number) >= var_count) break;
        const Variable* var = &vars[number];
        if (number < kFirstUserVariable) {
          // Numeric system values: their getters, by the declared type.
          if (var->type == kTypeInt) {
            SetInt<F>(stack[top++], GetSystemInt(engine, number, 0));
          } else if (var->type == kTypeFloat) {
            SetDouble<F>(stack[top++], GetSystemFloat(engine, number, 0));
          } else {
            break;
          }
        } else if (var->count <= 0) {
          break;
        } else if (var->type == kTypeInt) {
          SetInt<F>(stack[top++], var->ints[0]);
        } else if (var->type == kTypeFloat) {
          SetDouble<F>(stack[top++], var->floats[0]);
        } else {
          break;
        }
        ev.last = VarRef{number, 0, 0, 0, 0};
        continue;
      }
      case OpByte(kAdd):
        if (top >= 2 && stack[top - 1].slot == 0 && stack[top - 2].slot == 0 &&
            NumericFast<F, Add>(stack, top)) {
          continue;
        }
        break;
      case OpByte(kSub):
        if (NumericFast<F, Sub>(stack, top)) continue;
        break;
      case OpByte(kMul):
        if (NumericFast<F, Mul>(stack, top)) continue;
        break;
      case OpByte(kDiv):
        if (NumericFast<F, Div>(stack, top)) continue;
        break;
      case OpByte(kRem):
        if (NumericFast<F, Rem>(stack, top)) continue;
        break;
      case OpByte(kLess):
        if (NumericFast<F, Less>(stack, top)) continue;
        break;
      case OpByte(kGreater):
        if (NumericFast<F, Greater>(stack, top)) continue;
        break;
      case OpByte(kLessEqual):
        if (NumericFast<F, LessEqual>(stack, top)) continue;
        break;
      case OpByte(kGreaterEqual):
        if (NumericFast<F, GreaterEqual>(stack, top)) continue;
        break;
      case OpByte(kEqual):
        if (top >= 2 && stack[top - 1].slot == 0 && stack[top - 2].slot == 0 &&
            NumericFast<F, Equal>(stack, top)) {
          continue;
        }
        break;
      case OpByte(kLogicalAnd):
        if (NumericFast<F, LogicalAnd>(stack, top)) continue;
        break;
      case OpByte(kLogicalOr):
        if (NumericFast<F, LogicalOr>(stack, top)) continue;
        break;
      default:
        break;
    }
    ev.top = top;
    if (!ev.table->ops[opcode](engine, operand, n)) return nullptr;
    top = ev.top;
    if ((opcode == OpByte(kOpenElement) || opcode == OpByte(kCloseElement)) &&
        (IsFloatingMode(ev.mode) && ev.nesting == 0) != F) {
      return p;
    }
  }
  ev.top = top;
  return p;
}

bool Run(Engine& engine, int mode, ExprBytes expr) {
  Evaluator& ev = engine.vm.eval;
  ev.mode = mode;
  ev.top = 0;
  ev.next_slot = 1;
  ev.nesting = 0;
  ev.last = VarRef{-1, 0, 0, 0, 0};
  ev.declared_count = -1;
  ev.table = &TableFor(IsFloatingMode(mode), ev.load_time);
  const uint8_t* p = expr.data();
  const uint8_t* end = p + expr.size();
  while (p != end) {
    bool floating = IsFloatingMode(mode) && ev.nesting == 0;
    p = floating ? RunRecords<true>(engine, p, end) : RunRecords<false>(engine, p, end);
    if (p == nullptr) return false;
  }
  if (ev.top == 0) ev.stack[0] = StackEntry{};  // nothing was pushed: the result is 0
  return true;
}

// --- compiled programs ----------------------------------------------------------------------

// Binary steps on the stack and with a literal right operand, as OpNumeric computes them. The
// compiler has checked the stack depth, and programs hold no texts.
template <bool F, typename Op>
void BinaryStep(StackEntry* stack, int32_t& top) {
  StackEntry& l = stack[top - 2];
  const StackEntry& r = stack[top - 1];
  --top;
  if constexpr (F) {
    Op::Float(l.d, r.d);
  } else {
    l.i = Op::Int(l.i, r.i);
  }
}

template <bool F, typename Op>
void ImmediateStep(StackEntry& l, const ProgramStep& step) {
  if constexpr (F) {
    Op::Float(l.d, step.d);
  } else {
    l.i = Op::Int(l.i, step.i);
  }
}

template <bool F>
void PushNumber(StackEntry& e, int64_t i, double d) {
  if constexpr (F) {
    e.d = d;
  } else {
    e.i = i;
  }
}

// Pushes a numeric system value by its declared type; false for a text.
template <bool F>
bool PushSystemNumber(Engine& engine, StackEntry& e, int32_t number) {
  const std::vector<Variable>& vars = engine.vm.vars.vars;
  uint8_t type = static_cast<size_t>(number) < vars.size() ? vars[static_cast<size_t>(number)].type
                                                           : uint8_t{kTypeNone};
  if (type == kTypeInt) {
    SetInt<F>(e, GetSystemInt(engine, number, 0));
  } else if (type == kTypeFloat) {
    SetDouble<F>(e, GetSystemFloat(engine, number, 0));
  } else if (type == kTypeNone) {
    SetInt<F>(e, 0);
  } else {
    return false;
  }
  return true;
}

#define VM_BINARY_STEPS(NAME, FUNCTOR)               \
  case ProgramOp::NAME:                              \
    BinaryStep<F, FUNCTOR>(stack, top);              \
    break;                                           \
  case ProgramOp::NAME##Imm:                         \
    ImmediateStep<F, FUNCTOR>(stack[top - 1], step); \
    break;

// Runs a program in one arithmetic. False when it cannot finish (a text met): nothing it did is
// visible then, and the caller evaluates the bytecode instead.
template <bool F>
bool RunProgramIn(Engine& engine, const ExprProgram& program) {
  Evaluator& ev = engine.vm.eval;
  StackEntry* stack = ev.stack.data();
  const Variable* vars = engine.vm.vars.vars.data();
  int32_t top = 0;
  for (const ProgramStep& step : program.steps) {
    switch (step.op) {
      case ProgramOp::kConst:
        PushNumber<F>(stack[top++], step.i, step.d);
        break;
      case ProgramOp::kUserVar: {
        const Variable& var = vars[step.number];
        if (var.type == kTypeString) {
          return false;
        } else if (var.count <= 0) {  // no element 0 (not allocated): reads as 0
          PushNumber<F>(stack[top++], 0, 0.0);
        } else if (var.type == kTypeInt) {
          int64_t v = var.ints[0];
          PushNumber<F>(stack[top++], v, static_cast<double>(v));
        } else if (var.type == kTypeFloat) {
          double v = var.floats[0];
          PushNumber<F>(stack[top++], TruncToInt64(v), v);
        } else {
          PushNumber<F>(stack[top++], 0, 0.0);  // not yet typed
        }
        break;
      }
      case ProgramOp::kLoopCounter: {
        const ThreadRecord* thread = engine.vm.dispatch.thread;
        if (vars[step.number].type == kTypeInt && thread != nullptr) {
          int64_t v = thread->loop_depth > 0
                          ? thread->loop_frames[static_cast<size_t>(thread->loop_depth - 1)].counter
                          : 0;
          PushNumber<F>(stack[top++], v, static_cast<double>(v));
          break;
        }
        if (!PushSystemNumber<F>(engine, stack[top++], step.number)) return false;
        break;
      }
      case ProgramOp::kSystemVar:
        if (!PushSystemNumber<F>(engine, stack[top++], step.number)) return false;
        break;
      case ProgramOp::kNegate:
        if constexpr (F) {
          stack[top - 1].d = -stack[top - 1].d;
        } else {
          stack[top - 1].i = WrapNeg(stack[top - 1].i);
        }
        break;
        VM_BINARY_STEPS(kAdd, Add)
        VM_BINARY_STEPS(kSub, Sub)
        VM_BINARY_STEPS(kMul, Mul)
        VM_BINARY_STEPS(kDiv, Div)
        VM_BINARY_STEPS(kRem, Rem)
        VM_BINARY_STEPS(kEqual, Equal)
        VM_BINARY_STEPS(kNotEqual, NotEqual)
        VM_BINARY_STEPS(kLess, Less)
        VM_BINARY_STEPS(kGreater, Greater)
        VM_BINARY_STEPS(kLessEqual, LessEqual)
        VM_BINARY_STEPS(kGreaterEqual, GreaterEqual)
        VM_BINARY_STEPS(kLogicalAnd, LogicalAnd)
        VM_BINARY_STEPS(kLogicalOr, LogicalOr)
        VM_BINARY_STEPS(kBitAnd, BitAnd)
        VM_BINARY_STEPS(kBitOr, BitOr)
        VM_BINARY_STEPS(kBitXor, BitXor)
    }
  }
  // Numbers only: the result entry is not a text.
  stack[0].slot = 0;
  ev.top = top;
  ev.mode = F ? 2 : 1;
  ev.nesting = 0;
  ev.last = VarRef{program.last_number, 0, program.last_kind, 0, 0};
  return true;
}

#undef VM_BINARY_STEPS

// The program step of an operator byte, or false.
bool OperatorStep(uint8_t opcode, ProgramOp* op) {
  switch (opcode) {
    case OpByte(kAdd):
      *op = ProgramOp::kAdd;
      return true;
    case OpByte(kSub):
      *op = ProgramOp::kSub;
      return true;
    case OpByte(kMul):
      *op = ProgramOp::kMul;
      return true;
    case OpByte(kDiv):
      *op = ProgramOp::kDiv;
      return true;
    case OpByte(kRem):
      *op = ProgramOp::kRem;
      return true;
    case OpByte(kEqual):
      *op = ProgramOp::kEqual;
      return true;
    case OpByte(kNotEqual):
      *op = ProgramOp::kNotEqual;
      return true;
    case OpByte(kLess):
      *op = ProgramOp::kLess;
      return true;
    case OpByte(kGreater):
      *op = ProgramOp::kGreater;
      return true;
    case OpByte(kLessEqual):
      *op = ProgramOp::kLessEqual;
      return true;
    case OpByte(kGreaterEqual):
      *op = ProgramOp::kGreaterEqual;
      return true;
    case OpByte(kLogicalAnd):
      *op = ProgramOp::kLogicalAnd;
      return true;
    case OpByte(kLogicalOr):
      *op = ProgramOp::kLogicalOr;
      return true;
    case OpByte(kBitAnd):
      *op = ProgramOp::kBitAnd;
      return true;
    case OpByte(kBitOr):
      *op = ProgramOp::kBitOr;
      return true;
    case OpByte(kBitXor):
      *op = ProgramOp::kBitXor;
      return true;
    default:
      return false;
  }
}

// The literal form of a binary step.
ProgramOp ImmediateForm(ProgramOp op) {
  return static_cast<ProgramOp>(static_cast<int>(op) - static_cast<int>(ProgramOp::kAdd) +
                                static_cast<int>(ProgramOp::kAddImm));
}

}  // namespace

bool CompileExpression(const Engine& engine, ExprBytes expr, ExprProgram* out) {
  out->steps.clear();
  out->last_number = -1;
  out->last_kind = 0;
  const size_t var_count = engine.vm.vars.vars.size();
  int32_t depth = 0;
  const uint8_t* p = expr.data();
  const uint8_t* end = p + expr.size();
  while (p != end) {
    size_t left = static_cast<size_t>(end - p);
    uint32_t n = left >= 3 ? LoadLe16(p + 1) : 0;
    if (left < 3 || n > left - 3) return false;
    uint8_t opcode = p[0];
    const uint8_t* operand = p + 3;
    p += 3 + n;
    ProgramStep step;
    ProgramOp op;
    switch (opcode) {
      case OpByte(kInt8):
      case OpByte(kInt16):
      case OpByte(kInt32):
      case OpByte(kInt64): {
        size_t size = opcode == OpByte(kInt8)    ? 1
                      : opcode == OpByte(kInt16) ? 2
                      : opcode == OpByte(kInt32) ? 4
                                                 : 8;
        if (n < size) return false;
        uint64_t raw = 0;
        for (size_t i = 0; i < size; ++i) raw |= static_cast<uint64_t>(operand[i]) << (8 * i);
        int shift = static_cast<int>(64 - 8 * size);
        step.i = static_cast<int64_t>(raw << shift) >> shift;  // sign-extended
        step.d = static_cast<double>(step.i);
        break;
      }
      case OpByte(kFloat): {
        if (n < 8) return false;
        uint64_t bits = LoadLe64(operand);
        std::memcpy(&step.d, &bits, sizeof step.d);
        step.i = TruncToInt64(step.d);
        break;
      }
      case OpByte(kVariable): {
        if (n < 3) return false;
        int32_t number = LoadLe16(operand + 1);
        uint8_t kind = SigilKind(operand[0]);
        out->last_number = number;
        out->last_kind = kind;
        if (number >= kFirstUserVariable) {
          if (static_cast<size_t>(number) >= var_count) return false;  // reported at run time
          if (kind != 0) {
            step.i = MakeReference(number, 0);
            step.d = static_cast<double>(step.i);
          } else {
            step.op = ProgramOp::kUserVar;
          }
        } else if (kind == 0) {
          bool counter = number == kSysLoopCounter && static_cast<size_t>(number) < var_count;
          step.op = counter ? ProgramOp::kLoopCounter : ProgramOp::kSystemVar;
        }
        step.number = number;
        break;
      }
      case OpByte(kSeparator):
        continue;
      case OpByte(kNegate):
        if (depth < 1) return false;
        step.op = ProgramOp::kNegate;
        out->steps.push_back(step);
        continue;
      default:
        if (!OperatorStep(opcode, &op) || depth < 2) return false;
        --depth;
        if (out->steps.back().op == ProgramOp::kConst) {
          // A literal right operand travels in the step.
          out->steps.back().op = ImmediateForm(op);
        } else {
          step.op = op;
          out->steps.push_back(step);
        }
        continue;
    }
    out->steps.push_back(step);
    if (++depth > kStackSize) return false;
  }
  return depth >= 1;
}

bool EvaluateInt(Engine& engine, ExprBytes expr, int64_t* out) {
  if (!Run(engine, 1, expr)) return false;
  *out = engine.vm.eval.stack[0].i;
  return true;
}

bool EvaluateFloat(Engine& engine, ExprBytes expr, double* out) {
  if (!Run(engine, 2, expr)) return false;
  *out = engine.vm.eval.stack[0].d;
  return true;
}

bool EvaluateText(Engine& engine, ExprBytes expr, bool floating, char* out, int32_t* length) {
  *length = 0;
  out[0] = '\0';
  if (!Run(engine, floating ? 4 : 3, expr)) return false;
  const Evaluator& ev = engine.vm.eval;
  if (ev.top < 1 || ev.stack[0].slot == 0) return true;
  std::string_view text = SlotText(ev, ev.stack[0].slot);
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  *length = static_cast<int32_t>(text.size());
  return true;
}

bool EvaluateTypedInt(Engine& engine, uint8_t type, ExprBytes expr, int64_t* out) {
  if (type != 2 && type != 4) return EvaluateInt(engine, expr, out);
  double d;
  if (!EvaluateFloat(engine, expr, &d)) return false;
  *out = TruncToInt64(d);
  return true;
}

bool EvaluateTypedFloat(Engine& engine, uint8_t type, ExprBytes expr, double* out) {
  if (type == 2 || type == 4) return EvaluateFloat(engine, expr, out);
  int64_t i;
  if (!EvaluateInt(engine, expr, &i)) return false;
  *out = static_cast<double>(i);
  return true;
}

bool EvaluateTypedText(Engine& engine, uint8_t type, ExprBytes expr, char* out, int32_t* length) {
  return EvaluateText(engine, expr, type == 2 || type == 4, out, length);
}

void SetLoadTimeMode(Engine& engine, bool on) {
  engine.vm.eval.load_time = on;
  engine.vm.eval.not_constant = false;
}

uint8_t SigilKind(uint8_t sigil) {
  return sigil == SigilByte(VarSigil::kReference)       ? 1
         : sigil == SigilByte(VarSigil::kReferenceHash) ? 2
                                                        : 0;
}

int ParseNumberText(std::string_view text, int64_t* int_out, double* float_out) {
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
    std::string_view digits = text.substr(2);
    if (digits.empty() || digits.size() > 16) return 0;
    uint64_t v = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= OpByte(kBitAnd) && c <= OpByte(kFloat)) {
        d = c - OpByte(kBitAnd) + 10;
      } else {
        return 0;
      }
      v = (v << 4) | static_cast<uint64_t>(d);
    }
    *int_out = static_cast<int64_t>(v);
    return 1;
  }
  bool has_dot = false;
  for (char c : text) {
    if (c == '.') {
      has_dot = true;
    } else if (!(c >= '0' && c <= '9') && c != '-') {
      return -1;  // letters, spaces and double-byte characters alike
    }
  }
  // Read like strtod/strtoll: the longest valid prefix; nothing readable gives 0, and an integer
  // too large for 64 bits saturates.
  const char* first = text.data();
  const char* last = first + text.size();
  if (has_dot) {
    char terminated[kTextSize];
    size_t n = std::min(text.size(), sizeof terminated - 1);
    std::memcpy(terminated, first, n);
    terminated[n] = '\0';
    *float_out = std::strtod(terminated, nullptr);
    return 2;
  }
  int64_t v = 0;
  if (std::from_chars(first, last, v).ec == std::errc::result_out_of_range) {
    v = (!text.empty() && text[0] == OpByte(kSub)) ? INT64_MIN : INT64_MAX;
  }
  *int_out = v;
  return 1;
}

bool EvaluateTypedInt(Engine& engine, uint8_t type, ExprBytes expr, int64_t* out,
                      const ExprProgram* program) {
  if (program != nullptr && RunProgramInt(engine, type, *program, out)) return true;
  return EvaluateTypedInt(engine, type, expr, out);
}

bool EvaluateTypedFloat(Engine& engine, uint8_t type, ExprBytes expr, double* out,
                        const ExprProgram* program) {
  if (program != nullptr && RunProgramFloat(engine, type, *program, out)) return true;
  return EvaluateTypedFloat(engine, type, expr, out);
}

bool RunProgramInt(Engine& engine, uint8_t type, const ExprProgram& program, int64_t* out) {
  const StackEntry& result = engine.vm.eval.stack[0];
  if (type == 2 || type == 4) {
    if (!RunProgramIn<true>(engine, program)) return false;
    *out = TruncToInt64(result.d);
    return true;
  }
  if (!RunProgramIn<false>(engine, program)) return false;
  *out = result.i;
  return true;
}

bool RunProgramFloat(Engine& engine, uint8_t type, const ExprProgram& program, double* out) {
  const StackEntry& result = engine.vm.eval.stack[0];
  if (type == 2 || type == 4) {
    if (!RunProgramIn<true>(engine, program)) return false;
    *out = result.d;
    return true;
  }
  if (!RunProgramIn<false>(engine, program)) return false;
  *out = static_cast<double>(result.i);
  return true;
}
