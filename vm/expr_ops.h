// The expression bytecode shared by the evaluator, the compiler and the file writers: an
// expression is a run of records (opcode byte, u16 operand length, operand bytes) in postfix
// order. The opcode bytes and the sigil bytes of the variable records are defined here once.
#pragma once

#include <cstdint>

enum class ExprOp : uint8_t {
  kText = 'M',  // a string literal: delimiter byte, text, the delimiter again
  kInt8 = 'B',  // integer literals of 1, 2, 4 and 8 bytes
  kInt16 = 'W',
  kInt32 = 'I',
  kInt64 = 'L',
  kFloat = 'F',         // a double literal
  kVariable = 'H',      // a variable's element 0, or its reference: sigil, u16 number
  kOpenElement = 'V',   // opens an array access (sigil, u16 number); the subscripts follow
  kCloseElement = ')',  // closes the innermost array access
  kTarget = 'v',        // a whole variable named as a target: sigil, u16 number
  kNegate = 'R',
  kToText = 's',    // the top entry as a text
  kToNumber = 'i',  // the top text as a number
  kAdd = '+',       // adds numbers, joins texts
  kSub = '-',
  kMul = '*',
  kDiv = '/',
  kRem = '%',
  kEqual = '=',     // numbers or texts
  kNotEqual = '!',  // numbers or texts
  kLess = '<',
  kGreater = '>',
  kLessEqual = 'S',
  kGreaterEqual = 'Z',
  kLogicalAnd = '&',
  kLogicalOr = '|',
  kBitAnd = 'A',     // integer arithmetic only
  kBitOr = 'O',      // integer arithmetic only
  kBitXor = '^',     // integer arithmetic only
  kSeparator = ',',  // does nothing
};

constexpr uint8_t OpByte(ExprOp op) {
  return static_cast<uint8_t>(op);
}

// The first operand byte of the variable records: what the access yields.
enum class VarSigil : uint8_t {
  kValue = '$',          // the value (any byte but the two below reads as a value)
  kReference = '`',      // a reference (reference kind 1)
  kReferenceHash = '#',  // a reference too (reference kind 2)
};

constexpr uint8_t SigilByte(VarSigil sigil) {
  return static_cast<uint8_t>(sigil);
}
