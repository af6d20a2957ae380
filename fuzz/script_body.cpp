// Fuzzes script body loading: unscrambling with the key in the first four bytes, the area
// layout, threaded-code binding and load-time label resolution.
#include "core/bytes.h"
#include "fuzz/vm_fuzz.h"
#include "storage/hash.h"
#include "vm/kbn_layout.h"
#include "vm/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  FuzzEngine f;
  f.engine.core.settings.script_key = LoadLe32(data);
  f.engine.vm.scripts.names.assign(1, "fuzz.txt");
  f.engine.vm.scripts.file_values.assign(1, 0);
  f.engine.vm.scripts.bodies = std::vector<ScriptBody>(1);
  f.engine.vm.scripts.listed = true;
  f.engine.vm.labels.labels.push_back({"L", MurmurHash2("L"), 0, 0, 0, 0});
  f.Give(kqt_body::FileName(0).data(), data + 4, size - 4);
  EnsureScriptLoaded(f.engine, 0);
  return 0;
}
