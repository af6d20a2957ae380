// The CPU compositor: redraws the dirty region of a layer set from its children, bottom to top,
// skipping what an opaque child hides, clearing what nothing covers, and drawing each visible
// child with the kernel of its mode, alpha, rule mask and opacity, split over the worker pool.
#pragma once

#include <cstdint>

#include "graphics/layer.h"

struct Engine;
struct WindowView;

// The kernel family of one layer draw.
enum class ComposeOp : int32_t {
  kOpaque = 101,
  kOpaqueMasked = 102,
  kAlpha = 103,
  kAlphaMasked = 104,
};

// One axis of a layer clipped to a region: the layer starts at p with length n, the region at c
// with length m. length < 1 means nothing is left.
struct ClippedSpan {
  int64_t length;
  int64_t source_offset;  // first source pixel drawn
  int64_t destination;    // where it lands
};
ClippedSpan ClipSpan(int64_t p, int64_t n, int64_t c, int64_t m);

// Composes window's displayed set (view.set) when the window is shown and the set needs it. 0, or
// -1 when composition stopped with an error (reported).
int RenderWindow(Engine& engine, int32_t window, const WindowView& view);

// Composes the layer set node. window is -1 for none; nested is 0 for the top call; (offset_x,
// offset_y) is the set's place in the window's pixel space; clip is in the set's own pixel space.
// 0, or -1 after reporting.
int ComposeSet(Engine& engine, TreeNode* node, int32_t window, int32_t nested, int32_t depth,
               int64_t offset_x, int64_t offset_y, Rect64 clip, bool no_window);

// Composes one layer set into its own buffer over its whole area, without a window.
int ComposeSetAlone(Engine& engine, TreeNode* node);

// Draws rows of layer into target: the destination rectangle starts at (dst_x, dst_y) in
// target, the source at (src_x, src_y) in layer (and in mask, which has the layer's size).
struct DrawRect {
  int64_t dst_x, dst_y, src_x, src_y;
  int32_t width, height;
};
void DispatchRows(Engine& engine, ComposeOp op, LayerRecord& target, const LayerRecord& layer,
                  const uint8_t* layer_pixels, const uint8_t* mask_pixels, const DrawRect& rect);

// The end-of-frame reset of every layer set from first (the first child of the layer root) on:
// mark counts moved on, needs_render, dirty cleared, present region emptied.
void ResetLayerRegions(TreeNode* first);

// The colour adjustments, exposed for tests: tone (0xRRGGBB, 0x808080 neutral) and saturation
// level (0-256, 128 neutral) of pixels pixel by pixel, alpha kept. src and dst may be equal.
void ApplyTone(uint8_t* dst, const uint8_t* src, size_t pixels, int32_t tone);
void ApplySaturation(uint8_t* dst, const uint8_t* src, size_t pixels, int32_t level);
