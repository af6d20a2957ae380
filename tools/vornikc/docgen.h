// The authors' command reference (docs/commands.md), generated from the command table.
#pragma once

#include <string>

namespace vornikc {

// The whole reference as Markdown: every command with every parameter, the statements' codes,
// the system values and the key names.
std::string CommandReference();

}  // namespace vornikc
