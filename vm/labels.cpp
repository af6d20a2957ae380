// Labels and their lookup.
#include "vm/labels.h"

#include <algorithm>
#include <new>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/error.h"
#include "storage/storage.h"
#include "vm/binder.h"
#include "vm/kbn_layout.h"
#include "vm/vars.h"

// Builds the whole table in a local and moves it into engine.vm.labels only at the end, so a
// failed load leaves the previous labels in place.
int LoadLabels(Engine& engine) {
  std::vector<uint8_t> image;
  if (LoadProjectFile(engine, kql::kFileName, image) != 0) return -1;
  ByteReader reader(image);
  int32_t count = 0;
  LabelTable table;
  // The count is checked against the bytes left before any allocation. For example, 1000 labels
  // need at least 13000 bytes, because each takes 13 bytes even with an empty name.
  bool ok = reader.Skip(kql::kTagSize) && reader.I32(count) && count >= 0 &&
            static_cast<uint64_t>(count) * kql::kLabelMinSize <= reader.remaining();
  // One start index is read per top hash byte (256 in all). These are only bounds-checked later,
  // by the clamp below.
  for (int32_t& start : table.bucket_start) {
    ok = ok && reader.I32(start);
  }
  if (ok) {
    try {
      table.labels.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
      ReportError(engine, 100010, 1);
      return -1;
    }
  }
  int32_t scripts = static_cast<int32_t>(engine.vm.scripts.names.size());
  for (size_t i = 0; ok && i < table.labels.size(); ++i) {
    LabelEntry& label = table.labels[i];
    uint8_t length = 0, cond = 0, loop = 0;
    std::span<const uint8_t> name;
    // A label is rejected if its script number is not below the number of loaded script names, or
    // if either depth reaches kStackDepth. This keeps the narrowing to int8_t in range.
    ok = reader.U8(length) && reader.Bytes(length, name) && reader.U32(label.hash) &&
         reader.I32(label.target) && reader.U16(label.script) && reader.U8(cond) &&
         reader.U8(loop) && label.script < scripts && cond < kStackDepth && loop < kStackDepth;
    label.name.assign(name.begin(), name.end());
    label.cond_depth = static_cast<int8_t>(cond);
    label.loop_depth = static_cast<int8_t>(loop);
  }
  if (!ok) {
    ReportError(engine, 104010, 1, {kql::kFileName});
    return -1;
  }
  // The first bucket starts the table; a start outside the table is taken as its end.
  table.bucket_start[0] = 0;
  for (int32_t& start : table.bucket_start) start = std::clamp(start, 0, count);
  engine.vm.labels = std::move(table);
  return 0;
}

// The lookup jumps to the bucket of the hash's top byte and compares the full hash before the
// name. It returns the first matching index.
int32_t FindLabel(const Engine& engine, std::string_view name) {
  const LabelTable& table = engine.vm.labels;
  uint32_t hash = MurmurHash2(name);
  uint32_t top = hash >> 24;
  // The table is sorted by hash: the scan ends where the next bucket begins.
  for (size_t i = static_cast<size_t>(table.bucket_start[top]); i < table.labels.size(); ++i) {
    const LabelEntry& label = table.labels[i];
    if ((label.hash >> 24) > top) break;
    if (label.hash == hash && label.name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// The label name, the target element, and a switch that must be given.
int8_t CmdLabelExists(Engine& engine) {
  constexpr int kLabel = SlotOf(CommandCode::kLabelExists, "label");
  constexpr int kOut = SlotOf(CommandCode::kLabelExists, "out");
  constexpr int kEnable = SlotOf(CommandCode::kLabelExists, "enable");
  if (BindArguments(engine) != 0) return -1;
  // Without both the switch and the target, the command stores nothing and still succeeds.
  if (!Given(engine, kEnable) || !Given(engine, kOut)) return 0;
  int64_t exists = FindLabel(engine, ArgText(engine, kLabel)) >= 0 ? 1 : 0;
  return StoreNumberResult(engine, Arg(engine, kOut).ref, exists) ? 0 : -1;
}
