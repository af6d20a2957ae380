// Fuzzes the command definitions loader (kqbin\kqc.kbn).
#include "fuzz/vm_fuzz.h"
#include "vm/commands.h"
#include "vm/kbn_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine f;
  f.Give(kqc::kFileName, data, size);
  LoadCommandDefinitions(f.engine);
  return 0;
}
