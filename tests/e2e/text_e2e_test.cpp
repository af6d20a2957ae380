// A compiled project appends a line of English and Japanese message text and its message
// handler draws the message text twice with two style slots, plain with heavier edges and
// smooth with a gradient; the headless screenshot must equal the picture computed here from
// FreeType's glyphs and the painting rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "graphics/text.h"
#include "platform/platform.h"
#include "support/glyph_reference.h"
#include "support/image_tools.h"
#include "support/project_files.h"
#include "support/test_engine.h"

namespace {

namespace fs = std::filesystem;

#if defined(VORNIKC_BIN)

constexpr int32_t kSize = 20;

// The glyphs of a UTF-8 text, one Shift-JIS character at a time, as code points and widths.
struct Character {
  char32_t code_point;
  bool two_bytes;
};
std::vector<Character> Characters(const std::string& utf8) {
  std::vector<Character> out;
  std::string sjis = Utf8ToSjis(utf8);
  FontService fonts;
  for (size_t i = 0; i < sjis.size();) {
    auto lead = static_cast<uint8_t>(sjis[i]);
    bool two = (lead >= 0x81 && lead <= 0x9f) || (lead >= 0xe0 && lead <= 0xfc);
    uint16_t code =
        two ? static_cast<uint16_t>(lead << 8 | static_cast<uint8_t>(sjis[i + 1])) : lead;
    out.push_back({fonts.CodePoint(code), two});
    i += two ? 2 : 1;
  }
  return out;
}

TEST(TextEndToEnd, TheMessageDrawnWithTwoSlotsEqualsThePictureFromFreeType) {
  const std::string line = "Ren: おはよう、Aoi!";
  ScratchDir game;
  game.Write("project.cfg", "title = Text\nmain = main.vks\nwidth = 320\nheight = 80\n");
  game.Write("main.vks",
             "message_handler show\n"
             "*SYSTEM_START\n"
             "  layer \"t\" file=\"\" width=240 height=64 order=1\n"
             "  text_style slot=1 size=20 cell_height=20 smooth=0 gradient=0 colour=0xffff00 "
             "keep_background=1\n"
             "  text_style size=20 cell_height=20 colour=0x80ff80 keep_background=1\n"
             "  > " +
                 line +
                 "\n"
                 "  wait 5\n"
                 "  quit\n"
                 "*show\n"
                 "  image_op \"t\" font_slot=1 draw_text p=1 text=message_text left=4 top=4\n"
                 "  image_op \"t\" font_slot=0 draw_text text=message_text left=4 top=36\n"
                 "  return\n");
  // The game runs from its sources through the compiler link.
  fs::create_directories(game.path() / "system" / "DEZez");
  fs::create_symlink(VORNIKC_BIN, game.path() / "system" / "DEZez" / "DEZez");
  fs::path shot = game.path() / "shot.png";
  ProgramRun run = RunProgram({VORNIK_BIN, "--headless", "--frames", "3", "--screenshot",
                               shot.string(), game.path().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // Black everywhere (the layer is opaque black), then the two lines.
  std::vector<uint32_t> expected(320 * 80, 0);
  auto put = [&](int32_t x, int32_t y, uint32_t rgb) { expected[size_t(y) * 320 + x] = rgb; };
  const std::string gothic = FontFileOf("IPAGothic");
  const int32_t n = CellSide(kSize);
  int32_t x = 4;
  for (const Character& c : Characters(line)) {
    // The plain line: yellow ink stamped five times around (x, 4) with edge 1, over black.
    GlyphReference plain = RenderWithFreeType(gothic, false, c.code_point, kSize, kCellIsEmRef, n);
    const int32_t offsets[5][2] = {{1, 0}, {0, -1}, {0, 0}, {0, 1}, {-1, 0}};
    for (const auto& o : offsets) {
      if (x + o[0] < 0 || 4 + o[1] < 0) continue;  // a stamp outside the layer paints nothing
      for (int32_t i = 0; i < kSize; ++i) {
        for (int32_t j = 0; j < kSize; ++j) {
          if (plain.At(i, j)) put(x + o[0] + j, 4 + o[1] + i, 0xffff00);
        }
      }
    }
    // The smooth line at (x, 36): 0x80ff80 at the top to white at the bottom, blended into the
    // opaque layer by the coverage of each 4 x 4 block of the four-times glyph.
    GlyphReference smooth =
        RenderWithFreeType(gothic, false, c.code_point, 4 * kSize, kCellIsEmRef, n);
    for (int32_t i = 0; i < kSize; ++i) {
      int32_t ink[3] = {0x80 + (0xff - 0x80) * i / (kSize - 1), 0xff,
                        0x80 + (0xff - 0x80) * i / (kSize - 1)};  // red, green, blue
      for (int32_t j = 0; j < kSize; ++j) {
        int32_t count = 0;
        for (int32_t r = 4 * i; r < 4 * i + 4; ++r) {
          for (int32_t k = 4 * j; k < 4 * j + 4; ++k) count += smooth.At(r, k) ? 1 : 0;
        }
        int32_t w = std::min(18 * count, 255) + 1;
        int32_t alpha = (255 + w - 255 * w / 256 - 1) & 0xff;
        // Over the letters before it (their cells overlap): the kept pixel moves towards the
        // ink by w / (alpha + 1).
        uint32_t was = expected[size_t(36 + i) * 320 + x + j];
        uint32_t rgb = 0;
        for (int32_t ch = 0; ch < 3; ++ch) {
          auto old = static_cast<int32_t>((was >> (16 - 8 * ch)) & 0xff);
          rgb = rgb << 8 | static_cast<uint32_t>(old + (ink[ch] - old) * w / (alpha + 1));
        }
        put(x + j, 36 + i, rgb);
      }
    }
    x += c.two_bytes ? kSize : kSize / 2;  // a fixed-pitch face
  }

  RgbaImage got;
  ASSERT_TRUE(DecodeWithImageMagick(shot.string(), &got));
  ASSERT_EQ(got.width, 320);
  ASSERT_EQ(got.height, 80);
  int bad = 0;
  for (int32_t y = 0; y < 80 && bad < 5; ++y) {
    for (int32_t px = 0; px < 320 && bad < 5; ++px) {
      uint32_t g = got.Argb(px, y) & 0xffffff;
      if (g != expected[size_t(y) * 320 + px]) {
        ADD_FAILURE() << "pixel (" << px << ", " << y << "): got " << std::hex << g << ", expected "
                      << expected[size_t(y) * 320 + px];
        ++bad;
      }
    }
  }
}

#endif

}  // namespace
