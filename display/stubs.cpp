// Placeholders for the menu and GPU-renderer steps of this subsystem until they land: each does
// nothing and reports success (no menus; CPU drawing).
#include "display/display.h"

void CreateMenuBarWindow(Engine&) {}
int CreateMenuRoot(Engine&) {
  return 0;
}
void UpdateMenuBar(Engine&) {}
void TrackRequestedPopupMenu(Engine&) {}
void SelectGpuDrawing(Engine&) {}
bool GpuDrawingSelected(const Engine&) {
  return false;
}
int InitGpuDrawing(Engine&) {
  return 0;
}
