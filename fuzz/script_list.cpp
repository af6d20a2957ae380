// Fuzzes the project header and the script list loaders (kqbin\kqt.kbn, kqbin\kqt_list.kbn)
// with the same bytes.
#include "fuzz/vm_fuzz.h"
#include "vm/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine f;
  f.Give("kqbin\\kqt.kbn", data, size);
  f.Give("kqbin\\kqt_list.kbn", data, size);
  LoadProjectHeader(f.engine);
  LoadScriptList(f.engine);
  return 0;
}
