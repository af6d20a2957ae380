// Text drawing speed against FreeType and fontconfig run back to back in the same process: the
// first draw of 200 kana, kanji and ASCII glyphs at size 24 smooth (against FT_Load_Char with a
// monochrome render of the same glyphs at the height drawn, 96), the same glyphs drawn again
// (gradient 5, keep_background 0 and 1), a 40-character line drawn with edge value 2 and then
// plainly (against FreeType rendering its glyphs once), and the font table's build (against
// fontconfig's load and list).
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "bench/compare.h"
#include "core/engine.h"
#include "graphics/text.h"
#include "platform/headless/headless.h"

namespace {

using bench::Compare;

constexpr int32_t kSize = 24;

// 200 characters: hiragana, kanji and ASCII, as Shift-JIS codes, with their code points.
struct Characters {
  std::vector<uint16_t> codes;
  std::vector<char32_t> code_points;
};

Characters MakeCharacters(FontService& fonts) {
  Characters c;
  auto add = [&](uint16_t code) {
    char32_t cp = fonts.CodePoint(code);
    if (cp == 0 || c.codes.size() >= 200) return;
    c.codes.push_back(code);
    c.code_points.push_back(cp);
  };
  for (uint16_t code = 0x829f; code < 0x829f + 70; ++code) add(code);  // hiragana
  for (uint16_t code = 0x889f; code < 0x889f + 70; ++code) add(code);  // kanji
  for (uint16_t code = 0x21; code < 0x7f; ++code) add(code);           // ASCII
  return c;
}

struct Rig {
  Rig() {
    CreateLayerRoot(engine, 640, 480);
    node = CreateNode(engine, engine.gfx.layers.root, "W0/t", false, 1);
    LayerRecord* record = AttachNewRecord(engine, node);
    ResizeLayerBuffer(engine, *record, 640, 480);
    EnsureFonts(engine);
    chars = MakeCharacters(platform.Fonts());
    TextSlot& slot = engine.gfx.text.slots[0];
    slot.size = slot.cell_height = kSize;
    slot.smooth = 1;
    std::string path;
    platform.Fonts().FileOf(slot.font, false, path, anchor_index);
    FT_Init_FreeType(&library);
    FT_New_Face(library, path.c_str(), anchor_index, &face);
    FT_Set_Pixel_Sizes(face, 0, 4 * kSize);
  }
  ~Rig() {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  void Forget() {
    TextState& text = engine.gfx.text;
    for (TextSlot& slot : text.slots) slot.cell = GlyphCell{};
    text.cached_bytes = 0;
  }
  // Draws every character across the layer, 26 to a row.
  void DrawAll(int64_t edge) {
    for (size_t i = 0; i < chars.codes.size(); ++i) {
      DrawGlyph(engine, node, chars.codes[i], static_cast<int64_t>(i % 26) * kSize,
                static_cast<int64_t>(i / 26) * kSize, edge);
    }
  }
  void RenderAll(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      FT_Load_Char(face, chars.code_points[i], FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  HeadlessPlatform platform;
  Engine engine{platform};
  TreeNode* node = nullptr;
  Characters chars;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int32_t anchor_index = 0;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void BM_FirstDraw(benchmark::State& state) {
  Rig& rig = TheRig();
  rig.engine.gfx.text.slots[0].gradient = 1;
  Compare(
      state,
      [&] {
        rig.Forget();
        rig.DrawAll(0);
      },
      [&] { rig.RenderAll(rig.chars.codes.size()); });
}

void BM_DrawnAgain(benchmark::State& state) {
  Rig& rig = TheRig();
  TextSlot& slot = rig.engine.gfx.text.slots[0];
  slot.gradient = 5;
  slot.colour_2 = 0x3050c0;
  slot.keep_background = static_cast<int32_t>(state.range(0));
  rig.DrawAll(0);  // the glyphs are kept from here on
  Compare(
      state, [&] { rig.DrawAll(0); }, [&] { rig.RenderAll(rig.chars.codes.size()); });
}

void BM_EdgedLine(benchmark::State& state) {
  Rig& rig = TheRig();
  TextSlot& slot = rig.engine.gfx.text.slots[0];
  slot.keep_background = 1;
  std::vector<uint16_t> line(rig.chars.codes.begin(), rig.chars.codes.begin() + 40);
  auto draw_line = [&](int64_t edge) {
    int64_t x = 2;
    for (uint16_t code : line) x += DrawGlyph(rig.engine, rig.node, code, x % 600, 200, edge);
  };
  draw_line(0);
  Compare(
      state,
      [&] {
        draw_line(2);
        draw_line(0);
      },
      [&] { rig.RenderAll(40); });
}

void BM_FontTable(benchmark::State& state) {
  Compare(
      state,
      [] {
        FontService fonts;
        benchmark::DoNotOptimize(fonts.Table().size());
      },
      [] {
        FcConfig* config = FcInitLoadConfigAndFonts();
        FcPattern* all = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_LANG, FC_SPACING,
                                                FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
        FcFontSet* set = FcFontList(config, all, objects);
        benchmark::DoNotOptimize(set);
        FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(all);
        FcConfigDestroy(config);
      });
}

BENCHMARK(BM_FirstDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawnAgain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgedLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
