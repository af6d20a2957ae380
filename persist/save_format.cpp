// Reading and writing the save file format over checked little-endian cursors.
#include "persist/save_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "core/bytes.h"

namespace {

// Offsets and lengths are stored in 32-bit fields, so sizes and offsets are checked against this
// before they are cast down.
constexpr uint64_t kMaxU32 = std::numeric_limits<uint32_t>::max();
// The fixed part of a variable record: type, dimension count, eight sizes, data length.
constexpr size_t kMaxRecordHead = 4 + 4 + 4 * kMaxRecordDims + 4;
// The largest raw record of a kind-0 block.
constexpr uint64_t kMaxVariableRaw = kMaxRecordHead + kMaxRecordData;
// The largest raw record of a kind-1 block: a pixel buffer the layer code can address.
constexpr uint64_t kMaxImageRaw = std::numeric_limits<int32_t>::max();

// How far zlib can expand a stream: a 258-byte match in two bits, plus its framing.
constexpr uint64_t MaxInflated(uint64_t stored) {
  // A raw length above this bound cannot come from a stream of that size, so it is rejected before
  // any memory is allocated. For example, 100 stored bytes allow at most 100 × 1032 + 4096 =
  // 107,296 raw bytes.
  return stored * 1032 + 4096;
}

// Grows out by n bytes and returns where they start, or null when memory is short.
template <typename Bytes>
uint8_t* Grow(Bytes* out, size_t n) {
  // The old size is taken before the resize, so the returned pointer addresses only the new bytes.
  // It is valid only until the next resize of out.
  size_t at = out->size();
  try {
    out->resize(at + n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return out->data() + at;
}

// Appends the value as four little-endian bytes. StartRecord reserves room for the head and the
// data up front, so these appends fit in that room.
void PutU32(RawBytes& out, uint32_t v) {
  uint8_t bytes[4];
  StoreLe32(bytes, v);
  out.insert(out.end(), bytes, bytes + 4);
}

// Lays out the block header as byte 0 for the kind, byte 1 fixed at 1, a 16-bit variable at 2, the
// stored length at 4 and the raw length at 8. ParseBlockHeader reads the same offsets but never
// reads byte 1.
void PutBlockHeader(uint8_t* p, BlockKind kind, uint16_t variable, uint32_t stored, uint32_t raw) {
  p[0] = static_cast<uint8_t>(kind);
  p[1] = 1;
  StoreLe16(p + 2, variable);
  StoreLe32(p + 4, stored);
  StoreLe32(p + 8, raw);
}

// The head of a variable record; kTooLarge when data_length passes the limit.
SaveStatus StartRecord(uint32_t type, std::span<const int32_t> dims, uint64_t data_length,
                       RawBytes* raw) {
  // The limit is checked before raw is cleared, so a too-large record leaves raw as it was.
  if (data_length > kMaxRecordData) return SaveStatus::kTooLarge;
  raw->clear();
  try {
    raw->reserve(kMaxRecordHead + static_cast<size_t>(data_length));
  } catch (const std::bad_alloc&) {
    return SaveStatus::kNoMemory;
  }
  // The field order here (type, dimension count, each dimension, data length) is the order
  // ParseVariableRecord reads back.
  PutU32(*raw, type);
  PutU32(*raw, static_cast<uint32_t>(dims.size()));
  for (int32_t d : dims) PutU32(*raw, static_cast<uint32_t>(d));
  PutU32(*raw, static_cast<uint32_t>(data_length));
  return SaveStatus::kOk;
}

template <typename T>
SaveStatus EncodeNumbers(uint32_t type, std::span<const int32_t> dims, std::span<const T> values,
                         RawBytes* raw) {
  // Each value takes exactly 8 bytes. For example, 3 values with 2 dimensions give 24 data bytes
  // behind a 4 + 4 + 8 + 4 = 20-byte head, 44 bytes in all.
  std::optional<size_t> length = CheckedMul(values.size(), 8);
  if (!length) return SaveStatus::kTooLarge;
  SaveStatus status = StartRecord(type, dims, *length, raw);
  if (status != SaveStatus::kOk) return status;
  uint8_t* p = Grow(raw, *length);
  for (T v : values) {
    // bit_cast stores the exact bit pattern, so doubles round-trip bit for bit, including NaN
    // payloads and negative zero.
    StoreLe64(p, std::bit_cast<uint64_t>(v));
    p += 8;
  }
  return SaveStatus::kOk;
}

template <typename T>
SaveStatus DecodeNumberData(const VariableRecordView& record, std::span<T> out) {
  // Both tests are needed. 25 bytes for 3 values passes 25 / 8 == 3 but leaves a remainder of 1,
  // so it is damaged.
  if (record.data.size() / 8 != out.size() || record.data.size() % 8 != 0) {
    return SaveStatus::kDamaged;
  }
  const uint8_t* p = record.data.data();
  for (T& v : out) {
    v = std::bit_cast<T>(LoadLe64(p));
    p += 8;
  }
  return SaveStatus::kOk;
}

// Writes the data number of a new block and records the block as the next pieces. numbers has
// room for every data number reserved up front, so earlier pieces keep pointing at their bytes.
void AddBlock(SaveImage* image, int32_t number, std::span<const uint8_t> body) {
  // Each block adds two pieces: its data number, written into the numbers buffer, then the body.
  // The body is referenced, not copied, so the pending bodies must stay alive until the image is
  // written.
  size_t at = image->numbers.size();
  image->numbers.resize(at + kBlockNumberSize);
  uint8_t* prefix = image->numbers.data() + at;
  StoreLe32(prefix, static_cast<uint32_t>(number));
  image->pieces.emplace_back(prefix, kBlockNumberSize);
  image->pieces.push_back(body);
  image->size += kBlockNumberSize + body.size();
}

// Appends the pending blocks of data numbers 1 .. last that pass keep, ascending, recording their
// offsets in the table. kTooLarge when an offset passes 32 bits.
template <typename Keep>
SaveStatus AppendPending(const PendingBlocks& pending, int32_t last, Keep keep, SaveImage* image,
                         SaveTable* table) {
  // Table slot n - 1 holds the offset of data number n. An empty pending body means nothing is
  // pending for that number.
  for (int32_t n = kFirstDataNumber; n <= last; ++n) {
    const std::vector<uint8_t>& body = pending[static_cast<size_t>(n - 1)];
    if (body.empty() || !keep(n)) continue;
    // Each offset is checked before it is stored. The check after the loop also catches the last
    // block pushing the total size past 32 bits.
    if (image->size > kMaxU32) return SaveStatus::kTooLarge;
    table->offsets[static_cast<size_t>(n - 1)] = static_cast<uint32_t>(image->size);
    AddBlock(image, n, body);
  }
  return image->size > kMaxU32 ? SaveStatus::kTooLarge : SaveStatus::kOk;
}

// Header and table bytes, the block count being the table's entries in use.
void WriteHead(std::span<const uint8_t> old_header, SaveTable table, std::vector<uint8_t>* head) {
  // The head starts as kSaveBlocksStart zero bytes. The first kSaveHeaderSize bytes come from
  // old_header, and the count, the entry count and the offsets are written over them.
  head->assign(kSaveBlocksStart, 0);
  uint8_t* p = head->data();
  std::memcpy(p, old_header.data(), kSaveHeaderSize);
  // The stored count is recomputed from the nonzero offsets rather than taken from the table. For
  // example, three nonzero offsets give 3, however stale the old count was.
  table.block_count = static_cast<uint32_t>(
      std::count_if(table.offsets.begin(), table.offsets.end(), [](uint32_t o) { return o != 0; }));
  StoreLe32(p + 8, table.block_count);
  StoreLe32(p + 12, kSaveTableEntries);
  for (size_t i = 0; i < kSaveTableEntries; ++i) StoreLe32(p + 16 + 4 * i, table.offsets[i]);
}

// Every block of a checked image: offset, end of its body, and data number, in file order.
struct OldBlock {
  // offset is where the block's data number starts. end is one past its payload, so [offset, end)
  // is the whole block as it sits on disk.
  uint64_t offset = 0;
  uint64_t end = 0;
  int32_t number = 0;
};

SaveStatus ListOldBlocks(std::span<const uint8_t> old, const SaveTable& table,
                         std::vector<OldBlock>* blocks, int64_t* bad_number) {
  // Any damaged table entry aborts the whole listing. Empty entries are skipped.
  for (int32_t n = kFirstDataNumber; n <= static_cast<int32_t>(kSaveTableEntries); ++n) {
    uint64_t body = 0;
    SaveStatus status = LocateBlockBody(table, n, old.size(), &body);
    if (status != SaveStatus::kOk) return status;
    if (body == 0) continue;
    uint64_t offset = body - kBlockNumberSize;
    // LocateBlockBody has already checked that the number and the block header lie inside the
    // image, so this load stays in bounds.
    uint32_t stored_number = LoadLe32(old.data() + offset);
    // The number stored in the file must match its table slot. A mismatch returns the stored value
    // through bad_number.
    if (stored_number != static_cast<uint32_t>(n)) {
      *bad_number = stored_number;
      return SaveStatus::kBadDataNumber;
    }
    BlockView view;
    status = ParseBlockBody(old.subspan(static_cast<size_t>(body)), &view);
    if (status != SaveStatus::kOk) return status;
    // ParseBlockBody has checked that the payload fits in the rest of the image, so end is at most
    // old.size().
    blocks->push_back({offset, body + kBlockHeaderSize + view.payload.size(), n});
  }
  // Sorting by offset lets a merge copy blocks in their file order. Bytes lying between blocks are
  // not part of any entry and are not carried over.
  std::sort(blocks->begin(), blocks->end(),
            [](const OldBlock& a, const OldBlock& b) { return a.offset < b.offset; });
  return SaveStatus::kOk;
}

}  // namespace

// --- reading --------------------------------------------------------------------------------

SaveStatus ParseSaveTable(std::span<const uint8_t> head, SaveTable* table) {
  // The size is tested before memcmp, so a short head is reported as not a save file rather than
  // being read past its end.
  if (head.size() < kSaveHeaderSize || std::memcmp(head.data(), kSaveMagic.data(), 4) != 0) {
    return SaveStatus::kNotSaveFile;
  }
  // The version is only checked once the magic is known to match.
  if (LoadLe32(head.data() + 4) != kSaveVersion) return SaveStatus::kWrongVersion;
  // The table must fit and its entry count must equal the fixed constant. The block count at byte
  // 8 is read but not checked here.
  if (head.size() < kSaveBlocksStart || LoadLe32(head.data() + 12) != kSaveTableEntries) {
    return SaveStatus::kDamaged;
  }
  table->block_count = LoadLe32(head.data() + 8);
  for (size_t i = 0; i < kSaveTableEntries; ++i) {
    table->offsets[i] = LoadLe32(head.data() + kSaveHeaderSize + 4 * i);
  }
  return SaveStatus::kOk;
}

// kind_byte keeps the raw byte because the enum cast does not check it. Callers such as
// SplitGroupPayload compare the byte itself.
BlockHeader ParseBlockHeader(const uint8_t bytes[kBlockHeaderSize]) {
  BlockHeader h;
  h.kind_byte = bytes[0];
  h.kind = static_cast<BlockKind>(bytes[0]);
  h.variable = LoadLe16(bytes + 2);
  h.stored_length = LoadLe32(bytes + 4);
  h.raw_length = LoadLe32(bytes + 8);
  return h;
}

SaveStatus LocateBlockBody(const SaveTable& table, int32_t number, uint64_t image_size,
                           uint64_t* body_offset) {
  *body_offset = 0;
  // Data numbers outside kFirstDataNumber .. kSaveTableEntries are damaged, not merely missing.
  if (number < kFirstDataNumber || number > static_cast<int32_t>(kSaveTableEntries)) {
    return SaveStatus::kDamaged;
  }
  uint64_t offset = table.offsets[static_cast<size_t>(number - 1)];
  // A zero offset means no block. It returns kOk with body_offset 0, so callers must test for 0
  // rather than rely on the status.
  if (offset == 0) return SaveStatus::kOk;
  // An offset below kSaveBlocksStart would point into the header or the table. The data number and
  // the block header must both end inside the image.
  if (offset < kSaveBlocksStart || offset + kBlockNumberSize + kBlockHeaderSize > image_size) {
    return SaveStatus::kDamaged;
  }
  *body_offset = offset + kBlockNumberSize;
  return SaveStatus::kOk;
}

SaveStatus ParseBlockBody(std::span<const uint8_t> bytes, BlockView* block) {
  if (bytes.size() < kBlockHeaderSize) return SaveStatus::kDamaged;
  block->header = ParseBlockHeader(bytes.data());
  // The comparison is written as a subtraction, valid because the size was checked above, so
  // adding the stored length to the header size cannot overflow.
  if (block->header.stored_length > bytes.size() - kBlockHeaderSize) return SaveStatus::kDamaged;
  block->payload = bytes.subspan(kBlockHeaderSize, block->header.stored_length);
  return SaveStatus::kOk;
}

// A group payload is nested block bodies laid back to back. Each must be of the variable kind,
// leftover bytes shorter than a header are damaged, and an empty payload gives no bodies and kOk.
SaveStatus SplitGroupPayload(std::span<const uint8_t> payload, std::vector<BlockView>* bodies) {
  bodies->clear();
  while (!payload.empty()) {
    BlockView inner;
    SaveStatus status = ParseBlockBody(payload, &inner);
    if (status != SaveStatus::kOk) return status;
    if (inner.header.kind_byte != static_cast<uint8_t>(BlockKind::kVariable)) {
      return SaveStatus::kDamaged;
    }
    bodies->push_back(inner);
    payload = payload.subspan(kBlockHeaderSize + inner.payload.size());
  }
  return SaveStatus::kOk;
}

// The raw limit is checked first. Missing codec functions mean the block cannot be expanded at
// all.
SaveStatus ExpandVariablePayload(const CompressionFunctions& codec, const BlockView& block,
                                 RawBytes* raw) {
  const uint32_t raw_length = block.header.raw_length;
  if (raw_length > kMaxVariableRaw) return SaveStatus::kTooLarge;
  if (codec.block_uncompressed_length == nullptr || codec.block_uncompress == nullptr) {
    return SaveStatus::kExpandFailed;
  }
  size_t claimed = 0;
  // The stream's own length must agree with the header before anything is allocated, so a
  // mismatched header is found as damage rather than as a failed expansion.
  if (codec.block_uncompressed_length(block.payload.data(), block.payload.size(), &claimed) != 0) {
    return SaveStatus::kExpandFailed;
  }
  if (claimed != raw_length) return SaveStatus::kDamaged;
  raw->clear();
  if (Grow(raw, raw_length) == nullptr) return SaveStatus::kNoMemory;
  // produced goes in as the room available and comes back as the byte count actually written.
  size_t produced = raw->size();
  if (codec.block_uncompress(block.payload.data(), block.payload.size(), raw->data(), &produced) !=
      0) {
    return SaveStatus::kExpandFailed;
  }
  return produced == raw_length ? SaveStatus::kOk : SaveStatus::kDamaged;
}

// zlib into exactly raw_length bytes: a stream that ends early or runs on is damaged, one zlib
// refuses failed.
template <typename Bytes>
SaveStatus InflateExactly(const CompressionFunctions& codec, std::span<const uint8_t> stored,
                          uint64_t raw_length, Bytes* raw) {
  // This rejects impossible ratios before allocating. 10 stored bytes, for instance, cannot claim
  // more than 14,416 raw bytes.
  if (raw_length > MaxInflated(stored.size())) return SaveStatus::kDamaged;
  if (codec.inflate == nullptr) return SaveStatus::kExpandFailed;
  raw->clear();
  if (Grow(raw, static_cast<size_t>(raw_length)) == nullptr) return SaveStatus::kNoMemory;
  size_t produced = raw->size();
  int result = codec.inflate(raw->data(), &produced, stored.data(), stored.size());
  // A zlib buffer error means the output did not fit or the stream was cut short, so it counts as
  // damage. Any other non-success result counts as a failure.
  if (result == kZlibBufferError) return SaveStatus::kDamaged;
  if (result != kZlibOk) return SaveStatus::kExpandFailed;
  return produced == raw_length ? SaveStatus::kOk : SaveStatus::kDamaged;
}

SaveStatus ExpandImagePayload(const CompressionFunctions& codec, const BlockView& block,
                              RawBytes* raw) {
  // Image records are capped at the int32 maximum before inflating.
  if (block.header.raw_length > kMaxImageRaw) return SaveStatus::kTooLarge;
  return InflateExactly(codec, block.payload, block.header.raw_length, raw);
}

// --- variable records -----------------------------------------------------------------------

SaveStatus ParseVariableRecord(std::span<const uint8_t> raw, VariableRecordView* record) {
  ByteReader r(raw);
  // The type must lie between kRecordInt and kRecordString. The dimension count is capped so
  // indexing into dims stays in range.
  if (!r.U32(record->type) || record->type < kRecordInt || record->type > kRecordString ||
      !r.U32(record->dim_count) || record->dim_count > kMaxRecordDims) {
    return SaveStatus::kDamaged;
  }
  for (uint32_t k = 0; k < record->dim_count; ++k) {
    if (!r.U32(record->dims[k])) return SaveStatus::kDamaged;
  }
  uint32_t length = 0;
  if (!r.U32(length)) return SaveStatus::kDamaged;
  // An oversized length gets kTooLarge rather than kDamaged, so the two are reported apart.
  if (length > kMaxRecordData) return SaveStatus::kTooLarge;
  // The length must equal exactly the bytes left, so trailing bytes are damage. record->data
  // points into raw, so raw must outlive the record.
  if (length != r.remaining() || !r.Bytes(length, record->data)) return SaveStatus::kDamaged;
  return SaveStatus::kOk;
}

// The element count is the product of the dimensions: no dimensions gives 1, a zero dimension
// gives 0, and dims 3 and 4 give 12. On overflow it returns UINT64_MAX, which matches no real
// count.
uint64_t RecordElementCount(const VariableRecordView& record) {
  uint64_t count = 1;
  for (uint32_t k = 0; k < record.dim_count; ++k) {
    if (__builtin_mul_overflow(count, uint64_t{record.dims[k]}, &count)) return UINT64_MAX;
  }
  return count;
}

// Both overloads share DecodeNumberData and differ only in how the 8-byte patterns are read back.
SaveStatus DecodeNumbers(const VariableRecordView& record, std::span<int64_t> out) {
  return DecodeNumberData(record, out);
}

SaveStatus DecodeNumbers(const VariableRecordView& record, std::span<double> out) {
  return DecodeNumberData(record, out);
}

// Every text is a 4-byte length followed by its bytes, and the data must be used up exactly. For
// example, count 2 over "abc" and an empty text takes 4 + 3 + 4 = 11 bytes, so left ends at 0.
SaveStatus CheckTexts(const VariableRecordView& record, uint64_t count) {
  // A plain walk over the lengths: arrays of millions of short texts pass through here.
  const uint8_t* p = record.data.data();
  size_t left = record.data.size();
  for (uint64_t i = 0; i < count; ++i) {
    if (left < 4) return SaveStatus::kDamaged;
    uint32_t length = LoadLe32(p);
    if (length > kMaxSavedText) return SaveStatus::kTextTooLong;
    // This is written as left - 4 < length, after left >= 4 has been checked, so that 4 + length
    // is never formed from an untrusted length.
    if (left - 4 < length) return SaveStatus::kDamaged;
    p += 4 + size_t{length};
    left -= 4 + size_t{length};
  }
  return left == 0 ? SaveStatus::kOk : SaveStatus::kDamaged;
}

// CopyTexts does no bounds checks of its own. It relies on CheckTexts having returned kOk for a
// count equal to out.size().
void CopyTexts(const VariableRecordView& record, std::span<std::string> out) {
  const uint8_t* p = record.data.data();
  for (std::string& text : out) {
    uint32_t length = LoadLe32(p);
    text.assign(reinterpret_cast<const char*>(p + 4), length);
    p += 4 + length;
  }
}

SaveStatus EncodeIntRecord(std::span<const int32_t> dims, std::span<const int64_t> values,
                           RawBytes* raw) {
  return EncodeNumbers(kRecordInt, dims, values, raw);
}

SaveStatus EncodeFloatRecord(std::span<const int32_t> dims, std::span<const double> values,
                             RawBytes* raw) {
  return EncodeNumbers(kRecordFloat, dims, values, raw);
}

SaveStatus EncodeTextRecord(std::span<const int32_t> dims, std::span<const std::string> texts,
                            RawBytes* raw) {
  // Each text costs 4 bytes plus its length. An overlong text gives kTooLarge here, while on
  // reading it gives kTextTooLong.
  uint64_t length = 0;
  for (const std::string& text : texts) {
    if (text.size() > kMaxSavedText) return SaveStatus::kTooLarge;
    length += 4 + text.size();
  }
  SaveStatus status = StartRecord(kRecordString, dims, length, raw);
  if (status != SaveStatus::kOk) return status;
  uint8_t* p = Grow(raw, static_cast<size_t>(length));
  for (const std::string& text : texts) {
    StoreLe32(p, static_cast<uint32_t>(text.size()));
    std::memcpy(p + 4, text.data(), text.size());
    p += 4 + text.size();
  }
  return SaveStatus::kOk;
}

// --- layer-image records --------------------------------------------------------------------

SaveStatus ParseImageRecord(std::span<const uint8_t> raw, ImageRecordView* image) {
  // The record starts with the description size, which must equal kLayerDescriptionSize, then the
  // pixel byte count, then the description.
  if (raw.size() < kImageRecordHead || LoadLe32(raw.data()) != kLayerDescriptionSize) {
    return SaveStatus::kImageDamaged;
  }
  uint64_t pixel_bytes = LoadLe32(raw.data() + 4);
  const uint8_t* description = raw.data() + 8;
  image->width = static_cast<int32_t>(LoadLe32(description + kDescriptionWidthOffset));
  image->height = static_cast<int32_t>(LoadLe32(description + kDescriptionHeightOffset));
  // Negative sizes are rejected, and the pixel bytes must be 4 per pixel and must fill the rest
  // exactly. A 10 × 5 layer, for example, needs 200 pixel bytes after the head.
  if (image->width < 0 || image->height < 0 ||
      pixel_bytes != 4 * uint64_t(image->width) * uint64_t(image->height) ||
      raw.size() - kImageRecordHead != pixel_bytes) {
    return SaveStatus::kImageDamaged;
  }
  // pixels is a view into raw, not a copy.
  image->pixels = raw.subspan(kImageRecordHead);
  return SaveStatus::kOk;
}

SaveStatus EncodeImageRecord(const LayerDescription& d, const uint8_t* pixels, RawBytes* raw) {
  // For sizing the buffer, negative sizes count as zero. A 640 × 480 layer gives 1,228,800 pixel
  // bytes.
  uint64_t pixel_bytes = 4 * uint64_t(std::max(d.width, 0)) * uint64_t(std::max(d.height, 0));
  // The limit covers the head as well as the pixels.
  if (kImageRecordHead + pixel_bytes > kMaxImageRaw) return SaveStatus::kTooLarge;
  raw->clear();
  uint8_t* p = Grow(raw, kImageRecordHead + static_cast<size_t>(pixel_bytes));
  if (p == nullptr) return SaveStatus::kNoMemory;
  // The whole head is zeroed first, so description bytes that are not set below read as zero.
  std::memset(p, 0, kImageRecordHead);
  StoreLe32(p, kLayerDescriptionSize);
  StoreLe32(p + 4, static_cast<uint32_t>(pixel_bytes));
  uint8_t* desc = p + 8;
  // Signed fields are stored as their two's-complement bit patterns.
  StoreLe64(desc + kDescTagA, static_cast<uint64_t>(d.tag_a));
  StoreLe64(desc + kDescTagB, static_cast<uint64_t>(d.tag_b));
  StoreLe64(desc + kDescX, static_cast<uint64_t>(d.x));
  StoreLe64(desc + kDescY, static_cast<uint64_t>(d.y));
  StoreLe32(desc + kDescColourLevel, static_cast<uint32_t>(d.colour_level));
  StoreLe32(desc + kDescColourTone, static_cast<uint32_t>(d.colour_tone));
  StoreLe32(desc + kDescriptionWidthOffset, static_cast<uint32_t>(d.width));
  StoreLe32(desc + kDescriptionHeightOffset, static_cast<uint32_t>(d.height));
  StoreLe16(desc + kDescOpacity, static_cast<uint16_t>(d.opacity));
  StoreLe16(desc + kDescMaskProgress, static_cast<uint16_t>(d.mask_progress));
  StoreLe16(desc + kDescMaskVague, static_cast<uint16_t>(d.mask_vague));
  desc[kDescHasAlpha] = d.has_alpha;
  desc[kDescBlendMode] = d.blend_mode;
  desc[kDescVisible] = d.visible;
  // A layer whose buffer could not be made has no pixels: it is saved transparent black.
  if (pixels != nullptr) {
    std::memcpy(p + kImageRecordHead, pixels, static_cast<size_t>(pixel_bytes));
  } else {
    std::memset(p + kImageRecordHead, 0, static_cast<size_t>(pixel_bytes));
  }
  return SaveStatus::kOk;
}

// --- block bodies ---------------------------------------------------------------------------

SaveStatus CompressVariableBlock(const CompressionFunctions& codec, uint16_t variable,
                                 std::span<const uint8_t> raw, std::vector<uint8_t>* body) {
  // Missing codec functions mean the block cannot be compressed at all.
  if (codec.block_bound == nullptr || codec.block_compress == nullptr) {
    return SaveStatus::kCompressFailed;
  }
  if (raw.size() > kMaxVariableRaw) return SaveStatus::kTooLarge;
  size_t bound = codec.block_bound(raw.size());
  body->clear();
  if (Grow(body, kBlockHeaderSize + bound) == nullptr) return SaveStatus::kNoMemory;
  // stored goes in as the room from block_bound and comes back as the compressed size. A size
  // above the bound is treated as a failure.
  size_t stored = bound;
  if (codec.block_compress(raw.data(), raw.size(), body->data() + kBlockHeaderSize, &stored) != 0 ||
      stored > bound) {
    return SaveStatus::kCompressFailed;
  }
  // The body is shrunk to the real size. The header goes in last because only now is the stored
  // length known.
  body->resize(kBlockHeaderSize + stored);
  PutBlockHeader(body->data(), BlockKind::kVariable, variable, static_cast<uint32_t>(stored),
                 static_cast<uint32_t>(raw.size()));
  return SaveStatus::kOk;
}

// Appends raw compressed by zlib at level to out, behind `offset` bytes left for a header, in
// room sized by zlib's own bound. Any result of zlib but success is a failure.
SaveStatus DeflateInto(const CompressionFunctions& codec, std::span<const uint8_t> raw, int level,
                       size_t offset, std::vector<uint8_t>* out, size_t* stored) {
  // A missing deflate function means the data cannot be compressed at all.
  if (codec.deflate == nullptr) return SaveStatus::kCompressFailed;
  size_t bound = ZlibCompressBound(raw.size());
  // A zero bound means the input is too large for zlib to size.
  if (bound == 0) return SaveStatus::kTooLarge;
  // Output is appended after whatever out already holds, with offset bytes left free in front of
  // the stream.
  size_t at = out->size();
  if (Grow(out, offset + bound) == nullptr) return SaveStatus::kNoMemory;
  *stored = bound;
  if (codec.deflate(out->data() + at + offset, stored, raw.data(), raw.size(), level) != kZlibOk) {
    return SaveStatus::kCompressFailed;
  }
  // The room reserved from the bound is trimmed to the bytes zlib actually produced.
  out->resize(at + offset + *stored);
  return SaveStatus::kOk;
}

SaveStatus CompressImageBlock(const CompressionFunctions& codec, std::span<const uint8_t> raw,
                              std::vector<uint8_t>* body) {
  // Raw images over the int32 limit are refused before compressing.
  if (raw.size() > kMaxImageRaw) return SaveStatus::kTooLarge;
  body->clear();
  size_t stored = 0;
  // body is cleared first, so the header gap DeflateInto leaves sits at offset 0.
  SaveStatus status = DeflateInto(codec, raw, kImageDeflateLevel, kBlockHeaderSize, body, &stored);
  if (status != SaveStatus::kOk) return status;
  if (stored > kMaxU32) return SaveStatus::kTooLarge;
  // Image blocks carry no variable, so that field is 0.
  PutBlockHeader(body->data(), BlockKind::kImage, 0, static_cast<uint32_t>(stored),
                 static_cast<uint32_t>(raw.size()));
  return SaveStatus::kOk;
}

SaveStatus JoinGroupBlock(std::span<const std::vector<uint8_t>> bodies,
                          std::vector<uint8_t>* body) {
  // stored counts every inner body including its header, while raw sums the inner raw lengths.
  // Each inner body must hold at least a header.
  uint64_t stored = 0;
  uint64_t raw = 0;
  for (const std::vector<uint8_t>& inner : bodies) {
    stored += inner.size();
    raw += ParseBlockHeader(inner.data()).raw_length;
  }
  if (stored > kMaxU32 || raw > kMaxU32) return SaveStatus::kTooLarge;
  body->clear();
  uint8_t* p = Grow(body, kBlockHeaderSize + static_cast<size_t>(stored));
  if (p == nullptr) return SaveStatus::kNoMemory;
  // The group header records the totals, and the inner bodies follow it unchanged.
  PutBlockHeader(p, BlockKind::kGroup, 0, static_cast<uint32_t>(stored),
                 static_cast<uint32_t>(raw));
  p += kBlockHeaderSize;
  for (const std::vector<uint8_t>& inner : bodies) {
    std::memcpy(p, inner.data(), inner.size());
    p += inner.size();
  }
  return SaveStatus::kOk;
}

// --- the memory archive ---------------------------------------------------------------------

SaveStatus BuildArchiveBody(const CompressionFunctions& codec,
                            std::span<const std::vector<uint8_t>> slots,
                            std::vector<uint8_t>* body) {
  // The body begins with a zeroed header, filled in once the totals are known.
  body->assign(kBlockHeaderSize, 0);
  uint64_t raw_sum = 0;
  for (const std::vector<uint8_t>& slot : slots) {
    size_t at = body->size();
    // Each slot gets 8 bytes, its raw then stored length, with its stream appended right after.
    // The lengths are written through body->data() only after deflating, because Grow may move the
    // buffer.
    if (Grow(body, 8) == nullptr) return SaveStatus::kNoMemory;
    size_t stored = 0;
    // An empty slot is written as lengths 0 and 0 with no stream.
    if (!slot.empty()) {
      SaveStatus status = DeflateInto(codec, slot, kArchiveDeflateLevel, 0, body, &stored);
      if (status != SaveStatus::kOk) return status;
    }
    if (slot.size() > kMaxU32) return SaveStatus::kTooLarge;
    StoreLe32(body->data() + at, static_cast<uint32_t>(slot.size()));
    StoreLe32(body->data() + at + 4, static_cast<uint32_t>(stored));
    // raw_sum counts each slot's 8-byte prefix plus its raw bytes. Slots of 100 and 0 bytes, for
    // example, give 116.
    raw_sum += slot.size() + 8;
  }
  uint64_t stored_sum = body->size() - kBlockHeaderSize;
  if (stored_sum > kMaxU32 || raw_sum > kMaxU32) return SaveStatus::kTooLarge;
  // The archive is marked as a variable-kind block with variable 0.
  PutBlockHeader(body->data(), BlockKind::kVariable, 0, static_cast<uint32_t>(stored_sum),
                 static_cast<uint32_t>(raw_sum));
  return SaveStatus::kOk;
}

SaveStatus ExpandArchiveBody(const CompressionFunctions& codec, std::span<const uint8_t> body,
                             std::vector<std::vector<uint8_t>>* slots) {
  ByteReader r(body);
  // The header is skipped without being checked.
  if (!r.Skip(kBlockHeaderSize)) return SaveStatus::kDamaged;
  // Exactly kMemorySlotCount entries are read, and any bytes after them are ignored.
  std::vector<std::vector<uint8_t>> expanded(kMemorySlotCount);
  for (std::vector<uint8_t>& slot : expanded) {
    uint32_t raw = 0;
    uint32_t stored = 0;
    std::span<const uint8_t> bytes;
    if (!r.U32(raw) || !r.U32(stored)) return SaveStatus::kDamaged;
    // A raw length of 0 leaves the slot empty and consumes no stream bytes, whatever stored says.
    if (raw == 0) continue;
    if (!r.Bytes(stored, bytes)) return SaveStatus::kDamaged;
    SaveStatus status = InflateExactly(codec, bytes, raw, &slot);
    if (status != SaveStatus::kOk) return status;
  }
  // slots is only replaced once every slot has expanded, so on any error it keeps its old
  // contents.
  slots->swap(expanded);
  return SaveStatus::kOk;
}

// --- whole images ---------------------------------------------------------------------------

SaveStatus BuildSaveImage(const PendingBlocks& pending, int32_t last, SaveImage* image) {
  *image = SaveImage{};
  // This up-front reserve keeps AddBlock's resizes from moving data numbers that earlier pieces
  // already point at.
  image->numbers.reserve(kBlockNumberSize * kSaveTableEntries);
  // The first piece is a placeholder, filled in once the table is final.
  image->pieces.emplace_back();  // the head, written last
  // Blocks start right after the header and the table.
  image->size = kSaveBlocksStart;
  SaveTable table;
  SaveStatus status = AppendPending(
      pending, last, [](int32_t) { return true; }, image, &table);
  if (status != SaveStatus::kOk) return status;
  // A fresh header holds the magic and the version, with the rest zero.
  uint8_t header[kSaveHeaderSize] = {};
  std::memcpy(header, kSaveMagic.data(), 4);
  StoreLe32(header + 4, kSaveVersion);
  WriteHead(header, table, &image->head);
  image->pieces.front() = image->head;
  return SaveStatus::kOk;
}

SaveStatus MergeSaveImage(std::span<const uint8_t> old, const PendingBlocks& pending,
                          SaveImage* image, int64_t* bad_number) {
  *image = SaveImage{};
  SaveTable table;
  SaveStatus status = ParseSaveTable(old, &table);
  if (status != SaveStatus::kOk) return status;
  std::vector<OldBlock> blocks;
  status = ListOldBlocks(old, table, &blocks, bad_number);
  if (status != SaveStatus::kOk) return status;
  auto pending_at = [&](int32_t n) -> const std::vector<uint8_t>& {
    return pending[static_cast<size_t>(n - 1)];
  };
  // The merge rewrites the old blocks only if some pending block replaces one of them. Otherwise
  // it just appends.
  bool replaces = std::any_of(blocks.begin(), blocks.end(),
                              [&](const OldBlock& b) { return !pending_at(b.number).empty(); });
  const int32_t last = static_cast<int32_t>(kSaveTableEntries);
  image->numbers.reserve(kBlockNumberSize * kSaveTableEntries);
  image->pieces.emplace_back();  // the head, written last
  image->size = kSaveBlocksStart;
  // No pending number is already in the old image here, so the old bytes keep their offsets and
  // the new blocks go after the old end. The pieces view old, so old must outlive the image.
  if (!replaces) {
    // Everything after the table stays where it is; the new blocks follow it.
    image->pieces.push_back(old.subspan(kSaveBlocksStart));
    image->size = old.size();
    status = AppendPending(
        pending, last, [](int32_t) { return true; }, image, &table);
  } else {
    // The table is rebuilt and the old blocks are packed from kSaveBlocksStart in their file
    // order.
    table.offsets.fill(0);
    for (const OldBlock& b : blocks) {
      if (image->size > kMaxU32) return SaveStatus::kTooLarge;
      table.offsets[static_cast<size_t>(b.number - 1)] = static_cast<uint32_t>(image->size);
      const std::vector<uint8_t>& replacement = pending_at(b.number);
      // A block with no replacement is copied as a view of its old bytes, data number included.
      if (replacement.empty()) {
        size_t length = static_cast<size_t>(b.end - b.offset);
        image->pieces.push_back(old.subspan(static_cast<size_t>(b.offset), length));
        image->size += length;
      } else {
        // A replacement gets a new data number prefix and the pending body in the old block's
        // place in the order.
        AddBlock(image, b.number, replacement);
      }
    }
    // Pending numbers absent from the old image are appended after the rewritten blocks.
    auto not_in_old = [&](int32_t n) {
      return std::none_of(blocks.begin(), blocks.end(),
                          [n](const OldBlock& b) { return b.number == n; });
    };
    status = AppendPending(pending, last, not_in_old, image, &table);
  }
  if (status != SaveStatus::kOk) return status;
  // The old header bytes are kept, and only the block count, the entry count and the offsets are
  // rewritten.
  WriteHead(old, table, &image->head);
  image->pieces.front() = image->head;
  return SaveStatus::kOk;
}

// The pieces are joined in order. image.size is used only to reserve room.
std::vector<uint8_t> FlattenSaveImage(const SaveImage& image) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(image.size));
  for (std::span<const uint8_t> piece : image.pieces)
    out.insert(out.end(), piece.begin(), piece.end());
  return out;
}
