// Compiles a project's script sources into a CompiledProject: finds the files through include,
// gathers declarations and labels of every file, then generates each file's instructions.
#pragma once

#include <functional>
#include <string>

#include "tools/vornikc/compiled.h"
#include "tools/vornikc/diagnostics.h"

namespace vornikc {

// Reads a source file by its path relative to the game folder ("/" separators). False when the
// file cannot be read.
using SourceReader = std::function<bool(const std::string& path, std::string* text)>;

// Compiles the project whose main file is main_path. Returns false when an error was reported.
bool CompileProject(const std::string& main_path, const SourceReader& read, Diagnostics& diags,
                    CompiledProject* out);

// Compiles one source text as the whole project (the main file "main.vks"); used by tests and
// the fuzz target.
bool CompileText(const std::string& text, Diagnostics& diags, CompiledProject* out);

}  // namespace vornikc
