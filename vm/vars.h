// Variables: the table of numbered variables, kqbin\kqv.kbn and its initialisation rules,
// allocation within the element limit, element access (declared for handlers in vm/binder.h),
// and the variable commands.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/engine.h"
#include "vm/binder.h"
#include "vm/state.h"

constexpr size_t kMaxStringElement = 65535;  // bytes of one string element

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

// Command handlers.
int8_t CmdAssign(Engine& engine);
int8_t CmdDeclareInt(Engine& engine);
int8_t CmdDeclareFloat(Engine& engine);
int8_t CmdDeclareString(Engine& engine);
int8_t CmdVarOp(Engine& engine);
int8_t CmdVarInfo(Engine& engine);
int8_t CmdTextFileToArray(Engine& engine);
