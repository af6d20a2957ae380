// The save file format, shared by the save and load commands, the fuzz target and tools: the file
// header and block table, block bodies, variable and layer-image records and the memory archive.
// Pure functions over bytes and the compression slots; nothing here touches engine state. Every
// integer is little-endian; every length read from outside is checked before it is used.
//
// File:  "KQSD", u32 480, u32 block count, u32 1024, 1024 x u32 block offsets (0 = absent), then
//        the blocks, each a u32 data number followed by a block body.
// Body:  u8 kind, u8 1, u16 variable number (kind 0), u32 stored length S, u32 raw length, then
//        S bytes of payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/compress.h"

constexpr std::string_view kSaveMagic = "KQSD";
constexpr uint32_t kSaveVersion = 480;
constexpr uint32_t kSaveTableEntries = 1024;
constexpr size_t kSaveHeaderSize = 16;  // magic, version, block count, table entries
constexpr size_t kSaveBlocksStart = kSaveHeaderSize + 4 * kSaveTableEntries;  // 4112
constexpr size_t kBlockNumberSize = 4;   // the data number in front of each block of a file
constexpr size_t kBlockHeaderSize = 12;  // kind, 1, variable number, stored and raw length

// Data numbers: ordinary blocks are 1-1023, 1024 is the memory archive, and the image a memory
// slot receives holds blocks 1-1022 only.
constexpr int32_t kFirstDataNumber = 1;
constexpr int32_t kLastBlockNumber = 1023;
constexpr int32_t kArchiveDataNumber = 1024;
constexpr int32_t kLastSlotBlockNumber = 1022;

constexpr int32_t kMemorySlotCount = 500;
constexpr int64_t kArchiveSlotNumber = 99999;  // the save command's "gather every slot"

constexpr size_t kMaxRecordData = 40000000;  // data bytes of one variable record
constexpr size_t kMaxSavedText = 65535;      // bytes of one saved text (the longest string)
constexpr uint32_t kLayerDescriptionSize = 1680;
constexpr int kImageDeflateLevel = 9;
constexpr int kArchiveDeflateLevel = 1;

enum class BlockKind : uint8_t {
  kVariable = 0,  // one variable or element, block-compressed
  kImage = 1,     // one layer image, zlib
  kGroup = 2,     // kind-0 bodies of every variable of one class and type
};

// Bytes that a decoder or encoder is about to fill whole: grown without zero-filling first (a
// record can be tens of megabytes).
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using RawBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// What a reader or writer found. The commands turn these into the engine's errors and messages.
enum class SaveStatus : uint8_t {
  kOk,
  kNotSaveFile,     // shorter than the header, or another magic
  kWrongVersion,    // not version 480
  kDamaged,         // a count, offset, length or number that does not fit the data
  kTooLarge,        // beyond the format's limits: a record above 40 000 000 data bytes, a length
                    // or offset that does not fit 32 bits
  kImageDamaged,    // an image record whose sizes disagree
  kTextTooLong,     // a saved text above 65535 bytes
  kExpandFailed,    // the block compressor or zlib refused a payload
  kCompressFailed,  // compression failed
  kBadDataNumber,   // a block in a file whose data number is not its table entry's
  kNoMemory,
};

// --- the file: header, table and blocks ----------------------------------------------------

struct SaveTable {
  uint32_t block_count = 0;
  std::array<uint32_t, kSaveTableEntries> offsets{};  // entry n - 1: block of data number n
};

// Reads the header and table from the first kSaveBlocksStart bytes of an image (head may be
// shorter when the file is).
SaveStatus ParseSaveTable(std::span<const uint8_t> head, SaveTable* table);

struct BlockHeader {
  BlockKind kind = BlockKind::kVariable;
  uint8_t kind_byte = 0;       // as stored (kinds above 2 are not readable)
  uint16_t variable = 0;       // kind 0: the variable the block was taken from
  uint32_t stored_length = 0;  // payload bytes
  uint32_t raw_length = 0;     // payload bytes once expanded
};

struct BlockView {
  BlockHeader header;
  std::span<const uint8_t> payload;
};

BlockHeader ParseBlockHeader(const uint8_t bytes[kBlockHeaderSize]);

// Checks where the block of data number n lies in an image of image_size bytes and returns the
// offset of its body (behind the data number), or 0 when the table has no such block. kDamaged
// when the entry points into the header or leaves no room for the block header.
SaveStatus LocateBlockBody(const SaveTable& table, int32_t number, uint64_t image_size,
                           uint64_t* body_offset);

// The body at the start of bytes: kDamaged when its payload runs past their end.
SaveStatus ParseBlockBody(std::span<const uint8_t> bytes, BlockView* block);

// The kind-0 bodies of a group block's payload, which they must fill exactly.
SaveStatus SplitGroupPayload(std::span<const uint8_t> payload, std::vector<BlockView>* bodies);

// Expands a kind-0 payload with the block compressor, or a kind-1 payload with zlib, into raw
// (exactly the raw length, which is checked against the format's limits before allocating).
SaveStatus ExpandVariablePayload(const CompressionFunctions& codec, const BlockView& block,
                                 RawBytes* raw);
SaveStatus ExpandImagePayload(const CompressionFunctions& codec, const BlockView& block,
                              RawBytes* raw);

// --- variable records ----------------------------------------------------------------------
// u32 type (1 integer, 2 floating, 3 string), u32 dimension count D (0-8), D x u32 sizes,
// u32 data length, data: 8 bytes a number, or u32 length and the bytes of each text. A single
// element is stored as a record without dimensions.

constexpr uint32_t kRecordInt = 1;
constexpr uint32_t kRecordFloat = 2;
constexpr uint32_t kRecordString = 3;
constexpr uint32_t kMaxRecordDims = 8;

struct VariableRecordView {
  uint32_t type = 0;
  uint32_t dim_count = 0;
  std::array<uint32_t, kMaxRecordDims> dims{};
  std::span<const uint8_t> data;
};

// kDamaged: a type outside 1-3, more than 8 dimensions, or data running past the record (or
// bytes left after it); kTooLarge: data above 40 000 000 bytes.
SaveStatus ParseVariableRecord(std::span<const uint8_t> raw, VariableRecordView* record);

// The element count the dimensions give (1 without dimensions), held at UINT64_MAX.
uint64_t RecordElementCount(const VariableRecordView& record);

// The numbers of an integer or floating record into out, which they must fill exactly
// (kDamaged unless the data is 8 x out.size() bytes; out is then untouched).
SaveStatus DecodeNumbers(const VariableRecordView& record, std::span<int64_t> out);
SaveStatus DecodeNumbers(const VariableRecordView& record, std::span<double> out);
// Checks that a string record's data holds exactly count texts: kDamaged unless it does,
// kTextTooLong for a text above 65535 bytes.
SaveStatus CheckTexts(const VariableRecordView& record, uint64_t count);
// Copies the texts of a record CheckTexts accepted for out.size() texts into out.
void CopyTexts(const VariableRecordView& record, std::span<std::string> out);

// Records of a whole variable (its dimensions) or of an element (no dimensions). kTooLarge when
// the data would pass 40 000 000 bytes.
SaveStatus EncodeIntRecord(std::span<const int32_t> dims, std::span<const int64_t> values,
                           RawBytes* raw);
SaveStatus EncodeFloatRecord(std::span<const int32_t> dims, std::span<const double> values,
                             RawBytes* raw);
SaveStatus EncodeTextRecord(std::span<const int32_t> dims, std::span<const std::string> texts,
                            RawBytes* raw);

// --- layer-image records -------------------------------------------------------------------
// u32 1680, u32 pixel bytes (4 x width x height), the 1680-byte description, the pixels row after
// row. Of the description only width and height are read back.

// What the description records of a layer, at the offsets docs/saves.md lists; the other bytes
// are zero.
struct LayerDescription {
  int64_t tag_a = 0;
  int64_t tag_b = 0;
  int64_t x = 0;
  int64_t y = 0;
  int32_t colour_level = 128;
  int32_t colour_tone = 0x808080;
  int32_t width = 0;
  int32_t height = 0;
  int16_t opacity = 256;
  int16_t mask_progress = 256;
  int16_t mask_vague = 0;
  uint8_t has_alpha = 0;
  uint8_t blend_mode = 0;
  uint8_t visible = 1;
};
// Offsets of the description's fields (a layer record laid out with 32-bit pointers).
constexpr size_t kDescTagA = 96;
constexpr size_t kDescTagB = 104;
constexpr size_t kDescX = 112;
constexpr size_t kDescY = 120;
constexpr size_t kDescColourLevel = 128;
constexpr size_t kDescColourTone = 132;
constexpr size_t kDescriptionWidthOffset = 136;
constexpr size_t kDescriptionHeightOffset = 140;
constexpr size_t kDescOpacity = 144;
constexpr size_t kDescMaskProgress = 146;
constexpr size_t kDescMaskVague = 148;
constexpr size_t kDescHasAlpha = 150;
constexpr size_t kDescBlendMode = 151;
constexpr size_t kDescVisible = 152;
constexpr size_t kDescUsedEnd = 153;  // every byte from here on is zero
// u32 1680 and u32 pixel bytes, then the description: where the pixels start.
constexpr size_t kImageRecordHead = 8 + kLayerDescriptionSize;

struct ImageRecordView {
  int32_t width = 0;
  int32_t height = 0;
  std::span<const uint8_t> pixels;  // 4 x width x height bytes
};

// kImageDamaged unless the record starts with 1680 and its pixel count, description sizes and
// length agree.
SaveStatus ParseImageRecord(std::span<const uint8_t> raw, ImageRecordView* image);

// The record of width x height pixels (rows of 4 x width bytes) described by description; null
// pixels are saved as transparent black.
SaveStatus EncodeImageRecord(const LayerDescription& description, const uint8_t* pixels,
                             RawBytes* raw);

// --- block bodies --------------------------------------------------------------------------

// A kind-0 body: the record compressed with the block compressor.
SaveStatus CompressVariableBlock(const CompressionFunctions& codec, uint16_t variable,
                                 std::span<const uint8_t> raw, std::vector<uint8_t>* body);
// A kind-1 body: the record compressed with zlib at level 9. Every failure of zlib is
// kCompressFailed (or kNoMemory).
SaveStatus CompressImageBlock(const CompressionFunctions& codec, std::span<const uint8_t> raw,
                              std::vector<uint8_t>* body);
// A kind-2 body joining kind-0 bodies: its lengths are the sums of theirs.
SaveStatus JoinGroupBlock(std::span<const std::vector<uint8_t>> bodies, std::vector<uint8_t>* body);

// --- the memory archive (data number 1024) -------------------------------------------------
// Body header (kind 0, variable 0; stored length = what follows, raw length = the sum of each
// slot's raw length + 8), then for each of the 500 slots: u32 raw length, u32 stored length and,
// when the raw length is above 0, the slot's bytes compressed with zlib at level 1.

SaveStatus BuildArchiveBody(const CompressionFunctions& codec,
                            std::span<const std::vector<uint8_t>> slots,
                            std::vector<uint8_t>* body);
// Expands every slot of an archive body; nothing is kept unless all of them expand.
SaveStatus ExpandArchiveBody(const CompressionFunctions& codec, std::span<const uint8_t> body,
                             std::vector<std::vector<uint8_t>>* slots);

// --- whole images --------------------------------------------------------------------------

// The blocks waiting for a target, by data number (entry n - 1; empty = none).
using PendingBlocks = std::array<std::vector<uint8_t>, kSaveTableEntries>;

// A file image as the pieces to write one after another, pointing into pending blocks, an old
// image and its own header bytes: valid while those live.
struct SaveImage {
  std::vector<uint8_t> head;     // header and table
  std::vector<uint8_t> numbers;  // the data number in front of each new block
  std::vector<std::span<const uint8_t>> pieces;
  uint64_t size = 0;
};

// A new image of the pending blocks of data numbers 1 .. last in ascending order. kTooLarge
// when an offset would not fit 32 bits.
SaveStatus BuildSaveImage(const PendingBlocks& pending, int32_t last, SaveImage* image);

// The image that replaces old (a whole, checked save file) once the pending blocks are in it:
// when none of their data numbers is in old, they are appended; otherwise old's blocks are
// rewritten in file order, each replaced by the pending block of its number, and the rest follow
// in ascending order. kBadDataNumber with *bad_number for a block whose own data number is not
// its table entry's.
SaveStatus MergeSaveImage(std::span<const uint8_t> old, const PendingBlocks& pending,
                          SaveImage* image, int64_t* bad_number);

// The pieces joined.
std::vector<uint8_t> FlattenSaveImage(const SaveImage& image);
