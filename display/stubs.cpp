// Placeholders for the start-up, frame-tick and shutdown steps of this subsystem until it
// lands: each does nothing and reports success.
#include "display/display.h"

int CreateWindowRecords(Engine&) {
  return 0;
}
int CreateMainWindow(Engine&) {
  return 0;
}
void CreateMenuBarWindow(Engine&) {}
int CreateMenuRoot(Engine&) {
  return 0;
}
int ApplyInitialScreenMode(Engine&) {
  return 0;
}
void ShowMainWindowAtFirstTick(Engine&) {}
void UpdateMenuBar(Engine&) {}
int PresentWindows(Engine&) {
  return 0;
}
void TrackRequestedPopupMenu(Engine&) {}
void HandleWindowEvents(Engine&) {}
void ReleaseDisplay(Engine&) {}
