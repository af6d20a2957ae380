// A game folder as vornikc sees it: project.cfg, vornik.cfg and the script sources, compiled
// into the kqbin files; and the skeleton of a new project.
#pragma once

#include <filesystem>
#include <string>

#include "tools/kbnwrite/kbnwrite.h"
#include "tools/vornikc/compiled.h"
#include "tools/vornikc/diagnostics.h"

namespace vornikc {

struct BuildOptions {
  // Language of the error catalogue and the system error texts: 1 Japanese, 0 English, -1 the
  // project's setting.
  int japanese = -1;
};

// Compiles the project in game_dir into its kqbin files. Messages name files relative to
// game_dir. Returns false after an error.
bool BuildProject(const std::filesystem::path& game_dir, const BuildOptions& options,
                  Diagnostics& diags, kbn::ProjectFiles* files,
                  CompiledProject* compiled = nullptr);

// Makes a new project in dir (which must not hold a project yet): project.cfg, vornik.cfg with a
// fresh script key, and a main script that runs. False with a message on failure.
bool CreateProject(const std::filesystem::path& dir, std::string* message);

}  // namespace vornikc
