// The window commands and the window values scripts read: the requests the window event
// handling reports (writable, so scripts clear them) and per-window values indexed by window
// number.
#pragma once

#include <cstdint>

struct Engine;

// System value numbers owned by the window event handling.
enum WindowValue : int32_t {
  kValueMinimiseRequest = 117,     // window number + 1 whose minimise button was pressed
  kValueMaximiseRequest = 118,     // ... maximise button
  kValueCaptionDoubleClick = 119,  // ... caption double-clicked (when reported)
  kValueCloseRequest = 120,        // ... close button pressed in close-button mode 0
  kValueLastCommand = 132,         // last menu or system-menu command identifier
  // Per-window values; the element is the window number 0-3 (others read 0).
  kValueWindowCreated = 133,
  kValueWindowVisible = 134,
  kValueWindowActive = 135,
  kValueCursorX = 136,  // cursor position in the window, in game pixels
  kValueCursorY = 137,
  kValueCursorOutsidePicture = 138,
  kValueCursorOutsideWindow = 139,
  kValueLogicalWidth = 140,
  kValueLogicalHeight = 141,
  kValueScreenX = 142,  // the client area's top-left corner on the screen
  kValueScreenY = 143,
};

// The value of window value number for element; false when number is not a window value.
bool GetWindowValue(const Engine& engine, int32_t number, int64_t element, int64_t* out);

// Where a writable window value is kept; null for the others.
int64_t* WritableWindowValue(Engine& engine, int32_t number);

// The screen-saver switch of the system settings: while on, the desktop's screen saver and display
// blanking are held off (never for a program that runs as the screen saver itself).
void SetScreenSaverSuppressed(Engine& engine, bool suppressed);

// The main window's logical size from the system settings: while full screen or maximised the
// picture is fitted again and redrawn; in windowed mode the displayed and windowed sizes become
// the new size and the client area follows.
void SetMainLogicalSize(Engine& engine, int32_t width, int32_t height);
