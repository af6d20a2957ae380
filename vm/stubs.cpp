// Placeholders for the start-up, frame-tick and shutdown steps of this subsystem until it
// lands: each does nothing and reports success.
#include <cstdio>
#include <vector>

#include "core/engine.h"
#include "storage/files.h"
#include "vm/vm.h"

void SeedRandomGenerators(Engine&) {}
void BuildExpressionTables(Engine&) {}
int CreateThreadRoot(Engine&) {
  return 0;
}
// Loads what the start can already check, the error catalogue and then the command definitions,
// and fails: there is nothing to run them with yet.
int StartVirtualMachine(Engine& engine) {
  if (LoadErrorCatalogue(engine) != 0) return -1;
  std::vector<uint8_t> definitions;
  if (LoadProjectFile(engine, "kqbin\\kqc.kbn", definitions) != 0) return -1;
  std::fprintf(stderr, "vornik: this build cannot run scripts yet\n");
  return -1;
}
void StartPlayTimers(Engine&) {}
void RunSchedulerPass(Engine&) {}
bool TakeRerunRequest(Engine&) {
  return false;
}
void UpdateInactivityPause(Engine&) {}
