// The tables the compiler writes into a project besides the command table (vm/command_table.h,
// shared with the engine): the system values' lookups, the input key map and the 37 system error
// texts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vm/command_table.h"
#include "vm/system_values.h"

namespace vornikc {

// --- system values ------------------------------------------------------------------------
//
// The rows themselves are the engine's (vm/system_values.h); the compiler looks them up by name
// and number and declares them in kqv.kbn.

const SystemValueRow* FindSystemValue(std::string_view name);
// Any system value by number, the key-state ranges included, as a row of its own; false when the
// number has none.
bool SystemValueByNumber(int number, SystemValueRow* out);
// Every system value with a declared type, sorted by number (what kqv.kbn declares).
std::vector<SystemValueRow> AllSystemValues();

// --- input key map ------------------------------------------------------------------------

struct KeyRow {
  std::string_view name;  // as scripts write it: MOUSE_LEFT, A, F1, ...
  uint8_t key;            // input key number (mouse keys 1-7, virtual key codes 8-255)
};

// The input key map in map order: entry k is the key that system values kSysKeyFrames + k,
// kSysKeyPresses + k and kSysKeyNumber + k address. At most kKeyMapEntries entries.
std::span<const KeyRow> KeyMap();
// Map index of a key name, or -1.
int FindKey(std::string_view name);

// --- system error texts ---------------------------------------------------------------------

// The 37 texts of the standard library's error numbers 0-36, UTF-8, in English or Japanese.
std::span<const std::string_view> SystemErrorTexts(bool japanese);

}  // namespace vornikc
