// The CPU compositor: RenderWindow, ComposeSet, the row dispatch and the colour adjustments.
#include "graphics/compose.h"

#include <algorithm>

#include "core/engine.h"

namespace {

// What stays the same through one composition call tree.
struct ComposeContext {
  Engine& engine;
  bool direct;           // nested sets go straight into target
  LayerRecord* target;   // direct mode: the displayed set's record (else each set is its own)
  Rect64 target_region;  // direct mode: the displayed set's dirty region (window space)
};

// One layer draw handed to the workers.
struct DrawJob {
  RowKernel kernel;
  KernelParams params;
  uint8_t* dst;  // first destination pixel
  size_t dst_stride;
  const uint8_t* src;   // first source pixel
  const uint8_t* mask;  // first mask pixel, or null
  size_t src_stride;
  int32_t bytes;
};

void DrawRows(const void* job_pointer, int32_t first_row, int32_t end_row) {
  const auto& job = *static_cast<const DrawJob*>(job_pointer);
  if (job.dst_stride == static_cast<size_t>(job.bytes) && job.src_stride == job.dst_stride) {
    // Whole rows of equally wide buffers lie back to back: one run (the kernels work pixel by
    // pixel, so the result is the same).
    size_t at = static_cast<size_t>(first_row) * job.dst_stride;
    job.kernel(job.params, job.dst + at, job.src + at,
               job.mask != nullptr ? job.mask + at : nullptr, (end_row - first_row) * job.bytes);
    return;
  }
  for (int32_t r = first_row; r < end_row; ++r) {
    const uint8_t* mask = job.mask != nullptr ? job.mask + r * job.src_stride : nullptr;
    job.kernel(job.params, job.dst + r * job.dst_stride, job.src + r * job.src_stride, mask,
               job.bytes);
  }
}

bool IsEmpty(const Rect64& r) {
  return r.left > r.right || r.top > r.bottom;
}

Rect64 Intersect(const Rect64& a, const Rect64& b) {
  return Rect64{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

void Grow(Rect64* region, const Rect64& r) {
  region->left = std::min(region->left, r.left);
  region->top = std::min(region->top, r.top);
  region->right = std::max(region->right, r.right);
  region->bottom = std::max(region->bottom, r.bottom);
}

Rect64 WholeLayer(const LayerRecord& record) {
  return Rect64{0, 0, int64_t{record.width} - 1, int64_t{record.height} - 1};
}

// A layer that is not drawn at all.
bool IsHidden(const LayerRecord& c) {
  return c.visible == 0 || c.opacity == 0 || (!c.mask_path.empty() && c.mask_progress == 0) ||
         c.gpu_texture_only != 0;
}

// The pixels (base or adjusted) are large enough for the record's size.
bool PixelsFit(const LayerRecord& record, const PixelBuffer& buffer) {
  return record.width >= 0 && record.height >= 0 &&
         buffer.size() >=
             size_t{4} * static_cast<size_t>(record.width) * static_cast<size_t>(record.height);
}

bool Covers(const LayerRecord& c, int64_t x, int64_t y, const Rect64& region) {
  return x <= region.left && y <= region.top && x + c.width - 1 >= region.right &&
         y + c.height - 1 >= region.bottom;
}

// The top-most child that hides everything below it inside region (given in the coordinates the
// children's positions are in, shifted by (dx, dy)), or null.
TreeNode* FindOccluder(const ComposeContext& ctx, TreeNode* set, const Rect64& region, int64_t dx,
                       int64_t dy) {
  for (TreeNode* child = set->last_child; child != nullptr; child = child->prev_sibling) {
    const LayerRecord* c = LayerOf(child);
    if (c == nullptr) continue;
    // In direct mode a set is drawn child by child with alpha: it never hides what lies below.
    if (child->is_set && ctx.direct) continue;
    if (c->visible == 1 && c->blend_mode == kBlendNormal && c->opacity == 256 &&
        c->has_alpha == 0 && (c->mask_path.empty() || c->mask_progress == 256) &&
        c->gpu_texture_only == 0 && c->pixels != nullptr &&
        Covers(*c, AddPlaces(c->x, dx), AddPlaces(c->y, dy), region)) {
      return child;
    }
  }
  return nullptr;
}

// The colour-adjusted pixels of a layer, computed at most once per composition pass (a layer
// drawn twice in one pass reuses them). Returns the pixels to draw, or null after reporting.
const uint8_t* AdjustedPixels(Engine& engine, LayerRecord& c) {
  bool tone = c.colour_tone != 0x808080;
  bool level = c.colour_level != 128;
  if (!tone && !level) {
    c.pixels = c.base_pixels.data();
    return c.pixels;
  }
  if (c.adjust_stamp != engine.gfx.compose_pass || c.adjusted_pixels.data() == nullptr) {
    if (AllocatePixelBuffer(engine, c.width, c.height, &c.adjusted_pixels) != 0) {
      c.pixels = nullptr;
      return nullptr;
    }
    size_t count = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
    const uint8_t* from = c.base_pixels.data();
    if (tone) {
      ApplyTone(c.adjusted_pixels.data(), from, count, c.colour_tone);
      from = c.adjusted_pixels.data();
    }
    if (level) ApplySaturation(c.adjusted_pixels.data(), from, count, c.colour_level);
    c.adjust_stamp = engine.gfx.compose_pass;
  }
  c.pixels = c.adjusted_pixels.data();
  return c.pixels;
}

// The rule-mask layer of c, or null for none. -1 in *status when its path cannot be resolved.
const LayerRecord* FindMask(Engine& engine, const LayerRecord& c, TreeNode** mask_node,
                            int* status) {
  *status = 0;
  *mask_node = nullptr;
  if (c.mask_path.empty()) return nullptr;
  std::string path;
  bool is_set = false;
  if (ResolvePath(engine, c.mask_path, engine.gfx.base_path, &path, &is_set) != 0) {
    *status = -1;
    return nullptr;
  }
  *mask_node = FindNode(engine.gfx.layers.root, path, is_set ? NodeKind::kSet : NodeKind::kPlain);
  const LayerRecord* mask = LayerOf(*mask_node);
  if (mask == nullptr || mask->pixels == nullptr || !PixelsFit(*mask, mask->base_pixels)) {
    return nullptr;
  }
  return mask;
}

// Draws one child (already known to be visible) of the set at the given place. 0 or -1.
int DrawChild(ComposeContext& ctx, LayerRecord& target, TreeNode* child, LayerRecord& c,
              const DrawRect& rect) {
  Engine& engine = ctx.engine;
  TreeNode* mask_node = nullptr;
  int status = 0;
  const LayerRecord* mask = FindMask(engine, c, &mask_node, &status);
  if (status != 0) return -1;
  if (c.base_pixels.data() == nullptr || !PixelsFit(c, c.base_pixels)) return 0;
  const uint8_t* pixels = AdjustedPixels(engine, c);
  if (pixels == nullptr) return -1;

  ComposeOp op;
  if (c.has_alpha != 0) {
    op = mask != nullptr && c.mask_progress < 256 ? ComposeOp::kAlphaMasked : ComposeOp::kAlpha;
  } else {
    op = mask == nullptr || c.mask_progress > 255 ? ComposeOp::kOpaque : ComposeOp::kOpaqueMasked;
  }
  const uint8_t* mask_pixels = nullptr;
  if (op == ComposeOp::kAlphaMasked || op == ComposeOp::kOpaqueMasked) {
    if (mask->width != c.width || mask->height != c.height) {
      ReportErrorAt(engine, 100310, 1,
                    {child->name, c.width, c.height, mask_node->name, mask->width, mask->height});
      return -1;
    }
    mask_pixels = mask->pixels;
    BuildMaskWeights(c.opacity, c.mask_progress, c.mask_vague, &engine.gfx.mask_weights);
  }
  DispatchRows(engine, op, target, c, pixels, mask_pixels, rect);
  return 0;
}

int ComposeIn(ComposeContext& ctx, TreeNode* node, int32_t nested, int32_t depth, int64_t offset_x,
              int64_t offset_y, const Rect64& clip);

// Draws the children of a set from start to the top-most.
int DrawChildren(ComposeContext& ctx, LayerRecord& target, TreeNode* start, bool size_less,
                 const Rect64& region, int32_t depth, int64_t offset_x, int64_t offset_y) {
  for (TreeNode* child = start; child != nullptr; child = child->next_sibling) {
    LayerRecord* c = LayerOf(child);
    if (c == nullptr) continue;
    ClippedSpan sx{c->width, 0, c->x};
    ClippedSpan sy{c->height, 0, c->y};
    if (!size_less) {
      sx = ClipSpan(c->x, c->width, region.left, region.right - region.left + 1);
      sy = ClipSpan(c->y, c->height, region.top, region.bottom - region.top + 1);
    }
    if (child->is_set) {
      // A hidden set hides its whole subtree, also when direct mode flattens it.
      if (ctx.direct && IsHidden(*c)) continue;
      Rect64 part =
          size_less ? WholeLayer(*c)
                    : Rect64{sx.source_offset, sy.source_offset, sx.source_offset + sx.length - 1,
                             sy.source_offset + sy.length - 1};
      if (ComposeIn(ctx, child, 1, depth + 1, AddPlaces(offset_x, c->x), AddPlaces(offset_y, c->y),
                    part) != 0) {
        return -1;
      }
      if (ctx.direct) continue;
    }
    if (IsHidden(*c) || c->blend_mode >= kBlendModeCount) continue;
    if (!size_less && (c->x > region.right || c->y > region.bottom ||
                       c->x + c->width - 1 < region.left || c->y + c->height - 1 < region.top)) {
      continue;
    }
    if (ctx.direct) {
      const Rect64& t = ctx.target_region;
      ClippedSpan tx =
          ClipSpan(AddPlaces(sx.destination, offset_x), sx.length, t.left, t.right - t.left + 1);
      ClippedSpan ty =
          ClipSpan(AddPlaces(sy.destination, offset_y), sy.length, t.top, t.bottom - t.top + 1);
      sx = ClippedSpan{tx.length, sx.source_offset + tx.source_offset, tx.destination};
      sy = ClippedSpan{ty.length, sy.source_offset + ty.source_offset, ty.destination};
    }
    // Lengths are tested before they narrow to the rectangle's 32 bits: a span that misses by
    // more than 2^31 pixels must not turn into a positive width.
    if (sx.length < 1 || sy.length < 1) continue;
    DrawRect rect{sx.destination,
                  sy.destination,
                  sx.source_offset,
                  sy.source_offset,
                  static_cast<int32_t>(sx.length),
                  static_cast<int32_t>(sy.length)};
    if (DrawChild(ctx, target, child, *c, rect) != 0) return -1;
  }
  return 0;
}

int ComposeIn(ComposeContext& ctx, TreeNode* node, int32_t nested, int32_t depth, int64_t offset_x,
              int64_t offset_y, const Rect64& clip) {
  LayerRecord* r = LayerOf(node);
  if (r == nullptr) return 0;
  bool size_less = ctx.direct && (r->width == 0 || r->height == 0);
  if (!size_less && r->base_pixels.data() == nullptr) return 0;
  if (!size_less && !PixelsFit(*r, r->base_pixels)) return 0;
  r->has_alpha = ctx.direct ? 1 : static_cast<uint8_t>(1 - nested);
  bool flattened = ctx.direct && depth > 0;
  if (!size_less && !flattened && r->dirty == 0) return 0;

  Rect64 region{};
  if (!size_less) {
    if (flattened) {
      // A flattened set redraws exactly the part of the displayed set's dirty region it covers;
      // its own dirty region may be stale (it was not necessarily marked this frame).
      region = clip;
    } else {
      r->dirty_region = Intersect(r->dirty_region, clip);
      region = r->dirty_region;
    }
    if (r->whole_changed) {
      r->whole_changed = 0;
      r->present_region = WholeLayer(*r);
    }
    if (IsEmpty(region)) return 0;
    Grow(&r->present_region, region);
  }
  LayerRecord& target = ctx.direct ? *ctx.target : *r;
  if (depth == 0 && ctx.direct) ctx.target_region = region;
  if (target.base_pixels.data() == nullptr) return 0;

  // Inside a size-less set the children are tested against the displayed set's region, moved
  // into the set's coordinates.
  TreeNode* occluder = size_less ? FindOccluder(ctx, node, ctx.target_region, offset_x, offset_y)
                                 : FindOccluder(ctx, node, region, 0, 0);
  TreeNode* start = occluder != nullptr ? occluder : node->first_child;
  if (occluder == nullptr && !flattened && !size_less) {
    const RowPrimitives& p = ctx.engine.gfx.kernels.primitives;
    size_t stride = size_t{4} * static_cast<size_t>(r->width);
    size_t bytes = static_cast<size_t>(region.right - region.left + 1) * 4;
    uint8_t* base = r->base_pixels.data();
    for (int64_t row = region.top; row <= region.bottom; ++row) {
      p.ZeroBytes(base + static_cast<size_t>(row) * stride + static_cast<size_t>(region.left) * 4,
                  bytes);
    }
  }
  return DrawChildren(ctx, target, start, size_less, region, depth, offset_x, offset_y);
}

void ResetOne(LayerRecord& record) {
  record.prev_mark_count = record.mark_count;
  record.mark_count = 0;
  record.needs_render = 0;
  record.dirty = 0;
  record.present_region = kEmptyRegion;
}

}  // namespace

ClippedSpan ClipSpan(int64_t p, int64_t n, int64_t c, int64_t m) {
  // p may lie anywhere in 64 bits (scripts place layers freely): the span's end is held at the
  // end of the range instead of wrapping around into the region, and the length of a span that
  // misses by more goes no lower than INT32_MIN, so that the callers' sums with it stay in range.
  int64_t start = std::max(p, c);
  int64_t end = std::min(AddPlaces(p, n), c + m);
  int64_t length = 0;
  if (__builtin_sub_overflow(end, start, &length) || length < INT32_MIN) length = INT32_MIN;
  if (length < 1) return ClippedSpan{length, 0, start};
  return ClippedSpan{length, start - p, start};
}

int RenderWindow(Engine& engine, int32_t window, const WindowView& view) {
  LayerRecord* record = LayerOf(view.set);
  if (!view.shown || record == nullptr || record->visible == 0) return 0;
  engine.gfx.composed_windows |= 1u << window;
  if (record->needs_render == 0) return 0;
  return ComposeSet(engine, view.set, window, 0, 0, 0, 0, WholeLayer(*record), false);
}

int ComposeSet(Engine& engine, TreeNode* node, int32_t window, int32_t nested, int32_t depth,
               int64_t offset_x, int64_t offset_y, Rect64 clip, bool no_window) {
  bool direct = !no_window && window >= 0 && engine.gfx.render_mode != 0;
  // A top-level call composes into the set's own record; in direct mode that is the window's
  // displayed set, into which the nested sets below are flattened.
  LayerRecord* target = LayerOf(node);
  if (target == nullptr) return 0;
  ComposeContext ctx{engine, direct, target, kEmptyRegion};
  return ComposeIn(ctx, node, nested, depth, offset_x, offset_y, clip);
}

int ComposeSetAlone(Engine& engine, TreeNode* node) {
  const LayerRecord* record = LayerOf(node);
  if (record == nullptr) return 0;
  ++engine.gfx.compose_pass;
  return ComposeSet(engine, node, -1, 1, 0, 0, 0, WholeLayer(*record), true);
}

void DispatchRows(Engine& engine, ComposeOp op, LayerRecord& target, const LayerRecord& layer,
                  const uint8_t* layer_pixels, const uint8_t* mask_pixels, const DrawRect& rect) {
  GfxState& gfx = engine.gfx;
  const KernelSet& kernels = gfx.kernels;
  int32_t mode = layer.blend_mode;
  RowKernel kernel = nullptr;
  switch (op) {
    case ComposeOp::kOpaque:
      kernel = kernels.opaque[KernelSlot(mode, layer.opacity)];
      break;
    case ComposeOp::kOpaqueMasked:
      kernel = kernels.opaque_masked[KernelSlot(mode, layer.opacity)];
      break;
    case ComposeOp::kAlpha:
      kernel = kernels.alpha[KernelSlot(mode, layer.opacity)];
      break;
    case ComposeOp::kAlphaMasked:
      kernel = kernels.alpha_masked[mode * 2];
      break;
  }
  if (kernel == nullptr) return;
  size_t src_stride = size_t{4} * static_cast<size_t>(layer.width);
  size_t dst_stride = size_t{4} * static_cast<size_t>(target.width);
  size_t src_start =
      static_cast<size_t>(rect.src_y) * src_stride + static_cast<size_t>(rect.src_x) * 4;
  DrawJob job{kernel,
              KernelParams{layer.opacity, layer.mask_progress, layer.mask_vague, &gfx.mask_weights,
                           kernels.tables, &kernels.primitives},
              target.base_pixels.data() + static_cast<size_t>(rect.dst_y) * dst_stride +
                  static_cast<size_t>(rect.dst_x) * 4,
              dst_stride,
              layer_pixels + src_start,
              mask_pixels != nullptr ? mask_pixels + src_start : nullptr,
              src_stride,
              rect.width * 4};
  RunRows(&gfx.workers, DrawRows, &job, rect.height, int64_t{rect.width} * rect.height);
}

void ResetLayerRegions(TreeNode* first) {
  for (TreeNode* node = first; node != nullptr; node = node->next_sibling) {
    if (!node->is_set) continue;
    if (LayerRecord* record = LayerOf(node)) ResetOne(*record);
    ResetLayerRegions(node->first_child);
  }
}

void ApplyTone(uint8_t* dst, const uint8_t* src, size_t pixels, int32_t tone) {
  int32_t hi[3];
  int32_t lo[3];
  for (int32_t c = 0; c < 3; ++c) {
    int32_t k = (tone >> (8 * c)) & 0xff;  // blue, green, red
    hi[c] = std::max(k - 128, 0);
    lo[c] = std::max(128 - k, 0);
  }
  for (size_t i = 0; i < pixels * 4; i += 4) {
    for (int32_t c = 0; c < 3; ++c) {
      int32_t v = src[i + c];
      dst[i + c] = static_cast<uint8_t>(v + (((255 - v) * hi[c]) >> 7) - ((v * lo[c]) >> 7));
    }
    dst[i + 3] = src[i + 3];
  }
}

void ApplySaturation(uint8_t* dst, const uint8_t* src, size_t pixels, int32_t level) {
  for (size_t i = 0; i < pixels * 4; i += 4) {
    int32_t grey = (src[i] + src[i + 1] + src[i + 2]) / 3;
    if (level < 128) {
      int32_t t = 128 - level;
      for (int32_t c = 0; c < 3; ++c) {
        int32_t v = src[i + c];
        dst[i + c] = static_cast<uint8_t>(v + (((grey - v) * t) >> 7));
      }
    } else {
      // Lower the strength so that no channel leaves 0-255.
      int32_t o = level - 128;
      int32_t u = o;
      for (int32_t c = 0; c < 3; ++c) {
        int32_t v = src[i + c];
        int32_t spread = v - grey;
        int32_t result = v + ((spread * o) >> 7);
        if (result > 255) u = std::min(u, 128 * (255 - v) / spread);
        if (result < 0) u = std::min(u, -128 * v / spread);
      }
      for (int32_t c = 0; c < 3; ++c) {
        int32_t v = src[i + c];
        dst[i + c] = static_cast<uint8_t>(v + ((u * (v - grey)) >> 7));
      }
    }
    dst[i + 3] = src[i + 3];
  }
}
