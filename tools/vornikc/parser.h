// The parser: one source file's text to its syntax tree.
#pragma once

#include <string_view>

#include "tools/vornikc/ast.h"
#include "tools/vornikc/diagnostics.h"

namespace vornikc {

// Parses UTF-8 source text. file is the file's index in diags; path its name relative to the game
// folder. Errors and warnings go to diags; the tree holds what could be parsed.
SourceFile ParseSource(std::string_view text, int file, std::string path, Diagnostics& diags);

// Parses text as one expression (tests and tools). Null after an error.
ExprPtr ParseExpressionText(std::string_view text, int file, Diagnostics& diags);

}  // namespace vornikc
