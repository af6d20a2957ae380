// A readable listing of compiled code (vornikc --listing, and the compiler's tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vornikc/compiled.h"

namespace vornikc {

// One expression's bytecode as postfix words: B5 W300 I70000 L... F1.5 M"text" H$1000 V$1000 )
// v$1000 and the operator characters; malformed bytes end the listing with "?".
std::string ExprListing(const std::vector<uint8_t>& bytes);

// One instruction: "name slot=... ..." with each argument's expression (or "@index" for the
// arguments that carry an instruction index, "'text'" for literal message text).
std::string InstructionListing(const CompiledInstruction& ins);

// The whole project: scripts with numbered instructions, labels and variables.
std::string ProjectListing(const CompiledProject& project);

}  // namespace vornikc
