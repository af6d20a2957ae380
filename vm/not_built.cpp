// What runs in place of the commands and operations whose subsystems are not built yet (the
// handler table in vm/commands.cpp lists the commands). A script that uses one keeps running: its
// arguments are still bound and checked, the first use in a run says plainly that it does nothing
// here, and nothing else changes.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/engine.h"
#include "devtools/devtools.h"
#include "platform/platform.h"
#include "vm/binder.h"
#include "vm/commands.h"

void ReportNotBuilt(Engine& engine, std::string_view what) {
  std::vector<std::string>& said = engine.vm.not_built_said;
  if (std::find(said.begin(), said.end(), what) != said.end()) return;
  said.emplace_back(what);
  std::string message = std::string(what) + " is not available in this build; it does nothing";
  std::fprintf(stderr, "vornik: %s\n", SjisToUtf8(message).c_str());
  AppendDebugLog(engine, message);
}

int8_t CmdNotBuilt(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  ReportNotBuilt(engine, CurrentCommandName(engine));
  return 0;
}
