// Frame presentation: the frame step, paint, the unscaled partial update and the scaled paths.
#include "display/present.h"

#include <algorithm>

#include "core/engine.h"

namespace {

bool Inverted(const Rect64& r) {
  return r.left > r.right || r.top > r.bottom;
}

PixelView ViewOf(const LayerRecord& layer) {
  return PixelView{layer.pixels, layer.width, layer.height, layer.width * 4};
}

// The picture the window shows is composed and present.
bool Presentable(const LayerRecord* layer) {
  return layer != nullptr && layer->pixels != nullptr && layer->width > 0 && layer->height > 0;
}

// Transfers a whole picture to (x, y) of the client area.
void TransferWhole(Engine& engine, const GameWindow& window, const PixelView& picture, int32_t x,
                   int32_t y) {
  PresentRect rect{0, 0, picture.width, picture.height, x, y};
  engine.platform.Present(window.handle, picture, {&rect, 1});
}

// The worker pool for scaling, when the configuration lets scaling use it.
WorkerPool* ScalingPool(Engine& engine) {
  bool threaded = engine.display.settings.threaded_scaling && engine.core.system.sse;
  return threaded ? &engine.gfx.workers : nullptr;
}

enum class Kernel { kBilinear, kAlternative, kNearest };

// Scales the whole layer into the presentation buffer at the displayed size; false when the
// buffer is absent (its failure was reported when it was sized).
bool ScaleIntoBuffer(Engine& engine, const LayerRecord& layer, Kernel kernel) {
  DisplayState& display = engine.display;
  PictureSize shown = display.screen.shown;
  PixelBuffer& buffer = display.screen.present_buffer;
  if (buffer.data() == nullptr || buffer.size() < PresentBufferBytes(shown)) return false;
  ScaleSource source{layer.pixels, layer.width, layer.height};
  ScaleTarget target{buffer.data(), shown.width, shown.height};
  display.scale.level = engine.gfx.kernels.level;
  if (kernel == Kernel::kNearest) {
    ScaleNearest(&display.scale, ScalingPool(engine), source, target);
    return true;
  }
  BilinearExtent extent{int64_t{layer.width - 1} * 100, int64_t{layer.height - 1} * 100,
                        int64_t{shown.width} * 100, int64_t{shown.height} * 100,
                        display.settings.sharpen};
  WorkerPool* pool = ScalingPool(engine);
  if (kernel == Kernel::kAlternative) {
    extent.sharpen = display.settings.sharpen_alternative;
    pool = nullptr;
  }
  ScaleBilinear(&display.scale, pool, source, target, extent);
  return true;
}

void TransferBuffer(Engine& engine, const GameWindow& window, int32_t x, int32_t y) {
  PictureSize shown = engine.display.screen.shown;
  PixelView picture{engine.display.screen.present_buffer.data(), shown.width, shown.height,
                    shown.width * 4};
  TransferWhole(engine, window, picture, x, y);
}

// Step 5: only the changed rectangle, unscaled.
void PresentUnscaled(Engine& engine, const GameWindow& window, const LayerRecord& layer) {
  PresentRect rect;
  TransferStats stats;
  if (!UnscaledTransferOf(layer, &rect, &stats)) return;
  engine.display.transfer = stats;
  engine.platform.Present(window.handle, ViewOf(layer), {&rect, 1});
}

// The main window while full-screen or maximised: the picture centred in the client area.
void PresentCentred(Engine& engine, const GameWindow& window, const LayerRecord& layer) {
  const DisplayState& display = engine.display;
  const ScreenState& screen = display.screen;
  bool scaled = display.settings.scaling_mode != kScaleNone;
  bool maximised_window = screen.maximised && !screen.full_screen;
  PictureSize layer_size{layer.width, layer.height};
  if ((scaled && display.settings.smoothing) || maximised_window) {
    if (ScaleIntoBuffer(engine, layer, Kernel::kBilinear)) {
      TransferBuffer(engine, window, screen.offset_x, screen.offset_y);
    }
  } else if (scaled || screen.shown != layer_size) {
    // The plain stretch of an unscaled picture that had to shrink takes the same pixels as the
    // nearest-neighbour kernel.
    if (ScaleIntoBuffer(engine, layer, Kernel::kNearest)) {
      TransferBuffer(engine, window, screen.offset_x, screen.offset_y);
    }
  } else {
    TransferWhole(engine, window, ViewOf(layer), screen.offset_x, screen.offset_y);
  }
}

}  // namespace

bool UnscaledTransferOf(const LayerRecord& layer, PresentRect* rect, TransferStats* stats) {
  Rect64 r = layer.present_region;
  r.left = std::max<int64_t>(r.left, 0);
  r.top = std::max<int64_t>(r.top, 0);
  r.right = std::min<int64_t>(r.right, int64_t{layer.width} - 1);
  r.bottom = std::min<int64_t>(r.bottom, int64_t{layer.height} - 1);
  if (Inverted(r)) return false;
  auto left = static_cast<int32_t>(r.left);
  auto top = static_cast<int32_t>(r.top);
  auto width = static_cast<int32_t>(r.right - r.left + 1);
  auto height = static_cast<int32_t>(r.bottom - r.top + 1);
  auto x = static_cast<int32_t>(std::clamp<int64_t>(layer.x, INT32_MIN / 2, INT32_MAX / 2));
  auto y = static_cast<int32_t>(std::clamp<int64_t>(layer.y, INT32_MIN / 2, INT32_MAX / 2));
  // The original transfer counts source rows from the bottom of the picture: row
  // height - bottom - 1. A region at column 0 below the first row that reaches the bottom row
  // sends its whole columns from row 0.
  int32_t source_y = layer.height - static_cast<int32_t>(r.bottom) - 1;
  if (left == 0 && top > 0 && r.bottom == layer.height - 1) {
    top = 0;
    height = layer.height;
    source_y = 0;
  }
  *rect = PresentRect{left, top, width, height, left + x, top + y};
  *stats =
      TransferStats{left + x, top + y, width, height, left, source_y, int64_t{width} * height * 4};
  return true;
}

void PresentWindow(Engine& engine, int32_t number, const LayerRecord& layer) {
  DisplayState& display = engine.display;
  const ScreenState& screen = display.screen;
  const GameWindow& window = display.windows[static_cast<size_t>(number)];
  if (screen.quit || Inverted(layer.present_region) || !Presentable(&layer)) return;
  if (number != 0) {
    PresentUnscaled(engine, window, layer);
    return;
  }
  if (screen.shown.width <= 0 || screen.shown.height <= 0) return;
  if (screen.full_screen || screen.maximised) {
    PresentCentred(engine, window, layer);
    return;
  }
  if (screen.shown == PictureSize{layer.width, layer.height}) {
    PresentUnscaled(engine, window, layer);
    return;
  }
  Kernel kernel = !display.settings.smoothing           ? Kernel::kNearest
                  : display.settings.alternative_kernel ? Kernel::kAlternative
                                                        : Kernel::kBilinear;
  if (ScaleIntoBuffer(engine, layer, kernel)) {
    auto x = static_cast<int32_t>(std::clamp<int64_t>(layer.x, INT32_MIN / 2, INT32_MAX / 2));
    auto y = static_cast<int32_t>(std::clamp<int64_t>(layer.y, INT32_MIN / 2, INT32_MAX / 2));
    TransferBuffer(engine, window, x, y);
  }
}

void PaintWindow(Engine& engine, int32_t number) {
  DisplayState& display = engine.display;
  GameWindow& window = display.windows[static_cast<size_t>(number)];
  TreeNode* set = window.display_set;
  LayerRecord* layer = LayerOf(set);
  if (!window.created || display.screen.quit) return;
  if (!window.visible || !Presentable(layer) || layer->visible == 0) {
    engine.platform.ClearWindow(window.handle);
    return;
  }
  Rect64 whole{0, 0, int64_t{layer->width} - 1, int64_t{layer->height} - 1};
  MarkRect(set, &whole);
  layer->present_region = whole;
  // The picture may not cover the client area (centred, or a client larger than the picture):
  // the rest is black, as the window's background.
  engine.platform.ClearWindow(window.handle);
  PresentWindow(engine, number, *layer);
  window.last_redraw = WindowRect{0, 0, layer->width - 1, layer->height - 1};
}

void PresentWindowStep(Engine& engine, int32_t number) {
  DisplayState& display = engine.display;
  GameWindow& window = display.windows[static_cast<size_t>(number)];
  if (!window.created || display.screen.quit) return;
  LayerRecord* layer = LayerOf(window.display_set);
  if (!window.visible || !Presentable(layer) || layer->visible == 0) {
    if (window.repaint) {
      engine.platform.ClearWindow(window.handle);
      window.repaint = 0;
    }
    return;
  }
  if (layer->needs_render == 0) return;
  window.repaint = 1;
  PresentWindow(engine, number, *layer);
}

int PresentWindows(Engine& engine) {
  for (int32_t number = 0; number < kGameWindows; ++number) PresentWindowStep(engine, number);
  return engine.display.screen.quit;
}
