// The image operation command: finds the source and the further layers (creating missing ones),
// reads the parameters and the rectangle, selects the operation by the first operation argument
// present with its limits and refusals, and runs it. The copies and exchanges are here; the
// filters and transforms plug into the same selection table.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core/engine.h"
#include "graphics/compose.h"
#include "graphics/decode.h"
#include "graphics/layer_cmd.h"
#include "vm/arith.h"
#include "vm/binder.h"
#include "vm/commands.h"

namespace {

constexpr int kCodeLayerImageOp = 2;
constexpr int kParamSlot = 9;  // parameter 1, the one the limits apply to

// What an operation works on: its layers, parameters and rectangle.
struct ImageOp {
  TreeNode* source = nullptr;
  TreeNode* dest = nullptr;  // null without a destination
  TreeNode* source2 = nullptr;
  TreeNode* source3 = nullptr;
  int64_t p = 0;  // parameter 1
  int64_t q = 0;  // parameter 2
  std::string_view text;
  Rect64 rect;            // inclusive, in the source's pixels
  Rect64 fine_rect;       // the same in hundredths of a pixel
  int64_t out_width = 0;  // output size of the geometric operations
  int64_t out_height = 0;
  int64_t fine_out_width = 0;  // ... in hundredths of a pixel
  int64_t fine_out_height = 0;
  int64_t selector = 0;  // the selecting argument's value
};

using ImageOpFn = int (*)(Engine& engine, const ImageOp& op, int slot);

// One row of the selection table, in the order the arguments are tried.
struct OpRow {
  uint8_t first_slot;  // the arguments first_slot ... last_slot select this row
  uint8_t last_slot;
  int64_t limit;       // parameter 1 must lie in 0 ... limit (unsigned); -1 = no limit
  int32_t rect_error;  // error when a rectangle argument (12-15) is given; 0 = allowed
  int32_t dest_error;  // error without a destination; 0 = not needed
  bool geometric;      // the rectangle is not clamped to the source
  bool output_size;    // the output size must lie in 1 ... 8192
  ImageOpFn run;       // null: not available in this build (the filters module supplies it)
};

// The rectangle of the source copied into a new buffer that replaces the destination's pixels;
// the slot 65 form also hands over the source's properties.
int CopyRectangle(Engine& engine, const ImageOp& op, int slot) {
  const LayerRecord& s = *LayerOf(op.source);
  LayerRecord& d = *LayerOf(op.dest);
  int64_t width = op.rect.right - op.rect.left + 1;
  int64_t height = op.rect.bottom - op.rect.top + 1;
  if (width <= 0 || height <= 0 || s.base_pixels.data() == nullptr) return 0;
  PixelBuffer buffer;
  if (AllocatePixelBuffer(engine, static_cast<int32_t>(width), static_cast<int32_t>(height),
                          &buffer, BufferFill::kSpareOnly) != 0) {
    return -1;
  }
  const RowPrimitives& rows = engine.gfx.kernels.primitives;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* from =
        s.base_pixels.data() + 4 * ((op.rect.top + y) * int64_t{s.width} + op.rect.left);
    rows.CopyBytes(buffer.data() + 4 * y * width, from, 4 * static_cast<size_t>(width));
  }
  if (slot == 65) {
    d.visible = s.visible;
    d.opacity = s.opacity;
    d.tag_a = s.tag_a;
    d.tag_b = s.tag_b;
    d.x = s.x;
    d.y = s.y;
    d.fine_x = s.fine_x;
    d.fine_y = s.fine_y;
    d.mask_progress = s.mask_progress;
    d.mask_vague = s.mask_vague;
    d.blend_mode = s.blend_mode;
    d.mask_path = s.mask_path;
    d.gpu_link_path = s.gpu_link_path;
    d.zoom_x = s.zoom_x;
    d.zoom_y = s.zoom_y;
    d.transform_a = s.transform_a;
    d.transform_b = s.transform_b;
    d.transform_c = s.transform_c;
    d.transform_d = s.transform_d;
    d.transform_e = s.transform_e;
    d.rotate_a = s.rotate_a;
    d.rotate_b = s.rotate_b;
    d.rotate_c = s.rotate_c;
    d.gpu_level = s.gpu_level;
    d.gpu_tone = s.gpu_tone;
    d.gpu_mode = s.gpu_mode;
    d.gpu_amount = s.gpu_amount;
    d.gif_images.reset();
  }
  d.has_alpha = s.has_alpha;
  ReplaceLayerPixels(d, buffer, static_cast<int32_t>(width), static_cast<int32_t>(height));
  MarkInParent(op.dest);
  return 0;
}

// The source and the destination change places: order keys and names (so that each name now
// finds the other node), positions, and with slot 68 what shows them.
int ExchangeLayers(Engine&, const ImageOp& op, int slot) {
  TreeNode* a = op.source;
  TreeNode* b = op.dest;
  if (a == b) return 0;
  MarkInParent(a);
  MarkInParent(b);
  SwapOrder(a, b);
  SwapNames(a, b);
  LayerRecord& ra = *LayerOf(a);
  LayerRecord& rb = *LayerOf(b);
  std::swap(ra.x, rb.x);
  std::swap(ra.y, rb.y);
  // The fine positions follow the positions they belong to.
  std::swap(ra.fine_x, rb.fine_x);
  std::swap(ra.fine_y, rb.fine_y);
  if (slot == 68) {
    std::swap(ra.visible, rb.visible);
    std::swap(ra.opacity, rb.opacity);
    std::swap(ra.mask_progress, rb.mask_progress);
    std::swap(ra.mask_vague, rb.mask_vague);
    std::swap(ra.blend_mode, rb.blend_mode);
  }
  MarkChangedLayer(a);
  MarkChangedLayer(b);
  return 0;
}

constexpr int64_t kNoLimit = -1;

// The operations by their selecting arguments, in the order they are tried.
constexpr OpRow kOpRows[] = {
    {24, 24, kNoLimit, 0, 0, true, true, nullptr},         // scale, nearest
    {25, 28, kNoLimit, 0, 0, true, true, nullptr},         // scale with a filter
    {29, 29, kNoLimit, 101282, 0, false, false, nullptr},  // rotate the whole layer
    {30, 30, kNoLimit, 101282, 0, false, false, nullptr},  // rotate, smooth
    {31, 31, 256, 0, 0, false, false, nullptr},            // saturation
    {32, 32, 0xFFFFFF, 0, 0, false, false, nullptr},       // colour tone
    {33, 33, 0xFFFFFF, 0, 0, false, false, nullptr},       // sepia
    {42, 42, 256, 0, 0, false, false, nullptr},            // brightness
    {43, 43, 256, 0, 0, false, false, nullptr},            // threshold
    {44, 44, 1, 0, 0, false, false, nullptr},              // vertical flip
    {45, 45, 1, 0, 0, false, false, nullptr},              // horizontal mirror
    {46, 46, 256, 101283, 0, false, false, nullptr},       // mosaic
    {47, 47, 256, 0, 0, false, false, nullptr},            // soft blur
    {48, 52, 256, 0, 0, false, false, nullptr},            // box blurs and shadows
    {53, 53, 256, 101284, 0, false, false, nullptr},       // scatter
    {54, 56, kNoLimit, 0, 0, false, false, nullptr},       // waves
    {62, 62, kNoLimit, 0, 0, false, false, nullptr},       // swirl
    {57, 57, 1, 0, 0, false, false, nullptr},              // negative
    {58, 60, kNoLimit, 0, 0, false, false, nullptr},       // fills and alpha
    {61, 61, kNoLimit, 0, 0, false, false, nullptr},       // alpha gradient
    {64, 64, kNoLimit, 0, 0, false, false, nullptr},       // draw text
    {34, 35, kNoLimit, 0, 101298, true, false, nullptr},   // pastes
    {36, 36, kNoLimit, 0, 101298, true, false, nullptr},   // cross-fade of two sources
    {37, 37, kNoLimit, 0, 101298, true, false, nullptr},   // nothing
    {38, 39, kNoLimit, 0, 101298, true, false, nullptr},   // difference and common pixels
    {40, 40, 15, 0, 0, false, false, nullptr},             // trim
    {41, 41, kNoLimit, 0, 0, true, false, nullptr},        // canvas
    {65, 66, kNoLimit, 0, 101296, false, false, CopyRectangle},
    {67, 68, kNoLimit, 101281, 101297, false, false, ExchangeLayers},
    {69, 69, kNoLimit, 0, 0, false, false, nullptr},  // sprite paste (GPU renderer)
    {70, 70, kNoLimit, 0, 0, false, false, nullptr},  // screen capture (GPU renderer)
};

// The first row with a given argument, and that argument; null when none is given. The font-slot
// argument (63) is taken on the way: it chooses the slot text is drawn with and the selection
// goes on.
const OpRow* SelectOperation(Engine& engine, int* slot) {
  bool font_taken = false;
  for (const OpRow& row : kOpRows) {
    if (row.first_slot == 64 && !font_taken) {
      font_taken = true;
      if (Given(engine, 63)) engine.gfx.text_font_slot = static_cast<int32_t>(ArgInt(engine, 63));
    }
    for (int s = row.first_slot; s <= row.last_slot; ++s) {
      if (Given(engine, s)) {
        *slot = s;
        return &row;
      }
    }
  }
  return nullptr;
}

// One further layer (destination or second or third source): a layer-set path is refused, a
// missing layer is created with order key 1. False after reporting.
bool FurtherLayer(Engine& engine, int name_slot, int index_slot, TreeNode** node) {
  if (!Given(engine, name_slot)) return true;
  std::string path;
  bool is_set = false;
  if (!ResolveLayerArgs(engine, name_slot, index_slot, &path, &is_set)) return false;
  if (is_set) {
    ReportErrorAt(engine, 101291, 1);
    return false;
  }
  TreeNode* found = FindLayer(engine, path, false);
  if (found == nullptr) {
    found = CreateNode(engine, engine.gfx.layers.root, path.c_str(), false, 1);
    if (found == nullptr) return false;
    if (AttachNewRecord(engine, found) == nullptr) {
      DeleteNode(engine.gfx.layers, found);
      return false;
    }
  }
  MarkInParent(found);
  *node = found;
  return true;
}

// The rectangle and output sizes, clamped to the source unless the operation is geometric.
void ReadRectangle(Engine& engine, const LayerRecord& s, bool geometric, ImageOp* op) {
  int64_t last_x = int64_t{s.width} - 1;
  int64_t last_y = int64_t{s.height} - 1;
  Rect64& r = op->rect;
  r = Rect64{ArgInt(engine, 12, 0), ArgInt(engine, 13, 0), ArgInt(engine, 14, last_x),
             ArgInt(engine, 15, last_y)};
  if (!geometric && (last_x < 0 || last_y < 0)) {
    // A source without pixels has no rectangle inside it.
    r = Rect64{0, 0, -1, -1};
  } else if (!geometric) {
    r.left = std::min(std::max<int64_t>(r.left, 0), last_x);
    r.top = std::min(std::max<int64_t>(r.top, 0), last_y);
    r.right = std::max<int64_t>(std::min(r.right, last_x), 0);
    r.bottom = std::max<int64_t>(std::min(r.bottom, last_y), 0);
  }
  op->out_width = ArgInt(engine, 16);
  op->out_height = ArgInt(engine, 17);
  // Hundredths of the script's numbers wrap as script arithmetic does.
  auto fine = [](int64_t v) { return WrapMul(v, 100); };
  op->fine_rect = Rect64{ArgInt(engine, 18, fine(r.left)), ArgInt(engine, 19, fine(r.top)),
                         ArgInt(engine, 20, fine(r.right)), ArgInt(engine, 21, fine(r.bottom))};
  op->fine_out_width = ArgInt(engine, 22, fine(op->out_width));
  op->fine_out_height = ArgInt(engine, 23, fine(op->out_height));
}

// The checks of the selected row: parameter 1 within its limit, output size, refused
// rectangle, required destination. False after reporting.
bool CheckOperation(Engine& engine, const OpRow& row, const ImageOp& op) {
  std::string_view command = CommandName(engine, kCodeLayerImageOp);
  if (row.limit != kNoLimit && static_cast<uint64_t>(op.p) > static_cast<uint64_t>(row.limit)) {
    ReportErrorAt(
        engine, 101000, 1,
        {command, ParamName(engine, kCodeLayerImageOp, kParamSlot), op.p, int64_t{0}, row.limit});
    return false;
  }
  if (row.output_size) {
    for (int slot : {16, 17}) {
      int64_t size = slot == 16 ? op.out_width : op.out_height;
      if (size < 1 || size > kMaxImageSide) {
        ReportErrorAt(engine, 101000, 1,
                      {command, ParamName(engine, kCodeLayerImageOp, slot), size, int64_t{1},
                       int64_t{kMaxImageSide}});
        return false;
      }
    }
  }
  if (row.rect_error != 0 &&
      (Given(engine, 12) || Given(engine, 13) || Given(engine, 14) || Given(engine, 15))) {
    ReportErrorAt(engine, row.rect_error, 1);
    return false;
  }
  if (row.dest_error != 0 && op.dest == nullptr) {
    ReportErrorAt(engine, row.dest_error, 1);
    return false;
  }
  return true;
}

}  // namespace

int8_t CmdLayerImageOp(Engine& engine) {
  if (BindArguments(engine, kCodeLayerImageOp) != 0) return -1;
  ImageOp op;
  std::string path;
  bool is_set = false;
  if (!ResolveLayerArgs(engine, 0, 4, &path, &is_set)) return -1;
  op.source = FindLayer(engine, path, is_set);
  LayerRecord* source = LayerOf(op.source);
  if (source == nullptr) return 0;
  if (op.source->is_set) {
    // A set's buffer is brought up to date before an operation reads it.
    source->dirty = 1;
    source->dirty_region = Rect64{0, 0, int64_t{source->width} - 1, int64_t{source->height} - 1};
    if (ComposeSetAlone(engine, op.source) != 0) return -1;
  }
  if (!FurtherLayer(engine, 1, 5, &op.dest) || !FurtherLayer(engine, 2, 6, &op.source2) ||
      !FurtherLayer(engine, 3, 7, &op.source3)) {
    return -1;
  }
  op.p = ArgInt(engine, 9);
  op.q = ArgInt(engine, 10);
  op.text = ArgText(engine, 11);

  int slot = 0;
  const OpRow* row = SelectOperation(engine, &slot);
  if (row == nullptr) {
    engine.gfx.text_font_slot = 0;
    return 0;
  }
  ReadRectangle(engine, *source, row->geometric, &op);
  if (!CheckOperation(engine, *row, op)) return -1;
  op.selector = ArgInt(engine, slot);
  if (row->run == nullptr) return 0;
  return row->run(engine, op, slot) == 0 ? 0 : -1;
}
