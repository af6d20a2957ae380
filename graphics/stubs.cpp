// Placeholders for the start-up, frame-tick and shutdown steps of this subsystem until it
// lands: each does nothing and reports success.
#include "graphics/graphics.h"

void SelectPixelKernels(Engine&) {}
void BuildBlendTables(Engine&) {}
void BuildFontList(Engine&) {}
int CreateLayerRoot(Engine&, int32_t, int32_t) {
  return 0;
}
int StartWorkerPool(Engine&) {
  return 0;
}
void StopWorkerPool(Engine&) {}
void ApplyPendingLayerChanges(Engine&) {}
int ComposeWindows(Engine&) {
  return 0;
}
void ResetFrameRegions(Engine&) {}
