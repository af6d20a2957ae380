// The .kpf pack format, shared by the engine's reader and the pack tool: header, directory
// entries, the recovery record that follows every entry's stored bytes, and the marker and trailer
// of an archive appended to the executable. All integers little-endian; offsets are relative to
// the pack's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/compress.h"
#include "storage/pack_names.h"

constexpr std::string_view kPackMagic{"KPF\0", 4};
constexpr uint32_t kPackMinVersion = 234;    // older packs are refused
constexpr uint32_t kPackWriteVersion = 234;  // what the pack tool writes
constexpr size_t kPackHeaderSize = 32;      // magic, version, entry count, directory size, 16 spare
constexpr size_t kPackEntryFixedSize = 27;  // a directory entry without its name bytes
constexpr size_t kPackEntryTailSize = 21;   // storage to checksum: read behind the kind byte
constexpr int kMaxPacks = 100;
constexpr uint32_t kMaxPackEntries = 200000;
constexpr uint32_t kRecoveryBlockSize = 1024;

// The largest size a zlib stream of stored bytes can expand to: 1032 times (a 258-byte match in
// two bits), plus room for its framing. Checked before allocating for an entry.
constexpr uint64_t MaxZlibExpansion(uint64_t stored) {
  return stored * 1032 + 4096;
}

// Storage codes of an entry.
constexpr uint8_t kStorageStored = 0;
constexpr uint8_t kStorageZlib = 1;

// Appended archive: the executable, then the marker record, the pack, and the trailer that says
// how long the executable was.
constexpr std::string_view kArchiveMarkerMagic = "KQER";
constexpr size_t kArchiveMarkerSize = 12;  // magic, pack offset from the marker, screen-saver flag
constexpr std::string_view kAppendTrailerMagic{"KQ_RES\0\0", 8};
constexpr size_t kAppendTrailerSize = 16;  // magic, executable size, zero

struct PackHeader {
  uint32_t version = 0;
  uint32_t entry_count = 0;
  uint32_t directory_size = 0;
};

enum class PackHeaderCheck { kPack, kNotPack, kTruncated };

// kNotPack when the first four bytes are not the magic (or there are fewer than four);
// kTruncated when the magic is there but the 32-byte header is not complete.
PackHeaderCheck ParsePackHeader(std::span<const uint8_t> bytes, PackHeader& header);
void EncodePackHeader(const PackHeader& header, uint8_t out[kPackHeaderSize]);

// One directory entry, name unscrambled.
struct PackEntry {
  uint32_t hash = 0;    // MurmurHash2 of the plain name
  std::string name;     // plain name: normalised, Shift-JIS
  uint8_t kind = 0;     // file kind code
  uint8_t storage = 0;  // kStorageStored or kStorageZlib (others cannot be read)
  uint32_t expanded_size = 0;
  uint32_t stored_size = 0;
  uint64_t offset = 0;      // of the stored bytes
  uint32_t checksum = 0;    // MurmurHash2 of the stored bytes
  uint64_t length_pos = 0;  // position of the entry's length byte in the pack
};

// Parses count entries from a directory that starts at pack offset kPackHeaderSize. Returns
// false when an entry runs past the directory's end (entries parsed so far are kept).
bool ParsePackDirectory(std::span<const uint8_t> directory, uint32_t count,
                        const PackNameCodec& codec, std::vector<PackEntry>& entries);
// Appends one encoded entry (the name must be at most 255 bytes).
void AppendPackEntry(std::vector<uint8_t>& directory, const PackEntry& entry,
                     const PackNameCodec& codec);
// The directory bytes an entry with a name of this length occupies.
inline size_t PackEntrySize(size_t name_length) {
  return kPackEntryFixedSize + name_length;
}

// The recovery record: per-block CRC checks and a parity block over the stored bytes.
struct RecoveryRecord {
  uint32_t block_size = 0;       // 0 = no recovery data
  std::vector<uint16_t> checks;  // low 16 bits of the CRC-32 of each 1024-byte block
  std::vector<uint8_t> parity;   // XOR of all blocks, zero-padded
};

// Number of 1024-byte blocks over n stored bytes.
inline uint32_t RecoveryBlockCount(uint64_t n) {
  return static_cast<uint32_t>((n + kRecoveryBlockSize - 1) / kRecoveryBlockSize);
}
// Bytes of a record with recovery data over n stored bytes (4 without).
inline uint64_t RecoveryRecordSize(uint64_t n, bool with_data) {
  return with_data ? 8 + 2ull * RecoveryBlockCount(n) + kRecoveryBlockSize : 4;
}

// The encoded record for stored bytes: with data unless with_data is false or there are no bytes.
std::vector<uint8_t> BuildRecoveryRecord(std::span<const uint8_t> stored, bool with_data);
// Parses a record for n stored bytes. False for a record without data and for one that does not
// fit those bytes (wrong block size or count, too short).
bool ParseRecoveryRecord(std::span<const uint8_t> bytes, uint64_t n, RecoveryRecord& record);
// The bytes a record occupies, read from its first 8 bytes: 4 for a record without data, 0 when
// the record cannot be for n stored bytes.
uint64_t RecoveryRecordSizeFromPrefix(std::span<const uint8_t> prefix, uint64_t n);

// Rebuilds the blocks whose checks fail from the parity block, in place; only positions inside
// the stored bytes are written. Returns true when the bytes then match the checksum.
bool RepairStoredBytes(std::span<uint8_t> stored, const RecoveryRecord& record, uint32_t checksum);

// Supplies an entry's recovery record (read on demand: only damaged entries need it). False when
// there is none or it cannot be read.
using RecoveryFetch = std::function<bool(RecoveryRecord& record)>;

// True when stored bytes match their checksum, repairing them in place from the fetched record
// when they do not; *repaired tells whether a repair was made.
bool VerifyOrRepairStored(std::span<uint8_t> stored, uint32_t checksum, const RecoveryFetch& fetch,
                          bool* repaired);

enum class EntryExpand { kOk, kDamaged, kBufferTooSmall, kFailed };

// Expands a zlib entry's stored bytes into out (sized to the expanded size). A data error sends
// the stored bytes through VerifyOrRepairStored and the expansion is tried once more; so does a
// stream that runs past out while its checksum shows damage. A stream that ends before filling out
// is damage too. kFailed: any other inflate failure (or no inflate function).
EntryExpand ExpandZlibEntry(std::span<uint8_t> packed, uint32_t checksum, std::span<uint8_t> out,
                            InflateFunction inflate, const RecoveryFetch& fetch, bool* repaired);

// The appended-archive trailer: the executable's size without its appendage when the last 16
// bytes are a trailer, nothing otherwise.
std::optional<uint32_t> ParseAppendTrailer(std::span<const uint8_t> last16);
void EncodeAppendTrailer(uint32_t executable_size, uint8_t out[kAppendTrailerSize]);
// The marker record: the pack's offset counted from the marker, when the magic is there.
std::optional<uint32_t> ParseArchiveMarker(std::span<const uint8_t> bytes, uint32_t* screen_saver);
void EncodeArchiveMarker(uint32_t pack_offset, uint32_t screen_saver,
                         uint8_t out[kArchiveMarkerSize]);
