// Layer records, their buffers, dirty marking and pending changes.
#include "graphics/layer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/bytes.h"
#include "core/engine.h"
#include "platform/platform.h"

namespace {

// "CG size too large" and "memory allocation error", shown before the error is reported.
constexpr std::string_view kTooWideMessage = "ＣＧサイズが大きすぎます。X=%d, Y=%d";
// Both messages are format strings. They are converted to Shift-JIS before ShowStartupMessage
// fills them from its argument list.
constexpr std::string_view kNoMemoryMessage = "メモリ確保エラーです。[%s](%d, %d)";

// 4 x width x (height + 1) + 4, when it can be addressed with the 32-bit products the pixel
// code uses.
std::optional<size_t> PixelBufferBytes(int32_t width, int32_t height) {
  // Negative sizes and any overflowing step give nullopt. So does a total above INT32_MAX.
  // Example: width 100, height 50 gives a row of 400, rows 400 x 51 = 20400, total 20404.
  if (width < 0 || height < 0) return std::nullopt;
  std::optional<size_t> row = CheckedMul(4, static_cast<size_t>(width));
  if (!row) return std::nullopt;
  std::optional<size_t> rows = CheckedMul(*row, static_cast<size_t>(height) + 1);
  if (!rows) return std::nullopt;
  std::optional<size_t> total = CheckedAdd(*rows, 4);
  if (!total || *total > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  return total;
}

// The same offset goes to opposite edges, so the rectangle moves without changing size.
void Translate(Rect64* rect, int64_t dx, int64_t dy) {
  rect->left = AddPlaces(rect->left, dx);
  rect->top = AddPlaces(rect->top, dy);
  rect->right = AddPlaces(rect->right, dx);
  rect->bottom = AddPlaces(rect->bottom, dy);
}

// Marks rect in every ancestor of node below the root, translating it on the way up.
void MarkAncestors(TreeNode* node, Rect64 rect) {
  // The loop stops below the root, so the root is never marked. Each step moves rect into the
  // parent's coordinates by the current layer's x and y, then marks it there. MarkRect clips rect
  // in place or replaces it with kOutsideRect, and that result is what travels to the next
  // ancestor.
  for (TreeNode* current = node; current->parent != nullptr && current->parent->parent != nullptr;
       current = current->parent) {
    const LayerRecord* record = LayerOf(current);
    if (record != nullptr) Translate(&rect, record->x, record->y);
    MarkRect(current->parent, &rect);
  }
}

}  // namespace

// Reset comes first, so on failure the buffer is empty (null data, size 0). With clear_from 0
// every byte is zeroed. Otherwise only bytes from clear_from onward are zeroed, and the earlier
// ones are left for the caller to fill.
bool PixelBuffer::Allocate(size_t bytes, size_t clear_from) {
  Reset();
  if (clear_from == 0) {
    data_ = static_cast<uint8_t*>(std::calloc(bytes, 1));
  } else {
    data_ = static_cast<uint8_t*>(std::malloc(bytes));
    if (data_ != nullptr && clear_from < bytes)
      std::memset(data_ + clear_from, 0, bytes - clear_from);
  }
  if (data_ == nullptr) return false;
  // size_ is set only once the allocation succeeded.
  size_ = bytes;
  return true;
}

void PixelBuffer::Reset() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

// On allocation failure this reports error 100010 and returns null instead of throwing; node keeps
// its old record pointer.
LayerRecord* AttachNewRecord(Engine& engine, TreeNode* node) {
  LayerRecord* record = new (std::nothrow) LayerRecord;
  if (record == nullptr) {
    ReportErrorAt(engine, 100010, 1);
    return nullptr;
  }
  node->record = record;
  return record;
}

// Pairs with ReleaseLayerRecord, which decrements ref_count and deletes the record once the count
// reaches zero or below.
void ShareRecord(TreeNode* node, LayerRecord* record) {
  node->record = record;
  ++record->ref_count;
}

// Returns 0 on success and -1 on failure; because of the Reset, the buffer is empty after any
// failure. Only width has its own limit and message. A height too large for PixelBufferBytes ends
// in the no-memory report.
int AllocatePixelBuffer(Engine& engine, int32_t width, int32_t height, PixelBuffer* buffer,
                        BufferFill fill) {
  buffer->Reset();
  if (width > kMaxLayerWidth) {
    ShowStartupMessage(engine, "", Utf8ToSjis(kTooWideMessage), {width, height});
    ReportErrorAt(engine, 100010, 1);
    return -1;
  }
  std::optional<size_t> bytes = PixelBufferBytes(width, height);
  // The image's own bytes come first; the spare row and pixel follow them.
  size_t clear_from = fill == BufferFill::kSpareOnly ? static_cast<size_t>(width) * 4 * height : 0;
  if (!bytes || !buffer->Allocate(*bytes, clear_from)) {
    ReportNoMemory(engine, width, height);
    return -1;
  }
  return 0;
}

void ReportNoMemory(Engine& engine, int64_t width, int64_t height) {
  // The message is shown before the error is reported, and both get the same arguments.
  ShowStartupMessage(engine, "", Utf8ToSjis(kNoMemoryMessage), {"", width, height});
  ReportErrorAt(engine, 104030, 1, {"", width, height});
}

int ResizeLayerBuffer(Engine& engine, LayerRecord& record, int32_t width, int32_t height,
                      BufferFill fill) {
  // pixels and adjusted_pixels are dropped before allocating, and width and height are updated
  // even if allocation then fails. pixels points into base_pixels, so it must be refreshed
  // whenever that buffer is reallocated.
  record.pixels = nullptr;
  record.adjusted_pixels.Reset();
  record.width = width;
  record.height = height;
  record.texture_width = width;
  record.texture_height = height;
  if (AllocatePixelBuffer(engine, width, height, &record.base_pixels, fill) != 0) return -1;
  record.pixels = record.base_pixels.data();
  return 0;
}

LayerRecord* CreateLayerSet(Engine& engine, const char* path, int32_t width, int32_t height,
                            int64_t order_key) {
  // The set is created under the layer root. Any failing step returns null.
  TreeNode* node = CreateNode(engine, engine.gfx.layers.root, path, true, order_key);
  if (node == nullptr) return nullptr;
  LayerRecord* record = AttachNewRecord(engine, node);
  if (record == nullptr) return nullptr;
  if (ResizeLayerBuffer(engine, *record, width, height) != 0) return nullptr;
  // The region is inclusive, and the int64 widening keeps width - 1 exact; width 100 gives right =
  // 99.
  record->dirty_region = Rect64{0, 0, int64_t{width} - 1, int64_t{height} - 1};
  record->dirty = 1;
  record->whole_changed = 1;
  MarkSelfDirty(node);
  return record;
}

// Edges are inclusive. A record with zero width or height skips clipping. A rect wholly outside
// the record becomes kOutsideRect and nothing is recorded. Otherwise the caller's rect is clipped
// in place, and MarkAncestors passes that clipped rect upward.
void MarkRect(TreeNode* node, Rect64* rect) {
  LayerRecord* record = LayerOf(node);
  if (record == nullptr) return;
  if (record->width != 0 && record->height != 0) {
    if (rect->left >= record->width || rect->top >= record->height || rect->right < 0 ||
        rect->bottom < 0) {
      *rect = kOutsideRect;
      return;
    }
    rect->left = std::max<int64_t>(rect->left, 0);
    rect->top = std::max<int64_t>(rect->top, 0);
    rect->right = std::min<int64_t>(rect->right, record->width - 1);
    rect->bottom = std::min<int64_t>(rect->bottom, record->height - 1);
  }
  record->needs_render = 1;
  // On the first mark, or when the record is clean, the region is replaced; otherwise it grows to
  // the union. Example: region {0,0,9,9} with rect {5,5,20,3} becomes {0,0,20,9}.
  if (record->mark_count == 0 || record->dirty == 0) {
    record->dirty_region = *rect;
    record->dirty = 1;
    ++record->mark_count;
    return;
  }
  Rect64& region = record->dirty_region;
  region.left = std::min(region.left, rect->left);
  region.top = std::min(region.top, rect->top);
  region.right = std::max(region.right, rect->right);
  region.bottom = std::max(region.bottom, rect->bottom);
}

void MarkInParent(TreeNode* node) {
  const LayerRecord* record = LayerOf(node);
  if (record == nullptr) return;
  // The node's whole area is marked in its ancestors only, not in the node itself.
  MarkAncestors(node, Rect64{0, 0, int64_t{record->width} - 1, int64_t{record->height} - 1});
}

void MarkSelfDirty(TreeNode* node) {
  const LayerRecord* record = LayerOf(node);
  if (record == nullptr) return;
  Rect64 rect = record->dirty_region;
  // The node's own region is clipped in place by MarkRect first, so the ancestors receive the
  // clipped rect.
  MarkRect(node, &rect);
  MarkAncestors(node, rect);
}

void ApplyPendingChanges(GfxState& gfx, TreeNode* first) {
  // Walks the siblings and, depth-first, each one's children. Pending flags are cleared even when
  // the value is unchanged, but only a real change sets scene_changed and marks areas dirty.
  for (TreeNode* node = first; node != nullptr; node = node->next_sibling) {
    LayerRecord* record = LayerOf(node);
    if (record != nullptr) {
      bool changed = false;
      if (record->pending_visible_set) {
        record->pending_visible_set = 0;
        changed |= record->visible != record->pending_visible;
        record->visible = record->pending_visible;
      }
      if (record->pending_opacity_set) {
        record->pending_opacity_set = 0;
        changed |= record->opacity != record->pending_opacity;
        record->opacity = record->pending_opacity;
      }
      if (changed) {
        gfx.scene_changed = 1;
        if (node->is_set) {
          // A set's own dirty region says what changed inside it, not that its whole picture
          // appeared, vanished or faded in its parent: mark that too.
          MarkSelfDirty(node);
        }
        MarkInParent(node);
      }
    }
    ApplyPendingChanges(gfx, node->first_child);
  }
}

// context must be the GfxState. The display-target hook runs before the record is released. The
// node's record pointer is cleared whether or not the record is deleted.
void ReleaseLayerRecord(void* context, TreeNode& node) {
  auto* gfx = static_cast<GfxState*>(context);
  LayerRecord* record = LayerOf(&node);
  if (record == nullptr) return;
  if (record->is_display_target) {
    record->is_display_target = 0;
    const DisplayTargetHook& hook = gfx->display_target;
    if (hook.deleted != nullptr) hook.deleted(hook.context, node);
  }
  if (--record->ref_count <= 0) delete record;
  node.record = nullptr;
}
