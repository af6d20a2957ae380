// The stand-in handler of the commands whose subsystems are not built yet (the handler table in
// vm/commands.cpp lists which). A script that uses one keeps running: its arguments are still
// bound and checked, the first use in a run says plainly that the command does nothing here, and
// nothing else changes.
#include <cstdio>
#include <string>

#include "core/engine.h"
#include "devtools/devtools.h"
#include "platform/platform.h"
#include "vm/binder.h"
#include "vm/commands.h"

int8_t CmdNotBuilt(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  bool& reported =
      engine.vm.not_built_reported[static_cast<size_t>(CodeIndex(engine.vm.binder.code))];
  if (reported) return 0;
  reported = true;
  std::string message =
      std::string(CurrentCommandName(engine)) + " is not available in this build; it does nothing";
  std::fprintf(stderr, "vornik: %s\n", SjisToUtf8(message).c_str());
  AppendDebugLog(engine, message);
  return 0;
}
