// The layer record: what one layer or layer set is (position, size, opacity, blend mode, rule
// mask, colour adjustments, dirty and present regions, pixels), its buffers and their size rules,
// dirty marking through the tree, and the per-frame pending visibility and opacity changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "graphics/tree.h"

struct Engine;
struct GfxState;
struct GifImageTable;  // decoded GIF images kept for the next GIF (image decoding)
struct FrameSequence;  // frame-sequence descriptor with the sequence file's bytes

// Frees a GIF image table (defined with the GIF decoder, so that the table stays opaque here).
struct GifImageTableDeleter {
  void operator()(GifImageTable* table) const;
};

// An inclusive rectangle in some layer's pixel space.
struct Rect64 {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
};

// The present region after a frame: empty (left and top above any right and bottom).
constexpr Rect64 kEmptyRegion{999999999, 999999999, -999999999, -999999999};
// What MarkRect leaves in a rectangle that lies wholly outside the layer.
constexpr Rect64 kOutsideRect{-999999999, -999999999, -999999999, -999999999};

// Widest pixel buffer a layer may have.
constexpr int32_t kMaxLayerWidth = 8192;

// An owned pixel buffer, zero-filled when allocated.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;
  ~PixelBuffer() { Reset(); }

  // Replaces the buffer by bytes zero bytes; false (and empty) when memory is short. With
  // clear_from below bytes only the bytes from clear_from on are zeroed (the caller writes the
  // others).
  bool Allocate(size_t bytes, size_t clear_from = 0);
  void Reset();
  void Swap(PixelBuffer& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

struct LayerRecord {
  uint8_t is_display_target = 0;  // a window shows this layer set
  int32_t prev_mark_count = 0;    // fresh starts of dirty_region in the previous frame
  int32_t mark_count = 0;         // ... and in the current frame
  Rect64 present_region{};        // changed since the last presentation (own pixel space)
  Rect64 dirty_region{};          // to be recomposed (own pixel space)
  uint8_t dirty = 0;              // dirty_region is valid
  uint8_t whole_changed = 0;      // size or buffer replaced: present the whole layer next time
  std::string mask_path;          // rule-mask layer path (at most 260 bytes); empty = none
  int64_t ref_count = 1;          // tree nodes pointing here
  int64_t tag_a = 0;              // free numbers for scripts
  int64_t tag_b = 0;
  int64_t x = 0;  // top-left corner in the parent's pixel space
  int64_t y = 0;
  int32_t colour_level = 128;      // saturation 0-256, 128 neutral
  int32_t colour_tone = 0x808080;  // 0xRRGGBB tone, 0x808080 neutral
  int32_t width = 1;
  int32_t height = 1;
  int16_t opacity = 256;        // 0-256
  int16_t mask_progress = 256;  // rule-mask threshold 0-256
  int16_t mask_vague = 0;       // rule-mask softness, 256 = hard edge
  uint8_t has_alpha = 0;        // the alpha bytes are meaningful
  uint8_t blend_mode = 0;       // 0-18
  uint8_t visible = 1;
  uint8_t pending_visible = 0;      // visibility for the next frame ...
  uint8_t pending_visible_set = 0;  // ... when this is set
  int16_t pending_opacity = 0;      // opacity for the next frame ...
  uint8_t pending_opacity_set = 0;  // ... when this is set
  uint8_t* pixels = nullptr;        // what the compositor reads: base or adjusted pixels
  PixelBuffer base_pixels;          // the layer's own pixels
  PixelBuffer adjusted_pixels;      // colour-adjusted copy of base_pixels
  uint64_t adjust_stamp = 0;        // composition pass that computed adjusted_pixels
  int32_t texture_width = 1;        // allocated size (the GPU texture follows it)
  int32_t texture_height = 1;
  uint8_t needs_render = 0;  // set by every marking; windows recompose only then
  uint8_t op_flag = 0;       // 0 or 1, read by an image operation
  std::unique_ptr<GifImageTable, GifImageTableDeleter> gif_images;  // the last GIF's images
  FrameSequence* frame_sequence = nullptr;                          // owned by frame sequences
  uint8_t gpu_texture_only = 0;  // drawn by the GPU renderer only
  int32_t gpu_texture_slot = 0;  // the GPU renderer's texture slot of such a layer
  int64_t fine_x = 0;            // position in 1/100 pixel
  int64_t fine_y = 0;
  int64_t zoom_x = 10000;  // scale in 1/100 percent
  int64_t zoom_y = 10000;
  int64_t transform_a = 0;  // further transform parameters in 1/100 (GPU renderer)
  int64_t transform_b = 0;
  int64_t transform_c = 0;
  int64_t transform_d = 0;
  int64_t transform_e = 0;
  float rotate_a = 0;  // rotation parameters in 1/100 (GPU renderer)
  float rotate_b = 0;
  float rotate_c = 0;
  int32_t gpu_level = 128;  // second level/tone pair (GPU renderer)
  int32_t gpu_tone = 0x808080;
  uint8_t gpu_mode = 0;
  std::string gpu_link_path;     // second layer of the GPU renderer (at most 260 bytes)
  int16_t gpu_amount = 0;        // 0-256 (GPU renderer)
  void* gpu_texture = nullptr;   // owned by the GPU renderer
  void* emote_player = nullptr;  // animation player of a ".psb" image
};

// a + b for places in pixel space, held at the ends of the 64-bit range: scripts may put a layer
// anywhere, and a sum of places must not wrap back onto the picture.
inline int64_t AddPlaces(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

// The layer record of a node of the layer tree, or null.
inline LayerRecord* LayerOf(const TreeNode* node) {
  return node != nullptr ? static_cast<LayerRecord*>(node->record) : nullptr;
}

// Gives node a fresh record with the defaults (ref_count 1). Error 100010 and null on failure.
LayerRecord* AttachNewRecord(Engine& engine, TreeNode* node);

// Points node at an existing record, which it then shares with its other nodes.
void ShareRecord(TreeNode* node, LayerRecord* record);

// How a new pixel buffer starts: all zero, or with only the spare row and pixel zeroed when the
// caller is about to write every pixel of the image itself.
enum class BufferFill { kZero, kSpareOnly };

// Allocates a zero-filled buffer for width x height pixels: 4 x width x (height + 1) + 4 bytes.
// A width above 8192 shows the size message and reports 100010; a size that cannot be addressed
// or allocated shows the memory message and reports 104030. 0, or -1 after reporting.
int AllocatePixelBuffer(Engine& engine, int32_t width, int32_t height, PixelBuffer* buffer,
                        BufferFill fill = BufferFill::kZero);

// Shows the memory message for a picture of width x height and reports 104030.
void ReportNoMemory(Engine& engine, int64_t width, int64_t height);

// Gives the record a fresh zeroed buffer of width x height (size and texture size set, adjusted
// copy dropped). 0, or -1 after reporting (the record then has no pixels).
int ResizeLayerBuffer(Engine& engine, LayerRecord& record, int32_t width, int32_t height,
                      BufferFill fill = BufferFill::kZero);

// Creates the layer set at path below the layer root with a zeroed width x height buffer, wholly
// dirty. Returns the record, or null after reporting (a node already linked stays).
LayerRecord* CreateLayerSet(Engine& engine, const char* path, int32_t width, int32_t height,
                            int64_t order_key);

// Marks rect (the node's own pixel space) dirty in the node; rect is clipped to the layer, or
// set to kOutsideRect when it lies wholly outside (then nothing is marked).
void MarkRect(TreeNode* node, Rect64* rect);

// Marks the node's whole area dirty in its parent and every further ancestor below the root.
void MarkInParent(TreeNode* node);

// Marks the node's own dirty region in itself and, translated, in every ancestor below the root.
void MarkSelfDirty(TreeNode* node);

// Applies pending visibility and opacity changes to every layer, depth-first from first (the
// first child of the layer root) and its siblings; a change sets gfx.scene_changed and marks the
// layer.
void ApplyPendingChanges(GfxState& gfx, TreeNode* first);

// The layer tree's record release (context = the GfxState): a display target stops being shown,
// and the record is freed when its last node goes.
void ReleaseLayerRecord(void* context, TreeNode& node);
