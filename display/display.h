// Public interface of the game windows, screen modes and presentation.
#pragma once

#include <cstdint>

struct Engine;

// State of the game windows, screen modes and presentation (frame-tick thread).
struct DisplayState {};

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
