// The argument binder every handler calls first: evaluates each argument of the current
// instruction by its value kind, applies the range checks of its parameter slot and fills the
// binding tables, which handlers then read by slot.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/bytes.h"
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

// The current instruction's argument count and its records (position 0-based). Inline: handlers
// that read records directly do so for every instruction they run.
inline int32_t CurrentArgCount(const Engine& engine) {
  const ThreadRecord* thread = engine.vm.dispatch.thread;
  if (thread == nullptr || thread->view.arg_counts == nullptr) return 0;
  return thread->view.arg_counts[engine.vm.dispatch.instruction];
}
// The 12 bytes of a record, or null past the last one.
inline const uint8_t* ArgRecordBytes(const Engine& engine, int32_t position) {
  if (position < 0 || position >= CurrentArgCount(engine)) return nullptr;
  const ThreadRecord* thread = engine.vm.dispatch.thread;
  return thread->view.first_args[engine.vm.dispatch.instruction] + kRecordSize * position;
}
inline ArgRecord ParseArgRecord(const uint8_t* p) {
  ArgRecord r;
  r.slot = p[0];
  r.type_word = LoadLe16(p + 2);
  r.length = static_cast<int32_t>(LoadLe32(p + 4));
  r.offset = static_cast<int32_t>(LoadLe32(p + 8));
  return r;
}
inline ArgRecord ReadArgRecord(const Engine& engine, int32_t position) {
  const uint8_t* record = ArgRecordBytes(engine, position);
  return record != nullptr ? ParseArgRecord(record) : ArgRecord{};
}
// The compiled program of a record of the current script, or null.
inline const ExprProgram* RecordProgram(const Engine& engine, const uint8_t* record) {
  const ScriptView& view = engine.vm.dispatch.thread->view;
  if (view.record_programs == nullptr) return nullptr;
  int32_t program = view.record_programs[(record - view.args) / kRecordSize];
  return program >= 0 ? &view.programs[program] : nullptr;
}

// The record's expression bytes within the current script's data area; false after reporting
// when the record points outside it.
bool RecordExpression(Engine& engine, const ArgRecord& record, ExprBytes* out);

// Names for error messages.
std::string_view CommandName(const Engine& engine, int code);
std::string_view ParamName(const Engine& engine, int code, int slot);
// The name of the command whose handler bound last.
std::string_view CurrentCommandName(const Engine& engine);
