// Text drawing: eight text-style slots with their glyph cells, the current text-style record the
// style query reads, measuring and painting glyphs into layers in four directions with one colour
// or a gradient, plain or four-times supersampled, and whole texts character by character.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Engine;
struct LayerRecord;
struct TreeNode;

constexpr int32_t kTextSlotCount = 8;
constexpr int32_t kMaxTextSize = 256;  // size and cell_height are 0-256

// A slot's one-bit glyph cell: n x n pixels, rows of n / 8 bytes, leftmost pixel in the top bit;
// a clear bit is ink. Glyphs already drawn with the same values are kept (bounded).
struct GlyphCell {
  bool built = false;   // the values below are the ones the cell was built with
  bool failed = false;  // no font opened for them: characters measure 0 x 0
  int32_t size = -1;
  int32_t cell_height = -1;
  int32_t font_height = -1;
  int32_t bold = -1;
  int32_t font = -1;
  int32_t n = 0;
  struct Glyph {
    std::unique_ptr<uint8_t[]> bits;  // n * n / 8 bytes
    bool any_ink = false;
    int32_t top = 0;    // first row with ink
    int32_t right = 0;  // rightmost column with ink
  };
  std::unordered_map<uint16_t, Glyph> glyphs;  // by Shift-JIS code
};

// One text-style slot; ranges as the style command checks them.
struct TextSlot {
  int32_t font = 0;             // index into the font table
  int32_t size = 20;            // 0-256, character width in pixels
  int32_t cell_height = 20;     // 0-256
  int32_t bold = 0;             // 0-1
  int32_t colour_1 = 0xFFFFFF;  // 0xRRGGBB
  int32_t colour_2 = 0xFFFFFF;  // 0xRRGGBB, or -1 for colour_1
  int32_t gradient = 1;         // 0-8
  int32_t direction = 0;        // 0-8; 0-3 turn the glyph, the others paint as 0
  int32_t smooth = 1;           // a byte: 1 = four-times supersampling, anything else plain
  int32_t keep_background = 0;  // 0-1
  GlyphCell cell;
};

// The current text-style record: slot 0's style as the style command last set it, read by the
// style query. colour_2 -1 stands for colour_1.
struct CurrentTextStyle {
  int32_t size = 20;
  int32_t cell_height = 20;
  int32_t colour_1 = 0xFFFFFF;
  int32_t colour_2 = -1;
  int32_t gradient = 1;
  int32_t direction = 0;
  int32_t bold = 0;
  int32_t keep_background = 0;
  int32_t smooth = 1;
};

// Text drawing state (frame-tick thread).
struct TextState {
  std::array<TextSlot, kTextSlotCount> slots;
  int32_t current_slot = 0;  // the slot the style command and text drawing use (0-7)
  CurrentTextStyle record;
  bool fonts_ready = false;  // the font table is joined and the default fonts chosen
  size_t font_count = 0;
  size_t cached_bytes = 0;                                 // glyph bits kept in all cells
  std::vector<std::pair<std::string, uint16_t>> reported;  // face and character said missing
};

// What a stamp paints with: the style of one slot.
struct StampStyle {
  int32_t size = 20;
  int32_t cell_height = 20;
  int32_t colour_1 = 0xFFFFFF;
  int32_t colour_2 = 0xFFFFFF;
  int32_t gradient = 1;
  int32_t direction = 0;
  int32_t smooth = 1;
  int32_t keep_background = 0;
};

// The side of the glyph cell for a size 0-256.
constexpr int32_t CellSide(int32_t size) {
  return 32 * (size / 8) + 64;
}

// Waits for the font table and gives every slot its default font (once).
void EnsureFonts(Engine& engine);

// Advance and height of a character in the current slot's font, drawn with these values.
struct GlyphMeasure {
  int32_t advance = 0;
  int32_t height = 0;
  const GlyphCell::Glyph* glyph = nullptr;  // its cell bits, null when it could not be drawn
};
GlyphMeasure MeasureGlyph(Engine& engine, uint16_t code, int32_t size, int32_t cell_height,
                          int32_t bold, int32_t smooth);

// Paints one stamp of a glyph cell (n x n bits) into the layer with (x, y) the top-left corner
// of the written region. Paints nothing, returning false, unless the whole region lies inside
// the layer and the size, cell height and stretch ratio allow a cell.
bool PaintStamp(LayerRecord& layer, const uint8_t* bits, int32_t n, const StampStyle& style,
                int64_t x, int64_t y);

// Draws one character with the current slot's style and the edge value's stamps; returns the
// advance.
int32_t DrawGlyph(Engine& engine, TreeNode* layer, uint16_t code, int64_t x, int64_t y,
                  int64_t edge);

// Draws a Shift-JIS text character by character from (x, y); returns x after the last one.
int64_t DrawText(Engine& engine, TreeNode* layer, std::string_view text, int64_t x, int64_t y,
                 int64_t edge);

// The smooth painter's blend over a kept background, division-free: x + trunc((ink - x) * w /
// (d + 1)) for one channel, with w 1-256 and d the new alpha 0-255.
uint8_t BlendOverKept(uint8_t x, uint8_t ink, int32_t w, int32_t d);
