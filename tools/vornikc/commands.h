// The command table: for each of the 121 command codes, its name as authors write it, and every
// parameter with its slot, value kind, range check and a one-line description. It is the one
// source of truth for kqc.kbn (written by vornikc) and docs/commands.md (generated from it). The
// same header holds the other tables the compiler writes into the project: the system values,
// the input key map and the 37 system error texts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vornikc {

constexpr int kCommandCount = 121;

// How the binder treats a parameter (the value kind written to kqc.kbn) and what the compiler
// accepts for it.
enum class ParamKind : uint8_t {
  kNumber,           // evaluated as a number (value kind 0)
  kText,             // evaluated as a text (value kind 1); numbers are converted
  kDeferred,         // stored unevaluated, the command evaluates it itself (value kind 2)
  kVariable,         // names a variable or element the command reads or writes (value kind 0)
  kVariableOrArray,  // as kVariable; an array named without subscripts means the whole array
};

// The value kind byte of kqc.kbn for a parameter kind.
constexpr uint8_t ValueKindByte(ParamKind kind) {
  return kind == ParamKind::kText ? 1 : kind == ParamKind::kDeferred ? 2 : 0;
}

struct ParamSpec {
  uint8_t slot;
  std::string_view name;
  ParamKind kind;
  uint8_t check;  // range check kind 0-28
  std::string_view doc;
};

// How authors reach a command.
enum class CommandUse : uint8_t {
  kCommand,    // written by name
  kStatement,  // produced by a statement of the language (if, loop, call, text lines, ...)
  kHidden,     // a code without an author-visible meaning (no-op, bind-only, undefined)
};

struct CommandSpec {
  uint8_t code;
  std::string_view name;
  std::string_view handler;  // the engine's handler for the code
  CommandUse use;
  std::string_view doc;
  std::span<const ParamSpec> params;  // ascending slots; gaps are unused slots
  std::string_view primary;           // parameter a leading unnamed value fills, or empty
};

// The 121 commands, indexed by code.
std::span<const CommandSpec> CommandTable();

// The command written by name, or null. Hidden commands are not found.
const CommandSpec* FindCommand(std::string_view name);

// The parameter of a command by name or slot, or null.
const ParamSpec* FindParam(const CommandSpec& command, std::string_view name);
const ParamSpec* FindParamBySlot(const CommandSpec& command, int slot);

// Number of slots a command's definition lists (highest slot + 1, 0 without parameters).
int SlotCount(const CommandSpec& command);

// --- system values ------------------------------------------------------------------------

enum class ValueType : uint8_t { kInt = 1, kFloat = 2, kString = 3 };

// A system value (variable numbers 0-999): its declared type and dimensions, written to kqv.kbn,
// and the name scripts use for it (empty: reachable only as @number).
struct SystemValueSpec {
  uint16_t number;
  std::string_view name;
  ValueType type;
  int32_t size;   // elements of its single dimension; 0 = scalar
  bool writable;  // the assignment accepts it
  std::string_view doc;
};

// The named and numbered system values, sorted by number, without the key-state ranges.
std::span<const SystemValueSpec> SystemValueTable();
const SystemValueSpec* FindSystemValue(std::string_view name);
// Any system value by number, the key-state ranges included; false when the number has none.
bool SystemValueByNumber(int number, SystemValueSpec* out);
// Every system value with a declared type, sorted by number (what kqv.kbn declares).
std::vector<SystemValueSpec> AllSystemValues();

// The key-state system values are three consecutive ranges over the input key map: frame
// counters from 147, press counts from 281 and key numbers from 415 (map index added).
constexpr int kKeyFramesBase = 147;
constexpr int kKeyPressesBase = 281;
constexpr int kKeyNumberBase = 415;

// --- input key map ------------------------------------------------------------------------

struct KeySpec {
  std::string_view name;  // as scripts write it: MOUSE_LEFT, A, F1, ...
  uint8_t key;            // input key number (mouse keys 1-7, virtual key codes 8-255)
};

// The input key map in map order: entry k is the key that system values 147 + k, 281 + k and
// 415 + k address. At most 129 entries.
std::span<const KeySpec> KeyMap();
// Map index of a key name, or -1.
int FindKey(std::string_view name);

// --- system error texts ---------------------------------------------------------------------

// The 37 texts of the standard library's error numbers 0-36, UTF-8, in English or Japanese.
std::span<const std::string_view> SystemErrorTexts(bool japanese);

}  // namespace vornikc
