// What a command handler of any subsystem works with, the one VM header handlers include: the
// argument binder every handler calls first (it evaluates each argument of the current instruction
// by its value kind, applies the range check of its parameter slot and fills the binding tables),
// the readers of bound arguments by slot (slots are named through SlotOf of the command table),
// the argument records themselves, the variables arguments name, and script arithmetic for
// assignment operators.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/bytes.h"
#include "core/engine.h"
#include "vm/arith.h"
#include "vm/command_table.h"
#include "vm/expr.h"
#include "vm/state.h"
#include "vm/system_values.h"

// The command code of the instruction being executed: the dispatcher chose the handler by it.
inline CommandCode CurrentCommandCode(const Engine& engine) {
  const ThreadRecord* thread = engine.vm.dispatch.thread;
  return static_cast<CommandCode>(thread->view.codes[engine.vm.dispatch.instruction]);
}

// Binds the arguments of the current instruction of the current thread against the definitions
// of its command code. 0, or nonzero after reporting.
int BindArguments(Engine& engine);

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
  r.slot = p[kqt_body::kArgSlot];
  r.type_word = LoadLe16(p + kqt_body::kArgTypeWord);
  r.length = static_cast<int32_t>(LoadLe32(p + kqt_body::kArgLength));
  r.offset = static_cast<int32_t>(LoadLe32(p + kqt_body::kArgOffset));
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

// Names for error messages, as the command definitions give them.
std::string_view CommandName(const Engine& engine, CommandCode code);
std::string_view ParamName(const Engine& engine, CommandCode code, int slot);
// The name of the command whose handler bound last, and of one of its parameters.
std::string_view CurrentCommandName(const Engine& engine);
std::string_view CurrentParamName(const Engine& engine, int slot);

// Says once per run, on standard error and in the debug log, that `what` (a command, or a command
// and one of its operations) is not available in this build: its subsystem is not built yet.
void ReportNotBuilt(Engine& engine, std::string_view what);

// --- variables that arguments name ------------------------------------------------------------

// The variable with this number, or null outside the table.
inline Variable* FindVariable(Engine& engine, int64_t number) {
  std::vector<Variable>& vars = engine.vm.vars.vars;
  if (number < 0 || static_cast<uint64_t>(number) >= vars.size()) return nullptr;
  return &vars[static_cast<size_t>(number)];
}

// Element reads by the variable's own type, converted (floating truncates toward zero, strings
// read as 0). False for an index outside the variable.
bool ReadElementInt(const Variable& var, int64_t index, int64_t* out);
bool ReadElementFloat(const Variable& var, int64_t index, double* out);
// The element's text, empty for numeric variables or an index outside.
std::string_view ReadElementText(const Variable& var, int64_t index);

// Element writes into user variables (numbers from 1000): integers convert into floating
// variables and floating values truncate into integer ones. False, changing nothing, for an index
// outside, a system value or a type that cannot take the value (a number into a string variable).
bool WriteElementInt(Engine& engine, int64_t number, int64_t index, int64_t value);
bool WriteElementFloat(Engine& engine, int64_t number, int64_t index, double value);
bool WriteElementText(Engine& engine, int64_t number, int64_t index, std::string_view text);

// Stores a number into the element ref names, by the element's type: integer and floating
// targets take it; a string target reports 101140 with the current command's name and returns
// false. Elements outside the variable and system values store nothing and return true.
bool StoreNumberResult(Engine& engine, const VarRef& ref, int64_t value);
bool StoreFloatResult(Engine& engine, const VarRef& ref, double value);
// Stores a text into a string element; a numeric target reports 101140 and returns false.
bool StoreTextResult(Engine& engine, const VarRef& ref, std::string_view text);

// The type of the variable ref names (system values by their declared type), kTypeNone when
// there is none.
uint8_t RefType(Engine& engine, const VarRef& ref);
