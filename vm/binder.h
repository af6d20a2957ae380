// The argument binder every handler calls first: evaluates each argument of the current
// instruction by its value kind, applies the range checks of its parameter slot and fills the
// binding tables, which handlers then read by slot.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/engine.h"
#include "vm/expr.h"
#include "vm/state.h"

// Binds the arguments of the current instruction of the current thread against the definitions
// of command code (the handler's own code). 0, or nonzero after reporting.
int BindArguments(Engine& engine, int code);

// --- reading bound arguments by slot ------------------------------------------------------

inline bool Given(const Engine& engine, int slot) {
  return engine.vm.binder.slot_to_position[static_cast<size_t>(slot)] != 0;
}
inline const BoundArg& Arg(const Engine& engine, int slot) {
  const Binder& b = engine.vm.binder;
  return b.positions[b.slot_to_position[static_cast<size_t>(slot)]];
}
// The numeric value of slot, or fallback when the slot was not given.
inline int64_t ArgInt(const Engine& engine, int slot, int64_t fallback = 0) {
  return Given(engine, slot) ? Arg(engine, slot).value : fallback;
}
// The text of a string slot; empty when not given.
std::string_view ArgText(const Engine& engine, int slot);
// The expression bytes of a (deferred) slot; false after reporting a record whose expression lies
// outside the data area.
bool ArgExpression(Engine& engine, int slot, ExprBytes* out);

// --- argument records of the current instruction -------------------------------------------

struct ArgRecord {
  uint8_t slot = 0;
  uint16_t type_word = 0;  // low byte evaluator type, high byte assignment operator
  int32_t length = 0;      // expression length, or an index some commands keep here
  int32_t offset = 0;
  uint8_t eval_type() const { return static_cast<uint8_t>(type_word); }
  uint8_t op() const { return static_cast<uint8_t>(type_word >> 8); }
};

// The current instruction's argument count and its records (position 0-based).
int32_t CurrentArgCount(const Engine& engine);
ArgRecord ReadArgRecord(const Engine& engine, int32_t position);
// The 12 bytes of a record, or null past the last one.
const uint8_t* ArgRecordBytes(const Engine& engine, int32_t position);
// The record's expression bytes within the current script's data area; false after reporting
// when the record points outside it.
bool RecordExpression(Engine& engine, const ArgRecord& record, ExprBytes* out);

// Names for error messages.
std::string_view CommandName(const Engine& engine, int code);
std::string_view ParamName(const Engine& engine, int code, int slot);
// The name of the command whose handler bound last.
std::string_view CurrentCommandName(const Engine& engine);
