// Glyphs drawn by FreeType called directly, sized as the engine's rule says a positive height is
// read: usWinAscent + usWinDescent fill the height, the baseline at the scaled ascent. The text
// tests compare the engine's cells and pictures with these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The Windows ascent, descent and em a face is sized by; all 0 = the face's own OS/2 values.
struct WinMetricsRef {
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t em = 0;
};
// The Windows Japanese faces: their cell is their em.
constexpr WinMetricsRef kCellIsEmRef{220, 36, 256};

// A monochrome glyph clipped to an n x n cell with its top-left at (0, 0).
struct GlyphReference {
  int32_t n = 0;
  std::vector<bool> ink;  // n * n, row by row
  bool any = false;
  int32_t top = 0;    // first row with ink
  int32_t right = 0;  // rightmost column with ink
  bool At(int32_t row, int32_t column) const {
    return row >= 0 && column >= 0 && row < n && column < n &&
           ink[static_cast<size_t>(row) * static_cast<size_t>(n) + static_cast<size_t>(column)];
  }
};

// FT_Load_Char with the monochrome target, emboldened by FreeType when asked, rendered
// monochrome.
GlyphReference RenderWithFreeType(const std::string& file, bool embolden, char32_t code_point,
                                  int32_t height, WinMetricsRef metrics, int32_t n);

// Whether the font file has a glyph for the code point.
bool FontHasGlyph(const std::string& file, char32_t code_point);

// The font file fontconfig matches for a pattern (fc-match).
std::string FontFileOf(const std::string& pattern);
