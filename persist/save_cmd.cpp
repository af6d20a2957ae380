// The save, load and discard commands: their arguments checked (ranges first, so that a refused
// call changes nothing), blocks built into the pending set and written to a save file or memory
// slot, and loads handed to the load side (save_load.cpp).
#include <algorithm>
#include <system_error>

#include "core/engine.h"
#include "core/error.h"
#include "core/sjis.h"
#include "graphics/layer_cmd.h"
#include "persist/saves.h"
#include "platform/platform.h"
#include "storage/files.h"
#include "vm/binder.h"
#include "vm/vars.h"

namespace {

constexpr size_t kMaxSaveName = 32;  // bytes of a file name before ".sd"
constexpr std::string_view kSaveExtension = ".sd";

// What a save or load call names, checked.
struct SaveCall {
  CommandCode code = CommandCode::kSave;
  bool file = false;
  std::string name;  // the file name, lower-case, with ".sd"
  bool memory = false;
  int64_t slot = 0;
  int64_t data = 0;
  TreeNode* layer = nullptr;
};

bool RefuseRange(Engine& engine, CommandCode code, int slot, int64_t value, int64_t min,
                 int64_t max) {
  ReportErrorAt(engine, 101000, 1,
                {CommandName(engine, code), ParamName(engine, code, slot), value, min, max});
  return false;
}

// A folder separator outside double-byte characters.
bool HasSeparator(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\') return true;
    if (IsSjisLead(static_cast<uint8_t>(name[i]))) ++i;
  }
  return false;
}

bool ReadLayer(Engine& engine, SaveCall* call) {
  std::string path;
  bool is_set = false;
  if (!ResolveLayerArgs(engine, kSlotLayer, kSlotLayerIndex, &path, &is_set)) return false;
  call->layer = FindLayer(engine, path, is_set);
  if (call->layer != nullptr && LayerOf(call->layer) != nullptr) return true;
  std::string name(ArgText(engine, kSlotLayer));
  if (Given(engine, kSlotLayerIndex)) name += "." + std::to_string(ArgInt(engine, kSlotLayerIndex));
  ReportErrorAt(engine, 101250, 1, {CommandName(engine, call->code), name});
  return false;
}

bool ReadFileName(Engine& engine, SaveCall* call) {
  call->file = true;
  call->name = NormaliseName(ArgText(engine, kSlotFile));
  if (call->name.size() > kMaxSaveName) {
    ReportErrorAt(engine, 102160, 1, {call->name});
    return false;
  }
  if (HasSeparator(call->name)) {
    ReportErrorAt(engine, 102150, 1, {call->name});
    return false;
  }
  if (!call->name.ends_with(kSaveExtension)) call->name += kSaveExtension;
  return true;
}

// Reads and checks the arguments every save and load shares, ranges first: a refused call
// changes nothing. False after reporting.
bool ReadCall(Engine& engine, CommandCode code, SaveCall* call) {
  call->code = code;
  bool loading = code == CommandCode::kLoad;
  call->memory = Given(engine, kSlotMemory);
  call->slot = ArgInt(engine, kSlotMemory);
  bool archive = !loading && call->slot == kArchiveSlotNumber;
  if (call->memory && !archive && (call->slot < 0 || call->slot >= kMemorySlotCount)) {
    return RefuseRange(engine, code, kSlotMemory, call->slot, 0, kMemorySlotCount - 1);
  }
  // A load always names a block; a save builds one when it names one, never the archive's.
  call->data = ArgInt(engine, kSlotData);
  int64_t last = loading ? kArchiveDataNumber : kLastBlockNumber;
  bool needs_data = loading || (Given(engine, kSlotData) && !(call->memory && archive));
  if (needs_data && (call->data < kFirstDataNumber || call->data > last)) {
    return RefuseRange(engine, code, kSlotData, call->data, kFirstDataNumber, last);
  }
  if (Given(engine, kSlotLayer) && !ReadLayer(engine, call)) return false;
  return !Given(engine, kSlotFile) || ReadFileName(engine, call);
}

// --- saving ---------------------------------------------------------------------------------

// The class and type the selectors choose: the highest class any of them names, and string over
// floating over integer. False when no selector is given.
bool SelectedGroup(const Engine& engine, int32_t* var_class, uint8_t* type) {
  bool any = false;
  *var_class = 1;
  *type = kTypeInt;
  for (int slot = kSlotFirstSelector; slot <= kSlotLastSelector; ++slot) {
    if (!Given(engine, slot)) continue;
    any = true;
    *var_class = std::max(*var_class, (slot - kSlotFirstSelector) % 4 + 1);
    *type = std::max(*type, static_cast<uint8_t>((slot - kSlotFirstSelector) / 4 + kTypeInt));
  }
  return any;
}

int BuildBlock(Engine& engine, const SaveCall& call) {
  std::vector<uint8_t>& pending = engine.persist.pending[static_cast<size_t>(call.data - 1)];
  if (!pending.empty()) {
    ReportErrorAt(engine, 102170, 1,
                  {CommandName(engine, CommandCode::kSave),
                   ParamName(engine, CommandCode::kSave, kSlotData), call.data});
    return -1;
  }
  std::vector<uint8_t> body;
  int result = 0;
  int32_t var_class = 0;
  uint8_t type = 0;
  if (SelectedGroup(engine, &var_class, &type)) {
    result = BuildGroupBlock(engine, var_class, type, &body);
  } else if (call.layer != nullptr) {
    result = BuildImageBlock(engine, call.layer, &body);
  } else if (Given(engine, kSlotVariable)) {
    const VarRef& ref = Arg(engine, kSlotVariable).ref;
    result = BuildVariableBlock(engine, ref.number, ref.ref_only != 0, ref.index, &body);
  } else {
    // A data number with nothing to save in it.
    ReportErrorAt(engine, 101140, 1, {int64_t{-1}});
    return -1;
  }
  if (result != 0) return -1;
  pending = std::move(body);
  return 0;
}

void DiscardPending(Engine& engine) {
  for (std::vector<uint8_t>& block : engine.persist.pending) std::vector<uint8_t>().swap(block);
}

}  // namespace

int GatherMemorySlots(Engine& engine) {
  std::vector<uint8_t> body;
  SaveStatus status =
      BuildArchiveBody(engine.storage.compression.functions, engine.persist.slots, &body);
  if (status != SaveStatus::kOk) return ReportSaveStatus(engine, status, {});
  // A newer gathering replaces one still waiting: it is the same slots, later.
  engine.persist.pending[kArchiveDataNumber - 1] = std::move(body);
  return 0;
}

int WritePendingToFile(Engine& engine, const std::string& name) {
  std::string found = FindSaveFile(engine, name);
  std::vector<uint8_t> old;
  SaveImage image;
  StatusContext context;
  SaveStatus status;
  if (found.empty()) {
    status = BuildSaveImage(engine.persist.pending, kArchiveDataNumber, &image);
  } else {
    int number = ReadWholeFile(found, &old);
    if (number != 0) {
      ReportWriteFailure(engine, name, number, std::generic_category().message(number));
      return -1;
    }
    status = MergeSaveImage(old, engine.persist.pending, &image, &context.data);
  }
  if (status != SaveStatus::kOk) return ReportSaveStatus(engine, status, context);
  return WriteSaveFile(engine, name, found, image);
}

int8_t CmdSave(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  SaveCall call;
  if (!ReadCall(engine, CommandCode::kSave, &call)) return -1;
  if (call.memory && call.slot == kArchiveSlotNumber) {
    return GatherMemorySlots(engine) == 0 ? 0 : -1;
  }
  if (Given(engine, kSlotData) && BuildBlock(engine, call) != 0) return -1;
  if (!call.file && !call.memory) return 0;
  // The slot's image is made first, so that a failure leaves the file and the slot as they were;
  // the file is written before the slot takes it.
  std::vector<uint8_t> slot_image;
  if (call.memory) {
    SaveImage image;
    SaveStatus status = BuildSaveImage(engine.persist.pending, kLastSlotBlockNumber, &image);
    if (status != SaveStatus::kOk) return static_cast<int8_t>(ReportSaveStatus(engine, status, {}));
    slot_image = FlattenSaveImage(image);
  }
  if (call.file && WritePendingToFile(engine, call.name) != 0) return -1;
  if (call.memory) engine.persist.slots[static_cast<size_t>(call.slot)].swap(slot_image);
  DiscardPending(engine);
  return 0;
}

int8_t CmdLoad(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  SaveCall call;
  if (!ReadCall(engine, CommandCode::kLoad, &call)) return -1;
  LoadRequest request;
  request.from_slot = call.memory;
  request.slot = call.slot;
  request.name = call.name;
  request.data = static_cast<int32_t>(call.data);
  request.layer = call.layer;
  if (Given(engine, kSlotVariable)) {
    const VarRef& ref = Arg(engine, kSlotVariable).ref;
    request.variable = ref.number;
    request.whole = ref.ref_only != 0;
    request.index = ref.index;
  }
  return LoadSavedBlock(engine, request) == 0 ? 0 : -1;
}

int8_t CmdSaveDiscard(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  DiscardPending(engine);
  return 0;
}
