// Fuzzes restoring a thread from its state text (the text scripts keep in saves): the block
// stacks, marker, pc and the script named by the text.
#include "fuzz/vm_fuzz.h"
#include "vm/sched.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine f;
  f.engine.vm.scripts.names = {"main.vks", "Scenes\\day1.vks"};
  f.engine.vm.scripts.file_values.assign(2, 0);
  f.engine.vm.scripts.bodies = std::vector<ScriptBody>(2);
  f.engine.vm.scripts.listed = true;
  ThreadRecord thread;
  if (RestoreThreadState(f.engine, thread, {reinterpret_cast<const char*>(data), size}) == 0) {
    WriteThreadState(f.engine, thread);
  }
  return 0;
}
