// The layer command (create a layer or layer set and set any of its properties, in a fixed order
// of steps) and the delete command, with the operator rules and naming the layer commands share.
#include "graphics/layer_cmd.h"

#include <algorithm>
#include <string_view>

#include "core/engine.h"
#include "graphics/compose.h"
#include "graphics/decode.h"
#include "platform/platform.h"
#include "vm/binder.h"

namespace {

// The layer command's arguments.
constexpr int kName = SlotOf(CommandCode::kLayer, "name");
constexpr int kIndex = SlotOf(CommandCode::kLayer, "index");
constexpr int kVisible = SlotOf(CommandCode::kLayer, "visible");
constexpr int kOpacity = SlotOf(CommandCode::kLayer, "opacity");
constexpr int kX = SlotOf(CommandCode::kLayer, "x");
constexpr int kY = SlotOf(CommandCode::kLayer, "y");
constexpr int kOrder = SlotOf(CommandCode::kLayer, "order");
constexpr int kLevel = SlotOf(CommandCode::kLayer, "level");
constexpr int kTone = SlotOf(CommandCode::kLayer, "tone");
constexpr int kWidth = SlotOf(CommandCode::kLayer, "width");
constexpr int kHeight = SlotOf(CommandCode::kLayer, "height");
constexpr int kGpuSlot = SlotOf(CommandCode::kLayer, "gpu_slot");
constexpr int kGpuTexture = SlotOf(CommandCode::kLayer, "gpu_texture");
constexpr int kGpuCapture = SlotOf(CommandCode::kLayer, "gpu_capture");
constexpr int kGpuDraw = SlotOf(CommandCode::kLayer, "gpu_draw");
constexpr int kFineX = SlotOf(CommandCode::kLayer, "fine_x");
constexpr int kFineY = SlotOf(CommandCode::kLayer, "fine_y");
constexpr int kZoomX = SlotOf(CommandCode::kLayer, "zoom_x");
constexpr int kZoomY = SlotOf(CommandCode::kLayer, "zoom_y");
constexpr int kRotateA = SlotOf(CommandCode::kLayer, "rotate_a");
constexpr int kRotateB = SlotOf(CommandCode::kLayer, "rotate_b");
constexpr int kRotateC = SlotOf(CommandCode::kLayer, "rotate_c");
constexpr int kTransformA = SlotOf(CommandCode::kLayer, "transform_a");
constexpr int kTransformB = SlotOf(CommandCode::kLayer, "transform_b");
constexpr int kTransformC = SlotOf(CommandCode::kLayer, "transform_c");
constexpr int kTransformD = SlotOf(CommandCode::kLayer, "transform_d");
constexpr int kTransformE = SlotOf(CommandCode::kLayer, "transform_e");
constexpr int kGpuLevel = SlotOf(CommandCode::kLayer, "gpu_level");
constexpr int kGpuTone = SlotOf(CommandCode::kLayer, "gpu_tone");
constexpr int kGpuMode = SlotOf(CommandCode::kLayer, "gpu_mode");
constexpr int kGpuLink = SlotOf(CommandCode::kLayer, "gpu_link");
constexpr int kGpuAmount = SlotOf(CommandCode::kLayer, "gpu_amount");
constexpr int kOpFlag = SlotOf(CommandCode::kLayer, "op_flag");
constexpr int kFile = SlotOf(CommandCode::kLayer, "file");
constexpr int kShare = SlotOf(CommandCode::kLayer, "share");
constexpr int kAlphaFrom = SlotOf(CommandCode::kLayer, "alpha_from");
constexpr int kMaskProgress = SlotOf(CommandCode::kLayer, "mask_progress");
constexpr int kMask = SlotOf(CommandCode::kLayer, "mask");
constexpr int kMaskIndex = SlotOf(CommandCode::kLayer, "mask_index");
constexpr int kMaskVague = SlotOf(CommandCode::kLayer, "mask_vague");
constexpr int kBlend = SlotOf(CommandCode::kLayer, "blend");
constexpr int kTagA = SlotOf(CommandCode::kLayer, "tag_a");
constexpr int kTagB = SlotOf(CommandCode::kLayer, "tag_b");

// Path fields hold at most this many bytes.
constexpr size_t kMaxPathBytes = 260;
// The largest colour tone: 0xFFFFFF and one more.
constexpr int64_t kMaxTone = 0x1000000;

// Stores value into field and notes the redraw when it changed.
template <typename Field>
void Store(Field& field, int64_t value, bool* redraw) {
  auto narrowed = static_cast<Field>(value);
  if (narrowed == field) return;
  field = narrowed;
  *redraw = true;
}

// Applies argument slot to field by one of the rules; nothing when the slot is absent.
template <typename Field>
void StorePlain(Engine& engine, int slot, Field& field, bool* redraw) {
  if (!Given(engine, slot)) return;
  const BoundArg& a = Arg(engine, slot);
  Store(field, ApplyPlain(static_cast<int64_t>(field), a.op, a.value), redraw);
}
template <typename Field>
void StoreBounded(Engine& engine, int slot, Field& field, int64_t minimum, int64_t maximum,
                  bool* redraw) {
  if (!Given(engine, slot)) return;
  const BoundArg& a = Arg(engine, slot);
  Store(field, ApplyBounded(static_cast<int64_t>(field), a.op, a.value, minimum, maximum), redraw);
}
// Fields that take the value as given, whatever the operator.
template <typename Field>
void StoreAsGiven(Engine& engine, int slot, Field& field, bool* redraw) {
  if (Given(engine, slot)) Store(field, ArgInt(engine, slot), redraw);
}
void StoreRotation(Engine& engine, int slot, float& field, bool* redraw) {
  if (!Given(engine, slot)) return;
  const BoundArg& a = Arg(engine, slot);
  auto value = static_cast<float>(ApplyPlain(static_cast<int64_t>(field), a.op, a.value));
  if (value != field) {
    field = value;
    *redraw = true;
  }
}
void StorePath(std::string_view text, std::string& field, bool* redraw) {
  std::string value(text.substr(0, kMaxPathBytes));
  if (value == field) return;
  field = std::move(value);
  *redraw = true;
}

// Creates the missing layer or layer set at path from the arguments. 1 created (*node set), 0
// nothing to create (the command ends quietly), -1 after reporting.
int CreateMissingLayer(Engine& engine, const std::string& path, bool is_set, bool has_key,
                       int64_t key, TreeNode** node) {
  GfxState& gfx = engine.gfx;
  bool file = Given(engine, kFile);
  bool share = Given(engine, kShare);
  if (is_set) {
    if (file || share) {
      ReportErrorAt(engine, 101280, 1);
      return -1;
    }
    if (!Given(engine, kWidth) || !Given(engine, kHeight) || !has_key) return 0;
    // The buffer's size rules refuse a set too wide (or too large to address).
    int32_t width = ClampToInt32(ArgInt(engine, kWidth));
    int32_t height = ClampToInt32(ArgInt(engine, kHeight));
    if (CreateLayerSet(engine, path.c_str(), width, height, key) == nullptr) return -1;
    *node = FindNode(gfx.layers.root, path, NodeKind::kSet);
    return *node != nullptr ? 1 : -1;
  }
  if (!file && !share) {
    if (engine.vm.command_switches[CodeIndex(CommandCode::kLayer)] == 0) return 0;
    ReportErrorAt(engine, 101230, 1, {path});
    return -1;
  }
  if (!has_key) {
    ReportErrorAt(engine, 100240, 1);
    return -1;
  }
  // The layer to share is found before the new node exists, so that a failure leaves no node
  // without a record behind.
  LayerRecord* shared = nullptr;
  if (!file) {
    std::string source;
    bool source_is_set = false;
    if (!ResolveLayerArgs(engine, kShare, -1, &source, &source_is_set)) return -1;
    shared = LayerOf(FindLayer(engine, source, source_is_set));
    if (shared == nullptr) {
      ReportErrorAt(engine, 101250, 1, {CurrentCommandName(engine), ArgText(engine, kShare)});
      return -1;
    }
  }
  TreeNode* created = CreateNode(engine, gfx.layers.root, path.c_str(), false, key);
  if (created == nullptr) return -1;
  if (shared != nullptr) {
    ShareRecord(created, shared);
  } else if (AttachNewRecord(engine, created) == nullptr) {
    DeleteNode(gfx.layers, created);
    return -1;
  }
  *node = created;
  return 1;
}

// The mask layer's blue bytes become this layer's alpha. False after the size message (the
// engine is then stopped).
bool TakeAlphaFromMask(Engine& engine, LayerRecord& record) {
  std::string path;
  bool is_set = false;
  if (!ResolveLayerArgs(engine, kAlphaFrom, -1, &path, &is_set)) return false;
  const LayerRecord* mask = LayerOf(FindLayer(engine, path, is_set));
  if (mask == nullptr) return true;
  if (mask->width != record.width || mask->height != record.height) {
    ShowStartupMessage(engine, "",
                       Utf8ToSjis("レイヤ画像とマスクレイヤ画像のサイズが異なります。"));
    engine.core.error.end_request = 1;
    return false;
  }
  uint8_t* dst = record.base_pixels.data();
  const uint8_t* src = mask->base_pixels.data();
  if (dst == nullptr || src == nullptr) return true;
  size_t count = static_cast<size_t>(record.width) * static_cast<size_t>(record.height);
  for (size_t i = 0; i < count; ++i) dst[4 * i + 3] = src[4 * i];
  record.has_alpha = 1;
  return true;
}

// Replaces the freshly loaded image by a width x height picture: opaque black with the image's
// top-left part copied in. A size the buffer rules refuse leaves the image as loaded. 0, or -1
// after reporting.
int CropOrPadImage(Engine& engine, TreeNode* node, LayerRecord& record) {
  int32_t width = ClampToInt32(ArgInt(engine, kWidth));
  int32_t height = ClampToInt32(ArgInt(engine, kHeight));
  PixelBuffer buffer;
  if (AllocatePixelBuffer(engine, width, height, &buffer, BufferFill::kSpareOnly) != 0) return -1;
  const RowPrimitives& rows = engine.gfx.kernels.primitives;
  size_t copy_bytes = 4 * static_cast<size_t>(std::min(width, record.width));
  int32_t copy_rows = record.base_pixels.data() != nullptr ? std::min(height, record.height) : 0;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = buffer.data() + 4 * static_cast<size_t>(width) * y;
    rows.FillPixels(row, 0xff000000u, 4 * static_cast<size_t>(width));
    if (y < copy_rows) {
      rows.CopyBytes(row, record.base_pixels.data() + 4 * static_cast<size_t>(record.width) * y,
                     copy_bytes);
    }
  }
  ReplaceLayerPixels(record, buffer, width, height);
  MarkInParent(node);
  return 0;
}

// Width and height on a layer set, width first: each stores the side (the operator applies as
// to any plain number) and, when both sides are positive, gives the set a fresh clear buffer and
// composes it. A side that is not positive leaves the buffer as it was: nothing of the set is
// drawn until both are. A size the buffer rules refuse leaves the set without pixels. 0, or -1
// after reporting.
int ResizeLayerSet(Engine& engine, TreeNode* node, LayerRecord& record) {
  for (int slot : {kWidth, kHeight}) {
    if (!Given(engine, slot)) continue;
    MarkInParent(node);
    int32_t& side = slot == kWidth ? record.width : record.height;
    const BoundArg& a = Arg(engine, slot);
    side = ClampToInt32(ApplyPlain(side, a.op, a.value));
    record.texture_width = record.width;
    record.texture_height = record.height;
    if (record.width <= 0 || record.height <= 0) continue;
    if (ResizeLayerBuffer(engine, record, record.width, record.height) != 0) return -1;
    record.whole_changed = 1;
    record.dirty = 1;
    record.dirty_region = Rect64{0, 0, record.width - 1, record.height - 1};
    MarkChangedLayer(node);
    if (ComposeSetAlone(engine, node) != 0) return -1;
  }
  return 0;
}

// x, fine_x, y and fine_y: a change marks the old area first (the GPU renderer redraws
// whole frames and needs no marks).
void MoveLayer(Engine& engine, TreeNode* node, LayerRecord& record, bool* redraw) {
  bool mark_old = !GpuDrawingSelected(engine);
  auto move = [&](int64_t& pos, int64_t& fine, int64_t new_pos, int64_t new_fine) {
    if (new_pos == pos && new_fine == fine) return;
    if (mark_old) MarkInParent(node);
    pos = new_pos;
    fine = new_fine;
    *redraw = true;
  };
  if (Given(engine, kX)) {
    const BoundArg& a = Arg(engine, kX);
    int64_t x = ApplyPlain(record.x, a.op, a.value);
    move(record.x, record.fine_x, x, WrapMul(x, 100));
  }
  if (Given(engine, kFineX)) {
    const BoundArg& a = Arg(engine, kFineX);
    int64_t fine = ApplyPlain(record.fine_x, a.op, a.value);
    move(record.x, record.fine_x, fine / 100, fine);
  }
  if (Given(engine, kY)) {
    // y set this way keeps 32 bits, and its hundredfold is a 32-bit product.
    const BoundArg& a = Arg(engine, kY);
    auto y = static_cast<int32_t>(ApplyPlain(record.y, a.op, a.value));
    auto fine = static_cast<int32_t>(static_cast<uint32_t>(y) * 100u);
    move(record.y, record.fine_y, y, fine);
  }
  if (Given(engine, kFineY)) {
    const BoundArg& a = Arg(engine, kFineY);
    int64_t fine = ApplyPlain(record.fine_y, a.op, a.value);
    move(record.y, record.fine_y, fine / 100, fine);
  }
}

// The gpu_* requests: what the GPU renderer takes from the layer. The texture and draw requests
// count only while the GPU renderer draws. 0, or -1 after the message.
int StoreGpuRequests(Engine& engine, const std::string& path, LayerRecord* record) {
  GfxState& gfx = engine.gfx;
  bool gpu = GpuDrawingSelected(engine);
  if (Given(engine, kGpuTexture) && ArgInt(engine, kGpuTexture) == 1 && gpu) {
    if (record == nullptr) {
      ShowStartupMessage(engine, "Error", "CG_TEX エラー.");
      return -1;
    }
    record->gpu_texture_only = 1;
    record->gpu_texture_slot =
        static_cast<int32_t>(Given(engine, kGpuSlot) ? WrapSub(ArgInt(engine, kGpuSlot), 1) : 0);
  }
  if (Given(engine, kGpuCapture)) {
    gfx.gpu_capture_path = ArgInt(engine, kGpuCapture) == 1 ? path : std::string();
  }
  if (Given(engine, kGpuDraw) && gpu) gfx.gpu_draw_requested = 1;
  return 0;
}

}  // namespace

int64_t ApplyPlain(int64_t old, uint8_t op, int64_t value) {
  switch (op) {
    case kOpAdd:
      return WrapAdd(old, value);
    case kOpSub:
      return WrapSub(old, value);
    case kOpMul:
      return WrapMul(old, value);
    case kOpDiv:
      return value == 0 ? old : WrapDiv(old, value);
    default:
      return value;
  }
}

int64_t ApplyLowerBounded(int64_t old, uint8_t op, int64_t value, int64_t minimum) {
  if (op == kOpSet || op == kOpAdd) return ApplyPlain(old, op, value);
  return std::max(ApplyPlain(old, op, value), minimum);
}

int64_t ApplyBounded(int64_t old, uint8_t op, int64_t value, int64_t minimum, int64_t maximum) {
  int64_t result = ApplyPlain(old, op, value);
  switch (op) {
    case kOpAdd:
      return std::min(result, maximum);
    case kOpSub:
      return std::max(result, minimum);
    case kOpMul:
    case kOpDiv:
      return std::clamp(result, minimum, maximum);
    default:
      return result;
  }
}

bool ResolveLayerArgs(Engine& engine, int name_slot, int index_slot, std::string* path,
                      bool* is_set) {
  std::string name(ArgText(engine, name_slot));
  bool indexed = index_slot >= 0 && Given(engine, index_slot);
  if (indexed) name += "." + std::to_string(ArgInt(engine, index_slot));
  if (ResolvePath(engine, name, engine.gfx.base_path, path, is_set) != 0) return false;
  if (indexed) *is_set = false;
  return true;
}

TreeNode* FindLayer(Engine& engine, const std::string& path, bool is_set) {
  return FindNode(engine.gfx.layers.root, path, is_set ? NodeKind::kSet : NodeKind::kPlain);
}

void ReplaceLayerPixels(LayerRecord& record, PixelBuffer& buffer, int32_t width, int32_t height) {
  record.base_pixels.Swap(buffer);
  record.pixels = record.base_pixels.data();
  record.adjusted_pixels.Reset();
  record.width = record.texture_width = width;
  record.height = record.texture_height = height;
  record.whole_changed = 1;
}

void MarkChangedLayer(TreeNode* node) {
  if (node->is_set) MarkSelfDirty(node);
  MarkInParent(node);
}

int8_t CmdLayer(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  GfxState& gfx = engine.gfx;
  std::string path;
  bool is_set = false;
  if (!ResolveLayerArgs(engine, kName, kIndex, &path, &is_set)) return -1;
  TreeNode* node = FindLayer(engine, path, is_set);
  bool redraw = false;

  bool has_key = Given(engine, kIndex);
  int64_t key = ArgInt(engine, kIndex);
  if (Given(engine, kOrder)) {
    const BoundArg& a = Arg(engine, kOrder);
    key = ApplyLowerBounded(node != nullptr ? node->order_key : 1, a.op, a.value, 1);
    has_key = true;
    if (node != nullptr) {
      SetOrderKey(node, key);
      redraw = true;
    }
  }
  if (node == nullptr) {
    int created = CreateMissingLayer(engine, path, is_set, has_key, key, &node);
    if (created <= 0) return static_cast<int8_t>(created);
  }
  LayerRecord* record = LayerOf(node);
  if (record == nullptr) return 0;

  bool loaded = false;
  if (Given(engine, kFile)) {
    if (node->is_set) {
      ReportErrorAt(engine, 101280, 1);
      return -1;
    }
    MarkInParent(node);
    std::string_view file = ArgText(engine, kFile);
    int result = file.empty() ? MakeClearPixelLayer(engine, *record)
                              : LoadImageIntoLayer(engine, *record, file);
    if (result != 0) {
      engine.core.error.end_request = 1;
      return -1;
    }
    loaded = true;
    redraw = true;
  }
  if (Given(engine, kAlphaFrom)) {
    if (!TakeAlphaFromMask(engine, *record)) return -1;
    redraw = true;
  }
  if (Given(engine, kMask)) {
    std::string mask(ArgText(engine, kMask));
    if (Given(engine, kMaskIndex)) mask += "." + std::to_string(ArgInt(engine, kMaskIndex));
    StorePath(mask, record->mask_path, &redraw);
  }

  StorePlain(engine, kVisible, record->visible, &redraw);
  StoreBounded(engine, kOpacity, record->opacity, 0, 256, &redraw);
  MoveLayer(engine, node, *record, &redraw);
  StoreBounded(engine, kTone, record->colour_tone, 0, kMaxTone, &redraw);
  StoreBounded(engine, kLevel, record->colour_level, 0, 256, &redraw);

  if (node->is_set) {
    if (ResizeLayerSet(engine, node, *record) != 0) return -1;
  } else if (Given(engine, kWidth) || Given(engine, kHeight)) {
    if (loaded) {
      if (!Given(engine, kWidth) || !Given(engine, kHeight)) {
        ReportErrorAt(engine, 100243, 1);
        return -1;
      }
      if (CropOrPadImage(engine, node, *record) != 0) return -1;
    }
    redraw = true;
  }

  StoreBounded(engine, kMaskProgress, record->mask_progress, 0, 256, &redraw);
  StoreAsGiven(engine, kMaskVague, record->mask_vague, &redraw);
  StoreAsGiven(engine, kBlend, record->blend_mode, &redraw);

  if (StoreGpuRequests(engine, path, record) != 0) return -1;
  StorePlain(engine, kZoomX, record->zoom_x, &redraw);
  StorePlain(engine, kZoomY, record->zoom_y, &redraw);
  StoreRotation(engine, kRotateA, record->rotate_a, &redraw);
  StoreRotation(engine, kRotateB, record->rotate_b, &redraw);
  StoreRotation(engine, kRotateC, record->rotate_c, &redraw);
  StorePlain(engine, kTransformA, record->transform_a, &redraw);
  StorePlain(engine, kTransformB, record->transform_b, &redraw);
  StorePlain(engine, kTransformC, record->transform_c, &redraw);
  StorePlain(engine, kTransformD, record->transform_d, &redraw);
  StorePlain(engine, kTransformE, record->transform_e, &redraw);
  StoreBounded(engine, kGpuLevel, record->gpu_level, 0, 256, &redraw);
  StoreBounded(engine, kGpuTone, record->gpu_tone, 0, kMaxTone, &redraw);
  StoreAsGiven(engine, kGpuMode, record->gpu_mode, &redraw);
  if (Given(engine, kGpuLink)) {
    StorePath(ArgText(engine, kGpuLink), record->gpu_link_path, &redraw);
    redraw = true;
  }
  StoreBounded(engine, kGpuAmount, record->gpu_amount, 0, 256, &redraw);
  StoreBounded(engine, kOpFlag, record->op_flag, 0, 1, &redraw);

  // Tags are the scripts' own numbers: changing them draws nothing.
  bool tags_redraw = false;
  StorePlain(engine, kTagA, record->tag_a, &tags_redraw);
  StorePlain(engine, kTagB, record->tag_b, &tags_redraw);

  if (redraw) {
    gfx.scene_changed = 1;
    MarkChangedLayer(node);
  }
  return 0;
}

int8_t CmdLayerDelete(Engine& engine) {
  constexpr int kDeleteName = SlotOf(CommandCode::kLayerDelete, "name");
  constexpr int kDeleteIndex = SlotOf(CommandCode::kLayerDelete, "index");
  if (BindArguments(engine) != 0) return -1;
  std::string path;
  bool is_set = false;
  if (!ResolveLayerArgs(engine, kDeleteName, kDeleteIndex, &path, &is_set)) return -1;
  TreeNode* node = FindLayer(engine, path, is_set);
  if (LayerOf(node) == nullptr) return 0;
  MarkInParent(node);
  DeleteNode(engine.gfx.layers, node);
  return 0;
}
