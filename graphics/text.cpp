// Text drawing: the text-style slots and the style commands, glyph cells drawn by the platform's
// font renderer, measuring by the font's pitch, and the stamp painter that turns a one-bit cell
// into layer pixels (four directions, stretched rows, nine gradients, plain or smooth, over a
// kept or replaced background).
#include "graphics/text.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "core/engine.h"
#include "core/sjis.h"
#include "graphics/layer_cmd.h"
#include "platform/platform.h"
#include "vm/binder.h"

namespace {

// Glyph bits kept over all slots' cells before the kept glyphs are dropped.
constexpr size_t kGlyphCacheBytes = size_t{16} << 20;

// Faces each slot starts with: the first one the font table holds.
constexpr const char* kDefaultFaces[] = {"ＭＳ ゴシック", "標準ゴシック", "ＭＳ Ｐゴシック",
                                         "ＭＳ 明朝", "標準明朝"};

// Ink pixels of a bitmap byte (a clear bit is ink): the left nibble's count times 256 plus the
// right nibble's, so that four rows add up without the parts mixing.
constexpr std::array<uint16_t, 256> kNibbleCoverage = [] {
  std::array<uint16_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int high = 4 - __builtin_popcount(static_cast<unsigned>(b >> 4));
    int low = 4 - __builtin_popcount(static_cast<unsigned>(b & 15));
    table[static_cast<size_t>(b)] = static_cast<uint16_t>(256 * high + low);
  }
  return table;
}();

// Alpha of a 4 x 4 block with c ink pixels.
constexpr std::array<uint8_t, 32> kCoverageAlpha = [] {
  std::array<uint8_t, 32> table{};
  for (int c = 0; c < 32; ++c)
    table[static_cast<size_t>(c)] = static_cast<uint8_t>(std::min(18 * c, 255));
  return table;
}();

// floor(2^32 / k) + 1: n * r >> 32 equals n / k for every n with n * k below 2^32 (the error of
// the rounded-up reciprocal stays under 1 / k).
constexpr std::array<uint64_t, 257> kReciprocal = [] {
  std::array<uint64_t, 257> table{};
  for (uint64_t k = 1; k <= 256; ++k) table[k] = (uint64_t{1} << 32) / k + 1;
  return table;
}();

// --- font table and glyph cells ----------------------------------------------------------

void SayMissingGlyph(Engine& engine, const TextSlot& slot, uint16_t code, GlyphResult result) {
  TextState& text = engine.gfx.text;
  const std::vector<FontEntry>& fonts = engine.platform.Fonts().Table();
  std::string face = fonts[static_cast<size_t>(slot.font)].face;
  auto key = std::make_pair(face, code);
  if (std::find(text.reported.begin(), text.reported.end(), key) != text.reported.end()) return;
  text.reported.push_back(key);
  std::string character(1, static_cast<char>(code & 0xff));
  if (code > 0xff) character.insert(character.begin(), static_cast<char>(code >> 8));
  std::string family = Utf8ToSjis(engine.platform.Fonts().FamilyOf(slot.font));
  std::string message =
      "the font " + face + " (" + family + ") has no \"" + character + "\"; " +
      (result == GlyphResult::kFallback ? "drawn with the fallback font" : "nothing drawn");
  std::fprintf(stderr, "vornik: %s\n", SjisToUtf8(message).c_str());
  if (engine.core.project.debug_mode != 0) AppendDebugLog(engine, message);
}

void DropKeptGlyphs(TextState& text) {
  for (TextSlot& slot : text.slots) slot.cell.glyphs.clear();
  text.cached_bytes = 0;
}

// The current slot's cell for these values, rebuilt when any differs from the ones it was built
// with; null when no font opened for them.
GlyphCell* CellFor(Engine& engine, int32_t size, int32_t cell_height, int32_t font_height,
                   int32_t bold) {
  TextState& text = engine.gfx.text;
  TextSlot& slot = text.slots[static_cast<size_t>(text.current_slot)];
  GlyphCell& cell = slot.cell;
  if (!cell.built || cell.size != size || cell.cell_height != cell_height ||
      cell.font_height != font_height || cell.bold != bold || cell.font != slot.font) {
    text.cached_bytes -=
        cell.glyphs.size() * static_cast<size_t>(cell.n) * static_cast<size_t>(cell.n) / 8;
    cell =
        GlyphCell{true, false, size, cell_height, font_height, bold, slot.font, CellSide(size), {}};
  }
  return cell.failed ? nullptr : &cell;
}

// The glyph of code in the current slot's cell, drawn on first use. Null after reporting when it
// cannot be drawn.
const GlyphCell::Glyph* GlyphOf(Engine& engine, GlyphCell& cell, uint16_t code) {
  auto kept = cell.glyphs.find(code);
  if (kept != cell.glyphs.end()) return &kept->second;
  TextState& text = engine.gfx.text;
  size_t bytes = static_cast<size_t>(cell.n) * static_cast<size_t>(cell.n) / 8;
  GlyphCell::Glyph glyph;
  glyph.bits.reset(new (std::nothrow) uint8_t[bytes]);
  if (glyph.bits == nullptr) {
    ReportErrorAt(engine, 100010, 0);
    return nullptr;
  }
  std::fill_n(glyph.bits.get(), bytes, uint8_t{0xff});
  GlyphInk ink;
  GlyphRequest request{cell.font, cell.font_height, cell.bold != 0, code};
  GlyphResult result = engine.platform.Fonts().DrawGlyph(request, glyph.bits.get(), cell.n, ink);
  if (result == GlyphResult::kNoFont) {
    cell.failed = true;
    ReportErrorAt(engine, 102040, 0);
    return nullptr;
  }
  // Control characters (a message's line feeds among them) have nothing to draw in any font.
  if (result != GlyphResult::kDrawn && code >= 0x20) {
    SayMissingGlyph(engine, text.slots[static_cast<size_t>(text.current_slot)], code, result);
  }
  glyph.any_ink = ink.any;
  glyph.top = ink.top;
  glyph.right = ink.right;
  if (text.cached_bytes + bytes > kGlyphCacheBytes) DropKeptGlyphs(text);
  text.cached_bytes += bytes;
  return &cell.glyphs.emplace(code, std::move(glyph)).first->second;
}

// --- painting -----------------------------------------------------------------------------

// Corner colours of the written region on screen, as indexes 0 = A, 1 = B, 2 = midpoint; in
// the order top-left, top-right, bottom-left, bottom-right; by gradient.
constexpr uint8_t kGradientCorners[9][4] = {
    {0, 0, 0, 0},  // one colour
    {0, 0, 1, 1},  // A at the top to B at the bottom
    {1, 1, 0, 0},  // B at the top to A at the bottom
    {0, 1, 0, 1},  // A at the left to B at the right
    {1, 0, 1, 0},  // B at the left to A at the right
    {0, 2, 2, 1},  // A top-left to B bottom-right
    {2, 0, 1, 2},  // A top-right to B bottom-left
    {1, 2, 2, 0},  // B top-left to A bottom-right
    {2, 1, 0, 2},  // B top-right to A bottom-left
};

// The screen corner (top-left, top-right, bottom-left, bottom-right) each cell corner lands on,
// by direction: so a gradient keeps its screen orientation however the glyph turns.
constexpr uint8_t kCornerCarry[4][4] = {
    {0, 1, 2, 3},  // upright
    {1, 3, 0, 2},  // a quarter clockwise
    {3, 2, 1, 0},  // half way
    {2, 0, 3, 1},  // a quarter anticlockwise
};

// One row's ink colours, blue, green, red for each column: left + trunc((right - left) * j /
// (size - 1)) per channel, without dividing per column: the quotient and remainder of
// |right - left| * j / (size - 1) advance together.
using InkRow = std::array<std::array<uint8_t, 4>, kMaxTextSize>;

void FillInkRow(const int32_t left[3], const int32_t right[3], int32_t size, InkRow& ink) {
  const int32_t divisor = size - 1;
  for (int k = 0; k < 3; ++k) {
    const int32_t d = right[k] - left[k];
    const int32_t sign = d < 0 ? -1 : 1;
    const int32_t step_q = std::abs(d) / divisor;
    const int32_t step_r = std::abs(d) % divisor;
    int32_t quotient = 0;
    int32_t remainder = 0;
    for (int32_t j = 0; j < size; ++j) {
      ink[static_cast<size_t>(j)][static_cast<size_t>(k)] =
          static_cast<uint8_t>(left[k] + sign * quotient);
      quotient += step_q;
      remainder += step_r;
      if (remainder >= divisor) {
        ++quotient;
        remainder -= divisor;
      }
    }
  }
}

// Where cell pixel (0, 0) lands and the byte steps for the next row and column, by direction.
struct Placement {
  int64_t origin_x;
  int64_t origin_y;
  int64_t row_step;
  int64_t column_step;
};

Placement PlaceCell(int32_t direction, int32_t size, int32_t cell_height, int64_t stride) {
  switch (direction) {
    case 1:  // (x + cell_height - 1 - i, y + j)
      return {cell_height - 1, 0, -4, stride};
    case 2:  // (x + size - 1 - j, y + cell_height - 1 - i)
      return {size - 1, cell_height - 1, -stride, -4};
    case 3:  // (x + i, y + size - 1 - j)
      return {0, size - 1, 4, -stride};
    default:  // (x + j, y + i)
      return {0, 0, stride, 4};
  }
}

// The cell's four corner colours per channel (blue, green, red), carried from the screen.
void CellCorners(const StampStyle& style, int32_t direction, int32_t corners[4][3]) {
  int32_t a = style.colour_1;
  int32_t b = style.colour_2 == -1 ? style.colour_1 : style.colour_2;
  int32_t gradient = style.gradient >= 0 && style.gradient <= 8 ? style.gradient : 0;
  for (int k = 0; k < 3; ++k) {
    int32_t ca = (a >> (8 * k)) & 0xff;
    int32_t cb = (b >> (8 * k)) & 0xff;
    int32_t choice[3] = {ca, cb, ca + (cb - ca) / 2};
    for (int corner = 0; corner < 4; ++corner) {
      int screen = kCornerCarry[direction][corner];
      corners[corner][k] = choice[kGradientCorners[gradient][screen]];
    }
  }
}

void PaintSmoothRow(uint8_t* out, const Placement& at, const uint8_t* rows[4], int32_t size,
                    const InkRow& ink, bool keep_background) {
  for (int32_t j = 0; j < size; ++j, out += at.column_step) {
    size_t byte = static_cast<size_t>(j >> 1);
    uint32_t sum = kNibbleCoverage[rows[0][byte]] + kNibbleCoverage[rows[1][byte]] +
                   kNibbleCoverage[rows[2][byte]] + kNibbleCoverage[rows[3][byte]];
    uint32_t count = (j & 1) != 0 ? sum & 0xff : sum >> 8;
    int32_t a = kCoverageAlpha[count];
    const std::array<uint8_t, 4>& colour = ink[static_cast<size_t>(j)];
    if (!keep_background) {
      out[0] = colour[0];
      out[1] = colour[1];
      out[2] = colour[2];
      out[3] = static_cast<uint8_t>(a);
    } else if (a == 255) {
      // w = 256: the new alpha is 255 and each channel moves all the way to the ink.
      out[0] = colour[0];
      out[1] = colour[1];
      out[2] = colour[2];
      out[3] = 0xff;
    } else if (a != 0 || out[3] != 0xff) {
      // (No ink over an opaque pixel keeps it: w = 1 moves a channel by less than 1 / 256.)
      int32_t w = a + 1;
      int32_t d = out[3];
      int32_t kept = (d + w - ((d * w) >> 8) - 1) & 0xff;
      for (int k = 0; k < 3; ++k)
        out[k] = BlendOverKept(out[k], colour[static_cast<size_t>(k)], w, kept);
      out[3] = static_cast<uint8_t>(kept);
    }
  }
}

void PaintPlainRow(uint8_t* out, const Placement& at, const uint8_t* row, int32_t size,
                   const InkRow& ink, bool keep_background) {
  for (int32_t j = 0; j < size; ++j, out += at.column_step) {
    if (((row[j >> 3] >> (7 - (j & 7))) & 1) == 0) {
      const std::array<uint8_t, 4>& colour = ink[static_cast<size_t>(j)];
      out[0] = colour[0];
      out[1] = colour[1];
      out[2] = colour[2];
      out[3] = 0xff;
    } else if (!keep_background) {
      out[0] = out[1] = out[2] = 0;
      out[3] = 0xff;
    }
  }
}

// The stamps of an edge value, relative to (x, y): one, five around and on it, or three offset.
int StampOffsets(int64_t edge, int64_t offsets[5][2]) {
  if (edge >= 1 && edge <= 10) {
    const int64_t e = edge;
    const int64_t five[5][2] = {{e, 0}, {0, -e}, {0, 0}, {0, e}, {-e, 0}};
    std::copy(&five[0][0], &five[0][0] + 10, &offsets[0][0]);
    return 5;
  }
  if (edge > 10) {
    const int64_t s = edge - 10;
    const int64_t three[3][2] = {{s, 0}, {0, s}, {s, s}};
    std::copy(&three[0][0], &three[0][0] + 6, &offsets[0][0]);
    return 3;
  }
  offsets[0][0] = offsets[0][1] = 0;
  return 1;
}

// The first character of a Shift-JIS text as a code, and its length in bytes (0 at the end,
// and for a lead byte with nothing after it).
uint16_t NextCharacter(std::string_view text, size_t at, size_t* length) {
  if (at >= text.size() || text[at] == '\0') {
    *length = 0;
    return 0;
  }
  auto lead = static_cast<uint8_t>(text[at]);
  if (!IsSjisLead(lead)) {
    *length = 1;
    return lead;
  }
  if (at + 1 >= text.size() || text[at + 1] == '\0') {
    *length = 0;
    return 0;
  }
  *length = 2;
  return static_cast<uint16_t>(lead << 8 | static_cast<uint8_t>(text[at + 1]));
}

}  // namespace

uint8_t BlendOverKept(uint8_t x, uint8_t ink, int32_t w, int32_t d) {
  int32_t diff = int32_t{ink} - int32_t{x};
  uint64_t n = static_cast<uint64_t>(std::abs(diff)) * static_cast<uint64_t>(w);
  auto q = static_cast<int32_t>((n * kReciprocal[static_cast<size_t>(d + 1)]) >> 32);
  return static_cast<uint8_t>(x + (diff < 0 ? -q : q));
}

bool PaintStamp(LayerRecord& layer, const uint8_t* bits, int32_t n, const StampStyle& style,
                int64_t x, int64_t y) {
  const int32_t size = style.size;
  const int32_t cell_height = style.cell_height;
  if (size < 2 || cell_height < 2 || size > kMaxTextSize || cell_height > kMaxTextSize) {
    return false;
  }
  const int32_t ratio = 100 * cell_height / size;
  if (ratio == 0) return false;
  const int32_t direction = style.direction >= 0 && style.direction <= 3 ? style.direction : 0;
  const bool turned = (direction & 1) != 0;
  const int64_t region_width = turned ? cell_height : size;
  const int64_t region_height = turned ? size : cell_height;
  if (layer.base_pixels.data() == nullptr || x < 0 || y < 0 || x > layer.width - region_width ||
      y > layer.height - region_height) {
    return false;
  }
  const int64_t stride = int64_t{layer.width} * 4;
  const Placement at = PlaceCell(direction, size, cell_height, stride);
  uint8_t* origin = layer.base_pixels.data() + (y + at.origin_y) * stride + (x + at.origin_x) * 4;
  int32_t corners[4][3];
  CellCorners(style, direction, corners);
  const bool smooth = style.smooth == 1;
  const bool keep = style.keep_background != 0;
  const size_t row_bytes = static_cast<size_t>(n / 8);
  InkRow ink;
  for (int32_t i = 0; i < cell_height; ++i) {
    int32_t first_row = (smooth ? 400 : 100) * i / ratio;
    if (first_row + (smooth ? 4 : 1) > n) continue;  // the bitmap rows lie outside the bitmap
    int32_t left[3];
    int32_t right[3];
    for (int k = 0; k < 3; ++k) {
      left[k] = (corners[0][k] + (corners[2][k] - corners[0][k]) * i / (cell_height - 1)) & 0xff;
      right[k] = (corners[1][k] + (corners[3][k] - corners[1][k]) * i / (cell_height - 1)) & 0xff;
    }
    FillInkRow(left, right, size, ink);
    uint8_t* out = origin + i * at.row_step;
    const uint8_t* row = bits + static_cast<size_t>(first_row) * row_bytes;
    if (smooth) {
      const uint8_t* rows[4] = {row, row + row_bytes, row + 2 * row_bytes, row + 3 * row_bytes};
      PaintSmoothRow(out, at, rows, size, ink, keep);
    } else {
      PaintPlainRow(out, at, row, size, ink, keep);
    }
  }
  return true;
}

void BuildFontList(Engine& engine) {
  engine.platform.Fonts().StartScan(engine.core.settings.font_aliases);
}

void EnsureFonts(Engine& engine) {
  TextState& text = engine.gfx.text;
  if (text.fonts_ready) return;
  text.fonts_ready = true;
  FontService& fonts = engine.platform.Fonts();
  const std::vector<FontEntry>& table = fonts.Table();
  text.font_count = table.size();
  int32_t font = 0;
  for (const char* face : kDefaultFaces) {
    std::string wanted = Utf8ToSjis(face);
    auto found = std::find_if(table.begin(), table.end(),
                              [&](const FontEntry& e) { return e.face == wanted; });
    if (found != table.end()) {
      font = static_cast<int32_t>(found - table.begin());
      break;
    }
  }
  for (TextSlot& slot : text.slots) slot.font = font;
  for (const std::string& note : fonts.ScanNotes()) {
    if (engine.core.project.debug_mode != 0) AppendDebugLog(engine, Utf8ToSjis(note));
  }
  if (fonts.LacksJapanese()) {
    std::fprintf(stderr,
                 "vornik: no installed font has Japanese glyphs: Japanese text stays blank "
                 "(install fonts-ipafont-gothic)\n");
  }
}

GlyphMeasure MeasureGlyph(Engine& engine, uint16_t code, int32_t size, int32_t cell_height,
                          int32_t bold, int32_t smooth) {
  EnsureFonts(engine);
  TextState& text = engine.gfx.text;
  const TextSlot& slot = text.slots[static_cast<size_t>(text.current_slot)];
  if (slot.font < 0 || static_cast<size_t>(slot.font) >= text.font_count || size < 0 ||
      size > kMaxTextSize) {
    return {};
  }
  const bool four_times = smooth == 1;
  GlyphCell* cell = CellFor(engine, size, cell_height, four_times ? 4 * size : size, bold);
  if (cell == nullptr) return {};
  const GlyphCell::Glyph* glyph = GlyphOf(engine, *cell, code);
  if (glyph == nullptr) return {};
  GlyphMeasure m{0, 0, glyph};
  uint8_t pitch = engine.platform.Fonts().Table()[static_cast<size_t>(slot.font)].pitch;
  if (pitch == 0) {
    m.advance = code > 0xff ? size : size / 2;
    m.height = cell_height;
  } else if (pitch == 1) {
    // The extent of the ink in the four-times cell, scaled back; a plain cell is measured as if
    // it had been drawn four times larger.
    int32_t right = glyph->any_ink ? glyph->right : 0;
    int32_t depth = glyph->any_ink ? cell->n - glyph->top : 0;
    m.advance = std::min(size, (four_times ? right / 4 : right) + 4);
    m.height = std::min(cell_height,
                        (four_times || depth == 0 ? depth / 4 : cell->n / 4 - glyph->top) + 4);
  } else {
    m.advance = std::min(size, 4);
    m.height = std::min(cell_height, 4);
  }
  return m;
}

int32_t DrawGlyph(Engine& engine, TreeNode* node, uint16_t code, int64_t x, int64_t y,
                  int64_t edge) {
  TextState& text = engine.gfx.text;
  const TextSlot& slot = text.slots[static_cast<size_t>(text.current_slot)];
  GlyphMeasure m = MeasureGlyph(engine, code, slot.size, slot.cell_height, slot.bold, slot.smooth);
  LayerRecord* layer = LayerOf(node);
  if (m.glyph == nullptr || layer == nullptr) return m.advance;
  const StampStyle style{slot.size,     slot.cell_height, slot.colour_1, slot.colour_2,
                         slot.gradient, slot.direction,   slot.smooth,   slot.keep_background};
  int64_t offsets[5][2];
  int stamps = StampOffsets(edge, offsets);
  bool painted = false;
  for (int s = 0; s < stamps; ++s) {
    painted |= PaintStamp(*layer, m.glyph->bits.get(), slot.cell.n, style,
                          AddPlaces(x, offsets[s][0]), AddPlaces(y, offsets[s][1]));
  }
  if (painted) {
    layer->has_alpha = 1;
    MarkInParent(node);
  }
  return m.advance;
}

int64_t DrawText(Engine& engine, TreeNode* node, std::string_view text, int64_t x, int64_t y,
                 int64_t edge) {
  size_t length = 0;
  for (size_t at = 0;; at += length) {
    uint16_t code = NextCharacter(text, at, &length);
    if (length == 0) break;
    x = AddPlaces(x, DrawGlyph(engine, node, code, x, y, edge));
  }
  return x;
}

// --- commands ------------------------------------------------------------------------------

namespace {

consteval int StyleSlot(std::string_view name) {
  return SlotOf(CommandCode::kTextStyle, name);
}
consteval int QuerySlot(std::string_view name) {
  return SlotOf(CommandCode::kTextStyleQuery, name);
}

// A numeric field of a slot the style command sets, with its range and its place in the
// current text-style record.
struct StyleField {
  int slot;
  int32_t TextSlot::*field;
  int32_t CurrentTextStyle::*mirror;
  int64_t minimum;
  int64_t maximum;
};
constexpr StyleField kStyleFields[] = {
    {StyleSlot("colour"), &TextSlot::colour_1, &CurrentTextStyle::colour_1, 0, 0xFFFFFF},
    {StyleSlot("colour2"), &TextSlot::colour_2, &CurrentTextStyle::colour_2, -1, 0xFFFFFF},
    {StyleSlot("gradient"), &TextSlot::gradient, &CurrentTextStyle::gradient, 0, 8},
    {StyleSlot("direction"), &TextSlot::direction, &CurrentTextStyle::direction, 0, 8},
    {StyleSlot("keep_background"), &TextSlot::keep_background, &CurrentTextStyle::keep_background,
     0, 1},
    {StyleSlot("size"), &TextSlot::size, &CurrentTextStyle::size, 0, kMaxTextSize},
    {StyleSlot("cell_height"), &TextSlot::cell_height, &CurrentTextStyle::cell_height, 0,
     kMaxTextSize},
    {StyleSlot("bold"), &TextSlot::bold, &CurrentTextStyle::bold, 0, 1},
};

bool RefuseOutOfRange(Engine& engine, int slot, int64_t value, int64_t minimum, int64_t maximum) {
  if (value >= minimum && value <= maximum) return false;
  ReportErrorAt(
      engine, 101000, 1,
      {CurrentCommandName(engine), CurrentParamName(engine, slot), value, minimum, maximum});
  return true;
}

// A 1-based font number: false after reporting one below 1 or above the number of fonts.
bool CheckFontNumber(Engine& engine, int slot, int64_t number) {
  if (number < 1) {
    ReportErrorAt(engine, 101010, 1,
                  {CurrentCommandName(engine), CurrentParamName(engine, slot), number, int64_t{1}});
    return false;
  }
  auto count = static_cast<int64_t>(engine.gfx.text.font_count);
  if (number > count) {
    ReportErrorAt(engine, 101240, 1, {number, count});
    return false;
  }
  return true;
}

// Writes a value into the current slot, and into the record while the current slot is 0.
void SetStyleValue(TextState& text, int32_t TextSlot::*field, int32_t CurrentTextStyle::*mirror,
                   int32_t value) {
  text.slots[static_cast<size_t>(text.current_slot)].*field = value;
  if (text.current_slot == 0) text.record.*mirror = value;
}

}  // namespace

int8_t CmdTextStyle(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  EnsureFonts(engine);
  TextState& text = engine.gfx.text;
  if (Given(engine, StyleSlot("slot"))) {
    int64_t slot = ArgInt(engine, StyleSlot("slot"));
    if (RefuseOutOfRange(engine, StyleSlot("slot"), slot, 0, kTextSlotCount - 1)) return -1;
    text.current_slot = static_cast<int32_t>(slot);
  }
  TextSlot& slot = text.slots[static_cast<size_t>(text.current_slot)];
  if (Given(engine, StyleSlot("font"))) {
    int64_t number = ArgInt(engine, StyleSlot("font"));
    if (!CheckFontNumber(engine, StyleSlot("font"), number)) return -1;
    slot.font = static_cast<int32_t>(number - 1);
  }
  if (Given(engine, StyleSlot("face"))) {
    std::string_view face = ArgText(engine, StyleSlot("face"));
    const std::vector<FontEntry>& table = engine.platform.Fonts().Table();
    auto found = std::find_if(table.begin(), table.end(),
                              [&](const FontEntry& e) { return e.face == face; });
    if (found != table.end()) slot.font = static_cast<int32_t>(found - table.begin());
  }
  if (Given(engine, StyleSlot("smooth"))) {
    // The low byte, as it is: no operator, no range.
    SetStyleValue(text, &TextSlot::smooth, &CurrentTextStyle::smooth,
                  static_cast<uint8_t>(ArgInt(engine, StyleSlot("smooth"))));
  }
  for (const StyleField& f : kStyleFields) {
    if (!Given(engine, f.slot)) continue;
    const BoundArg& arg = Arg(engine, f.slot);
    int64_t value = ApplyBounded(slot.*f.field, arg.op, arg.value, f.minimum, f.maximum);
    if (RefuseOutOfRange(engine, f.slot, value, f.minimum, f.maximum)) return -1;
    SetStyleValue(text, f.field, f.mirror, static_cast<int32_t>(value));
  }
  text.current_slot = 0;
  return 0;
}

int8_t CmdTextStyleQuery(Engine& engine) {
  constexpr int kOut = QuerySlot("out");
  if (BindArguments(engine) != 0) return -1;
  if (!Given(engine, kOut)) return 0;
  EnsureFonts(engine);
  const TextState& text = engine.gfx.text;
  const CurrentTextStyle& r = text.record;
  const VarRef& out = Arg(engine, kOut).ref;
  auto number = [&](int64_t value) -> int8_t {
    return StoreNumberResult(engine, out, value) ? 0 : -1;
  };
  const std::pair<int, int32_t> record_answers[] = {
      {QuerySlot("smooth"), r.smooth},       {QuerySlot("colour"), r.colour_1},
      {QuerySlot("colour2"), r.colour_2},    {QuerySlot("gradient"), r.gradient},
      {QuerySlot("direction"), r.direction}, {QuerySlot("keep_background"), r.keep_background},
      {QuerySlot("size"), r.size},           {QuerySlot("cell_height"), r.cell_height},
      {QuerySlot("bold"), r.bold},
  };
  for (auto [slot, value] : record_answers) {
    if (Given(engine, slot)) return number(value);
  }
  if (Given(engine, QuerySlot("font_count")) && ArgInt(engine, QuerySlot("font_count")) == 1) {
    return number(static_cast<int64_t>(text.font_count));
  }
  if (Given(engine, QuerySlot("zero"))) return number(0);
  for (int slot : {QuerySlot("advance"), QuerySlot("char_height")}) {
    if (!Given(engine, slot)) continue;
    size_t length = 0;
    uint16_t code = NextCharacter(ArgText(engine, QuerySlot("text")), 0, &length);
    GlyphMeasure m = MeasureGlyph(engine, code, r.size, r.cell_height, r.bold, r.smooth);
    return number(slot == QuerySlot("advance") ? m.advance : m.height);
  }
  for (int slot : {QuerySlot("face_name"), QuerySlot("japanese")}) {
    if (!Given(engine, slot) || ArgInt(engine, slot) != 1) continue;
    int64_t font = Given(engine, QuerySlot("font"))
                       ? ArgInt(engine, QuerySlot("font"))
                       : int64_t{text.slots[static_cast<size_t>(text.current_slot)].font} + 1;
    if (!CheckFontNumber(engine, QuerySlot("font"), font)) return -1;
    const FontEntry& entry = engine.platform.Fonts().Table()[static_cast<size_t>(font - 1)];
    if (slot == QuerySlot("japanese")) return number(entry.japanese);
    return StoreTextResult(engine, out, entry.face) ? 0 : -1;
  }
  return number(0);
}
