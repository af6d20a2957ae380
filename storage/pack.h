// The pack source: finds the .kpf packs (or the archive appended to the executable), registers
// them, merges their directories into one index sorted by name hash, and answers lookups and
// entry reads for the file sources, checking every entry against its checksum and repairing it
// from its recovery record.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "storage/pack_format.h"
#include "storage/pack_names.h"

struct Engine;

// An open pack file: positioned reads of exact lengths.
class PackFile {
 public:
  bool Open(const std::string& host_path);
  bool IsOpen() const { return file_.is_open(); }
  void Close() { file_.close(); }
  // Reads exactly n bytes at absolute position pos; false on a short read.
  bool ReadAt(uint64_t pos, void* dst, size_t n);
  uint64_t size() const { return size_; }

 private:
  std::filebuf file_;
  uint64_t size_ = 0;
};

struct RegisteredPack {
  std::string path;       // engine form, lower-cased (".\pac\data.kpf"); shown in reports
  std::string host_path;  // where it is opened (absolute, real letter case)
  uint64_t start = 0;     // where the pack starts in the file (inside the executable when appended)
  uint32_t entry_count = 0;
  bool is_update = false;  // named update1 ... update9: its entries replace earlier ones
  PackFile file;           // kept open between lookups and reads (reopened if it fails)
};

// One entry of the merged index.
struct PackIndexEntry {
  uint32_t hash;        // name hash; 0 or 1 for an entry an update pack replaced
  int32_t pack;         // registered pack number
  uint64_t length_pos;  // position of the entry's length byte inside its pack
};

// Pack state of an engine (frame-tick thread; the files under file_lock).
struct PackIndex {
  PackNameCodec codec;  // entry-name scrambling, built from the settings
  std::vector<std::unique_ptr<RegisteredPack>> packs;  // in registration order
  uint32_t total_entries = 0;
  std::vector<PackIndexEntry> entries;  // all packs' entries, sorted by hash
  bool override_happened = false;       // an update pack replaced an entry
  // Opens the pack for every lookup and read instead of keeping it open: the same answers, kept
  // to measure what the open file saves.
  bool reopen_each_access = false;
  std::mutex file_lock;  // lookups and reads from more than one thread share the open files
};

// The folder walk's limits: sub-folders named "pac" are entered from folders of depth at most
// descend_depth (the current folder has depth 1); more than max_folders folders, or a folder
// deeper than max_depth, fail the walk.
struct PackSearchLimits {
  int descend_depth = 1;
  size_t max_folders = 1000;
  int max_depth = 32;
};

// Walks the current folder and its "pac" sub-folders, registering every .kpf file and then the
// update packs of slots 1 to 9. 0, or -1 after reporting.
int FindPacks(Engine& engine, const PackSearchLimits& limits = {});

// Registers one pack (path in engine form for reports, host_path to open it, start of the pack in
// the file). 0 when registered or not a pack (ignored); -1 rejected; -2 cannot be opened; both
// reported.
int RegisterPack(Engine& engine, std::string_view path, const std::string& host_path,
                 uint64_t start);

// Registers the archive appended to the executable. 0, or negative after reporting.
int RegisterAppendedArchive(Engine& engine);

// Reads every registered pack's directory into the sorted index, handling duplicates and update
// overrides, and sets the packed-project switch. 0, or -1 after reporting.
int BuildPackIndex(Engine& engine);

// Reads the recovery record behind n stored bytes at pack position offset of a pack starting at
// start in the file. False when there is none or it does not fit the bytes.
bool ReadRecoveryRecord(PackFile& file, uint64_t start, uint64_t offset, uint64_t n,
                        RecoveryRecord& record);

// The plain name of index entry i, read from its pack (empty when it cannot be read).
std::string PackEntryName(Engine& engine, size_t i);
