// Public interface of the game windows, screen modes and presentation.
#pragma once

#include <cstdint>
#include <string>

struct Engine;

// State of the game windows, screen modes and presentation (frame-tick thread).
struct DisplayState {
  uint32_t main_window = 0;  // platform window of window 0, 0 = none
};

// --- start-up, frame tick and shutdown ---------------------------------------------------

// Creates the four window records. 0 or nonzero after reporting.
int CreateWindowRecords(Engine& engine);

// Works out window 0's size, allocates its screen buffer and creates the main window. 0 or nonzero
// after reporting.
int CreateMainWindow(Engine& engine);

// Creates the menu-bar popup window.
void CreateMenuBarWindow(Engine& engine);

// Creates the menu root with M0. 0 or nonzero after reporting.
int CreateMenuRoot(Engine& engine);

// Applies the initial screen mode (full screen shows the main window and waits 1500 ms). 0 or
// nonzero.
int ApplyInitialScreenMode(Engine& engine);

// Shows window 0 when its show-at-first-frame flag is set.
void ShowMainWindowAtFirstTick(Engine& engine);

// Shows or hides the menu bar by the cursor position.
void UpdateMenuBar(Engine& engine);

// Presents every window. 0, or nonzero to end.
int PresentWindows(Engine& engine);

// Runs a popup menu a script requested and posts the chosen command.
void TrackRequestedPopupMenu(Engine& engine);

// Dispatches the waiting platform events of every window (activation, paint, size, close, ...).
void HandleWindowEvents(Engine& engine);

// Leaves full screen, destroys the windows and menus.
void ReleaseDisplay(Engine& engine);

// Whether the window procedure has frozen the engine (frame ticks do nothing).
bool EngineFrozen(const Engine& engine);

// Decides on GPU drawing: prepares the animation players and selects GPU drawing when the
// configuration asks for it.
void SelectGpuDrawing(Engine& engine);

// Whether frames are drawn by the GPU renderer.
bool GpuDrawingSelected(const Engine& engine);

// Initialises the GPU renderer: 0 ready, 1 failed (fall back to CPU drawing), -1 failed and the
// run must end.
int InitGpuDrawing(Engine& engine);

// Writes window 0's picture (the composed buffer of its displayed layer set, unscaled) to path as
// an 8-bit RGB PNG, alpha dropped. 0, or nonzero when it could not be written.
int WriteScreenshot(Engine& engine, const std::string& path);
