// Fuzzes the project header and the script list loaders (kqbin\kqt.kbn, kqbin\kqt_list.kbn)
// with the same bytes.
#include "fuzz/vm_fuzz.h"
#include "vm/kbn_layout.h"
#include "vm/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine f;
  f.Give(kqt::kFileName, data, size);
  f.Give(kqt_list::kFileName, data, size);
  LoadProjectHeader(f.engine);
  LoadScriptList(f.engine);
  return 0;
}
