// The save format module against files laid out by hand: what each damaged header, block, record
// and archive is called, where merged blocks land, and that what the writer makes reads back.
#include <gtest/gtest.h>

#include <cstring>

#include "persist/save_format.h"
#include "support/save_fixture.h"

using namespace savetest;

namespace {

// Tests the save format module against files built byte by byte with the fixture helpers, checking
// the status each parser returns. Reading goes in stages: parse the header and block table, locate
// a block body, split its header from the payload, expand the payload, then parse the record
// inside. The tests follow that path and give each stage one kind of damage. Writers are checked
// by comparing their output with the hand-built fixtures, and built or merged images are flattened
// and compared whole. kCodec, the linked compression functions, is passed to every call here that
// takes a codec.
const CompressionFunctions kCodec = LinkedCompressionFunctions();

// Block number n goes into pending slot n - 1, so every number given must be at least 1.
PendingBlocks Pending(const std::vector<FileBlock>& blocks) {
  PendingBlocks pending;
  for (const FileBlock& b : blocks) pending[static_cast<size_t>(b.number - 1)] = b.body;
  return pending;
}

// Returns the block numbers in the order the blocks lie in the file, which is how the merge tests
// check placement.
std::vector<int32_t> Numbers(const std::vector<FileBlock>& blocks) {
  std::vector<int32_t> numbers;
  for (const FileBlock& b : blocks) numbers.push_back(b.number);
  return numbers;
}

TEST(SaveFormat, HeaderAndTableChecks) {
  Bytes good = SaveFile({{1, VariableBody(1000, IntRecord({}, {5}))}});
  // Copies the good file and writes v as a four-byte little-endian word at offset at, so each case
  // differs from a valid file in one field only.
  auto with = [&](size_t at, uint32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    SaveStatus expected;
  };
  const Case cases[] = {
      {"empty", {}, SaveStatus::kNotSaveFile},
      {"magic only", Bytes(good.begin(), good.begin() + 4), SaveStatus::kNotSaveFile},
      {"15 bytes", Bytes(good.begin(), good.begin() + 15), SaveStatus::kNotSaveFile},
      {"other magic", with(0, 0x4453514c), SaveStatus::kNotSaveFile},
      {"version 479", with(4, 479), SaveStatus::kWrongVersion},
      {"table cut short", Bytes(good.begin(), good.begin() + 4000), SaveStatus::kDamaged},
      {"1023 entries", with(12, 1023), SaveStatus::kDamaged},
      {"good", good, SaveStatus::kOk},
  };
  for (const Case& c : cases) {
    SaveTable table;
    // A file shorter than 16 bytes or with the wrong magic is not taken for a save file at all,
    // while a bad version or a table that does not fit is reported separately.
    EXPECT_EQ(ParseSaveTable(c.bytes, &table), c.expected) << c.what;
  }
  SaveTable table;
  ASSERT_EQ(ParseSaveTable(good, &table), SaveStatus::kOk);
  EXPECT_EQ(table.block_count, 1u);
  // The only block starts right after the header and table, where the writer places the first
  // block.
  EXPECT_EQ(table.offsets[0], kSaveBlocksStart);
}

TEST(SaveFormat, BlockPlacesAreChecked) {
  Bytes file = SaveFile({{3, VariableBody(1000, IntRecord({}, {5}))}});
  SaveTable table;
  ASSERT_EQ(ParseSaveTable(file, &table), SaveStatus::kOk);
  uint64_t body = 0;
  EXPECT_EQ(LocateBlockBody(table, 3, file.size(), &body), SaveStatus::kOk);
  // The body begins after the block's number field.
  EXPECT_EQ(body, kSaveBlocksStart + kBlockNumberSize);
  EXPECT_EQ(LocateBlockBody(table, 2, file.size(), &body), SaveStatus::kOk);
  // A number with no table entry is not an error: the call succeeds and reports body offset 0.
  EXPECT_EQ(body, 0u) << "absent";
  struct Case {
    uint32_t offset;
    uint64_t size;
  };
  // Into the table, past the end, and with no room for the block header.
  for (const Case& c : {Case{100, file.size()}, Case{kSaveBlocksStart, kSaveBlocksStart + 15},
                        Case{1u << 31, file.size()}}) {
    SaveTable t = table;
    // Entry index 2 belongs to block 3, because table entries are indexed by number minus one.
    t.offsets[2] = c.offset;
    EXPECT_EQ(LocateBlockBody(t, 3, c.size, &body), SaveStatus::kDamaged) << c.offset;
  }
  BlockView view;
  Bytes short_body = Body(0, 1000, Bytes(10), 20);
  // Dropping one byte makes the stored length in the header one byte longer than what remains
  // after it.
  short_body.resize(short_body.size() - 1);
  EXPECT_EQ(ParseBlockBody(short_body, &view), SaveStatus::kDamaged) << "stored length overruns";
}

TEST(SaveFormat, VariableRecords) {
  struct Case {
    const char* what;
    Bytes raw;
    SaveStatus expected;
  };
  const Case cases[] = {
      {"integer", IntRecord({2, 3}, {1, 2, 3, 4, 5, 6}), SaveStatus::kOk},
      {"type 0", RawRecord(0, {}, 8, Bytes(8)), SaveStatus::kDamaged},
      {"type 4", RawRecord(4, {}, 8, Bytes(8)), SaveStatus::kDamaged},
      {"nine dimensions", RawRecord(1, std::vector<uint32_t>(9, 1), 8, Bytes(8)),
       SaveStatus::kDamaged},
      {"cut in the sizes", Bytes{1, 0, 0, 0, 2, 0, 0, 0, 5, 0}, SaveStatus::kDamaged},
      {"data past the end", RawRecord(1, {}, 16, Bytes(8)), SaveStatus::kDamaged},
      {"bytes after the data", RawRecord(1, {}, 8, Bytes(9)), SaveStatus::kDamaged},
      {"above 40 000 000", RawRecord(1, {}, 40000001, Bytes(8)), SaveStatus::kTooLarge},
  };
  for (const Case& c : cases) {
    VariableRecordView view;
    EXPECT_EQ(ParseVariableRecord(c.raw, &view), c.expected) << c.what;
  }
  VariableRecordView view;
  Bytes raw = FloatRecord({3}, {0.5, -2.25, 1e300});
  ASSERT_EQ(ParseVariableRecord(raw, &view), SaveStatus::kOk);
  // With one dimension of 3, the element count is 3.
  EXPECT_EQ(RecordElementCount(view), 3u);
  std::vector<double> numbers(3);
  ASSERT_EQ(DecodeNumbers(view, std::span(numbers)), SaveStatus::kOk);
  EXPECT_EQ(numbers, (std::vector<double>{0.5, -2.25, 1e300}));
  std::vector<double> four(4, 7.0);
  // Four numbers would need 32 bytes but the record holds 24, so the call fails and writes
  // nothing.
  EXPECT_EQ(DecodeNumbers(view, std::span(four)), SaveStatus::kDamaged) << "8 x count";
  EXPECT_EQ(four[0], 7.0) << "untouched";
}

TEST(SaveFormat, TextRecordsHoldTextsUpTo65535Bytes) {
  struct Case {
    std::vector<std::string> texts;
    size_t expect_count;
    SaveStatus expected;
  };
  const std::string longest(65535, 'x');
  const Case cases[] = {
      {{"", "ab", longest}, 3, SaveStatus::kOk},
      {{std::string(65536, 'y')}, 1, SaveStatus::kTextTooLong},
      {{"a", "b"}, 3, SaveStatus::kDamaged},  // fewer texts than elements
      {{"a", "b"}, 1, SaveStatus::kDamaged},  // bytes left over
  };
  for (const Case& c : cases) {
    // The record's single dimension is the number of texts actually laid out, while expect_count
    // is what the caller asks CheckTexts to find.
    Bytes raw = TextRecord({static_cast<uint32_t>(c.texts.size())}, c.texts);
    VariableRecordView view;
    ASSERT_EQ(ParseVariableRecord(raw, &view), SaveStatus::kOk);
    EXPECT_EQ(CheckTexts(view, c.expect_count), c.expected)
        << c.texts.size() << " " << c.expect_count;
    if (c.expected == SaveStatus::kOk) {
      std::vector<std::string> out(c.expect_count, "old");
      // Each "old" placeholder must be overwritten by the copied text, including with the empty
      // one.
      CopyTexts(view, out);
      EXPECT_EQ(out, c.texts);
    }
  }
  // A length word cut short.
  VariableRecordView cut;
  // A type 3 record whose 2 data bytes are too short to hold one full length word.
  ASSERT_EQ(ParseVariableRecord(RawRecord(3, {}, 2, Bytes(2)), &cut), SaveStatus::kOk);
  EXPECT_EQ(CheckTexts(cut, 1), SaveStatus::kDamaged);
}

TEST(SaveFormat, EncodedRecordsMatchTheHandLaidOnes) {
  RawBytes raw;
  const int32_t dims[] = {2, 2};
  const int64_t ints[] = {1, -2, INT64_MAX, INT64_MIN};
  ASSERT_EQ(EncodeIntRecord(dims, ints, &raw), SaveStatus::kOk);
  // The encoder must reproduce the fixture byte for byte, including the extreme 64-bit values.
  EXPECT_EQ(Bytes(raw.begin(), raw.end()), IntRecord({2, 2}, {1, -2, INT64_MAX, INT64_MIN}));
  const double element[] = {0.125};
  // An empty dimension list encodes a single element.
  ASSERT_EQ(EncodeFloatRecord({}, element, &raw), SaveStatus::kOk);
  EXPECT_EQ(Bytes(raw.begin(), raw.end()), FloatRecord({}, {0.125}));
  const std::string texts[] = {"", std::string("\x82\xa0", 2)};
  const int32_t two[] = {2};
  ASSERT_EQ(EncodeTextRecord(two, texts, &raw), SaveStatus::kOk);
  EXPECT_EQ(Bytes(raw.begin(), raw.end()), TextRecord({2}, {"", std::string("\x82\xa0", 2)}));
  // 5 000 001 numbers are 40 000 008 data bytes: refused before anything is written.
  std::vector<int64_t> many(5000001);
  const int32_t dim[] = {5000001};
  // 5 000 001 × 8 = 40 000 008, which is over the 40 000 000 limit.
  EXPECT_EQ(EncodeIntRecord(dim, many, &raw), SaveStatus::kTooLarge);
}

TEST(SaveFormat, ImageRecords) {
  // Four bytes per pixel for a 3 × 2 image gives 24 bytes, filled with a pattern so a shifted copy
  // would not compare equal.
  Bytes pixels(4 * 3 * 2);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  Bytes good = ImageRecord(3, 2, pixels);
  ImageRecordView image;
  ASSERT_EQ(ParseImageRecord(good, &image), SaveStatus::kOk);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), pixels.begin()));

  Bytes not_1680 = good;
  not_1680[0] = 0x8f;  // 1679
  Bytes count_off = good;
  count_off[4] = 20;  // pixel bytes 20, not 24
  Bytes negative = ImageRecord(-3, -2, pixels);
  Bytes short_pixels = ImageRecord(3, 2, Bytes(20));
  // Every kind of image damage gives kImageDamaged, not the kDamaged used for variable records.
  for (const Bytes* bad : {&not_1680, &count_off, &negative, &short_pixels}) {
    EXPECT_EQ(ParseImageRecord(*bad, &image), SaveStatus::kImageDamaged);
  }

  // The writer fills width and height and documented fields; everything else is zero.
  LayerDescription d;
  d.width = 3;
  d.height = 2;
  d.x = -5;
  d.opacity = 128;
  RawBytes raw;
  ASSERT_EQ(EncodeImageRecord(d, pixels.data(), &raw), SaveStatus::kOk);
  // The writer's record must be exactly as long as the hand-built one, head plus pixels.
  ASSERT_EQ(raw.size(), good.size());
  EXPECT_TRUE(std::equal(raw.begin() + kImageRecordHead, raw.end(), pixels.begin()));
  // The layer description starts 8 bytes into the record, so field offsets are shifted by 8.
  EXPECT_EQ(GetU32(raw, 8 + kDescriptionWidthOffset), 3u);
  EXPECT_EQ(GetU32(raw, 8 + kDescriptionHeightOffset), 2u);
  // -5 is stored in two's complement, giving 0xfffffffb.
  EXPECT_EQ(GetU32(raw, 8 + kDescX), 0xfffffffbu) << "x";
  EXPECT_EQ(raw[8 + kDescOpacity], 128) << "opacity";
  // Every byte from the end of the fields in use up to the pixels must be zero.
  for (size_t at = 8 + kDescUsedEnd; at < kImageRecordHead; ++at) ASSERT_EQ(raw[at], 0) << at;
}

TEST(SaveFormat, PayloadsExpandToExactlyTheirRawLength) {
  Bytes record = IntRecord({}, {42});
  Bytes snappy = Snappy(record);
  struct Case {
    const char* what;
    BlockView block;
    SaveStatus expected;
  };
  // Builds a block view whose stored length always matches the payload, so each case varies only
  // the kind, the payload or the claimed raw length.
  auto view = [](uint8_t kind, const Bytes& payload, uint32_t raw) {
    BlockView v;
    v.header.kind_byte = kind;
    v.header.stored_length = static_cast<uint32_t>(payload.size());
    v.header.raw_length = raw;
    v.payload = payload;
    return v;
  };
  Bytes garbage(16, 0xff);
  Bytes zlib = Deflate(record, 9);
  const Case variable_cases[] = {
      {"good", view(0, snappy, 20), SaveStatus::kOk},
      {"raw length differs", view(0, snappy, 21), SaveStatus::kDamaged},
      {"raw length beyond any record", view(0, snappy, 50000000), SaveStatus::kTooLarge},
      {"not a stream", view(0, garbage, 20), SaveStatus::kExpandFailed},
  };
  RawBytes raw;
  for (const Case& c : variable_cases) {
    EXPECT_EQ(ExpandVariablePayload(kCodec, c.block, &raw), c.expected) << c.what;
  }
  const Case image_cases[] = {
      {"good", view(1, zlib, 20), SaveStatus::kOk},
      {"stream ends early", view(1, zlib, 21), SaveStatus::kDamaged},
      {"stream runs on", view(1, zlib, 19), SaveStatus::kDamaged},
      {"more than zlib can expand to", view(1, zlib, 4096 + 1032 * 20), SaveStatus::kDamaged},
      {"not a stream", view(1, garbage, 20), SaveStatus::kExpandFailed},
  };
  for (const Case& c : image_cases) {
    EXPECT_EQ(ExpandImagePayload(kCodec, c.block, &raw), c.expected) << c.what;
  }
}

TEST(SaveFormat, GroupsSumTheirBodies) {
  Bytes a = VariableBody(1000, IntRecord({}, {1}));
  Bytes b = VariableBody(1001, IntRecord({2}, {2, 3}));
  std::vector<uint8_t> joined;
  ASSERT_EQ(JoinGroupBlock(std::vector<std::vector<uint8_t>>{a, b}, &joined), SaveStatus::kOk);
  // The joined group must match the fixture layout of the two bodies one after the other.
  EXPECT_EQ(joined, GroupBody({a, b}));
  BlockView group;
  ASSERT_EQ(ParseBlockBody(joined, &group), SaveStatus::kOk);
  std::vector<BlockView> inner;
  ASSERT_EQ(SplitGroupPayload(group.payload, &inner), SaveStatus::kOk);
  ASSERT_EQ(inner.size(), 2u);
  // The inner blocks come back in order, so the second one carries variable 1001.
  EXPECT_EQ(inner[1].header.variable, 1001);

  Bytes overrun = a;
  // Raising the inner block's stored length by one makes it reach one byte past the end of the
  // group payload.
  overrun[4] += 1;  // the inner stored length reaches past the group
  Bytes image_inside = ImageBody(ImageRecord(1, 1, Bytes(4)));
  for (const Bytes* bad : {&overrun, &image_inside}) {
    // A group may hold only variable blocks; an image block inside it is damage.
    EXPECT_EQ(SplitGroupPayload(*bad, &inner), SaveStatus::kDamaged);
  }
}

TEST(SaveFormat, MemoryArchiveRoundTripAndDamage) {
  std::vector<std::vector<uint8_t>> slots(kMemorySlotCount);
  slots[0] = {1, 2, 3};
  // A 70 000-byte slot is much larger than the others, and slots left empty must round-trip as
  // empty.
  slots[7] = std::vector<uint8_t>(70000, 9);
  slots[kMemorySlotCount - 1] = {0};
  std::vector<uint8_t> body;
  ASSERT_EQ(BuildArchiveBody(kCodec, slots, &body), SaveStatus::kOk);
  EXPECT_EQ(body, ArchiveBody(slots)) << "slots in order, zlib level 1";
  // 3 + 70000 + 1 + 8 × kMemorySlotCount: the word at offset 8 counts every slot's data plus eight
  // bytes for each slot.
  EXPECT_EQ(GetU32(body, 8), 3 + 70000 + 1 + kMemorySlotCount * 8u) << "raw lengths plus 8 each";
  std::vector<std::vector<uint8_t>> back;
  ASSERT_EQ(ExpandArchiveBody(kCodec, body, &back), SaveStatus::kOk);
  EXPECT_EQ(back, slots);

  Bytes truncated(body.begin(), body.end() - 1);
  // Keeps the header, slot 0's eight-byte head and only two bytes of its stream.
  Bytes cut_in_slot(body.begin(), body.begin() + kBlockHeaderSize + 8 + 2);
  Bytes wrong_raw = ArchiveBody(slots);
  wrong_raw[kBlockHeaderSize] = 4;  // slot 0 claims 4 bytes, its stream holds 3
  Bytes garbage = body;
  // Flips one byte inside slot 0's compressed stream.
  garbage[kBlockHeaderSize + 8 + 1] ^= 0xff;
  struct Case {
    const char* what;
    const Bytes* bytes;
    SaveStatus expected;
  };
  for (const Case& c : {Case{"truncated", &truncated, SaveStatus::kDamaged},
                        Case{"cut in a slot", &cut_in_slot, SaveStatus::kDamaged},
                        Case{"raw length differs", &wrong_raw, SaveStatus::kDamaged},
                        Case{"damaged stream", &garbage, SaveStatus::kExpandFailed}}) {
    std::vector<std::vector<uint8_t>> kept = {{5}};
    EXPECT_EQ(ExpandArchiveBody(kCodec, *c.bytes, &kept), c.expected) << c.what;
    // On failure the output vector keeps its old contents, so a caller never sees a partly
    // expanded archive.
    EXPECT_EQ(kept, (std::vector<std::vector<uint8_t>>{{5}})) << c.what << ": nothing kept";
  }
}

TEST(SaveFormat, NewImagesHoldThePendingBlocksAscending) {
  Bytes b5 = VariableBody(1000, IntRecord({}, {5}));
  Bytes b2 = VariableBody(1001, IntRecord({}, {2}));
  Bytes archive = ArchiveBody({});
  // Blocks are given out of order, 5 before 2, to show the image sorts them.
  PendingBlocks pending = Pending({{5, b5}, {2, b2}, {kArchiveDataNumber, archive}});
  SaveImage image;
  ASSERT_EQ(BuildSaveImage(pending, kArchiveDataNumber, &image), SaveStatus::kOk);
  Bytes file = FlattenSaveImage(image);
  // The flattened bytes must be exactly as long as the size the image reports.
  EXPECT_EQ(file.size(), image.size);
  EXPECT_EQ(file, SaveFile({{2, b2}, {5, b5}, {kArchiveDataNumber, archive}}));
  // A memory slot's image stops at 1022.
  ASSERT_EQ(BuildSaveImage(pending, kLastSlotBlockNumber, &image), SaveStatus::kOk);
  // kArchiveDataNumber is above the last slot block number, so the archive block is left out and
  // only blocks 2 and 5 remain.
  EXPECT_EQ(FlattenSaveImage(image), SaveFile({{2, b2}, {5, b5}}));
}

TEST(SaveFormat, MergeAppendsOrReplacesInFileOrder) {
  auto body = [](int64_t v) { return VariableBody(1000, IntRecord({}, {v})); };
  // Blocks 3, 1 and 7 lie in that order in the file.
  Bytes old = SaveFile({{3, body(3)}, {1, body(1)}, {7, body(7)}});
  SaveImage image;
  int64_t bad = 0;

  // No pending number is in the file: the file stays as it is and the blocks follow it.
  // The image points into the pending blocks: they must outlive it.
  PendingBlocks append = Pending({{9, body(90)}, {2, body(20)}});
  ASSERT_EQ(MergeSaveImage(old, append, &image, &bad), SaveStatus::kOk);
  Bytes appended = FlattenSaveImage(image);
  EXPECT_TRUE(
      std::equal(old.begin() + kSaveBlocksStart, old.end(), appended.begin() + kSaveBlocksStart));
  EXPECT_EQ(Numbers(FileBlocks(appended)), (std::vector<int32_t>{3, 1, 7, 2, 9}));
  // The header's block count at offset 8 rises from 3 to 5.
  EXPECT_EQ(GetU32(appended, 8), 5u) << "block count";

  // Block 1 is in the file: it is replaced where it was; 2 and 9 follow ascending.
  PendingBlocks replace = Pending({{9, body(90)}, {1, body(10)}, {2, body(20)}});
  ASSERT_EQ(MergeSaveImage(old, replace, &image, &bad), SaveStatus::kOk);
  Bytes replaced = FlattenSaveImage(image);
  std::vector<FileBlock> blocks = FileBlocks(replaced);
  EXPECT_EQ(Numbers(blocks), (std::vector<int32_t>{3, 1, 7, 2, 9}));
  // The replaced block keeps its place, second in the file, but holds the new body.
  EXPECT_EQ(blocks[1].body, body(10));
  EXPECT_EQ(blocks[0].body, body(3));
  EXPECT_EQ(replaced,
            SaveFile({{3, body(3)}, {1, body(10)}, {7, body(7)}, {2, body(20)}, {9, body(90)}}));
}

TEST(SaveFormat, MergeRefusesDamagedOldFiles) {
  Bytes body = VariableBody(1000, IntRecord({}, {1}));
  Bytes good = SaveFile({{4, body}});
  Bytes bad_number = good;
  // The little-endian number in the block now reads 2000, which no longer matches the table entry
  // for block 4.
  bad_number[kSaveBlocksStart] = 0xd0;  // the block says 2000, the table 4
  bad_number[kSaveBlocksStart + 1] = 0x07;
  Bytes overrun = good;
  // Removing the last byte makes the single block's stored length run past the end of the file.
  overrun.pop_back();
  Bytes version = good;
  version[4] = 0;
  struct Case {
    const char* what;
    const Bytes* bytes;
    SaveStatus expected;
  };
  for (const Case& c : {Case{"data number", &bad_number, SaveStatus::kBadDataNumber},
                        Case{"block past the end", &overrun, SaveStatus::kDamaged},
                        Case{"version", &version, SaveStatus::kWrongVersion}}) {
    SaveImage image;
    int64_t bad = 0;
    PendingBlocks pending = Pending({{4, body}});
    EXPECT_EQ(MergeSaveImage(*c.bytes, pending, &image, &bad), c.expected) << c.what;
    if (c.expected == SaveStatus::kBadDataNumber) {
      // On a number mismatch the number found in the block is reported through bad, so the caller
      // can name it.
      EXPECT_EQ(bad, 2000);
    }
  }
}

}  // namespace
