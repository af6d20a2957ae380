// Test helpers for layer graphics: an engine with kernels, a layer root and W0, and small layers
// built in code.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "graphics/graphics.h"
#include "platform/headless/headless.h"

// A headless engine whose layer tree has the root and W0 (width x height), W0 being window 0's
// displayed set, and whose kernels are chosen at level (scalar by default: the reference). No
// platform window exists: the compositor is told that window 0 is shown.
class LayerScene {
 public:
  LayerScene(int32_t width, int32_t height, SimdLevel level = SimdLevel::kScalar);

  Engine& engine() { return *engine_; }
  GfxState& gfx() { return engine_->gfx; }
  TreeNode* w0() { return FindNode(engine_->gfx.layers.root, "W0", NodeKind::kSet); }

  // A plain layer at path (below the layer root) with the given size and position, every pixel
  // set to pixel (0xAARRGGBB). The layer is marked in its parents.
  LayerRecord* AddLayer(const char* path, int32_t width, int32_t height, int64_t x, int64_t y,
                        uint32_t pixel, int64_t order_key = 1);
  // A layer set at path, placed at x, y.
  LayerRecord* AddSet(const char* path, int32_t width, int32_t height, int64_t x, int64_t y,
                      int64_t order_key = 1);

  // Gives the engine a catalogue whose entries for codes print "[%s]" plus their numbers.
  void LoadArgumentCatalogue(std::initializer_list<int32_t> codes);

  // The pixel at x, y of a record (0xAARRGGBB).
  static uint32_t PixelAt(const LayerRecord& record, int32_t x, int32_t y);
  static void SetPixel(LayerRecord& record, int32_t x, int32_t y, uint32_t pixel);

  // Composes window 0 (shown, with the set it displays) as the frame tick would.
  int ComposeWindow0();

  // Runs the frame's layer steps: pending changes, composition of window 0, region reset.
  int RunFrame();

 private:
  HeadlessPlatform platform_;
  std::unique_ptr<Engine> engine_;
};
