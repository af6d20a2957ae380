// The load side of the save commands: one block of a save file or memory slot read back into a
// variable, the variables of a group, a layer or the memory slots, checked whole before any of
// them changes.
#include <algorithm>

#include "core/engine.h"
#include "core/error.h"
#include "persist/saves.h"
#include "vm/binder.h"
#include "vm/vars.h"

namespace {

// The path that reports show for a block read from a memory slot instead of a file.
constexpr std::string_view kMemoryPath = "(mem)";
// Each loader sets one of these as context.expand_message before it expands anything. A
// kExpandFailed report then shows the message of the step that refused: the block compressor for
// variables, zlib for images, and the archive for memory slots.
constexpr std::string_view kSnappyExpandFailed = "Snp Uncompress Error.";
constexpr std::string_view kZlibExpandFailed = "Uncompress Error.";
constexpr std::string_view kArchiveExpandFailed = "Load Error.";

// Opens the save the request names. False after reporting 102100.
bool OpenSource(Engine& engine, const LoadRequest& request, SaveSource* source,
                StatusContext* context) {
  // ReportSaveStatus reads these context fields. The loading flag picks the load-side
  // out-of-memory messages, and data is shown by the kBadDataNumber and slot out-of-memory
  // messages.
  context->loading = true;
  context->data = request.data;
  if (request.from_slot) {
    context->from_slot = true;
    context->path = kMemoryPath;
    // std::vector::at throws on a slot number outside the vector instead of reading past it;
    // request.slot is not range-checked in this function.
    source->UseMemory(engine.persist.slots.at(static_cast<size_t>(request.slot)));
    return true;
  }
  // The reported path is always the requested name under the save folder, whatever file
  // FindSaveFile finds.
  context->path = engine.persist.save_folder + request.name;
  std::string found = FindSaveFile(engine, request.name);
  // A name FindSaveFile does not resolve (empty result) and a file that will not open both end in
  // the same 102100 report.
  if (!found.empty() && source->OpenFile(found)) return true;
  ReportErrorAt(engine, 102100, 1,
                {CommandName(engine, CommandCode::kLoad),
                 ParamName(engine, CommandCode::kLoad, kSlotFile), request.name});
  return false;
}

// The body (header and payload) of the request's block. False after reporting.
bool ReadBlock(Engine& engine, int32_t data, SaveSource& source, StatusContext& context,
               std::vector<uint8_t>* body) {
  std::vector<uint8_t> head;
  bool no_memory = false;
  // Only the header and table are read at first. A file shorter than kSaveBlocksStart is read
  // whole, and ParseSaveTable decides whether it is a save file; a 100-byte file, for example,
  // gives head_size 100.
  size_t head_size = static_cast<size_t>(std::min<uint64_t>(source.size(), kSaveBlocksStart));
  SaveTable table;
  // A failed read of the head is reported as kNotSaveFile, even when no_memory was set.
  SaveStatus status = source.Read(0, head_size, &head, &no_memory) ? ParseSaveTable(head, &table)
                                                                   : SaveStatus::kNotSaveFile;
  uint64_t offset = 0;
  if (status == SaveStatus::kOk) {
    status = LocateBlockBody(table, data, source.size(), &offset);
  }
  if (status != SaveStatus::kOk) {
    ReportSaveStatus(engine, status, context);
    return false;
  }
  // Offset 0 means the table has no block for this data number. It is reported as error 102110 and
  // not as damage.
  if (offset == 0) {
    ReportErrorAt(engine, 102110, 1,
                  {CommandName(engine, CommandCode::kLoad),
                   ParamName(engine, CommandCode::kLoad, kSlotData)});
    return false;
  }
  // head is reused for the 12-byte block header. LocateBlockBody has already checked that the
  // header fits, so a read failure here is reported as damage.
  if (!source.Read(offset, kBlockHeaderSize, &head, &no_memory)) {
    ReportSaveStatus(engine, SaveStatus::kDamaged, context);
    return false;
  }
  BlockHeader header = ParseBlockHeader(head.data());
  // The lengths are recorded before the body is read so that the slot out-of-memory message can
  // show them.
  context.stored = header.stored_length;
  context.raw = header.raw_length;
  // The body is read again from the same offset together with its header, so it holds exactly the
  // header plus stored_length payload bytes. If the payload runs past the end of the source, the
  // result is kDamaged, unless the read ran out of memory.
  if (!source.Read(offset, kBlockHeaderSize + size_t{header.stored_length}, body, &no_memory)) {
    ReportSaveStatus(engine, no_memory ? SaveStatus::kNoMemory : SaveStatus::kDamaged, context);
    return false;
  }
  return true;
}

// Expands a kind-0 payload into the prepared record. 0, or -1 after reporting.
int ExpandInto(Engine& engine, const BlockView& block, PreparedRecord* prepared,
               StatusContext& context) {
  context.expand_message = kSnappyExpandFailed;
  SaveStatus status =
      ExpandVariablePayload(engine.storage.compression.functions, block, &prepared->raw);
  // ReportSaveStatus always returns -1, so every failure here yields -1.
  return status == SaveStatus::kOk ? 0 : ReportSaveStatus(engine, status, context);
}

// Expands the record, checks it against the target and only then applies it, so a failed check
// leaves the variable unchanged.
int LoadVariable(Engine& engine, const LoadRequest& request, const BlockView& block,
                 StatusContext& context) {
  Variable* target = FindVariable(engine, request.variable);
  if (target == nullptr) {
    ReportErrorAt(engine, 101140, 1, {int64_t{request.variable}});
    return -1;
  }
  PreparedRecord prepared;
  prepared.target = target;
  prepared.number = request.variable;
  prepared.whole = request.whole;
  prepared.index = request.index;
  if (ExpandInto(engine, block, &prepared, context) != 0) return -1;
  if (PrepareRecord(engine, prepared, context) != 0) return -1;
  ApplyRecord(prepared);
  return 0;
}

// Every variable of a group is checked before any is written.
int LoadGroup(Engine& engine, const BlockView& block, StatusContext& context) {
  // Each inner body's own variable number picks its target; the request's variable is not used.
  std::vector<BlockView> inner;
  SaveStatus status = SplitGroupPayload(block.payload, &inner);
  if (status != SaveStatus::kOk) return ReportSaveStatus(engine, status, context);
  std::vector<PreparedRecord> records(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    PreparedRecord& prepared = records[i];
    prepared.number = inner[i].header.variable;
    prepared.target = FindVariable(engine, prepared.number);
    // A variable number in the group that names no variable counts as a damaged file, unlike a
    // single load, which reports 101140.
    if (prepared.target == nullptr) return ReportSaveStatus(engine, SaveStatus::kDamaged, context);
    if (ExpandInto(engine, inner[i], &prepared, context) != 0 ||
        PrepareRecord(engine, prepared, context) != 0) {
      return -1;
    }
  }
  // Nothing is written until every record has passed PrepareRecord, so a group loads all of its
  // variables or none.
  for (PreparedRecord& prepared : records) ApplyRecord(prepared);
  return 0;
}

int LoadImage(Engine& engine, TreeNode* layer, const BlockView& block, StatusContext& context) {
  RawBytes raw;
  context.expand_message = kZlibExpandFailed;
  // A size mismatch found by ParseImageRecord is reported the same way as a refusal by zlib:
  // through ReportSaveStatus, before the layer is touched.
  SaveStatus status = ExpandImagePayload(engine.storage.compression.functions, block, &raw);
  ImageRecordView image;
  if (status == SaveStatus::kOk) status = ParseImageRecord(raw, &image);
  if (status != SaveStatus::kOk) return ReportSaveStatus(engine, status, context);
  return LoadLayerImage(engine, layer, image);
}

// ExpandArchiveBody keeps nothing unless every slot expands. The current slots are replaced by a
// swap only after that, so a failed archive load leaves them as they were.
int RestoreArchive(Engine& engine, std::span<const uint8_t> body, StatusContext& context) {
  std::vector<std::vector<uint8_t>> slots;
  context.expand_message = kArchiveExpandFailed;
  SaveStatus status = ExpandArchiveBody(engine.storage.compression.functions, body, &slots);
  if (status != SaveStatus::kOk) return ReportSaveStatus(engine, status, context);
  engine.persist.slots.swap(slots);
  return 0;
}

}  // namespace

// Returns 0 on success and -1 after a report.
int LoadSavedBlock(Engine& engine, const LoadRequest& request) {
  SaveSource source;
  StatusContext context;
  std::vector<uint8_t> body;
  if (!OpenSource(engine, request, &source, &context) ||
      !ReadBlock(engine, request.data, source, context, &body)) {
    return -1;
  }
  // Data number 1024 goes straight to the archive, whatever its kind byte says.
  if (request.data == kArchiveDataNumber) return RestoreArchive(engine, body, context);
  BlockView block;
  // The result is not checked: ReadBlock has read exactly the header plus stored_length bytes, so
  // the payload fits the body.
  ParseBlockBody(body, &block);
  // The switch is on the stored kind byte, so any kind above 2 reaches the default branch and is
  // reported as damaged.
  switch (block.header.kind_byte) {
    case static_cast<uint8_t>(BlockKind::kGroup):
      return LoadGroup(engine, block, context);
    case static_cast<uint8_t>(BlockKind::kVariable):
      // A variable block cannot load into a layer (108100), and an image block needs one (108050).
      // Group blocks ignore request.layer.
      if (request.layer != nullptr) {
        ReportErrorAt(engine, 108100, 1);
        return -1;
      }
      return LoadVariable(engine, request, block, context);
    case static_cast<uint8_t>(BlockKind::kImage):
      if (request.layer == nullptr) {
        ReportErrorAt(engine, 108050, 1);
        return -1;
      }
      return LoadImage(engine, request.layer, block, context);
    default:
      return ReportSaveStatus(engine, SaveStatus::kDamaged, context);
  }
}
