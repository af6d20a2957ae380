// Compiles a project's script sources into a CompiledProject: finds the files through include,
// gathers declarations and labels of every file, then generates each file's instructions.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/vornikc/ast.h"

#include "tools/vornikc/compiled.h"
#include "tools/vornikc/diagnostics.h"

namespace vornikc {

// Reads a source file by its path relative to the game folder ("/" separators). False when the
// file cannot be read.
using SourceReader = std::function<bool(const std::string& path, std::string* text)>;

// Compiles the project whose main file is main_path. Returns false when an error was reported.
bool CompileProject(const std::string& main_path, const SourceReader& read, Diagnostics& diags,
                    CompiledProject* out);

// One file's parse, kept between checks of a project while the file's text and its place in the
// project stay the same.
struct ParsedSource {
  std::string path;  // relative to the game folder, "/" separators
  std::string text;  // the UTF-8 source it was parsed from
  SourceFile tree;
  std::vector<Diagnostic> messages;  // the parser's
};

// What repeated checks of one project keep (the language server). A check after a change parses
// only the files whose text changed and, while no declaration of the project changed (labels and
// their parameters, variables, constants, the message handler, includes), generates only those
// files: the others keep the messages of their last generation.
struct CheckCache {
  std::vector<std::shared_ptr<const ParsedSource>> files;  // the last check's files, in order
  std::string declarations;                                // their declarations, serialised
  struct Generated {
    std::string text;  // the source the messages were made from
    int file = -1;     // its index in that check
    std::vector<Diagnostic> messages;
  };
  std::map<std::string, Generated> generated;  // by path
};

// Checks the project whose main file is main_path (errors and warnings only, nothing is kept of
// the code), reusing and then updating cache. Returns false when an error was reported.
bool CheckProject(const std::string& main_path, const SourceReader& read, Diagnostics& diags,
                  CheckCache& cache);

// Compiles one source text as the whole project (the main file "main.vks"); used by tests and
// the fuzz target.
bool CompileText(const std::string& text, Diagnostics& diags, CompiledProject* out);

}  // namespace vornikc
