// A compiled project in memory: script bodies, labels and variables, before they are written to
// the kqbin files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm/command_codes.h"
#include "vm/system_values.h"

namespace vornikc {

// One argument record of an instruction.
struct CompiledArg {
  uint8_t slot = 0;
  uint8_t eval_type = 0;       // low byte of the type word: 1, 3 integer; 2, 4 floating
  uint8_t op = 0;              // high byte: 0 set, 1 add, 2 subtract, 3 multiply, 4 divide (or 5-8)
  std::vector<uint8_t> bytes;  // its expression bytecode (or literal text) in the data area
  bool holds_index = false;    // the length field carries an instruction index, not data
  int32_t index = 0;
};

struct CompiledInstruction {
  CommandCode code = CommandCode::kNoOp;
  uint16_t word = 0;  // the instruction word (call and return: the parameter counts)
  int32_t line = 0;   // source line
  std::vector<CompiledArg> args;
};

struct CompiledScript {
  std::string name;   // source file name, Shift-JIS, "\" separators
  int32_t value = 0;  // the per-file value reported by script_info
  std::vector<CompiledInstruction> code;
};

struct CompiledLabel {
  std::string name;  // Shift-JIS
  int32_t target = 0;
  uint16_t script = 0;
  int8_t cond_depth = 0;
  int8_t loop_depth = 0;
};

struct CompiledVariable {
  int8_t scope = 1;  // 1 global, 2 local to its script, 3 initialised once and never reset
  uint8_t var_class = 1;
  uint16_t owner = 0;  // owning script (scope 2)
  uint16_t number = 0;
  uint8_t type = 1;  // 1 integer, 2 floating, 3 string
  std::vector<int32_t> dims;
  int64_t int_init = 0;
  double float_init = 0;
  std::vector<uint8_t> string_init;  // a string expression's bytecode
};

struct CompiledProject {
  std::vector<CompiledScript> scripts;  // by script number
  std::vector<CompiledLabel> labels;
  std::vector<CompiledVariable> variables;  // system values first, then the project's
  int32_t highest_variable = kFirstUserVariable - 1;
};

}  // namespace vornikc
