// The font table and glyphs on the tests' own fonts (IPA and DejaVu, fixed by FONTCONFIG_FILE):
// the table against fc-list, aliases and their refusals against fc-match, the default fonts,
// the warning on a machine without Japanese fonts, and glyphs, advances and heights against
// FreeType called here with the sizing rules written out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "graphics/text.h"
#include "platform/platform.h"
#include "support/glyph_reference.h"
#include "support/image_tools.h"
#include "support/layer_fixture.h"
#include "support/project_files.h"

namespace {

// Points fontconfig at another configuration for the lifetime of the object.
class ScopedFontConfig {
 public:
  explicit ScopedFontConfig(const char* file) {
    if (const char* old = std::getenv("FONTCONFIG_FILE")) previous_ = old;
    setenv("FONTCONFIG_FILE", file, 1);
  }
  ~ScopedFontConfig() {
    if (previous_.empty()) {
      unsetenv("FONTCONFIG_FILE");
    } else {
      setenv("FONTCONFIG_FILE", previous_.c_str(), 1);
    }
  }

 private:
  std::string previous_;
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

std::string Output(const std::vector<std::string>& argv) {
  ProgramRun run = RunProgram(argv, 30);
  EXPECT_EQ(run.status, 0) << argv[0] << ": " << run.err;
  return run.out;
}

// The alias faces the engine adds (UTF-8).
const std::set<std::string> kAliasFaces = {"ＭＳ ゴシック",   "ＭＳ Ｐゴシック",  "ＭＳ 明朝",
                                           "ＭＳ Ｐ明朝",     "ＭＳ ＵＩ Gothic", "標準ゴシック",
                                           "標準明朝",        "メイリオ",         "Arial",
                                           "Times New Roman", "Courier New"};

int32_t EntryOf(const std::vector<FontEntry>& table, const char* face_utf8) {
  std::string face = Utf8ToSjis(face_utf8);
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].face == face) return static_cast<int32_t>(i);
  }
  return -1;
}

TEST(FontTable, ListsEachInstalledFamilyAsFcListDoes) {
  // Each family: the Japanese name when fontconfig gives one, fixed pitch for mono, dual and
  // charcell spacing.
  std::map<std::string, std::pair<std::string, int>> expected;  // first name -> face, pitch
  for (const std::string& line :
       Split(Output({"/usr/bin/fc-list", "--format", "%{family}\t%{familylang}\t%{spacing}\n"}),
             '\n')) {
    std::vector<std::string> fields = Split(line, '\t');
    fields.resize(3);
    std::vector<std::string> names = Split(fields[0], ',');
    std::vector<std::string> langs = Split(fields[1], ',');
    std::string face = names[0];
    for (size_t i = 0; i < names.size() && i < langs.size(); ++i) {
      if (langs[i] == "ja") face = names[i];
    }
    int pitch = fields[2] == "90" || fields[2] == "100" || fields[2] == "110" ? 0 : 1;
    if (!expected.count(names[0]) || fields[0].find(',') == std::string::npos) {
      expected[names[0]] = {face, pitch};
    }
  }
  std::set<std::string> japanese_expected;
  for (const std::string& first :
       Split(Output({"/usr/bin/fc-list", ":lang=ja", "--format", "%{family[0]}\n"}), '\n')) {
    japanese_expected.insert(expected[first].first);
  }

  FontService fonts;
  const std::vector<FontEntry>& table = fonts.Table();
  std::set<std::pair<std::string, int>> listed;
  std::set<std::string> japanese_listed;
  for (const FontEntry& e : table) {
    std::string face = SjisToUtf8(e.face);
    if (kAliasFaces.count(face)) continue;
    listed.insert({face, e.pitch});
    if (e.japanese == 0) japanese_listed.insert(face);
  }
  std::set<std::pair<std::string, int>> wanted;
  for (const auto& [first, face_pitch] : expected) wanted.insert(face_pitch);
  EXPECT_EQ(listed, wanted);
  EXPECT_EQ(japanese_listed, japanese_expected);
  EXPECT_TRUE(japanese_listed.count("IPAゴシック"));

  // Built once, in a stable order.
  FontService again;
  ASSERT_EQ(again.Table().size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(again.Table()[i].face, table[i].face);
}

TEST(FontTable, AliasesLandOnInstalledFamiliesWithTheWindowsFacesPitch) {
  struct Case {
    const char* face;
    const char* family;  // empty: left out
    int pitch;
    int japanese;
  };
  const Case cases[] = {
      {"ＭＳ ゴシック", "IPAGothic", 0, 0},      {"ＭＳ Ｐゴシック", "IPAPGothic", 1, 0},
      {"ＭＳ 明朝", "IPAMincho", 0, 0},          {"ＭＳ Ｐ明朝", "IPAPMincho", 1, 0},
      {"メイリオ", "IPAPGothic", 1, 0},          {"Arial", "DejaVu Sans", 1, 1},
      {"Courier New", "DejaVu Sans Mono", 0, 1}, {"Times New Roman", "DejaVu Serif", 1, 1},
  };
  FontService fonts;
  const std::vector<FontEntry>& table = fonts.Table();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    int32_t entry = EntryOf(table, c.face);
    ASSERT_GE(entry, 0);
    EXPECT_EQ(fonts.FamilyOf(entry), c.family);
    EXPECT_EQ(table[static_cast<size_t>(entry)].pitch, c.pitch);
    EXPECT_EQ(table[static_cast<size_t>(entry)].japanese, c.japanese);
    // fontconfig finds the same family by name.
    EXPECT_EQ(Output({"/usr/bin/fc-match", "-f", "%{family[0]}", c.family}), c.family);
  }
}

TEST(FontTable, FontAliasLinesAddFacesAndChooseOtherFamilies) {
  ProjectSettings settings;
  std::string error;
  ASSERT_TRUE(
      ParseProjectSettings("font_alias = ＭＳ ゴシック = No Such Family, IPAMincho\n"
                           "font_alias = Mono Face = DejaVu Sans Mono\n",
                           settings, error))
      << error;
  // A later source's lines do not add to the first one's.
  ASSERT_TRUE(ParseProjectSettings("font_alias = Other = DejaVu Sans\n", settings, error));
  ASSERT_EQ(settings.font_aliases.size(), 2u);
  for (const char* bad : {"font_alias = IPAGothic", "font_alias = = IPAGothic",
                          "font_alias = A, B = IPAGothic", "font_alias = Face ="}) {
    ProjectSettings fresh;
    EXPECT_FALSE(ParseProjectSettings(bad, fresh, error)) << bad;
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  }

  FontService fonts;
  fonts.StartScan(settings.font_aliases);
  const std::vector<FontEntry>& table = fonts.Table();
  int32_t gothic = EntryOf(table, "ＭＳ ゴシック");
  ASSERT_GE(gothic, 0);
  EXPECT_EQ(fonts.FamilyOf(gothic), "IPAMincho");
  EXPECT_EQ(table[static_cast<size_t>(gothic)].pitch, 0);  // still the Windows face's pitch
  int32_t mono = EntryOf(table, "Mono Face");
  ASSERT_GE(mono, 0);
  EXPECT_EQ(fonts.FamilyOf(mono), "DejaVu Sans Mono");
  EXPECT_EQ(table[static_cast<size_t>(mono)].pitch, 0);  // the family's own
}

TEST(FontTable, WithoutJapaneseFontsTheJapaneseAliasesAreLeftOutAndAWarningSaysSo) {
  ScopedFontConfig dejavu_only(TEXT_FONTS_DEJAVU_ONLY);
  // fontconfig itself would answer a family without Japanese for the Japanese face.
  EXPECT_EQ(Output({"/usr/bin/fc-match", "-f", "%{family[0]}", "ＭＳ ゴシック"}).rfind("DejaVu", 0),
            0u);
  LayerScene scene(8, 8);
  FontService& fonts = scene.engine().platform.Fonts();
  EXPECT_TRUE(fonts.LacksJapanese());
  EXPECT_EQ(EntryOf(fonts.Table(), "ＭＳ ゴシック"), -1);
  EXPECT_EQ(EntryOf(fonts.Table(), "ＭＳ 明朝"), -1);
  EXPECT_GE(EntryOf(fonts.Table(), "Arial"), 0);
  testing::internal::CaptureStderr();
  EnsureFonts(scene.engine());
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("fonts-ipafont-gothic"), std::string::npos) << said;
  // No default face is there: every slot keeps font 0.
  for (const TextSlot& slot : scene.engine().gfx.text.slots) EXPECT_EQ(slot.font, 0);
}

TEST(FontTable, EverySlotStartsOnMsGothic) {
  LayerScene scene(8, 8);
  EnsureFonts(scene.engine());
  int32_t gothic = EntryOf(scene.engine().platform.Fonts().Table(), "ＭＳ ゴシック");
  ASSERT_GE(gothic, 0);
  for (const TextSlot& slot : scene.engine().gfx.text.slots) EXPECT_EQ(slot.font, gothic);
}

// --- glyphs against FreeType ---------------------------------------------------------------

TEST(Glyphs, PlainAndSmoothCellsAdvancesAndHeightsMatchFreeType) {
  struct Face {
    const char* face;    // table entry (UTF-8)
    const char* family;  // what it draws with
    WinMetricsRef metrics;
  };
  // The Windows Japanese faces' cell is their em; DejaVu Sans uses its own metrics and has a
  // bold face of its own, and draws kana and kanji with the fallback font.
  const Face faces[] = {{"ＭＳ ゴシック", "IPAGothic", kCellIsEmRef},
                        {"ＭＳ Ｐゴシック", "IPAPGothic", kCellIsEmRef},
                        {"DejaVu Sans", "DejaVu Sans", {}}};
  const char* characters[] = {"あ", "漢", "A", "ｱ", "①"};
  const std::string fallback = FontFileOf("IPAGothic");

  LayerScene scene(256, 256);
  Engine& engine = scene.engine();
  EnsureFonts(engine);
  const std::vector<FontEntry>& table = engine.platform.Fonts().Table();
  TreeNode* node = nullptr;
  for (const Face& f : faces) {
    const std::string regular_file = FontFileOf(f.family);
    const std::string bold_file = FontFileOf(std::string(f.family) + ":bold");
    int32_t entry = EntryOf(table, f.face);
    ASSERT_GE(entry, 0) << f.face;
    for (const char* character : characters) {
      std::string sjis = Utf8ToSjis(character);
      auto code = static_cast<uint16_t>(sjis.size() == 2 ? static_cast<uint8_t>(sjis[0]) << 8 |
                                                               static_cast<uint8_t>(sjis[1])
                                                         : static_cast<uint8_t>(sjis[0]));
      char32_t code_point = engine.platform.Fonts().CodePoint(code);
      const bool falls_back = !FontHasGlyph(regular_file, code_point);  // drawn by the fallback
      for (int32_t size : {8, 20, 47, 256}) {
        for (int32_t bold : {0, 1}) {
          for (int32_t smooth : {0, 1}) {
            SCOPED_TRACE(testing::Message() << f.face << " " << character << " size " << size
                                            << " bold " << bold << " smooth " << smooth);
            std::string regular = regular_file;
            std::string file = bold ? bold_file : regular;
            WinMetricsRef metrics = f.metrics;
            if (falls_back) {
              regular = file = fallback;
              metrics = kCellIsEmRef;
            }
            int32_t n = CellSide(size);
            int32_t scale = smooth ? 4 : 1;
            GlyphReference ref = RenderWithFreeType(file, bold && file == regular, code_point,
                                                    scale * size, metrics, n);

            TextSlot& slot = engine.gfx.text.slots[0];
            slot.font = entry;
            slot.size = slot.cell_height = size;
            slot.bold = bold;
            slot.smooth = smooth;
            slot.gradient = 0;
            slot.colour_1 = 0xFFFFFF;
            slot.keep_background = 0;
            slot.direction = 0;
            if (node == nullptr || LayerOf(node)->width != size) {
              std::string path = "W0/g" + std::to_string(size);
              scene.AddLayer(path.c_str(), size, size, 0, 0, 0);
              node = FindNode(engine.gfx.layers.root, path.c_str(), NodeKind::kPlain);
            }
            int32_t advance = DrawGlyph(engine, node, code, 0, 0, 0);
            int64_t wrong = 0;
            for (int32_t i = 0; i < size; ++i) {
              for (int32_t j = 0; j < size; ++j) {
                uint32_t want = 0xff000000u;
                if (smooth) {
                  int32_t count = 0;
                  for (int32_t r = 4 * i; r < 4 * i + 4; ++r) {
                    for (int32_t c = 4 * j; c < 4 * j + 4; ++c) {
                      count += ref.At(r, c) ? 1 : 0;
                    }
                  }
                  want = static_cast<uint32_t>(std::min(18 * count, 255)) << 24 | 0xffffff;
                } else if (ref.At(i, j)) {
                  want = 0xffffffffu;
                }
                if (LayerScene::PixelAt(*LayerOf(node), j, i) != want) ++wrong;
              }
            }
            EXPECT_EQ(wrong, 0);
            bool two_bytes = code > 0xff;
            int32_t right = ref.any ? ref.right : 0;
            int32_t want_advance = table[static_cast<size_t>(entry)].pitch == 0
                                       ? (two_bytes ? size : size / 2)
                                       : std::min(size, right / scale + 4);
            EXPECT_EQ(advance, want_advance);
            GlyphMeasure m = MeasureGlyph(engine, code, size, size, bold, smooth);
            int32_t want_height = size;
            if (table[static_cast<size_t>(entry)].pitch == 1) {
              int32_t depth = ref.any ? (smooth ? n - ref.top : n - 4 * ref.top) : 0;
              want_height = std::min(size, depth / 4 + 4);
            }
            EXPECT_EQ(m.height, want_height);
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// The ink box of the pixels whose value passes a threshold: left, top, right, bottom.
struct InkBox {
  int32_t left = INT32_MAX;
  int32_t top = INT32_MAX;
  int32_t right = -1;
  int32_t bottom = -1;
  void Add(int32_t x, int32_t y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
};

TEST(Glyphs, SmoothCoverageAgreesWithImageMagicksAntialiasedLabel) {
  ASSERT_TRUE(HaveImageMagick());
  // ＭＳ ゴシック's em is its cell height, so a size s glyph has the em ImageMagick draws at
  // point size s (72 dots an inch) from the same font file.
  const std::string file = FontFileOf("IPAGothic");
  LayerScene scene(64, 64);
  Engine& engine = scene.engine();
  EnsureFonts(engine);
  ScratchDir dir;
  for (const char* character : {"あ", "漢", "A"}) {
    for (int32_t size : {16, 24, 48}) {
      SCOPED_TRACE(testing::Message() << character << " size " << size);
      std::string png = (dir.path() / "label.png").string();
      ASSERT_TRUE(
          RunConvert({"-background", "black", "-fill", "white", "-font", file, "-density", "72",
                      "-pointsize", std::to_string(size), std::string("label:") + character, png}));
      RgbaImage label;
      ASSERT_TRUE(DecodeWithImageMagick(png, &label));
      double theirs = 0;
      InkBox their_box;
      for (int32_t y = 0; y < label.height; ++y) {
        for (int32_t x = 0; x < label.width; ++x) {
          uint32_t grey = (label.Argb(x, y) >> 8) & 0xff;
          theirs += grey / 255.0;
          if (grey >= 128) their_box.Add(x, y);
        }
      }

      TextSlot& slot = engine.gfx.text.slots[0];
      slot.size = slot.cell_height = size;
      slot.smooth = 1;
      slot.gradient = 0;
      slot.keep_background = 0;
      std::string path = "W0/c" + std::to_string(size);
      LayerRecord* layer = scene.AddLayer(path.c_str(), size, size, 0, 0, 0);
      std::string sjis = Utf8ToSjis(character);
      auto code = static_cast<uint16_t>(sjis.size() == 2 ? static_cast<uint8_t>(sjis[0]) << 8 |
                                                               static_cast<uint8_t>(sjis[1])
                                                         : static_cast<uint8_t>(sjis[0]));
      DrawGlyph(engine, FindNode(engine.gfx.layers.root, path.c_str(), NodeKind::kPlain), code, 0,
                0, 0);
      double ours = 0;
      InkBox our_box;
      for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
          uint32_t alpha = LayerScene::PixelAt(*layer, x, y) >> 24;
          ours += alpha / 255.0;
          if (alpha >= 128) our_box.Add(x, y);
        }
      }
      // A block's alpha counts 18 for each of its 16 pixels (full at 14), so thin strokes come
      // out up to an eighth heavier than an exact coverage, and monochrome hinting at four times
      // the size adds a little: measured 2-7 % for kana and at 48 px, up to 17.5 % for a kanji
      // or a Latin capital at 16 px.
      EXPECT_NEAR(ours, theirs, 0.20 * theirs);
      EXPECT_NEAR(our_box.right - our_box.left, their_box.right - their_box.left, 2);
      EXPECT_NEAR(our_box.bottom - our_box.top, their_box.bottom - their_box.top, 2);
    }
  }
}

}  // namespace
