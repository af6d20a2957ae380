// Where the names of a project stand: every label, variable, constant and parameter written in
// the parsed files, each resolved to the one thing it names, for the language server's
// definitions, references and renames.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/vornikc/compile.h"

namespace vornikc {

enum class NameKind : uint8_t { kLabel, kVariable, kConstant, kParameter, kOther };

// One written name.
struct Occurrence {
  NameKind kind = NameKind::kOther;
  std::string key;      // equal keys name the same thing
  std::string written;  // as written (a local label with its dot)
  std::string full;     // labels: the full name; others: the name
  int script = 0;       // index of the file in the project
  int line = 0;         // from 1
  int col = 0;          // from 1, in characters
  bool definition = false;
};

// Every name of the files, in file order and, within a file, in source order.
std::vector<Occurrence> CollectOccurrences(
    const std::vector<std::shared_ptr<const ParsedSource>>& files);

// The occurrence covering a position (line and col from 1), or null.
const Occurrence* OccurrenceAt(const std::vector<Occurrence>& all, int script, int line, int col);

// The definition of what an occurrence names, or null (system values, unknown names).
const Occurrence* DefinitionOf(const std::vector<Occurrence>& all, const Occurrence& of);

}  // namespace vornikc
