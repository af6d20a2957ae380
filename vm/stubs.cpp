// Placeholders for the start-up, frame-tick and shutdown steps of this subsystem until it
// lands: each does nothing and reports success.
#include "vm/vm.h"

void SeedRandomGenerators(Engine&) {}
void BuildExpressionTables(Engine&) {}
int CreateThreadRoot(Engine&) {
  return 0;
}
int StartVirtualMachine(Engine&) {
  return 0;
}
void StartPlayTimers(Engine&) {}
void RunSchedulerPass(Engine&) {}
bool TakeRerunRequest(Engine&) {
  return false;
}
void UpdateInactivityPause(Engine&) {}
