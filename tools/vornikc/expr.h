// The expression compiler: infix expressions to the evaluator's postfix bytecode, with the types
// the engine's evaluator gives them, and constant evaluation for declarations.
//
// The evaluator computes a whole expression in one arithmetic: floating when any floating value
// takes part (outside subscripts, which are always integer), integer otherwise. Texts are
// computed in integer arithmetic. The compiler follows the same rule when it types an expression
// and when it folds constants.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/vornikc/ast.h"
#include "tools/vornikc/diagnostics.h"
#include "vm/expr_ops.h"

namespace vornikc {

struct ConstValue {
  VarType type = VarType::kInt;
  int64_t i = 0;
  double f = 0;
  std::string s;  // Shift-JIS
};

// What a name stands for.
struct Symbol {
  enum class Kind : uint8_t { kNone, kConst, kVariable } kind = Kind::kNone;
  ConstValue value;  // kConst
  // kVariable: a project variable, a system value or a call parameter.
  uint16_t number = 0;
  VarType type = VarType::kInt;
  int dims = 0;           // subscripts it takes (system values: 0 or 1)
  bool system = false;    // a system value (number below 1000)
  bool indirect = false;  // ref_int, ref_float, ref_string, var_type: a reference, then subscripts
  bool writable = true;
  int32_t fixed_index = -1;   // a call parameter: its element of the parameter system value
  uint16_t given_number = 0;  // a call parameter: the system value telling whether it was given
};

// Looks names up for the compiler (constants, variables, parameters, system values). It reports
// unknown names itself and then returns kNone.
using Resolver = std::function<Symbol(const std::string& name, SourcePos pos)>;

enum class ResultKind : uint8_t { kNumber, kText, kError };

struct CompiledExpr {
  bool ok = false;
  ResultKind kind = ResultKind::kError;
  bool floating = false;  // computed in floating arithmetic
  std::vector<uint8_t> bytes;
  // The evaluator type for the argument record: 1 integer, 2 floating, 3 text.
  uint8_t eval_type() const { return kind == ResultKind::kText ? 3 : floating ? 2 : 1; }
};

// Compiles an expression. want_text converts a number to a text (with the evaluator's decimal
// or "%f" conversion); want_number refuses a text.
enum class Want : uint8_t { kAny, kNumber, kText };
CompiledExpr CompileExpr(const Expr& e, Want want, const Resolver& resolve, Diagnostics& diags);

// A variable or element named by an expression, for assignments and variable parameters.
struct LValue {
  bool ok = false;
  uint16_t number = 0;
  VarType type = VarType::kInt;
  bool whole = false;  // a whole array named without subscripts
  bool system = false;
  bool writable = true;
  std::vector<uint8_t> bytes;  // H or V ... ) with the value sigil; v for a whole array target
};

// Compiles a variable reference. allow_whole accepts an array named without subscripts (it is
// then addressed as a whole variable with the v opcode when as_target is set).
LValue CompileLValue(const Expr& e, bool allow_whole, bool as_target, const Resolver& resolve,
                     Diagnostics& diags);

// Evaluates a constant expression by the evaluator's rules. False (after reporting) when it is
// not constant.
bool EvalConst(const Expr& e, const Resolver& resolve, Diagnostics& diags, ConstValue* out);

// Bytecode of one literal, as the compiler emits it.
std::vector<uint8_t> LiteralBytes(const ConstValue& value);

// Bytecode helpers shared with the code generator.
// An operator record (no operand).
void EmitOp(std::vector<uint8_t>& out, ExprOp op);
// A variable record: the value, array-open or target opcode with its sigil and number.
void EmitVariable(std::vector<uint8_t>& out, ExprOp op, VarSigil sigil, uint16_t number);
void EmitInt(std::vector<uint8_t>& out, int64_t v);
void EmitString(std::vector<uint8_t>& out, const std::string& sjis);
// V $ number, B index, ) : element index of a system value.
void EmitSystemElement(std::vector<uint8_t>& out, int number, int64_t index);

}  // namespace vornikc
