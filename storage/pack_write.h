// Writing .kpf packs (the pack tool, test fixtures, benchmarks): every entry is compressed with
// zlib, or stored when that does not make it smaller, and gets its checksum and recovery record;
// the directory is written in front of the data once all sizes are known.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "storage/pack_format.h"
#include "storage/pack_names.h"

struct PackWriteOptions {
  int level = 9;         // zlib level 0-9
  bool store = false;    // store every entry as it is
  bool recovery = true;  // write recovery data behind every entry
  uint32_t version = kPackWriteVersion;
  PackNameCodec codec;  // entry-name scrambling
};

// An entry ready to be written: its stored bytes (compressed or not), checksum, recovery record.
struct PreparedEntry {
  std::string name;  // plain name: normalised, Shift-JIS, at most 255 bytes
  uint8_t kind = 0;
  uint8_t storage = kStorageStored;
  uint32_t expanded_size = 0;
  std::vector<uint8_t> stored;
  uint32_t checksum = 0;
  std::vector<uint8_t> recovery;
};

// Fills entry (name and kind set by the caller) from the file's bytes. False when the file is
// larger than a pack entry can be (4 GiB - 1) or memory runs out.
bool PrepareEntry(PreparedEntry& entry, std::span<const uint8_t> bytes,
                  const PackWriteOptions& options);

// A pack being written to a seekable stream: BeginPack reserves the header and the directory for
// the names, WritePackEntry adds the entries in the same order, FinishPack writes the directory.
// Each returns false with `error` set.
struct PackWriter {
  std::ostream* out = nullptr;
  PackWriteOptions options;
  std::vector<PackEntry> entries;  // names from BeginPack, the rest filled as entries arrive
  size_t written = 0;              // entries written so far
  std::streamoff start = 0;        // stream position of the pack's first byte
  uint64_t data_end = 0;           // pack position behind the last entry
  std::string error;
};

bool BeginPack(PackWriter& writer, std::ostream& out, const std::vector<std::string>& names,
               const PackWriteOptions& options);
bool WritePackEntry(PackWriter& writer, const PreparedEntry& entry);
bool FinishPack(PackWriter& writer);

// A whole pack in memory from prepared entries (tests and benchmarks); empty with error set on
// failure.
std::vector<uint8_t> AssemblePackImage(const std::vector<PreparedEntry>& entries,
                                       const PackWriteOptions& options,
                                       std::string* error = nullptr);

// A file to pack: its plain name and bytes; the kind comes from the name's extension.
struct PackSourceFile {
  std::string name;
  std::vector<uint8_t> bytes;
};
std::vector<uint8_t> BuildPackImage(const std::vector<PackSourceFile>& files,
                                    const PackWriteOptions& options = {},
                                    std::string* error = nullptr);
