// Variables: the table of numbered variables, kqbin\kqv.kbn and its initialisation rules,
// allocation within the element limit, element access, and the variable commands.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/engine.h"
#include "vm/state.h"

constexpr int32_t kFirstUserVariable = 1000;
constexpr size_t kMaxStringElement = 65535;  // bytes of one string element

// The variable with this number, or null outside the table.
inline Variable* FindVariable(Engine& engine, int64_t number) {
  std::vector<Variable>& vars = engine.vm.vars.vars;
  if (number < 0 || static_cast<uint64_t>(number) >= vars.size()) return nullptr;
  return &vars[static_cast<size_t>(number)];
}

// Loads kqbin\kqv.kbn and keeps its image. 0, or 1 after reporting.
int LoadVariableFile(Engine& engine);

// Initialises from the kept file: key -1 every record of scope 1 or 3, key k the records of
// scope 2 owned by script k. 0, or nonzero after reporting.
int InitialiseVariables(Engine& engine, int32_t key);

// Re-initialises the scope-1 variables of the file selected by type and class:
// select[type - 1][class - 1]. 0, or nonzero after reporting.
int ResetVariables(Engine& engine, const std::array<std::array<bool, 4>, 3>& select);

// (Re)allocates var with the given type and its current dimensions, every element set to the
// value. 0, or nonzero after reporting 101100, 101110 or 100010.
int AllocateInt(Engine& engine, Variable& var, int64_t value);
int AllocateFloat(Engine& engine, Variable& var, double value);
int AllocateString(Engine& engine, Variable& var, std::string_view text);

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

// Command handlers.
int8_t CmdAssign(Engine& engine);
int8_t CmdDeclareInt(Engine& engine);
int8_t CmdDeclareFloat(Engine& engine);
int8_t CmdDeclareString(Engine& engine);
int8_t CmdVarOp(Engine& engine);
int8_t CmdVarInfo(Engine& engine);
int8_t CmdTextFileToArray(Engine& engine);
