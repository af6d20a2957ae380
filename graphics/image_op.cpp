// The image operation command: finds the source and the further layers (creating missing ones),
// reads the parameters and the rectangle, selects the operation by the first operation argument
// present with its limits and refusals, and runs it. The copies and exchanges are here; the
// filters and transforms (filters.h) are reached through the same selection table.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "core/engine.h"
#include "graphics/compose.h"
#include "graphics/decode.h"
#include "graphics/filters.h"
#include "graphics/layer_cmd.h"
#include "vm/binder.h"

namespace {

// The slot of the image operation command's argument name.
consteval int Slot(std::string_view name) {
  return SlotOf(CommandCode::kLayerImageOp, name);
}

constexpr int kParamSlot = Slot("p");  // parameter 1, the one the limits apply to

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
  int64_t selector = 0;             // the selecting argument's value
  std::optional<int64_t> text_end;  // x after the text draw_text drew
};

using ImageOpFn = int (*)(Engine& engine, const ImageOp& op, int slot);

// Operation arguments of consecutive slots, first to last.
struct SlotRange {
  int first;
  int last;
};
consteval SlotRange Ops(std::string_view first, std::string_view last) {
  return {Slot(first), Slot(last)};
}
consteval SlotRange Ops(std::string_view only) {
  return Ops(only, only);
}

// One row of the selection table, in the order the arguments are tried.
struct OpRow {
  SlotRange slots;     // any of these arguments selects the row
  int64_t limit;       // parameter 1 must lie in 0 ... limit (unsigned); -1 = no limit
  int32_t rect_error;  // error when a rectangle argument is given; 0 = allowed
  int32_t dest_error;  // error without a destination; 0 = not needed
  bool geometric;      // the rectangle is not clamped to the source
  bool output_size;    // the output size must lie in 1 ... 8192
  ImageOpFn run;       // null: not available in this build (said once per run)
};

// The rectangle of the source copied into a new buffer that replaces the destination's pixels;
// copy_all also hands over the source's properties.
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
  if (slot == Slot("copy_all")) {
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
// finds the other node), positions, and with exchange_all what shows them.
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
  if (slot == Slot("exchange_all")) {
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

// The operation's D: the destination, or the source itself without one.
TreeNode* Target(const ImageOp& op) {
  return op.dest != nullptr ? op.dest : op.source;
}

// Refuses a selecting value that names no filter: 101000 with the allowed range.
bool CheckSelector(Engine& engine, const ImageOp& op, int slot, int64_t last) {
  if (op.selector >= 1 && op.selector <= last) return true;
  ReportErrorAt(
      engine, 101000, 1,
      {CurrentCommandName(engine), CurrentParamName(engine, slot), op.selector, int64_t{1}, last});
  return false;
}

// Output sizes in pixels, 1-8192 each (checked before the operation runs).
int32_t OutputSide(int64_t fine) {
  return static_cast<int32_t>(fine / 100);
}

int RunScale(Engine& engine, const ImageOp& op, int slot) {
  ScaleCode code = ScaleCode::kNearest;
  if (slot != Slot("scale")) {
    if (!CheckSelector(engine, op, slot, 1)) return -1;
    constexpr ScaleCode kFilters[] = {ScaleCode::kBilinear, ScaleCode::kBicubic,
                                      ScaleCode::kSupersampled, ScaleCode::kLanczos};
    code = kFilters[slot - Slot("scale_bilinear")];
  }
  ScaleArgs args{op.rect,
                 op.fine_rect,
                 OutputSide(op.fine_out_width),
                 OutputSide(op.fine_out_height),
                 op.fine_out_width,
                 op.fine_out_height,
                 op.dest != nullptr};
  return ScaleRectangle(engine, code, op.source, Target(op), args);
}

int RunRotate(Engine& engine, const ImageOp& op, int slot) {
  RotateCode code = RotateCode::kSmooth;
  if (slot == Slot("rotate")) {
    if (!CheckSelector(engine, op, slot, 2)) return -1;
    code = op.selector == 1 ? RotateCode::kNearest : RotateCode::kInsideSpans;
  }
  return RotateLayer(engine, code, op.source, Target(op), op.dest != nullptr, op.p);
}

// The filter of each selecting argument.
struct FilterOfSlot {
  int slot;
  FilterCode code;
  int32_t variant;
};
constexpr FilterOfSlot kFilterSlots[] = {
    {Slot("saturation"), FilterCode::kSaturation, 0},
    {Slot("tone"), FilterCode::kTone, 0},
    {Slot("sepia"), FilterCode::kSepia, 0},
    {Slot("brightness"), FilterCode::kBrightness, 0},
    {Slot("threshold"), FilterCode::kThreshold, 0},
    {Slot("flip"), FilterCode::kFlip, 0},
    {Slot("mirror"), FilterCode::kMirror, 0},
    {Slot("mosaic"), FilterCode::kMosaic, 0},
    {Slot("blur"), FilterCode::kSoftBlur, 0},
    {Slot("blur_h"), FilterCode::kBoxBlurAcross, 0},
    {Slot("blur_v"), FilterCode::kBoxBlurDown, 0},
    {Slot("box_blur"), FilterCode::kBoxBlur, 0},
    {Slot("shadow"), FilterCode::kSoftShadow, 0},
    {Slot("box_shadow"), FilterCode::kBoxShadow, 0},
    {Slot("scatter"), FilterCode::kScatter, 0},
    {Slot("wave_h"), FilterCode::kWaveAcross, 0},
    {Slot("wave_v"), FilterCode::kWaveDown, 0},
    {Slot("wave"), FilterCode::kWave, 0},
    {Slot("swirl"), FilterCode::kSwirl, 0},
    {Slot("negative"), FilterCode::kNegative, 0},
    {Slot("fill"), FilterCode::kAlphaTool, 1},
    {Slot("set_alpha"), FilterCode::kAlphaTool, 2},
    {Slot("fill_argb"), FilterCode::kAlphaTool, 3},
    {Slot("alpha_gradient"), FilterCode::kAlphaGradient, 0},
};

int RunFilter(Engine& engine, const ImageOp& op, int slot) {
  const FilterOfSlot* filter = kFilterSlots;
  while (filter->slot != slot) ++filter;
  FilterArgs args{op.rect, op.p, op.q, filter->variant};
  if (RunImageOperation(engine, filter->code, op.source, Target(op), args) != 0) return -1;
  // The alpha tools' selecting value above 1 makes the result's alpha count.
  bool alpha_tool =
      filter->code == FilterCode::kAlphaTool || filter->code == FilterCode::kAlphaGradient;
  if (alpha_tool && op.selector > 1) LayerOf(Target(op))->has_alpha = 1;
  return 0;
}

int RunPaste(Engine& engine, const ImageOp& op, int slot) {
  constexpr PasteKind kKinds[] = {PasteKind::kOver,       PasteKind::kOverBoth,
                                  PasteKind::kCrossFade,  PasteKind::kNothing,
                                  PasteKind::kDifference, PasteKind::kCommon};
  return PasteLayer(engine, kKinds[slot - Slot("paste")], op.source, op.dest, op.source2,
                    op.rect.left, op.rect.top, op.p);
}

int RunTrim(Engine& engine, const ImageOp& op, int) {
  return TrimLayer(engine, op.source, Target(op), op.p, op.q);
}

// The margins are the rectangle arguments as given, 0 when absent.
int RunCanvas(Engine& engine, const ImageOp& op, int) {
  Rect64 margins{ArgInt(engine, Slot("left"), 0), ArgInt(engine, Slot("top"), 0),
                 ArgInt(engine, Slot("right"), 0), ArgInt(engine, Slot("bottom"), 0)};
  return ResizeCanvas(engine, op.source, Target(op), margins);
}

constexpr int64_t kNoLimit = -1;

// The operations by their selecting arguments, in the order they are tried.
constexpr OpRow kOpRows[] = {
    {Ops("scale"), kNoLimit, 0, 0, true, true, RunScale},  // nearest pixel
    {Ops("scale_bilinear", "scale_lanczos"), kNoLimit, 0, 0, true, true, RunScale},
    {Ops("rotate"), kNoLimit, 101282, 0, false, false, RunRotate},
    {Ops("rotate_smooth"), kNoLimit, 101282, 0, false, false, RunRotate},
    {Ops("saturation"), 256, 0, 0, false, false, RunFilter},
    {Ops("tone"), 0xFFFFFF, 0, 0, false, false, RunFilter},
    {Ops("sepia"), 0xFFFFFF, 0, 0, false, false, RunFilter},
    {Ops("brightness"), 256, 0, 0, false, false, RunFilter},
    {Ops("threshold"), 256, 0, 0, false, false, RunFilter},
    {Ops("flip"), 1, 0, 0, false, false, RunFilter},
    {Ops("mirror"), 1, 0, 0, false, false, RunFilter},
    {Ops("mosaic"), 256, 101283, 0, false, false, RunFilter},
    {Ops("blur"), 256, 0, 0, false, false, RunFilter},
    {Ops("blur_h", "box_shadow"), 256, 0, 0, false, false, RunFilter},  // box blurs and shadows
    {Ops("scatter"), 256, 101284, 0, false, false, RunFilter},
    {Ops("wave_h", "wave"), kNoLimit, 0, 0, false, false, RunFilter},
    {Ops("swirl"), kNoLimit, 0, 0, false, false, RunFilter},
    {Ops("negative"), 1, 0, 0, false, false, RunFilter},
    {Ops("fill", "fill_argb"), kNoLimit, 0, 0, false, false, RunFilter},  // fills and alpha
    {Ops("alpha_gradient"), kNoLimit, 0, 0, false, false, RunFilter},
    {Ops("draw_text"), kNoLimit, 0, 0, false, false, nullptr},
    {Ops("paste", "paste_blend"), kNoLimit, 0, 101298, true, false, RunPaste},
    {Ops("crossfade"), kNoLimit, 0, 101298, true, false, RunPaste},
    {Ops("paste_none"), kNoLimit, 0, 101298, true, false, RunPaste},
    {Ops("difference", "common"), kNoLimit, 0, 101298, true, false, RunPaste},
    {Ops("trim"), 15, 0, 0, false, false, RunTrim},
    {Ops("canvas"), kNoLimit, 0, 0, true, false, RunCanvas},
    {Ops("copy_all", "copy"), kNoLimit, 0, 101296, false, false, CopyRectangle},
    {Ops("exchange", "exchange_all"), kNoLimit, 101281, 101297, false, false, ExchangeLayers},
    {Ops("sprite"), kNoLimit, 0, 0, false, false, nullptr},   // GPU renderer
    {Ops("capture"), kNoLimit, 0, 0, false, false, nullptr},  // GPU renderer
};

// The rectangle and output sizes, clamped to the source unless the operation is geometric.
void ReadRectangle(Engine& engine, const LayerRecord& s, bool geometric, ImageOp* op) {
  int64_t last_x = int64_t{s.width} - 1;
  int64_t last_y = int64_t{s.height} - 1;
  Rect64& r = op->rect;
  // After draw_text, left is the x after the text.
  r = Rect64{op->text_end.value_or(ArgInt(engine, Slot("left"), 0)), ArgInt(engine, Slot("top"), 0),
             ArgInt(engine, Slot("right"), last_x), ArgInt(engine, Slot("bottom"), last_y)};
  if (!geometric && (last_x < 0 || last_y < 0)) {
    // A source without pixels has no rectangle inside it.
    r = Rect64{0, 0, -1, -1};
  } else if (!geometric) {
    r.left = std::min(std::max<int64_t>(r.left, 0), last_x);
    r.top = std::min(std::max<int64_t>(r.top, 0), last_y);
    r.right = std::max<int64_t>(std::min(r.right, last_x), 0);
    r.bottom = std::max<int64_t>(std::min(r.bottom, last_y), 0);
  }
  op->out_width = ArgInt(engine, Slot("out_width"));
  op->out_height = ArgInt(engine, Slot("out_height"));
  // Hundredths of the script's numbers wrap as script arithmetic does.
  auto fine = [](int64_t v) { return WrapMul(v, 100); };
  op->fine_rect = Rect64{ArgInt(engine, Slot("fine_left"), fine(r.left)),
                         ArgInt(engine, Slot("fine_top"), fine(r.top)),
                         ArgInt(engine, Slot("fine_right"), fine(r.right)),
                         ArgInt(engine, Slot("fine_bottom"), fine(r.bottom))};
  op->fine_out_width = ArgInt(engine, Slot("fine_out_width"), fine(op->out_width));
  op->fine_out_height = ArgInt(engine, Slot("fine_out_height"), fine(op->out_height));
}

// The font-slot argument, taken on the way to draw_text: it makes a text-style slot current and
// the selection goes on. False after reporting a slot outside 0-7.
bool TakeFontSlot(Engine& engine) {
  constexpr int kFontSlot = Slot("font_slot");
  if (!Given(engine, kFontSlot)) return true;
  int64_t slot = ArgInt(engine, kFontSlot);
  if (slot < 0 || slot >= kTextSlotCount) {
    ReportErrorAt(engine, 101000, 1,
                  {CurrentCommandName(engine), CurrentParamName(engine, kFontSlot), slot,
                   int64_t{0}, int64_t{kTextSlotCount - 1}});
    return false;
  }
  engine.gfx.text.current_slot = static_cast<int32_t>(slot);
  return true;
}

// Draws the text argument into the destination (else the source) at the clamped left and top,
// with parameter 1 as the edge value; the later operations read the x after the text as left.
void DrawTextOperation(Engine& engine, ImageOp* op) {
  if (!Given(engine, Slot("text"))) return;
  ReadRectangle(engine, *LayerOf(op->source), false, op);
  TreeNode* target = op->dest != nullptr ? op->dest : op->source;
  op->text_end = DrawText(engine, target, op->text, op->rect.left, op->rect.top, op->p);
}

// The first row with a given argument, and that argument; null when none is given. draw_text
// does not end the selection: it draws and the later rows are tried. False after reporting.
bool SelectOperation(Engine& engine, ImageOp* op, const OpRow** selected, int* slot) {
  *selected = nullptr;
  for (const OpRow& row : kOpRows) {
    if (row.slots.first == Slot("draw_text")) {
      if (!TakeFontSlot(engine)) return false;
      if (Given(engine, Slot("draw_text"))) {
        DrawTextOperation(engine, op);
        *slot = Slot("draw_text");
        *selected = &row;
      }
      continue;
    }
    for (int s = row.slots.first; s <= row.slots.last; ++s) {
      if (Given(engine, s)) {
        *slot = s;
        *selected = &row;
        return true;
      }
    }
  }
  return true;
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

struct OutputSizeCheck {
  int slot;       // the size in pixels ...
  int fine_slot;  // ... and in hundredths
  int64_t pixels;
  int64_t fine;
};

// The checks of the selected row: parameter 1 within its limit, output size, refused
// rectangle, required destination. False after reporting.
bool CheckOperation(Engine& engine, const OpRow& row, const ImageOp& op) {
  std::string_view command = CurrentCommandName(engine);
  if (row.limit != kNoLimit && static_cast<uint64_t>(op.p) > static_cast<uint64_t>(row.limit)) {
    ReportErrorAt(engine, 101000, 1,
                  {command, CurrentParamName(engine, kParamSlot), op.p, int64_t{0}, row.limit});
    return false;
  }
  if (row.output_size) {
    // A size in hundredths, when given, is the one that must give 1-8192 pixels.
    const OutputSizeCheck checks[] = {
        {Slot("out_width"), Slot("fine_out_width"), op.out_width, op.fine_out_width},
        {Slot("out_height"), Slot("fine_out_height"), op.out_height, op.fine_out_height}};
    for (const OutputSizeCheck& c : checks) {
      bool fine = Given(engine, c.fine_slot);
      int64_t size = fine ? c.fine : c.pixels;
      int64_t unit = fine ? 100 : 1;
      if (size < unit || size / unit > kMaxImageSide) {
        ReportErrorAt(engine, 101000, 1,
                      {command, CurrentParamName(engine, fine ? c.fine_slot : c.slot), size, unit,
                       int64_t{kMaxImageSide} * unit + unit - 1});
        return false;
      }
    }
  }
  if (row.rect_error != 0 && (Given(engine, Slot("left")) || Given(engine, Slot("top")) ||
                              Given(engine, Slot("right")) || Given(engine, Slot("bottom")))) {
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
  if (BindArguments(engine) != 0) return -1;
  ImageOp op;
  std::string path;
  bool is_set = false;
  if (!ResolveLayerArgs(engine, Slot("src"), Slot("src_index"), &path, &is_set)) return -1;
  op.source = FindLayer(engine, path, is_set);
  LayerRecord* source = LayerOf(op.source);
  if (source == nullptr) return 0;
  if (op.source->is_set) {
    // A set's buffer is brought up to date before an operation reads it.
    source->dirty = 1;
    source->dirty_region = Rect64{0, 0, int64_t{source->width} - 1, int64_t{source->height} - 1};
    if (ComposeSetAlone(engine, op.source) != 0) return -1;
  }
  if (!FurtherLayer(engine, Slot("dest"), Slot("dest_index"), &op.dest) ||
      !FurtherLayer(engine, Slot("src2"), Slot("src2_index"), &op.source2) ||
      !FurtherLayer(engine, Slot("src3"), Slot("src3_index"), &op.source3)) {
    return -1;
  }
  op.p = ArgInt(engine, kParamSlot);
  op.q = ArgInt(engine, Slot("q"));
  op.text = ArgText(engine, Slot("text"));

  int slot = 0;
  const OpRow* row = nullptr;
  if (!SelectOperation(engine, &op, &row, &slot)) return -1;
  if (row == nullptr) {
    engine.gfx.text.current_slot = 0;
    return 0;
  }
  if (slot == Slot("draw_text")) return 0;  // drawn, and no operation after it
  ReadRectangle(engine, *source, row->geometric, &op);
  if (!CheckOperation(engine, *row, op)) return -1;
  op.selector = ArgInt(engine, slot);
  if (row->run == nullptr) {
    ReportNotBuilt(engine, std::string(CurrentCommandName(engine)) + " " +
                               std::string(CurrentParamName(engine, slot)));
    return 0;
  }
  return row->run(engine, op, slot) == 0 ? 0 : -1;
}
