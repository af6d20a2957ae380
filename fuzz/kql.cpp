// Fuzzes the label file loader and lookups in what it loaded (kqbin\kql.kbn).
#include "fuzz/vm_fuzz.h"
#include "vm/kbn_layout.h"
#include "vm/labels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine f;
  f.engine.vm.scripts.names.assign(4, "s.txt");
  f.Give(kql::kFileName, data, size);
  if (LoadLabels(f.engine) != 0) return 0;
  for (const LabelEntry& label : f.engine.vm.labels.labels) FindLabel(f.engine, label.name);
  FindLabel(f.engine, "SYSTEM_START");
  return 0;
}
