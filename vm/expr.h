// The expression evaluator: postfix bytecode records (opcode byte, u16 operand length, operand)
// run on a value stack through a 256-entry handler table per arithmetic, returning an integer, a
// double or a text, and recording the variable element the expression named last.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vm/state.h"

struct Engine;

using ExprBytes = std::span<const uint8_t>;

// Evaluation entries by mode. Each returns false when a handler failed (the failure has been
// reported, except in load-time mode); the result is then unspecified.
bool EvaluateInt(Engine& engine, ExprBytes expr, int64_t* out);   // integer arithmetic
bool EvaluateFloat(Engine& engine, ExprBytes expr, double* out);  // floating arithmetic
// Text of the result into out (kTextSize bytes, NUL-terminated), integer (mode 3) or floating
// (mode 4) arithmetic. A result that is not a text gives the empty text. *length receives the
// length.
bool EvaluateText(Engine& engine, ExprBytes expr, bool floating, char* out, int32_t* length);

// Entries chosen by an argument's evaluator type: types 2 and 4 compute in floating arithmetic,
// every other type in integer arithmetic; the result is converted to what the caller needs
// (doubles truncate toward zero).
bool EvaluateTypedInt(Engine& engine, uint8_t type, ExprBytes expr, int64_t* out);
bool EvaluateTypedFloat(Engine& engine, uint8_t type, ExprBytes expr, double* out);
bool EvaluateTypedText(Engine& engine, uint8_t type, ExprBytes expr, char* out, int32_t* length);

// The same with the expression's compiled program, when it has one (null: none): the program
// runs without decoding records, and the bytecode is evaluated when the program cannot finish
// (a variable that holds a text).
bool EvaluateTypedInt(Engine& engine, uint8_t type, ExprBytes expr, int64_t* out,
                      const ExprProgram* program);
bool EvaluateTypedFloat(Engine& engine, uint8_t type, ExprBytes expr, double* out,
                        const ExprProgram* program);

// Runs a compiled program by the evaluator type (2 and 4 floating). False when it cannot finish
// (a variable that holds a text): the bytecode is to be evaluated then.
bool RunProgramInt(Engine& engine, uint8_t type, const ExprProgram& program, int64_t* out);
bool RunProgramFloat(Engine& engine, uint8_t type, const ExprProgram& program, double* out);

// Translates a numeric expression into a program at script load. False (nothing to run) for
// expressions outside the numeric subset or that the evaluator would reject.
bool CompileExpression(const Engine& engine, ExprBytes expr, ExprProgram* out);

// The reference kind a variable record's sigil byte selects: 1 and 2 references, 0 the value.
uint8_t SigilKind(uint8_t sigil);

// The variable element the last evaluation named.
inline const VarRef& LastReference(const Evaluator& ev) {
  return ev.last;
}

// Script load: variable-reading opcodes set the not-constant flag and fail without a report.
void SetLoadTimeMode(Engine& engine, bool on);

// A reference value: variable number in the high 32 bits, element in the low 32 bits.
inline int64_t MakeReference(int64_t number, int64_t element) {
  return static_cast<int64_t>((static_cast<uint64_t>(number) << 32) +
                              static_cast<uint64_t>(element));
}
inline int64_t ReferenceNumber(int64_t ref) {
  return static_cast<int64_t>(static_cast<uint64_t>(ref) >> 32);
}
inline int64_t ReferenceElement(int64_t ref) {
  return static_cast<int64_t>(static_cast<uint32_t>(ref));
}

// Converts a text as the `i` opcode does: "0x" and 1-16 hexadecimal digits, or digits, "." and
// "-" (a "." reads a double). Returns 1 with an integer, 2 with a double, 0 for an invalid
// hexadecimal text, -1 for any other invalid text.
int ParseNumberText(std::string_view text, int64_t* int_out, double* float_out);
