// The .kpf pack format: header, directory entries, recovery records, appended-archive framing.
#include "storage/pack_format.h"

#include <algorithm>
#include <array>

#include "core/bytes.h"
#include "storage/hash.h"

// The magic is checked before the length, so a short file that is not a pack gives kNotPack rather
// than kTruncated. The version, entry count and directory size sit at offsets 4, 8 and 12, and
// bytes 16 to 31 are never read. The header is written only when the result is kPack.
PackHeaderCheck ParsePackHeader(std::span<const uint8_t> bytes, PackHeader& header) {
  if (bytes.size() < kPackMagic.size() ||
      !std::equal(kPackMagic.begin(), kPackMagic.end(), bytes.begin())) {
    return PackHeaderCheck::kNotPack;
  }
  if (bytes.size() < kPackHeaderSize) return PackHeaderCheck::kTruncated;
  header.version = LoadLe32(bytes.data() + 4);
  header.entry_count = LoadLe32(bytes.data() + 8);
  header.directory_size = LoadLe32(bytes.data() + 12);
  return PackHeaderCheck::kPack;
}

// Zero-filling first leaves the 16 spare header bytes zero, and the field offsets match the ones
// ParsePackHeader reads.
void EncodePackHeader(const PackHeader& header, uint8_t out[kPackHeaderSize]) {
  std::fill(out, out + kPackHeaderSize, 0);
  std::copy(kPackMagic.begin(), kPackMagic.end(), out);
  StoreLe32(out + 4, header.version);
  StoreLe32(out + 8, header.entry_count);
  StoreLe32(out + 12, header.directory_size);
}

// Each entry is a 4-byte hash, the length byte, that many name bytes (after the length is
// decoded), kind, storage, expanded size, stored size, an 8-byte offset and the checksum, which is
// 27 bytes plus the name. The first field that runs short stops the parse.
bool ParsePackDirectory(std::span<const uint8_t> directory, uint32_t count,
                        const PackNameCodec& codec, std::vector<PackEntry>& entries) {
  ByteReader reader(directory);
  for (uint32_t i = 0; i < count; ++i) {
    PackEntry entry;
    uint8_t stored_length;
    std::span<const uint8_t> stored_name;
    size_t start = reader.pos();
    if (!reader.U32(entry.hash) || !reader.U8(stored_length) ||
        !reader.Bytes(DecodePackNameLength(codec, stored_length), stored_name) ||
        !reader.U8(entry.kind) || !reader.U8(entry.storage) || !reader.U32(entry.expanded_size) ||
        !reader.U32(entry.stored_size) || !reader.U64(entry.offset) ||
        !reader.U32(entry.checksum)) {
      return false;
    }
    entry.name = DecodePackName(codec, stored_name.data(), stored_name.size());
    // `start` counts from the directory's first byte, which sits at pack offset kPackHeaderSize,
    // and the 4 skips the hash. For example, a second entry behind a first entry with a 10-byte
    // name has start 37, so its length_pos is 32 + 37 + 4 = 73.
    entry.length_pos = kPackHeaderSize + start + 4;
    entries.push_back(std::move(entry));
  }
  return true;
}

// The name is cut to 255 bytes so its length fits the single length byte. The `fixed` buffer is
// used twice: first for the hash and length byte (5 bytes), then, after the name, for the 22-byte
// tail. That makes 27, the value of kPackEntryFixedSize.
void AppendPackEntry(std::vector<uint8_t>& directory, const PackEntry& entry,
                     const PackNameCodec& codec) {
  uint8_t fixed[kPackEntryFixedSize];
  size_t length = std::min<size_t>(entry.name.size(), 255);
  StoreLe32(fixed, entry.hash);
  fixed[4] = EncodePackNameLength(codec, static_cast<uint8_t>(length));
  directory.insert(directory.end(), fixed, fixed + 5);
  std::string stored = EncodePackName(codec, std::string_view(entry.name).substr(0, length));
  directory.insert(directory.end(), stored.begin(), stored.end());
  // These writes overwrite the first five bytes, which have already been appended to the
  // directory.
  fixed[0] = entry.kind;
  fixed[1] = entry.storage;
  StoreLe32(fixed + 2, entry.expanded_size);
  StoreLe32(fixed + 6, entry.stored_size);
  StoreLe64(fixed + 10, entry.offset);
  StoreLe32(fixed + 18, entry.checksum);
  directory.insert(directory.end(), fixed, fixed + 22);
}

namespace {

// The last block may be short. With 2500 stored bytes, block 2 starts at 2048 and covers 452
// bytes. Callers pass a block number below RecoveryBlockCount, so `start` stays inside the bytes.
uint16_t BlockCheck(std::span<const uint8_t> stored, uint32_t block) {
  size_t start = static_cast<size_t>(block) * kRecoveryBlockSize;
  size_t length = std::min<size_t>(kRecoveryBlockSize, stored.size() - start);
  return static_cast<uint16_t>(Crc32(stored.data() + start, length) & 0xffff);
}

// XOR of all blocks, each zero-padded to the block size.
std::array<uint8_t, kRecoveryBlockSize> XorOfBlocks(std::span<const uint8_t> stored) {
  // A short last block XORs only its own length, so the rest of each column acts as if padded with
  // zeros.
  std::array<uint8_t, kRecoveryBlockSize> x{};
  for (size_t start = 0; start < stored.size(); start += kRecoveryBlockSize) {
    size_t length = std::min<size_t>(kRecoveryBlockSize, stored.size() - start);
    const uint8_t* block = stored.data() + start;
    for (size_t k = 0; k < length; ++k) x[k] ^= block[k];
  }
  return x;
}

}  // namespace

// The record layout is the block size (4 bytes), the block count (4), one 16-bit check per block,
// and then the 1024-byte parity. For 2500 bytes that is 3 blocks and 8 + 6 + 1024 = 1038 bytes.
// Without data the record is four zero bytes, which reads back as block size 0.
std::vector<uint8_t> BuildRecoveryRecord(std::span<const uint8_t> stored, bool with_data) {
  if (!with_data || stored.empty()) return std::vector<uint8_t>(4, 0);
  uint32_t blocks = RecoveryBlockCount(stored.size());
  std::vector<uint8_t> record(RecoveryRecordSize(stored.size(), true));
  StoreLe32(record.data(), kRecoveryBlockSize);
  StoreLe32(record.data() + 4, blocks);
  for (uint32_t j = 0; j < blocks; ++j) StoreLe16(record.data() + 8 + 2 * j, BlockCheck(stored, j));
  std::array<uint8_t, kRecoveryBlockSize> parity = XorOfBlocks(stored);
  std::copy(parity.begin(), parity.end(), record.data() + 8 + 2 * blocks);
  return record;
}

// A zero block size is accepted from only 4 bytes and means a record without data. Any other block
// size, a missing count, or a count that differs from RecoveryBlockCount(n) gives 0.
uint64_t RecoveryRecordSizeFromPrefix(std::span<const uint8_t> prefix, uint64_t n) {
  if (prefix.size() < 4) return 0;
  uint32_t block_size = LoadLe32(prefix.data());
  if (block_size == 0) return 4;
  if (block_size != kRecoveryBlockSize || prefix.size() < 8) return 0;
  if (LoadLe32(prefix.data() + 4) != RecoveryBlockCount(n)) return 0;
  return RecoveryRecordSize(n, true);
}

bool ParseRecoveryRecord(std::span<const uint8_t> bytes, uint64_t n, RecoveryRecord& record) {
  uint64_t size = RecoveryRecordSizeFromPrefix(bytes, n);
  // Rejecting sizes of 4 or less turns away both a record without data (4) and one that does not
  // fit n (0).
  if (size <= 4 || bytes.size() < size) return false;
  uint32_t blocks = RecoveryBlockCount(n);
  record.block_size = kRecoveryBlockSize;
  record.checks.resize(blocks);
  for (uint32_t j = 0; j < blocks; ++j) record.checks[j] = LoadLe16(bytes.data() + 8 + 2 * j);
  // The parity block comes straight after the per-block checks, at 8 + 2 * blocks.
  const uint8_t* parity = bytes.data() + 8 + 2 * static_cast<size_t>(blocks);
  record.parity.assign(parity, parity + kRecoveryBlockSize);
  return true;
}

// The per-block checks only say which blocks are damaged. The single parity block can then rebuild
// one differing byte in each column k.
bool RepairStoredBytes(std::span<uint8_t> stored, const RecoveryRecord& record, uint32_t checksum) {
  uint32_t blocks = RecoveryBlockCount(stored.size());
  if (record.block_size != kRecoveryBlockSize || record.checks.size() != blocks ||
      record.parity.size() != kRecoveryBlockSize) {
    return false;
  }
  // `marked` decides which byte positions are rebuilt: where the parity disagrees with the blocks
  // as they were read. `current` follows the rewrites, so that a rebuilt byte is the parity XOR
  // all other blocks as they stand at that moment.
  const std::array<uint8_t, kRecoveryBlockSize> marked = XorOfBlocks(stored);
  std::array<uint8_t, kRecoveryBlockSize> current = marked;
  for (uint32_t j = 0; j < blocks; ++j) {
    if (BlockCheck(stored, j) == record.checks[j]) continue;
    for (size_t k = 0; k < kRecoveryBlockSize; ++k) {
      size_t pos = static_cast<size_t>(j) * kRecoveryBlockSize + k;
      // A column whose XOR as read already equals the parity is left alone. So are positions past
      // the end of a short last block.
      if (record.parity[k] == marked[k] || pos >= stored.size()) continue;
      // This is a worked case. With parity 0x5A and a column XOR of 0x32 as read, a damaged byte
      // 0x22 gives others 0x10 and is rebuilt as 0x4A. `current` then equals the parity, so any
      // later failing block in the same column gets back its own byte unchanged.
      uint8_t others = current[k] ^ stored[pos];
      uint8_t rebuilt = record.parity[k] ^ others;
      current[k] = others ^ rebuilt;
      stored[pos] = rebuilt;
    }
  }
  // The repair counts only if the whole stored span hashes to the checksum. The bytes have been
  // rewritten in place either way.
  return MurmurHash2(stored.data(), stored.size()) == checksum;
}

// The recovery record is fetched only when the checksum fails, and `*repaired` is set only after a
// repair that matches the checksum.
bool VerifyOrRepairStored(std::span<uint8_t> stored, uint32_t checksum, const RecoveryFetch& fetch,
                          bool* repaired) {
  *repaired = false;
  if (MurmurHash2(stored.data(), stored.size()) == checksum) return true;
  RecoveryRecord record;
  if (!fetch(record) || !RepairStoredBytes(stored, record, checksum)) return false;
  *repaired = true;
  return true;
}

// `produced` goes in as the capacity of out and comes back as the bytes written. A buffer error
// with a matching checksum means the stream is intact but out is too small, so it skips repair and
// ends as kBufferTooSmall.
EntryExpand ExpandZlibEntry(std::span<uint8_t> packed, uint32_t checksum, std::span<uint8_t> out,
                            InflateFunction inflate, const RecoveryFetch& fetch, bool* repaired) {
  *repaired = false;
  if (inflate == nullptr) return EntryExpand::kFailed;
  size_t produced = out.size();
  int result = inflate(out.data(), &produced, packed.data(), packed.size());
  if (result == kZlibDataError ||
      (result == kZlibBufferError && MurmurHash2(packed.data(), packed.size()) != checksum)) {
    if (!VerifyOrRepairStored(packed, checksum, fetch, repaired)) return EntryExpand::kDamaged;
    // `produced` is reset because the first inflate overwrote it.
    produced = out.size();
    result = inflate(out.data(), &produced, packed.data(), packed.size());
    if (result == kZlibDataError) return EntryExpand::kDamaged;
  }
  if (result == kZlibBufferError) return EntryExpand::kBufferTooSmall;
  if (result != kZlibOk) return EntryExpand::kFailed;
  // A stream that ends before filling out is reported as damage.
  return produced == out.size() ? EntryExpand::kOk : EntryExpand::kDamaged;
}

// The executable size is read at offset 8. The last four bytes are not checked.
std::optional<uint32_t> ParseAppendTrailer(std::span<const uint8_t> last16) {
  if (last16.size() != kAppendTrailerSize ||
      !std::equal(kAppendTrailerMagic.begin(), kAppendTrailerMagic.end(), last16.begin())) {
    return std::nullopt;
  }
  return LoadLe32(last16.data() + 8);
}

// This writes the same layout ParseAppendTrailer reads, with the last four bytes zero.
void EncodeAppendTrailer(uint32_t executable_size, uint8_t out[kAppendTrailerSize]) {
  std::copy(kAppendTrailerMagic.begin(), kAppendTrailerMagic.end(), out);
  StoreLe32(out + 8, executable_size);
  StoreLe32(out + 12, 0);
}

// The pack offset is at 4 and the screen-saver flag at 8. The flag is written only when the magic
// matches and a pointer is given.
std::optional<uint32_t> ParseArchiveMarker(std::span<const uint8_t> bytes, uint32_t* screen_saver) {
  if (bytes.size() < kArchiveMarkerSize ||
      !std::equal(kArchiveMarkerMagic.begin(), kArchiveMarkerMagic.end(), bytes.begin())) {
    return std::nullopt;
  }
  if (screen_saver != nullptr) *screen_saver = LoadLe32(bytes.data() + 8);
  return LoadLe32(bytes.data() + 4);
}

void EncodeArchiveMarker(uint32_t pack_offset, uint32_t screen_saver,
                         uint8_t out[kArchiveMarkerSize]) {
  std::copy(kArchiveMarkerMagic.begin(), kArchiveMarkerMagic.end(), out);
  StoreLe32(out + 4, pack_offset);
  StoreLe32(out + 8, screen_saver);
}
