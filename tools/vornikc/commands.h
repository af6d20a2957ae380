// The tables the compiler writes into a project besides the command table (vm/command_table.h,
// shared with the engine): the system values, the input key map and the 37 system error texts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vm/command_table.h"

namespace vornikc {

// --- system values ------------------------------------------------------------------------

enum class ValueType : uint8_t { kInt = 1, kFloat = 2, kString = 3 };

// A system value (variable numbers 0-999): its declared type and dimensions, written to kqv.kbn,
// and the name scripts use for it (empty: reachable only as @number).
struct SystemValueRow {
  uint16_t number;
  std::string_view name;
  ValueType type;
  int32_t size;   // elements of its single dimension; 0 = scalar
  bool writable;  // the assignment accepts it
  std::string_view doc;
};

// The named and numbered system values, sorted by number, without the key-state ranges.
std::span<const SystemValueRow> SystemValueTable();
const SystemValueRow* FindSystemValue(std::string_view name);
// Any system value by number, the key-state ranges included; false when the number has none.
bool SystemValueByNumber(int number, SystemValueRow* out);
// Every system value with a declared type, sorted by number (what kqv.kbn declares).
std::vector<SystemValueRow> AllSystemValues();

// The key-state system values are three consecutive ranges over the input key map: frame
// counters from 147, press counts from 281 and key numbers from 415 (map index added).
constexpr int kKeyFramesBase = 147;
constexpr int kKeyPressesBase = 281;
constexpr int kKeyNumberBase = 415;

// --- input key map ------------------------------------------------------------------------

struct KeyRow {
  std::string_view name;  // as scripts write it: MOUSE_LEFT, A, F1, ...
  uint8_t key;            // input key number (mouse keys 1-7, virtual key codes 8-255)
};

// The input key map in map order: entry k is the key that system values 147 + k, 281 + k and
// 415 + k address. At most 129 entries.
std::span<const KeyRow> KeyMap();
// Map index of a key name, or -1.
int FindKey(std::string_view name);

// --- system error texts ---------------------------------------------------------------------

// The 37 texts of the standard library's error numbers 0-36, UTF-8, in English or Japanese.
std::span<const std::string_view> SystemErrorTexts(bool japanese);

}  // namespace vornikc
