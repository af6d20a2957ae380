// The pack tool's commands and the helpers they share: options, messages, progress, output files
// that appear only when complete, the source-folder scan, and packs opened for reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "storage/pack.h"
#include "storage/pack_format.h"
#include "storage/pack_names.h"

struct ToolOptions {
  std::vector<std::string> args;  // positional arguments after the command
  bool force = false;             // overwrite existing outputs
  bool store = false;             // store every entry uncompressed
  int level = 9;                  // zlib level
  bool recovery = true;           // write recovery records
  bool repair = false;            // verify: rewrite what can be repaired
  bool screen_saver = false;      // append: the executable starts as a screen saver
  PackNameCodec codec;            // the game's entry-name scrambling
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int RunCreate(const ToolOptions& options);
int RunUpdate(const ToolOptions& options);
int RunList(const ToolOptions& options);
int RunExtract(const ToolOptions& options);
int RunVerify(const ToolOptions& options);
int RunAppend(const ToolOptions& options);

// "kpftool: " + message on standard error.
void Complain(const std::string& message);

// Progress lines on standard error, at most one a second, for runs long enough to need them.
class Progress {
 public:
  Progress(std::string what, size_t total) : what_(std::move(what)), total_(total) {}
  void Update(size_t done, uint64_t bytes);
  void Finish();

 private:
  std::string what_;
  size_t total_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_ = started_;
  bool printed_ = false;
  size_t done_ = 0;
  uint64_t bytes_ = 0;
};

// An output written beside its final path and moved there by Commit, so a failed run leaves
// nothing behind and an existing file is replaced only with --force.
class OutputFile {
 public:
  ~OutputFile();
  // False (after complaining) when path exists and force is not set, or it cannot be created.
  bool Open(const std::filesystem::path& path, bool force);
  std::ofstream& stream() { return *stream_; }
  bool Commit();

 private:
  std::filesystem::path path_;
  std::filesystem::path temp_;
  std::unique_ptr<std::ofstream> stream_;
  bool committed_ = false;
};

// A file of a source folder: its engine name (normalised Shift-JIS) and where it is.
struct SourceFile {
  std::string name;
  std::filesystem::path host;
  uint64_t size = 0;
};
// Every regular file under dir (except skip), sorted by name. False after complaining about names
// the engine cannot use (not Shift-JIS, longer than 255 bytes, equal once normalised) or a folder
// that cannot be read.
bool ScanSourceFolder(const std::filesystem::path& dir, const std::filesystem::path& skip,
                      std::vector<SourceFile>& files);
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes);
// Packs the files into out (progress under the given title). False after complaining.
bool WriteSourcePack(OutputFile& out, const std::vector<SourceFile>& files,
                     const ToolOptions& options, const std::string& title);

// A pack opened for reading: a .kpf file, or the archive inside an appended executable.
struct OpenedPack {
  std::string path;
  PackFile file;
  uint64_t start = 0;  // where the pack starts in the file
  PackHeader header;
  std::vector<PackEntry> entries;
};
// False after complaining.
bool OpenPackForReading(OpenedPack& pack, const std::string& path, const PackNameCodec& codec);

enum class EntryState {
  kIntact,
  kRepaired,      // damaged, mended from the recovery record (in memory)
  kDamaged,       // damaged beyond repair
  kOutside,       // the stored bytes are not (all) in the pack
  kBadStorage,    // an unknown storage code
  kTooLarge,      // the stream expands beyond the entry's size
  kExpandFailed,  // the stream could not be expanded
};
const char* DescribeEntryState(EntryState state);

struct EntryRead {
  EntryState state = EntryState::kDamaged;
  std::vector<uint8_t> stored;    // the stored bytes (repaired when kRepaired)
  std::vector<uint8_t> expanded;  // the file's bytes (kIntact, kRepaired)
};
EntryRead ReadPackEntryBytes(OpenedPack& pack, const PackEntry& entry);
// Bytes of an entry's stored data: the expanded size for stored entries.
uint64_t StoredLength(const PackEntry& entry);
// Engine name in UTF-8 for messages.
std::string DisplayName(const std::string& sjis_name);
