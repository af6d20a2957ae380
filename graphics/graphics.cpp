// The start-up, frame-tick and shutdown steps of layer graphics.
#include "graphics/graphics.h"

#include <cstdlib>
#include <string_view>

#include "core/engine.h"
#include "graphics/compose.h"

void SelectPixelKernels(Engine& engine) {
  GfxState& gfx = engine.gfx;
  SimdLevel level = DetectSimdLevel();
  if (const char* forced = std::getenv("VORNIK_PIXEL_KERNELS")) {
    std::string_view name(forced);
    if (name == "scalar") level = SimdLevel::kScalar;
    if (name == "sse2") level = std::min(level, SimdLevel::kSse2);
  }
  // The default results need no particular processor here; the configuration switches still
  // choose the baseline results when both are off.
  SelectKernels(&gfx.kernels, gfx.allow_sse || gfx.allow_sse2, level);
}

void BuildBlendTables(Engine& engine) {
  engine.gfx.kernels.tables = &BlendTablesInstance();
}

TreeNode* CreateLayerRoot(Engine& engine, int32_t width, int32_t height) {
  GfxState& gfx = engine.gfx;
  LayerRecord* root = AttachNewRecord(engine, &gfx.layers.root);
  if (root == nullptr) return nullptr;
  root->width = width;
  root->height = height;
  if (CreateLayerSet(engine, "W0", width, height, 1) == nullptr) return nullptr;
  return FindNode(gfx.layers.root, "W0", NodeKind::kSet);
}

int StartWorkerPool(Engine& engine) {
  // A thread that cannot be created leaves fewer workers; the results are the same.
  StartWorkers(&engine.gfx.workers, DefaultWorkerCount(engine.gfx.single_processor));
  return 0;
}

void StopWorkerPool(Engine& engine) {
  StopWorkers(&engine.gfx.workers);
}

void ApplyPendingLayerChanges(Engine& engine) {
  ApplyPendingChanges(engine.gfx, engine.gfx.layers.root.first_child);
}

int ComposeWindows(Engine& engine, std::span<const WindowView> windows) {
  GfxState& gfx = engine.gfx;
  ++gfx.compose_pass;
  gfx.composed_windows = 0;
  for (size_t window = 0; window < windows.size(); ++window) {
    if (RenderWindow(engine, static_cast<int32_t>(window), windows[window]) != 0) return 1;
  }
  return 0;
}

void ResetFrameRegions(Engine& engine) {
  ResetLayerRegions(engine.gfx.layers.root.first_child);
}
