// Image decoding: every decoder against ImageMagick on files it writes, hand-made files for what
// ImageMagick does not write (GIF tables and extensions, .kcg headers, damaged files), the error
// of every refusal, and the lookup with extension preferences.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "graphics/decode.h"
#include "graphics/kcg.h"
#include "storage/storage.h"
#include "support/image_tools.h"
#include "support/layer_fixture.h"
#include "support/test_engine.h"
#include "tools/kcgtool/kcgtool.h"

namespace {

// An engine with the libraries bound, and a record to decode into.
class DecodeTest : public ::testing::Test {
 protected:
  // Runs DecodeImage and LoadImageIntoLayer on BMP, GIF, PNG, JPEG, WebP, PSD and .kcg input and
  // checks the decoded LayerRecord pixel by pixel. Before each test the compression functions are
  // bound into a LayerScene's engine. Decode picks the kind from the file name's extension and
  // decodes into the one shared record, which every call overwrites, and Pixel reads it back as
  // 0xAARRGGBB. Inputs come from ImageMagick's convert when it is installed, from byte vectors
  // built by hand (BmpHeader, GifScreen, PutImage, GifData) or from kcgtool's encoder. Refusals
  // are judged by the engine's last error code or by the dialog text the platform records, and the
  // checks expect clear pixels to read 0x00808080.
  void SetUp() override { BindCompressionLibraries(engine()); }
  Engine& engine() { return scene.engine(); }
  const auto& dialogs() {
    return static_cast<HeadlessPlatform&>(engine().platform).shown_dialogs();
  }
  int Decode(const std::string& name, const std::vector<uint8_t>& bytes) {
    return DecodeImage(engine(), record, KindFromExtension(name), name, bytes);
  }
  uint32_t Pixel(int32_t x, int32_t y) const { return LayerScene::PixelAt(record, x, y); }

  // A 16 x 16 scene supplies the engine; the record is resized by each decode.
  LayerScene scene{16, 16};
  LayerRecord record;
  ScratchDir dir;
};

// --- against ImageMagick ---------------------------------------------------------------------

struct MagickCase {
  const char* label;
  std::vector<std::string> make;  // convert arguments before the output
  const char* output;             // output with its format prefix, e.g. "BMP3:x.bmp"
  int bmp_bits;                   // BMP: the depth the file must have (0: not a BMP)
  int tolerance;                  // per channel
  uint8_t has_alpha;
};

// Fixed seeds make plasma: produce the same picture each run, so results can be repeated.
const std::vector<std::string> kPlasma = {"-size", "37x23", "-seed", "7", "plasma:"};
const std::vector<std::string> kBigPlasma = {"-size", "160x120", "-seed", "3", "plasma:"};

// base is taken by value, so the shared argument lists above are never changed.
std::vector<std::string> With(std::vector<std::string> base, std::vector<std::string> more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// A picture with clear, half-clear and opaque parts.
const std::vector<std::string> kTranslucent =
    With(kPlasma, {"(", "-size", "37x23", "gradient:white-black", ")", "-alpha", "off", "-compose",
                   "CopyOpacity", "-composite", "-fill", "none", "-draw", "rectangle 0,0 5,5"});
// Colours on a clear background.
const std::vector<std::string> kShapes = {"-size",   "41x29", "xc:none",           "-fill",
                                          "red",     "-draw", "circle 20,14 20,4", "-fill",
                                          "#3060c0", "-draw", "rectangle 2,2 12,8"};

std::vector<MagickCase> MagickCases() {
  // bmp_bits is checked against the bit count in the written file, because convert may choose a
  // depth other than the one asked for. Tolerance is 0 except 1 for 16-bit grey and 2 for JPEG,
  // where decoders may differ.
  return {
      {"bmp 1-bit", With(kPlasma, {"+dither", "-colors", "2", "-type", "Palette"}), "BMP3:p1.bmp",
       1, 0, 0},
      {"bmp 4-bit", With(kPlasma, {"+dither", "-colors", "16", "-compress", "None"}), "BMP3:p4.bmp",
       4, 0, 0},
      {"bmp 4-bit, long header", With(kPlasma, {"+dither", "-colors", "16", "-compress", "None"}),
       "BMP:p4v5.bmp", 4, 0, 0},
      {"bmp 8-bit", With(kPlasma, {"+dither", "-colors", "200", "-compress", "None"}),
       "BMP3:p8.bmp", 8, 0, 0},
      {"bmp 8-bit, long header", With(kPlasma, {"+dither", "-colors", "200", "-compress", "None"}),
       "BMP:p8v5.bmp", 8, 0, 0},
      {"bmp 24-bit odd width", With(kPlasma, {"-type", "TrueColor"}), "BMP3:t24.bmp", 24, 0, 0},
      {"bmp 32-bit alpha", kTranslucent, "BMP:t32.bmp", 32, 0, 1},
      {"gif 256 colours", With(kBigPlasma, {"+dither", "-colors", "256"}), "GIF:c256.gif", 0, 0, 0},
      {"gif 5 colours", With(kBigPlasma, {"+dither", "-colors", "5"}), "GIF:c5.gif", 0, 0, 0},
      {"gif interlaced", With(kBigPlasma, {"+dither", "-colors", "64", "-interlace", "GIF"}),
       "GIF:inter.gif", 0, 0, 0},
      {"gif transparent", kShapes, "GIF:clear.gif", 0, 0, 1},
      {"png rgb", kPlasma, "PNG24:rgb.png", 0, 0, 0},
      {"png rgba", kTranslucent, "PNG32:rgba.png", 0, 0, 1},
      {"png palette with clear colour", kShapes, "PNG8:pal.png", 0, 0, 1},
      // The PNG library reduces 16-bit samples to their high byte; ImageMagick rounds.
      {"png grey 16-bit", With(kPlasma, {"-colorspace", "Gray", "-depth", "16"}), "PNG:g16.png", 0,
       1, 0},
      {"png interlaced", With(kPlasma, {"-interlace", "PNG"}), "PNG24:inter.png", 0, 0, 0},
      {"jpeg", With(kBigPlasma, {"-quality", "90"}), "JPEG:photo.jpg", 0, 2, 0},
      {"jpeg grey", With(kBigPlasma, {"-colorspace", "Gray", "-quality", "85"}), "JPEG:grey.jpg", 0,
       2, 0},
      {"jpeg progressive 4:2:0",
       With(kBigPlasma, {"-interlace", "JPEG", "-sampling-factor", "2x2", "-quality", "75"}),
       "JPEG:prog.jpg", 0, 2, 0},
      {"webp lossless with alpha", With(kTranslucent, {"-define", "webp:lossless=true"}),
       "WEBP:a.webp", 0, 0, 1},
  };
}

TEST_F(DecodeTest, MatchesImageMagick) {
  if (!HaveImageMagick()) GTEST_SKIP() << "/usr/bin/convert is not installed (scripts/setup.sh)";
  for (const MagickCase& c : MagickCases()) {
    SCOPED_TRACE(c.label);
    std::string output = c.output;
    // "BMP3:p1.bmp" yields the file dir/p1.bmp, and the argument passed to convert becomes "BMP3:"
    // followed by that full path.
    std::string file = (dir.path() / output.substr(output.find(':') + 1)).string();
    std::vector<std::string> args = c.make;
    args.push_back(output.substr(0, output.find(':') + 1) + file);
    ASSERT_TRUE(RunConvert(args));
    std::vector<uint8_t> bytes = ReadFileBytes(file);
    if (c.bmp_bits != 0) {
      // The BMP bit count is the 16-bit field at offset 28, the same field BmpHeader writes.
      ASSERT_EQ(LoadLe16(bytes.data() + 28), c.bmp_bits);
    }
    RgbaImage expected;
    ASSERT_TRUE(DecodeWithImageMagick(file, &expected));

    ASSERT_EQ(Decode(file, bytes), 0);
    ASSERT_EQ(record.width, expected.width);
    ASSERT_EQ(record.height, expected.height);
    // For these sizes the texture width is expected to equal the image width, with no padding.
    EXPECT_EQ(record.texture_width, expected.width);
    EXPECT_EQ(record.has_alpha, c.has_alpha);
    int worst = 0;
    int mismatches = 0;
    for (int32_t y = 0; y < expected.height; ++y) {
      for (int32_t x = 0; x < expected.width; ++x) {
        uint32_t want = expected.Argb(x, y);
        uint32_t got = Pixel(x, y);
        if ((want >> 24) == 0) {
          // Clear pixels read 0x00808080 whatever colour the file kept.
          mismatches += got != 0x00808080;
          continue;
        }
        // Alpha must match exactly; colour differences feed worst, which is compared against the
        // case's tolerance.
        mismatches += (got >> 24) != (want >> 24);
        // Shifts 0, 8 and 16 cover blue, green and red in 0xAARRGGBB; alpha was checked above.
        for (int shift = 0; shift < 24; shift += 8) {
          worst = std::max(worst, std::abs(static_cast<int>((got >> shift) & 0xff) -
                                           static_cast<int>((want >> shift) & 0xff)));
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST_F(DecodeTest, TooLargeImagesOfEveryTypeAreRefused) {
  if (!HaveImageMagick()) GTEST_SKIP() << "/usr/bin/convert is not installed (scripts/setup.sh)";
  // (GIF and .kcg have their own cases below; ImageMagick is slow to write a wide GIF.)
  for (const char* output :
       {"PNG24:wide.png", "JPEG:wide.jpg", "BMP3:wide.bmp", "WEBP:wide.webp"}) {
    SCOPED_TRACE(output);
    std::string target = output;
    std::string file = (dir.path() / target.substr(target.find(':') + 1)).string();
    ASSERT_TRUE(
        RunConvert({"-size", "8193x2", "xc:red", target.substr(0, target.find(':') + 1) + file}));
    // Cleared first so a code left over from an earlier case cannot satisfy the check.
    engine().core.error.last_code = 0;
    EXPECT_EQ(Decode(file, ReadFileBytes(file)), -1);
    EXPECT_EQ(engine().core.error.last_code, 100091);
  }
  // 8192 is still allowed.
  std::string file = (dir.path() / "edge.png").string();
  // The limit is inclusive: 8192 wide decodes.
  ASSERT_TRUE(RunConvert({"-size", "8192x1", "xc:red", "PNG24:" + file}));
  EXPECT_EQ(Decode(file, ReadFileBytes(file)), 0);
  EXPECT_EQ(record.width, 8192);
}

// --- BMP by hand ---------------------------------------------------------------------------

// A BMP header of a width x height picture with the given depth; the pixel data starts at 54
// (plus the palette).
std::vector<uint8_t> BmpHeader(int32_t width, int32_t height, int bits, uint32_t compression,
                               uint32_t palette_entries) {
  // 14 bytes of file header plus a 40-byte info header, then four bytes per palette entry. Offset
  // 10 is where pixel data starts, 18 and 22 the size, 28 the depth, 30 the compression and 46 the
  // number of palette entries.
  std::vector<uint8_t> b(54 + palette_entries * 4, 0);
  b[0] = 'B';
  b[1] = 'M';
  StoreLe32(&b[10], static_cast<uint32_t>(b.size()));
  StoreLe32(&b[14], 40);
  StoreLe32(&b[18], static_cast<uint32_t>(width));
  StoreLe32(&b[22], static_cast<uint32_t>(height));
  StoreLe16(&b[26], 1);
  StoreLe16(&b[28], static_cast<uint16_t>(bits));
  StoreLe32(&b[30], compression);
  StoreLe32(&b[46], palette_entries);
  return b;
}

TEST_F(DecodeTest, BmpRefusals) {
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    int32_t code;
  };
  std::vector<uint8_t> not_bm = BmpHeader(2, 2, 24, 0, 0);
  not_bm[0] = 'X';
  std::vector<uint8_t> low_offset = BmpHeader(2, 2, 24, 0, 0);
  StoreLe32(&low_offset[10], 10);
  // Each refusal has its own code: not BM or empty, pixel offset 10 (below 11), a side over 8192,
  // a negative height for top-down rows, and compression 1 or 2.
  std::vector<Case> cases = {
      {"no BM", not_bm, 100070},
      {"empty file", {}, 100070},
      {"pixel offset below 11", low_offset, 100080},
      {"8193 wide", BmpHeader(8193, 1, 24, 0, 0), 100091},
      {"8193 high", BmpHeader(1, 8193, 24, 0, 0), 100091},
      {"top-down", BmpHeader(2, -2, 24, 0, 0), 100092},
      {"run-length 8-bit", BmpHeader(2, 2, 8, 1, 0), 100090},
      {"run-length 4-bit", BmpHeader(2, 2, 4, 2, 0), 100090},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Reset so each case must set its own code.
    engine().core.error.last_code = 0;
    EXPECT_EQ(Decode("x.bmp", c.bytes), -1);
    EXPECT_EQ(engine().core.error.last_code, c.code);
  }
}

TEST_F(DecodeTest, BmpRowsPaddingPaletteAndShortFiles) {
  // 3 x 2 at 24 bits: rows of 9 bytes padded to 12, bottom row first.
  std::vector<uint8_t> b = BmpHeader(3, 2, 24, 0, 0);
  // The first stored row is image row 1 and the second is image row 0. Pixel (0, 0) takes bytes
  // 10, 11, 12 as blue, green and red, giving 0xff0c0b0a.
  const uint8_t rows[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xee, 0xee, 0xee,
                            10, 11, 12, 13, 14, 15, 16, 17, 18, 0xee, 0xee, 0xee};
  b.insert(b.end(), rows, rows + 24);
  ASSERT_EQ(Decode("x.bmp", b), 0);
  EXPECT_EQ(Pixel(0, 0), 0xff0c0b0au);
  EXPECT_EQ(Pixel(2, 0), 0xff121110u);
  EXPECT_EQ(Pixel(0, 1), 0xff030201u);
  EXPECT_EQ(Pixel(2, 1), 0xff090807u);
  EXPECT_EQ(record.has_alpha, 0);

  // The same file cut inside its last stored row: what is missing reads as zeros.
  b.resize(b.size() - 8);
  ASSERT_EQ(Decode("x.bmp", b), 0);
  EXPECT_EQ(Pixel(0, 0), 0xff0c0b0au);
  EXPECT_EQ(Pixel(1, 0), 0xff00000du);
  EXPECT_EQ(Pixel(2, 0), 0xff000000u);
  EXPECT_EQ(Pixel(2, 1), 0xff090807u);

  // One-row palette images with two palette entries given: indices are read from the most
  // significant bits, alpha is forced and indices past the given entries are opaque black.
  struct PaletteCase {
    const char* label;
    int32_t width;
    int bits;
    uint32_t palette[2];
    std::vector<uint8_t> row;                        // one stored row, padded to 4 bytes
    std::vector<std::pair<int32_t, uint32_t>> want;  // x and its pixel
  };
  // In the 1-bit row 0b10100000 0b01000000, x = 0, 1, 2 read 1, 0, 1, and x = 8, 9 read 0, 1 from
  // the second byte. In 4-bit, 0x01 gives indices 0 and 1, and 0xf0 gives 15, past the two
  // entries, so pixel 2 is opaque black.
  const PaletteCase palette_cases[] = {
      {"1-bit, 10 wide",
       10,
       1,
       {0x00112233, 0x00445566},
       {0b10100000, 0b01000000, 0, 0},
       {{0, 0xff445566u}, {1, 0xff112233u}, {2, 0xff445566u}, {9, 0xff445566u}, {8, 0xff112233u}}},
      {"4-bit, 2 colours used",
       3,
       4,
       {0x000000ff, 0x0000ff00},
       {0x01, 0xf0, 0, 0},
       {{0, 0xff0000ffu}, {1, 0xff00ff00u}, {2, 0xff000000u}}},
  };
  for (const PaletteCase& c : palette_cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> file = BmpHeader(c.width, 1, c.bits, 0, 2);
    // Each palette entry is a little-endian 32-bit value whose top byte is 0, yet the pixels come
    // out with alpha 0xff.
    StoreLe32(&file[54], c.palette[0]);
    StoreLe32(&file[58], c.palette[1]);
    file.insert(file.end(), c.row.begin(), c.row.end());
    ASSERT_EQ(Decode("x.bmp", file), 0);
    for (const auto& [x, pixel] : c.want) EXPECT_EQ(Pixel(x, 0), pixel) << x;
  }
}

TEST_F(DecodeTest, BmpOtherDepthsStayClear) {
  // A 16-bit BMP is accepted and sized, but its pixels stay clear and the record is marked as
  // having alpha.
  std::vector<uint8_t> b = BmpHeader(2, 2, 16, 0, 0);
  b.resize(b.size() + 8, 0xff);
  ASSERT_EQ(Decode("x.bmp", b), 0);
  EXPECT_EQ(record.width, 2);
  EXPECT_EQ(Pixel(1, 1), 0x00808080u);
  EXPECT_EQ(record.has_alpha, 1);
}

// --- GIF by hand ---------------------------------------------------------------------------

// LZW data for 4-colour indices with a clear code before every index, so that every code is 3
// bits and the table never grows; sub-blocks of at most 255 bytes.
std::vector<uint8_t> GifData(const std::vector<uint8_t>& indices) {
  // With minimum code size 2 the clear code is 4 and the end code 5, and a clear before every
  // index keeps the table from ever needing a fourth bit. Codes are packed least significant bit
  // first. For indices {1}: 4 then 1 gives 0b001100, and 5 makes 332, which is output as bytes
  // 0x4c and 0x01.
  std::vector<uint8_t> packed;
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t code) {
    bits |= code << count;
    count += 3;
    while (count >= 8) {
      packed.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  for (uint8_t i : indices) {
    put(4);  // clear
    put(i);
  }
  put(5);  // end
  if (count > 0) packed.push_back(static_cast<uint8_t>(bits));
  // The block starts with the minimum code size byte, then data sub-blocks each prefixed by its
  // length.
  std::vector<uint8_t> out = {2};  // minimum code size
  for (size_t at = 0; at < packed.size(); at += 255) {
    size_t n = std::min<size_t>(255, packed.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), packed.begin() + at, packed.begin() + at + n);
  }
  // A zero-length sub-block ends the image data.
  out.push_back(0);
  return out;
}

void PutLe16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

std::vector<uint8_t> GifScreen(uint16_t width, uint16_t height) {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe16(b, width);
  PutLe16(b, height);
  // 0x81 sets the global table flag with size field 1, so the table has 2^(1+1) = 4 entries of
  // three bytes, which follow.
  b.insert(b.end(), {0x81, 0, 0});  // global table of 4 colours
  b.insert(b.end(), {0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0xff, 0xff, 0xff});
  return b;
}

// Writes the image descriptor (',' then position, size and flags). Flag 0x80 adds a local table
// sized by the low three bits; 1 gives 4 entries, 12 bytes. Flag 0x40 marks the rows as
// interlaced.
void PutImage(std::vector<uint8_t>& b, uint16_t left, uint16_t top, uint16_t width, uint16_t height,
              uint8_t flags, const std::vector<uint8_t>& indices) {
  b.push_back(',');
  PutLe16(b, left);
  PutLe16(b, top);
  PutLe16(b, width);
  PutLe16(b, height);
  b.push_back(flags);
  if (flags & 0x80) b.insert(b.end(), {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0, 0, 0, 0, 0});
  std::vector<uint8_t> data = GifData(indices);
  b.insert(b.end(), data.begin(), data.end());
}

TEST_F(DecodeTest, GifTableExtensionsAndPlacement) {
  std::vector<uint8_t> b = GifScreen(6, 5);
  // Application extension with a loop count of 3, a comment, then the graphic control of the
  // first image: disposal 2, transparent index 3, delay 7.
  b.insert(b.end(),
           {'!', 0xff, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 3, 0, 0});
  b.insert(b.end(), {'!', 0xfe, 2, 'h', 'i', 0});
  // The packed byte (2 << 2) | 1 = 9 sets disposal 2 and the transparent flag; the delay is 7 and
  // the transparent index is 3.
  b.insert(b.end(), {'!', 0xf9, 4, (2 << 2) | 1, 7, 0, 3, 0});
  // A 3 x 2 image at (2, 1): row 1 holds indices 0, 1, 3 at x = 2..4 and row 2 holds 2, 3, 0,
  // which gives the pixels checked below.
  PutImage(b, 2, 1, 3, 2, 0, {0, 1, 3, 2, 3, 0});
  // The second image: a local table, interlaced, not drawn.
  b.insert(b.end(), {'!', 0xf9, 4, 0, 9, 0, 0, 0});
  // Second image: a 1 x 4 column with a local table and interlaced rows; it lands in the table but
  // is not drawn into the record.
  PutImage(b, 0, 0, 1, 4, 0x80 | 0x40 | 1, {0, 1, 2, 3});
  b.push_back(';');

  ASSERT_EQ(Decode("a.gif", b), 0);
  EXPECT_EQ(record.width, 6);
  EXPECT_EQ(record.height, 5);
  // The last graphic control had no transparency, but the drawn image has.
  EXPECT_EQ(record.has_alpha, 1);
  EXPECT_EQ(Pixel(2, 1), 0xffff0000u);
  EXPECT_EQ(Pixel(3, 1), 0xff00ff00u);
  EXPECT_EQ(Pixel(4, 1), 0x00808080u);  // transparent index
  EXPECT_EQ(Pixel(2, 2), 0xff0000ffu);
  EXPECT_EQ(Pixel(4, 2), 0xffff0000u);
  EXPECT_EQ(Pixel(0, 0), 0x00808080u);  // not covered by the first image

  const GifImageTable& table = *record.gif_images;
  EXPECT_EQ(table.loop_count, 3);
  ASSERT_EQ(table.images.size(), 2u);
  EXPECT_EQ(table.images[0].disposal, 2);
  EXPECT_EQ(table.images[0].delay, 7);
  EXPECT_EQ(table.images[0].transparent_index, 3);
  const GifImage& second = table.images[1];
  EXPECT_EQ(second.delay, 9);
  EXPECT_EQ(second.transparent, 0);
  EXPECT_EQ(second.colour_count, 4);
  // Local entry 1 is the bytes 0x40, 0x50, 0x60, read as opaque RGB.
  EXPECT_EQ(second.palette[1], 0xff405060u);
  // Stored rows 0, 1, 2, 3 are image rows 0, 2, 1, 3 (passes from 0, 4, 2 and 1).
  EXPECT_EQ(second.indices, (std::vector<uint8_t>{0, 2, 1, 3}));

  // Loading another GIF into the record replaces the table.
  std::vector<uint8_t> small = GifScreen(1, 1);
  PutImage(small, 0, 0, 1, 1, 0, {2});
  small.push_back(';');
  ASSERT_EQ(Decode("b.gif", small), 0);
  EXPECT_EQ(record.gif_images->images.size(), 1u);
  // Without a loop extension the loop count is -1.
  EXPECT_EQ(record.gif_images->loop_count, -1);
  EXPECT_EQ(Pixel(0, 0), 0xff0000ffu);
  // The new file has no transparency, so has_alpha returns to 0.
  EXPECT_EQ(record.has_alpha, 0);
}

TEST_F(DecodeTest, GifFailures) {
  std::vector<uint8_t> good = GifScreen(2, 2);
  PutImage(good, 0, 0, 2, 2, 0, {0, 1, 2, 3});
  good.push_back(';');
  std::vector<uint8_t> bad_block = good;
  bad_block.back() = 'x';
  std::vector<uint8_t> cut = good;
  cut.resize(cut.size() - 6);  // inside the image data: the walk then reads zeros
  std::vector<uint8_t> bad_code_size = good;
  // Offset 35 is the minimum code size: 6 signature + 7 screen + 12 palette + 10 descriptor bytes;
  // 12 is beyond what LZW allows.
  bad_code_size[35] = 12;
  std::vector<uint8_t> not_gif = good;
  not_gif[0] = 'J';
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    int32_t code;
  };
  for (const Case& c : std::vector<Case>{{"unknown block", bad_block, 100215},
                                         {"cut short", cut, 100215},
                                         {"code size 12", bad_code_size, 100215},
                                         {"not a GIF", not_gif, 100215},
                                         {"8193 wide", GifScreen(8193, 1), 100091}}) {
    SCOPED_TRACE(c.label);
    engine().core.error.last_code = 0;
    EXPECT_EQ(Decode("a.gif", c.bytes), -1);
    EXPECT_EQ(engine().core.error.last_code, c.code);
  }
  ASSERT_EQ(good[35], 2);  // the minimum code size the failure above changed
  EXPECT_EQ(Decode("a.gif", good), 0);
}

// --- .kcg ----------------------------------------------------------------------------------

kcgtool::Picture TestPicture(uint32_t width, uint32_t height) {
  kcgtool::Picture p;
  p.width = width;
  p.height = height;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Every pixel where (x + y) is a multiple of 5 is clear, so each picture mixes clear and
      // partly clear pixels; the colour channels come from x and y.
      uint8_t alpha = (x + y) % 5 == 0 ? 0 : static_cast<uint8_t>(40 + x * 3);
      p.bgra.insert(p.bgra.end(), {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5),
                                   static_cast<uint8_t>(x ^ y), alpha});
    }
  }
  return p;
}

std::vector<uint8_t> MakeKcg(const kcgtool::Picture& picture, uint32_t method) {
  kcgtool::EncodeOptions options;
  options.method = method;
  std::vector<uint8_t> out;
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(kcgtool::EncodeKcg(picture, options, &out, &error)) << error;
  return out;
}

TEST_F(DecodeTest, KcgMethodStoredByHand) {
  // 2 x 1, parts of 4 and 4 bytes stored as they are.
  std::vector<uint8_t> b(56, 0);
  // Copies four bytes, the three letters and the terminating zero.
  std::memcpy(b.data(), "KCG", 4);
  StoreLe32(&b[4], 2);
  StoreLe32(&b[8], 1);
  // Offsets 32, 36, 48 and 52 each get 4, matching the two 4-byte parts; the method field at 16 is
  // left 0.
  StoreLe32(&b[32], 4);
  StoreLe32(&b[36], 4);
  StoreLe32(&b[48], 4);
  StoreLe32(&b[52], 4);
  b.insert(b.end(), {1, 2, 3, 4, 5, 6, 7, 0});
  ASSERT_EQ(Decode("a.kcg", b), 0);
  // Pixel bytes 1, 2, 3, 4 are blue, green, red, alpha, giving 0x04030201; the second pixel's
  // alpha 0 makes it read clear.
  EXPECT_EQ(Pixel(0, 0), 0x04030201u);
  EXPECT_EQ(Pixel(1, 0), 0x00808080u);
  EXPECT_EQ(record.has_alpha, 1);
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(DecodeTest, KcgEveryMethodWithOneAndTwoWorkers) {
  // 301 x 157 is large enough to be split between two workers, and odd sizes exercise the edges of
  // the split.
  kcgtool::Picture picture = TestPicture(301, 157);  // enough pixels for the workers to share
  for (int32_t workers : {1, 2}) {
    StartWorkers(&engine().gfx.workers, workers);
    for (uint32_t method : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "workers " << workers << " method " << method);
      ASSERT_EQ(Decode("a.kcg", MakeKcg(picture, method)), 0);
      ASSERT_EQ(record.width, 301);
      ASSERT_EQ(record.height, 157);
      int mismatches = 0;
      for (uint32_t y = 0; y < 157; ++y) {
        for (uint32_t x = 0; x < 301; ++x) {
          uint32_t want = LoadLe32(&picture.bgra[(y * 301 + x) * 4]);
          // Clear pixels are compared as 0x00808080, not as the colour the file kept.
          if ((want >> 24) == 0) want = 0x00808080;
          mismatches += Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y)) != want;
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
  StopWorkers(&engine().gfx.workers);
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(DecodeTest, KcgDamagedFiles) {
  kcgtool::Picture picture = TestPicture(20, 10);
  std::vector<uint8_t> zlib = MakeKcg(picture, 1);
  std::vector<uint8_t> stored = MakeKcg(picture, 0);

  std::vector<uint8_t> bad_magic = stored;
  bad_magic[0] = 'X';
  // A bad signature brings up a dialog, yet decoding continues and succeeds.
  ASSERT_EQ(Decode("a.kcg", bad_magic), 0);  // pointed out, then read
  ASSERT_EQ(dialogs().size(), 1u);
  EXPECT_EQ(dialogs().back().text, "File Check Error.");
  EXPECT_EQ(dialogs().back().caption, "");

  std::vector<uint8_t> parts_too_big = zlib;
  StoreLe32(&parts_too_big[48], LoadLe32(&parts_too_big[48]) + 1);
  std::vector<uint8_t> stored_beyond_file = zlib;
  StoreLe32(&stored_beyond_file[52], LoadLe32(&stored_beyond_file[52]) + 1);
  std::vector<uint8_t> stored_short = stored;
  stored_short.pop_back();
  std::vector<uint8_t> unknown_method = zlib;
  StoreLe32(&unknown_method[16], 4);
  std::vector<uint8_t> second_damaged = zlib;
  // 56 plus the first part's stored length is where the second part starts; flipping its third
  // byte damages only that part.
  second_damaged[56 + LoadLe32(&zlib[36]) + 2] ^= 0xff;
  std::vector<uint8_t> first_damaged = MakeKcg(picture, 2);
  // Uses method 2 and corrupts the first byte after the header, in the first part.
  first_damaged[56] ^= 0x7f;
  // Forty bytes, shorter than the 56-byte header.
  std::vector<uint8_t> header_only(zlib.begin(), zlib.begin() + 40);

  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"parts larger than the image", parts_too_big, "File Check Error."},
           {"stored parts beyond the file", stored_beyond_file, "File Check Error."},
           {"stored pixels short", stored_short, "File Check Error."},
           {"unknown method", unknown_method, "File Check Error."},
           {"header cut short", header_only, "File Check Error."},
           {"second zlib part damaged", second_damaged, "Uncompress Status Error 2."},
           {"first block part damaged", first_damaged, "Uncompress Status Error 1."}}) {
    SCOPED_TRACE(c.label);
    size_t before = dialogs().size();
    EXPECT_EQ(Decode("a.kcg", c.bytes), -1);
    // Each failure adds exactly one dialog, whose text names the failing check or part.
    ASSERT_EQ(dialogs().size(), before + 1);
    EXPECT_EQ(dialogs().back().text, c.message);
  }

  std::vector<uint8_t> wide = stored;
  StoreLe32(&wide[4], 8193);
  // A width past 8192 is refused with the size code shared by the other formats.
  EXPECT_EQ(Decode("a.kcg", wide), -1);
  EXPECT_EQ(engine().core.error.last_code, 100091);
}

// --- WebP, PSD, .psb and types that are not images -------------------------------------------

TEST_F(DecodeTest, WebpWithoutTheLibraryOrWithABadSignature) {
  kcgtool::Picture picture = TestPicture(4, 4);
  std::vector<uint8_t> webp_kcg = MakeKcg(picture, 3);
  // A RIFF container holding WAVE rather than WEBP is refused with the file check message.
  std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  EXPECT_EQ(Decode("a.webp", riff), -1);
  EXPECT_EQ(dialogs().back().text, "File Check Error.");

  // With the WebP slot empty, a .webp file gets a different message, and so does a .kcg written
  // with method 3, which shows that method depends on the same slot.
  engine().storage.compression.functions.webp_info = nullptr;
  EXPECT_EQ(Decode("a.webp", riff), -1);
  EXPECT_EQ(dialogs().back().text, Utf8ToSjis("WebP の読込に対応していません。"));
  size_t before = dialogs().size();
  EXPECT_EQ(Decode("a.kcg", webp_kcg), -1);
  EXPECT_EQ(dialogs().size(), before + 1);
  EXPECT_EQ(dialogs().back().text, Utf8ToSjis("WebP の読込に対応していません。"));
}

TEST_F(DecodeTest, RefusedAndStandInTypes) {
  std::vector<uint8_t> psd(26, 0);
  std::memcpy(psd.data(), "8BPS", 4);
  // A PSD header is refused with its own code.
  EXPECT_EQ(Decode("a.psd", psd), -1);
  EXPECT_EQ(engine().core.error.last_code, 100220);

  // An extension that is not an image is refused before any bytes are read.
  EXPECT_EQ(Decode("voice.ogg", {1, 2, 3}), -1);
  EXPECT_EQ(engine().core.error.last_code, 100030);

  engine().core.error.last_code = 0;
  // .psb input of any content gives a clear 2 x 2 record and a success code, with no error
  // recorded.
  ASSERT_EQ(Decode("motion.psb", {1, 2, 3}), 0);
  EXPECT_EQ(record.width, 2);
  EXPECT_EQ(record.height, 2);
  EXPECT_EQ(record.has_alpha, 1);
  EXPECT_EQ(Pixel(1, 1), 0x00808080u);
  EXPECT_EQ(engine().core.error.last_code, 0);

  // Bytes that are not a PNG and a JPEG start that breaks off each get their format's error code.
  EXPECT_EQ(Decode("a.png", {1, 2, 3, 4, 5, 6, 7, 8, 9}), -1);
  EXPECT_EQ(engine().core.error.last_code, 100200);
  EXPECT_EQ(Decode("a.jpg", {0xff, 0xd8, 0xff, 0xe0, 0, 2, 0, 0}), -1);
  EXPECT_EQ(engine().core.error.last_code, 100210);
}

// --- LoadImageIntoLayer ----------------------------------------------------------------------

TEST_F(DecodeTest, LookupFollowsTheExtensionPreferencesAndMissingImagesAreClear) {
  if (!HaveImageMagick()) GTEST_SKIP() << "/usr/bin/convert is not installed (scripts/setup.sh)";
  CurrentDirGuard guard(dir.path());
  // A red 1 x 1 PNG and a blue 1 x 1 BMP of the same name, and a .kcg found only as given.
  std::filesystem::create_directories(dir.path() / "cg");
  ASSERT_TRUE(RunConvert({"-size", "1x1", "xc:#ff0000", "PNG24:cg/Bg.png"}));
  ASSERT_TRUE(RunConvert({"-size", "1x1", "xc:#0000ff", "BMP3:cg/bg.bmp"}));
  dir.Write("cg/still.kcg", MakeKcg(TestPicture(3, 2), 2));

  ProjectConfig& project = engine().core.project;
  // The first entry that matches an existing file wins: with these files, 1 first picks the red
  // PNG, and 2 first picks the blue BMP.
  project.extension_prefs = {1, 2, 3, 4, 5, 6, 0};
  ASSERT_EQ(LoadImageIntoLayer(engine(), record, "CG/bg"), 0);
  EXPECT_EQ(Pixel(0, 0), 0xffff0000u);
  project.extension_prefs = {2, 1, 3, 4, 5, 6, 0};
  // Backslash separators are accepted as well as slashes.
  ASSERT_EQ(LoadImageIntoLayer(engine(), record, "cg\\bg"), 0);
  EXPECT_EQ(Pixel(0, 0), 0xff0000ffu);
  // A name with its extension is taken as it is.
  ASSERT_EQ(LoadImageIntoLayer(engine(), record, "cg/bg.png"), 0);
  EXPECT_EQ(Pixel(0, 0), 0xffff0000u);
  ASSERT_EQ(LoadImageIntoLayer(engine(), record, "cg/still.kcg"), 0);
  EXPECT_EQ(record.width, 3);

  record.has_alpha = 1;
  // A missing image is not an error: the record becomes a clear 1 x 1 image, has_alpha drops to 0
  // and no code is set.
  ASSERT_EQ(LoadImageIntoLayer(engine(), record, "cg/nothing"), 0);
  EXPECT_EQ(record.width, 1);
  EXPECT_EQ(record.height, 1);
  EXPECT_EQ(Pixel(0, 0), 0x00808080u);
  EXPECT_EQ(record.has_alpha, 0);
  EXPECT_EQ(engine().core.error.last_code, 0);
}

}  // namespace
