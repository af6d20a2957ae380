// FreeType called directly for the text tests' reference glyphs.
#include "support/glyph_reference.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>

#include "support/project_files.h"

// The em size is set so that ascent plus descent spans height pixels, the glyph is rendered in
// one-bit mode, and its ink is copied into an n x n grid with the baseline at the scaled ascent.
// The result records the first ink row and the rightmost ink column.
GlyphReference RenderWithFreeType(const std::string& file, bool embolden, char32_t code_point,
                                  int32_t height, WinMetricsRef m, int32_t n) {
  GlyphReference ref;
  ref.n = n;
  ref.ink.assign(static_cast<size_t>(n) * static_cast<size_t>(n), false);
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  if (FT_New_Face(library, file.c_str(), 0, &face) != 0) {
    ADD_FAILURE() << "cannot open " << file;
    FT_Done_FreeType(library);
    return ref;
  }
  // An em of 0 means the metrics are read from the font's OS/2 table.
  if (m.em == 0) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    m = WinMetricsRef{os2->usWinAscent, os2->usWinDescent, face->units_per_EM};
  }
  int64_t sum = m.ascent + m.descent;
  // At 72 dpi, 26.6 points equal pixels. For example, height 16, ascent 1900, descent 500 and em
  // 2048 give (2097152 + 1200) / 2400 = 874, about 13.7 pixels.
  FT_Set_Char_Size(face, 0, (int64_t{height} * 64 * m.em + sum / 2) / sum, 72, 72);
  auto baseline = static_cast<int32_t>((int64_t{height} * m.ascent + sum / 2) / sum);
  EXPECT_EQ(FT_Load_Char(face, code_point, FT_LOAD_TARGET_MONO), 0);
  if (embolden) FT_GlyphSlot_Embolden(face->glyph);
  EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
  const FT_Bitmap& b = face->glyph->bitmap;
  for (int32_t r = 0; r < static_cast<int32_t>(b.rows); ++r) {
    for (int32_t c = 0; c < static_cast<int32_t>(b.width); ++c) {
      int32_t y = baseline - face->glyph->bitmap_top + r;
      int32_t x = face->glyph->bitmap_left + c;
      if (x < 0 || y < 0 || x >= n || y >= n) continue;
      // Mono bitmaps hold one bit per pixel, high bit first, with rows pitch bytes apart.
      if (((b.buffer[r * b.pitch + c / 8] >> (7 - c % 8)) & 1) == 0) continue;
      ref.ink[static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x)] = true;
      // Rows are scanned top down, so the first ink found is the top row.
      if (!ref.any) ref.top = y;
      ref.any = true;
      ref.right = std::max(ref.right, x);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ref;
}

bool FontHasGlyph(const std::string& file, char32_t code_point) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_Init_FreeType(&library);
  bool has =
      FT_New_Face(library, file.c_str(), 0, &face) == 0 && FT_Get_Char_Index(face, code_point) != 0;
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return has;
}

std::string FontFileOf(const std::string& pattern) {
  // fc-match prints the matched file's path, which is returned as it stands.
  ProgramRun run = RunProgram({"/usr/bin/fc-match", "-f", "%{file}", pattern}, 30);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}
