// File sources and lookup order: every project file is found by name in the file cache, the
// compiler-supplied files, the packs and the disk, in an order fixed at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Engine;

// Where a located file lives.
enum FileState : int8_t {
  kFileNotFound = 0,
  kFileDisk = 1,
  kFilePack = 2,
  kFileCompiler = 3,
  kFileCached = 4,
};

// File kind codes, derived from the extension or stored with a pack or cache entry.
enum FileKind : uint8_t {
  kKindOther = 0,
  kKindBmp = 1,
  kKindPng = 2,
  kKindJpg = 3,
  kKindGif = 4,
  kKindWav = 5,
  kKindOgg = 6,
  kKindPsd = 7,
  kKindKcg = 8,
  kKindPsb = 9,
  kKindWebp = 10,
};

// The file location record filled by LocateFile.
struct FileLocation {
  int8_t state = kFileNotFound;
  uint8_t kind = kKindOther;
  int32_t pack = 0;         // registered pack holding the entry (pack)
  int32_t entry = 0;        // index in the sorted pack index (pack)
  uint64_t entry_pos = 0;   // position in the pack just behind the entry's kind byte (pack)
  int32_t list_index = 0;   // position in the compiler-supplied list (compiler)
  int32_t cache_group = 0;  // file cache group and index (cached)
  int32_t cache_index = 0;
};

// One file held in memory: a compiler-supplied file or a cached file.
struct HeldFile {
  std::string name;  // normalised Shift-JIS name
  uint8_t kind = kKindOther;
  std::vector<uint8_t> bytes;
};

constexpr int kCacheGroups = 4;
constexpr int kCacheGroupSize = 512;

// Source tables and order switches (frame-tick thread; fixed after start-up but the cache).
struct FileSources {
  bool appended_archive = false;              // the executable carries its own pack
  uint64_t appended_offset = 0;               // where its KQER record starts in the executable
  bool packed_project = false;                // kqbin\kqcfg.kbn is in a pack (or appended mode)
  std::vector<HeldFile> compiler_files;       // handed over by the compiler link
  std::vector<HeldFile> cache[kCacheGroups];  // filled by the file command
  // Disk names are matched ignoring ASCII case: per folder, lower-cased name -> real name.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> disk_index;
};

// Hooks through which the pack source joins the order. Until packs are registered both answer
// "not found".
int LocateInPacks(Engine& engine, FileLocation& location, std::string_view name);
int ReadPackEntry(Engine& engine, const FileLocation& location, std::string_view name,
                  std::vector<uint8_t>& out);

// The four sources, and the order in which a lookup tries them now.
enum class FileSource { kCache, kCompiler, kPack, kDisk };
std::array<FileSource, 4> FileSourceOrder(const Engine& engine);

// Lower-cases ASCII capitals (double-byte characters untouched) and turns "/" into "\".
std::string NormaliseName(std::string_view name);

// The kind code of a name's extension (case-insensitive), or kKindOther.
uint8_t KindFromExtension(std::string_view name);

// Tries the sources in the current order. Returns the positive state (1-4), 0 when no source
// knows the name, or a negative value when a source failed (-2: a pack could not be opened).
int LocateFile(Engine& engine, FileLocation& location, std::string_view name, bool want_kind);

// Reads a located file's bytes into out. Returns 0, or a negative value after reporting.
int ReadLocatedFile(Engine& engine, const FileLocation& location, std::string_view name,
                    std::vector<uint8_t>& out);

// Reports a failed LocateFile result for name: 0 -> 104060, -1 -> 104010, -2 -> 901040.
void ReportLocateFailure(Engine& engine, int result, std::string_view name);

// The whole loader pattern: normalise, locate, report a failed lookup, read. Returns 0 or a
// negative value after reporting.
int LoadProjectFile(Engine& engine, std::string_view name, std::vector<uint8_t>& out);

// Locates an image (kind_list = the 7 image preferences) or a sound (the 2 sound preferences),
// appending preferred extensions to a name given without one. Returns the LocateFile result, or
// -1 when a locate failed during the walk. found_name, when given, receives the normalised name
// under which the file was found (the one to read it by).
int LocateImage(Engine& engine, FileLocation& location, std::string_view name,
                std::string* found_name = nullptr);
int LocateSound(Engine& engine, FileLocation& location, std::string_view name,
                std::string* found_name = nullptr);

// The host path of a disk file for an engine name (relative to the current folder), found
// ignoring ASCII case; empty when there is none.
std::string FindDiskFile(Engine& engine, std::string_view name);
