// Installed fonts in the engine's terms: the font table built from fontconfig (one entry per
// family and character set, plus entries for the Windows face names games ask for), and glyphs
// drawn by FreeType into the engine's one-bit glyph cells. FreeType and fontconfig stay behind
// this header; both backends own one FontService.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A Windows face name and the installed families it may stand for, first installed first.
struct FontAlias {
  std::string face;                   // UTF-8
  std::vector<std::string> families;  // UTF-8 family names
};

// Parses the value of a font_alias setting: "FACE = FAMILY[, FAMILY...]". False with a reason
// for a value without a face or without a family.
bool ParseFontAlias(std::string_view value, FontAlias& out, std::string& error);

// One entry of the font table.
struct FontEntry {
  std::string face;      // face name, Shift-JIS
  uint8_t japanese = 1;  // 0 for the entry of the Japanese character set
  uint8_t pitch = 1;     // 1 variable pitch, 0 fixed pitch
};

// What drawing a glyph came to.
enum class GlyphResult : uint8_t {
  kDrawn,     // the font drew it
  kFallback,  // the font lacks it; the Japanese fallback font drew it
  kMissing,   // no font has it: nothing drawn
  kNoFont,    // neither the font nor the fallback could be opened: nothing drawn
};

// A glyph to draw into a cell.
struct GlyphRequest {
  int32_t font = 0;    // index into the font table
  int32_t height = 0;  // cell height in pixels (ascent plus descent), as GDI reads a height
  bool bold = false;
  uint16_t code = 0;  // Shift-JIS character: one byte, or lead byte * 256 + trail byte
};

// The ink a glyph left in its cell: the first row and the rightmost column holding ink.
struct GlyphInk {
  bool any = false;
  int32_t top = 0;
  int32_t right = 0;
};

class FontService {
 public:
  FontService();
  ~FontService();
  FontService(const FontService&) = delete;
  FontService& operator=(const FontService&) = delete;

  // Starts building the font table on a background thread (fontconfig's load is slow): the
  // installed families, then the built-in aliases with `aliases` added or overriding by face.
  // Only the first call starts a scan.
  void StartScan(std::vector<FontAlias> aliases);
  // The font table, waiting for the scan (and starting one with the built-in aliases when none
  // was started). Built once, never changed afterwards.
  const std::vector<FontEntry>& Table();
  // What the scan found worth saying, UTF-8 lines: how each alias resolved, and a warning when
  // no installed font has Japanese glyphs.
  const std::vector<std::string>& ScanNotes();
  // True when the warning about missing Japanese glyphs is among the notes.
  bool LacksJapanese();
  // The installed family an entry draws with (UTF-8), empty when none.
  std::string FamilyOf(int32_t font);
  // The font file and face index an entry draws with (bold: its bold face, when it has one).
  bool FileOf(int32_t font, bool bold, std::string& path, int32_t& index);

  // Draws the character into an n x n one-bit cell (rows of n / 8 bytes, the leftmost pixel in
  // a byte's top bit) at the cell's (0, 0), clipped to it: ink clears bits. The baseline lies at
  // the scaled Windows ascent; the em is the height scaled by em / (ascent + descent).
  GlyphResult DrawGlyph(const GlyphRequest& request, uint8_t* cell, int32_t n, GlyphInk& ink);

  // The Unicode code point of a Shift-JIS character (one byte, or lead * 256 + trail), or 0
  // when it has none.
  char32_t CodePoint(uint16_t code);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
