// What the save and load commands share inside persist/: save files on disk, building blocks from
// variables and layers, and applying loaded records to them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "persist/save_format.h"
#include "vm/command_table.h"
#include "vm/state.h"

struct Engine;
struct TreeNode;

// Argument slots of the save command; the load command's first six are the same.
consteval int SaveSlot(std::string_view name) {
  return SlotOf(CommandCode::kSave, name);
}
constexpr int kSlotFile = SaveSlot("file");
constexpr int kSlotMemory = SaveSlot("slot");
constexpr int kSlotData = SaveSlot("data");
constexpr int kSlotVariable = SaveSlot("var");
constexpr int kSlotLayer = SaveSlot("layer");
constexpr int kSlotLayerIndex = SaveSlot("layer_index");
static_assert(kSlotFile == SlotOf(CommandCode::kLoad, "file") &&
              kSlotMemory == SlotOf(CommandCode::kLoad, "slot") &&
              kSlotData == SlotOf(CommandCode::kLoad, "data") &&
              kSlotVariable == SlotOf(CommandCode::kLoad, "var") &&
              kSlotLayer == SlotOf(CommandCode::kLoad, "layer") &&
              kSlotLayerIndex == SlotOf(CommandCode::kLoad, "layer_index"));
// The group selectors: the integer variables of classes 1-4, then the floating and the string
// ones, in consecutive slots.
constexpr int kSlotFirstSelector = SaveSlot("int_class1");
constexpr int kSlotLastSelector = SaveSlot("string_class4");
static_assert(SaveSlot("float_class1") == kSlotFirstSelector + 4 &&
              SaveSlot("string_class1") == kSlotFirstSelector + 8 &&
              kSlotLastSelector == kSlotFirstSelector + 11);

// What a load reads and where it puts it, its arguments checked.
struct LoadRequest {
  bool from_slot = false;
  int64_t slot = 0;       // memory slot 0-499
  std::string name;       // else the save file's name, with ".sd"
  int32_t data = 0;       // data number 1-1024
  int32_t variable = -1;  // the target variable (kind 0) ...
  bool whole = false;     // ... as a whole, else its element
  int64_t index = 0;
  TreeNode* layer = nullptr;  // the target layer (kind 1)
};

// Loads one block as the load command does. 0, or -1 after reporting (nothing changed).
int LoadSavedBlock(Engine& engine, const LoadRequest& request);

// Writes the pending blocks into the save called name (with ".sd"): a new file, or the old one
// merged, checked whole before anything is written. The blocks stay pending. 0, or -1 after
// reporting (the old file is then as it was).
int WritePendingToFile(Engine& engine, const std::string& name);

// Gathers every memory slot into the pending block of data number 1024 (replacing one that
// waits). 0, or -1 after reporting.
int GatherMemorySlots(Engine& engine);

// --- save files on disk (save_files.cpp) ---------------------------------------------------

// A save file being read: the file's bytes come in as asked for, a memory slot's are all there.
class SaveSource {
 public:
  SaveSource() = default;
  ~SaveSource();
  SaveSource(const SaveSource&) = delete;
  SaveSource& operator=(const SaveSource&) = delete;

  // Opens the host file; false when it cannot be read.
  bool OpenFile(const std::string& host_path);
  void UseMemory(std::span<const uint8_t> bytes) {
    memory_ = bytes;
    size_ = bytes.size();
  }
  uint64_t size() const { return size_; }
  // n bytes at offset into out (resized); false when they are not all there. kNoMemory through
  // *no_memory when out cannot hold them.
  bool Read(uint64_t offset, size_t n, std::vector<uint8_t>* out, bool* no_memory);

 private:
  void* file_ = nullptr;  // std::FILE
  std::span<const uint8_t> memory_;
  uint64_t size_ = 0;
};

// The host path of the save called name (the file name with ".sd"), looked for in the save
// folder and then in the game's own save folder, ignoring ASCII case; empty when there is none.
std::string FindSaveFile(Engine& engine, const std::string& name);

// Writes image as the save called name in the save folder (created when missing) through the
// platform's safe write, over the file found (or beside it). 0, or -1 after reporting 102140.
int WriteSaveFile(Engine& engine, const std::string& name, const std::string& found_host,
                  const SaveImage& image);

// Reads a whole host file into out. 0, or the C library's error number.
int ReadWholeFile(const std::string& host_path, std::vector<uint8_t>* out);

// Reports 102140 for the save called name with an error number and the host's text for it.
void ReportWriteFailure(Engine& engine, const std::string& name, int number,
                        std::string_view host_text);

// --- blocks and records (save_records.cpp) -------------------------------------------------

// The body of a kind-0 block: the whole variable when whole, else its element index. The block
// builders return 0, or -1 after reporting.
int BuildVariableBlock(Engine& engine, int32_t number, bool whole, int64_t index,
                       std::vector<uint8_t>* body);
// The body of a kind-1 block with the layer's image.
int BuildImageBlock(Engine& engine, const TreeNode* layer, std::vector<uint8_t>* body);
// The body of a kind-2 block with every variable of the class (1-4) and type.
int BuildGroupBlock(Engine& engine, int32_t var_class, uint8_t type, std::vector<uint8_t>* body);

// A variable record checked against its target and decoded as far as can fail, so that a set of
// records can be checked completely before any is applied.
struct PreparedRecord {
  Variable* target = nullptr;
  int64_t number = 0;  // the target's variable number
  bool whole = true;   // the whole variable, else one element
  int64_t index = 0;
  RawBytes raw;
  VariableRecordView view;         // over raw
  std::vector<std::string> texts;  // a string record's texts
};

// What a report of a status says beyond the status itself.
struct StatusContext {
  bool loading = false;
  std::string path;                 // the save's path ("(mem)" for a slot): invalid-save message
  std::string_view expand_message;  // the message box of kExpandFailed (UTF-8)
  bool from_slot = false;           // loading out of memory: the slot form names the block
  int64_t data = 0;
  uint64_t stored = 0;
  uint64_t raw = 0;
};

// Reports a status of the format module as the engine's error or message box. Always -1.
int ReportSaveStatus(Engine& engine, SaveStatus status, const StatusContext& context);

// Checks the record in prepared.raw against its target (type, dimensions, lengths) and decodes
// its texts. 0, or -1 after reporting (the target is untouched).
int PrepareRecord(Engine& engine, PreparedRecord& prepared, const StatusContext& context);
// Writes a prepared record into its target; cannot fail.
void ApplyRecord(PreparedRecord& prepared);

// Replaces the layer's record by a fresh one holding the image (the node keeps its place). 0, or
// -1 after reporting.
int LoadLayerImage(Engine& engine, TreeNode* layer, const ImageRecordView& image);
