// The compression and PNG slots: results the callers rely on, the PNG decoder's output, and the
// start-up messages for functions a build does not offer.
#include <gtest/gtest.h>

#include <zlib.h>

#include "core/bytes.h"
#include "core/engine.h"
#include "platform/headless/headless.h"
#include "storage/hash.h"
#include "storage/storage.h"

namespace {

// Checks the engine's compression entry points (Deflate and Inflate, a block compressor and a PNG
// decoder) on an Engine whose slots SetUp binds from the linked libraries. It covers round trips,
// the error codes for damaged input and too-small buffers, and the start-up dialogs and fallback
// results when a build leaves slots empty. Text repeats a 20-byte phrase, so Text(25) ends in "the
// q" and the data compresses well. AppendChunk and MakePng build PNG files byte by byte with
// zlib's compress and a CRC, so the decoder's BGRA output can be checked against known samples.
// The PNG tests keep the order PngPreload, then PngLoad into a caller buffer, then PngEnd.
std::vector<uint8_t> Text(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>("the quick brown fox "[i % 20]);
  return out;
}

class CompressTest : public ::testing::Test {
 protected:
  // Runs before every test, so each test starts with every slot bound from the linked set and the
  // platform's dialog list empty.
  void SetUp() override { BindCompressionLibraries(engine); }
  HeadlessPlatform platform;
  // Members are built in declaration order, so platform already exists when Engine takes a
  // reference to it; swapping these two fields would pass Engine an unbuilt platform.
  Engine engine{platform};
};

TEST_F(CompressTest, ZlibSlotsRoundTripAndReportDamage) {
  std::vector<uint8_t> plain = Text(10000);
  // ZlibCompressBound gives the worst-case packed size, so Deflate cannot run out of room here;
  // packed_size carries that capacity in and the bytes written out.
  std::vector<uint8_t> packed(ZlibCompressBound(plain.size()));
  size_t packed_size = packed.size();
  // Level 9 is the strongest zlib level; the result must be kZlibOk before the size check means
  // anything.
  ASSERT_EQ(Deflate(engine, packed.data(), &packed_size, plain.data(), plain.size(), 9), kZlibOk);
  // The 10000 bytes are the same 20-byte phrase 500 times, so any working deflate shrinks them.
  ASSERT_LT(packed_size, plain.size());

  std::vector<uint8_t> out(plain.size());
  size_t out_size = out.size();
  EXPECT_EQ(Inflate(engine, out.data(), &out_size, packed.data(), packed_size), kZlibOk);
  EXPECT_EQ(out_size, plain.size());
  EXPECT_EQ(out, plain);

  // Truncated input: a data error. Too small a destination: a buffer error.
  out_size = out.size();
  // Half the stream ends before zlib's end marker, so inflate runs out of input and must report a
  // data error, not success with partial output.
  EXPECT_EQ(Inflate(engine, out.data(), &out_size, packed.data(), packed_size / 2), kZlibDataError);
  // out_size is in/out and Inflate overwrote it above, so it is reset each time; one byte short of
  // 10000 leaves too little room for the whole stream.
  out_size = plain.size() - 1;
  EXPECT_EQ(Inflate(engine, out.data(), &out_size, packed.data(), packed_size), kZlibBufferError);
}

TEST_F(CompressTest, BlockCompressorRoundTripAndRefusesGarbage) {
  std::vector<uint8_t> plain = Text(5000);
  // The bound must cover data that does not compress, hence at least the input size, checked on
  // the next line.
  std::vector<uint8_t> packed(BlockCompressBound(engine, plain.size()));
  ASSERT_GE(packed.size(), plain.size());
  size_t packed_size = packed.size();
  ASSERT_EQ(BlockCompress(engine, plain.data(), plain.size(), packed.data(), &packed_size), 0);
  size_t length = 0;
  // Reads the length stored in the packed header without unpacking, so a caller can size the
  // output before calling BlockUncompress.
  ASSERT_EQ(BlockUncompressedLength(engine, packed.data(), packed_size, &length), 0);
  EXPECT_EQ(length, plain.size());
  std::vector<uint8_t> out(plain.size());
  size_t out_size = out.size();
  ASSERT_EQ(BlockUncompress(engine, packed.data(), packed_size, out.data(), &out_size), 0);
  EXPECT_EQ(out, plain);

  // Bytes that do not form a valid block; the test only requires a nonzero status, not a
  // particular code.
  std::vector<uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x0f, 1, 2, 3};
  out_size = out.size();
  EXPECT_NE(BlockUncompress(engine, garbage.data(), garbage.size(), out.data(), &out_size), 0);
  out_size = 10;  // room for less than the block holds
  EXPECT_NE(BlockUncompress(engine, packed.data(), packed_size, out.data(), &out_size), 0);
}

// Uses a separate platform and engine so the dialogs recorded are only those from this binding,
// not from the fixture's SetUp.
TEST_F(CompressTest, MissingFunctionsAreReportedAtStartUpAndFailCleanly) {
  HeadlessPlatform local_platform;
  Engine local(local_platform);
  // Starts from the full linked set and clears six slots; the five expected messages show that an
  // empty block_bound slot raises no dialog.
  CompressionFunctions offered = LinkedCompressionFunctions();
  offered.deflate = nullptr;
  offered.png_load = nullptr;
  offered.png_end = nullptr;
  offered.block_bound = nullptr;  // has no message of its own
  offered.block_uncompress = nullptr;
  offered.block_uncompressed_length = nullptr;
  BindCompressionFunctions(local, offered);
  std::vector<std::string> texts;
  for (const auto& dialog : local_platform.shown_dialogs()) {
    // Every start-up message has an empty caption; only the text varies.
    EXPECT_EQ(dialog.caption, "");
    texts.push_back(dialog.text);
  }
  // The messages follow the order of the slots in the binding, one for each missing function that
  // has a message.
  std::vector<std::string> expected = {
      Utf8ToSjis("KQZLB_PRELOAD が見つかりません。"),
      Utf8ToSjis("KQPNG_LOAD が見つかりません。"),
      Utf8ToSjis("KQPNG_END が見つかりません。"),
      Utf8ToSjis("ROZir_Uncompress が見つかりません。"),
      Utf8ToSjis("ROZir_UncompressedLength が見つかりません。"),
  };
  EXPECT_EQ(texts, expected);
  // Missing functions are reported but do not ask the engine to end.
  EXPECT_EQ(local.core.error.end_request, 0);

  uint8_t byte = 0;
  size_t size = 1;
  // With the slots empty, each call falls back: Deflate returns a stream error, BlockCompressBound
  // returns 0 and BlockUncompress a nonzero status.
  EXPECT_EQ(Deflate(local, &byte, &size, &byte, 1, 9), kZlibStreamError);
  EXPECT_EQ(BlockCompressBound(local, 100), 0u);
  EXPECT_NE(BlockUncompress(local, &byte, 1, &byte, &size), 0);
  PngLoad(local, &byte, 1, 4);  // nothing to call: nothing happens
  PngEnd(local);

  // The linked set is complete: no messages.
  BindCompressionLibraries(engine);
  // The fixture's platform is separate from local_platform, so this sees only dialogs from the
  // rebinding of the fixture's engine, and there are none.
  EXPECT_TRUE(platform.shown_dialogs().empty());
}

// --- PNG ---------------------------------------------------------------------------------------

void AppendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  // Writes v most significant byte first, as PNG requires; for example 13 becomes 00 00 00 0D.
  auto be32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(v >> shift));
  };
  be32(static_cast<uint32_t>(data.size()));
  // The CRC covers the chunk type and data but not the length, so start is taken after the length
  // has been written.
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  // Crc32 is the CRC-32 that PNG chunks use; a wrong value would make the decoder refuse the file.
  be32(Crc32(png.data() + start, png.size() - start));
}

struct PngImage {
  uint32_t width;
  uint32_t height;
  uint8_t bit_depth;
  uint8_t colour_type;
  std::vector<uint8_t> rows;  // filter byte 0 and the samples of every row
  // Chunks written between IHDR and IDAT in the order given, such as a palette followed by its
  // transparency.
  std::vector<std::pair<const char*, std::vector<uint8_t>>> before_data = {};  // PLTE, tRNS
};

std::vector<uint8_t> MakePng(const PngImage& image) {
  // The eight-byte PNG signature that every PNG file starts with.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // IHDR's 13 bytes: width and height big-endian, then bit depth and colour type, then
  // compression, filter and interlace methods, all 0.
  std::vector<uint8_t> header = {static_cast<uint8_t>(image.width >> 24),
                                 static_cast<uint8_t>(image.width >> 16),
                                 static_cast<uint8_t>(image.width >> 8),
                                 static_cast<uint8_t>(image.width),
                                 static_cast<uint8_t>(image.height >> 24),
                                 static_cast<uint8_t>(image.height >> 16),
                                 static_cast<uint8_t>(image.height >> 8),
                                 static_cast<uint8_t>(image.height),
                                 image.bit_depth,
                                 image.colour_type,
                                 0,
                                 0,
                                 0};
  AppendChunk(png, "IHDR", header);
  for (const auto& [type, data] : image.before_data) AppendChunk(png, type, data);
  // size goes in as the capacity from compressBound and comes back as the bytes written, so the
  // resize trims the IDAT data to its real length.
  uLongf size = compressBound(image.rows.size());
  std::vector<uint8_t> data(size);
  compress(data.data(), &size, image.rows.data(), image.rows.size());
  data.resize(size);
  AppendChunk(png, "IDAT", data);
  AppendChunk(png, "IEND", {});
  return png;
}

// Each case decodes one small image and compares the bytes the decoder writes into a row buffer,
// BGRA per pixel.
TEST_F(CompressTest, PngDecodesToBgraRowsAndReportsOpacity) {
  struct Case {
    const char* what;
    PngImage image;
    uint8_t opaque;
    std::vector<uint8_t> bgra;
  };
  // Traces: rgba row 0 is filter 0 then R10 G20 B30 A40, which becomes B30 G20 R10 A40. The 1-bit
  // palette row 0x40 gives indices 0, 1, 0; entry 0 is red with tRNS alpha 0x80, so pixel 0 is 0,
  // 0, 255, 0x80. 16-bit grey 0x1234 keeps its high byte 0x12. Any alpha channel or transparency
  // entry makes opaque 0.
  const Case cases[] = {
      {"rgba 8-bit",
       {2, 2, 8, 6, {0, 10, 20, 30, 40, 50, 60, 70, 80, 0, 90, 100, 110, 120, 130, 140, 150, 160}},
       0,
       {30, 20, 10, 40, 70, 60, 50, 80, 110, 100, 90, 120, 150, 140, 130, 160}},
      {"rgb 8-bit", {2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6}}, 1, {3, 2, 1, 255, 6, 5, 4, 255}},
      {"palette 1-bit with a transparent entry",
       {3, 1, 1, 3, {0, 0x40}, {{"PLTE", {255, 0, 0, 0, 0, 255}}, {"tRNS", {0x80}}}},
       0,
       {0, 0, 255, 0x80, 255, 0, 0, 255, 0, 0, 255, 0x80}},
      {"grey 16-bit", {1, 1, 16, 0, {0, 0x12, 0x34}}, 1, {0x12, 0x12, 0x12, 255}},
      {"grey and alpha", {1, 1, 8, 4, {0, 200, 100}}, 0, {200, 200, 200, 100}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> png = MakePng(c.image);
    int32_t width = 0, height = 0;
    // 9 is neither 0 nor 1, so the check below shows PngPreload wrote the flag.
    uint8_t opaque = 9;
    ASSERT_EQ(PngPreload(engine, "x.png", png, &width, &height, &opaque), kPngOk) << c.what;
    EXPECT_EQ(width, static_cast<int32_t>(c.image.width)) << c.what;
    EXPECT_EQ(height, static_cast<int32_t>(c.image.height)) << c.what;
    EXPECT_EQ(opaque, c.opaque) << c.what;
    // The engine's buffers carry one spare row and four spare bytes.
    std::vector<uint8_t> pixels(4 * width * (height + 1) + 4, 0xee);
    // The last argument is the row stride in bytes: four bytes per pixel, no padding.
    PngLoad(engine, pixels.data(), height, 4 * width);
    PngEnd(engine);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + c.bgra.size()), c.bgra)
        << c.what;
    // The byte right after width * height * 4 must still be 0xee, so the decoder wrote no more
    // than the image.
    EXPECT_EQ(pixels[c.bgra.size()], 0xee) << c.what;
  }
}

TEST_F(CompressTest, PngRefusals) {
  int32_t width = 0, height = 0;
  uint8_t opaque = 0;
  // Starts like a GIF, not with the PNG signature, so it is refused before any chunk is read.
  std::vector<uint8_t> not_png = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  EXPECT_EQ(PngPreload(engine, "x.png", not_png, &width, &height, &opaque), kPngUnusable);
  std::vector<uint8_t> good = MakePng({1, 1, 8, 2, {0, 1, 2, 3}});
  // Twenty bytes are the signature, the IHDR length and type, and only the first four bytes of its
  // data, so the header is incomplete.
  EXPECT_EQ(PngPreload(engine, "x.png", std::span(good).first(20), &width, &height, &opaque),
            kPngUnusable);
  // Only the header is needed to refuse a size.
  std::vector<uint8_t> wide = MakePng({8193, 1, 8, 2, {0}});
  EXPECT_EQ(PngPreload(engine, "x.png", wide, &width, &height, &opaque), kPngTooLarge);
  std::vector<uint8_t> high = MakePng({1, 8193, 8, 2, {0}});
  EXPECT_EQ(PngPreload(engine, "x.png", high, &width, &height, &opaque), kPngTooLarge);
  PngEnd(engine);
}

TEST_F(CompressTest, DamagedPngDataNeverWritesOutsideTheBuffer) {
  std::vector<uint8_t> rows;
  // A linear congruential generator whose top byte becomes each sample, so the rows compress
  // poorly and cutting 200 bytes removes real image data.
  uint32_t seed = 1;
  for (int y = 0; y < 64; ++y) {
    rows.push_back(0);
    for (int x = 0; x < 64 * 4; ++x) {
      seed = seed * 1103515245u + 12345u;
      rows.push_back(static_cast<uint8_t>(seed >> 24));
    }
  }
  std::vector<uint8_t> png = MakePng({64, 64, 8, 6, rows});
  // Cutting from the end also removes the IEND chunk and IDAT's CRC, yet preload still succeeds
  // because only the header is checked then.
  png.resize(png.size() - 200);  // the image data ends early
  int32_t width = 0, height = 0;
  uint8_t opaque = 0;
  ASSERT_EQ(PngPreload(engine, "x.png", png, &width, &height, &opaque), kPngOk);
  // Room for 64 rows plus one spare row and four spare bytes, as in the decoding test.
  std::vector<uint8_t> pixels(4 * 64 * 65 + 4, 0xee);
  // A stride narrower than a row is refused; the right one decodes what is there.
  PngLoad(engine, pixels.data(), 64, 4 * 63);
  // Pixel 0 still holding 0xee shows the refused load wrote nothing at all.
  EXPECT_EQ(pixels[0], 0xee);
  // Preloads again before the load with the correct stride.
  ASSERT_EQ(PngPreload(engine, "x.png", png, &width, &height, &opaque), kPngOk);
  PngLoad(engine, pixels.data(), 64, 4 * 64);
  PngEnd(engine);
  // rows[0] is the filter byte, so row 0's red, green and blue are rows[1], rows[2] and rows[3],
  // and BGRA order puts blue first.
  EXPECT_EQ(pixels[0], rows[3]);  // the first pixel's blue is sample 2 of row 0
  // Offset 4 * 64 * 64 = 16384 is the first byte of the spare row, which must stay untouched even
  // though the data ended early.
  EXPECT_EQ(pixels[4 * 64 * 64], 0xee);
}

}  // namespace
