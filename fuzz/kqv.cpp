// Fuzzes the variable file loader and the initialisation of global and local variables
// (kqbin\kqv.kbn).
#include "fuzz/vm_fuzz.h"
#include "vm/kbn_layout.h"
#include "vm/vars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine f;
  f.Give(kqv::kFileName, data, size);
  if (LoadVariableFile(f.engine) != 0) return 0;
  InitialiseVariables(f.engine, -1);
  InitialiseVariables(f.engine, 0);
  return 0;
}
