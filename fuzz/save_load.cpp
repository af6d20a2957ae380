// Fuzzes loading a save: the input is the image of a save file in a memory slot, and every block
// its table names (data 1024 as the memory archive) is loaded into every kind of target: a whole
// variable of each type and shape, an element of a string array and of an integer array, a layer
// and no target at all (groups).
#include <cstring>

#include "fuzz/save_fuzz.h"
#include "persist/saves.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SaveFuzzEngine f;
  f.engine.persist.slots[0].assign(data, data + size);
  SaveTable table;
  if (ParseSaveTable({data, size}, &table) != SaveStatus::kOk) return 0;
  struct Target {
    int32_t variable;
    bool whole;
    int64_t index;
    bool layer;
  };
  constexpr Target kTargets[] = {
      {kFuzzInt, true, 0, false},    {kFuzzFloats, true, 0, false}, {kFuzzTexts, true, 0, false},
      {kFuzzTexts, false, 3, false}, {kFuzzInts, false, 5, false},  {-1, false, 0, true},
      {-1, false, 0, false},
  };
  int loaded = 0;
  for (int32_t n = kFirstDataNumber; n <= kArchiveDataNumber && loaded < 8; ++n) {
    if (table.offsets[static_cast<size_t>(n - 1)] == 0) continue;
    ++loaded;
    for (const Target& t : kTargets) {
      LoadRequest request;
      request.from_slot = true;
      request.data = n;
      request.variable = t.variable;
      request.whole = t.whole;
      request.index = t.index;
      request.layer = t.layer ? f.layer : nullptr;
      LoadSavedBlock(f.engine, request);
      // An archive replaces the slots: the save goes back for the next target.
      if (f.engine.persist.slots[0].size() != size ||
          (size != 0 && std::memcmp(f.engine.persist.slots[0].data(), data, size) != 0)) {
        f.engine.persist.slots[0].assign(data, data + size);
      }
    }
  }
  return 0;
}
