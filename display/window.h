// The game windows: the window table, creation with the configured styles, closing, the close
// button's modes, opacity, shapes, stacking, size limits, full-screen switching and monitor
// tracking. Used by the event handling, the presentation and the window commands.
#pragma once

#include <cstdint>
#include <string>

#include "display/display.h"
#include "platform/platform.h"

struct Engine;
struct LayerRecord;

// Bits of the project configuration's first window option (offset 52).
enum WindowOptionA : uint8_t {
  kOptionResizable = 1,    // the main window has a sizing frame
  kOptionFrameless = 2,    // the main window has no caption or border
  kOptionTranslucent = 4,  // windows take an opacity
  kOptionIgnoreClose = 8,  // a close request from outside does not close the program
  kOptionStartFullScreen = 16,
};

// Bits of the second window option (offset 56).
enum WindowOptionB : uint8_t {
  kOptionSingleThreadScaling = 1,  // scaling does not use the worker pool
  kOptionSharpen = 2,              // steeper bilinear fractions
  kOptionSharpenAlternative = 4,   // ... in the alternative kernel
  kOptionAlternativeKernel = 8,    // the alternative kernel scales windowed pictures
};

// The most rectangles a window shape may have; a shape that needs more is not applied.
constexpr int32_t kMaxShapeRects = 1999;

// Reads the display settings from the project and user configuration.
void LoadDisplaySettings(Engine& engine);

// The game window number of a platform window, or -1.
int32_t WindowOfHandle(const Engine& engine, WindowHandle handle);

// Whether window number names one of the four windows.
inline bool ValidWindowNumber(int64_t number) {
  return number >= 0 && number < kGameWindows;
}

// Creates window number's platform window from its record, in the configured styles. 0, or
// nonzero when the platform refused.
int CreateGameWindow(Engine& engine, int32_t number);

// Destroys the platform window; its table entry becomes not created and the compositor stops
// drawing for it.
void DestroyGameWindow(Engine& engine, int32_t number);

// Destroys the window; its table entry becomes not created. Unless its close-button mode is 3 the
// run ends.
void CloseGameWindow(Engine& engine, int32_t number);

// What the close button does, by the window's close-button mode.
void PressCloseButton(Engine& engine, int32_t number);

// Shows or hides a window.
void ShowGameWindow(Engine& engine, int32_t number, bool show);

// Applies the record's opacity (translucent windows only).
void ApplyOpacity(Engine& engine, int32_t number);

// The shape of a layer: every horizontal run of pixels that are not pure black becomes a
// rectangle one row high, scanned from the top. False (and rects cleared) when more than
// kMaxShapeRects are needed.
bool ShapeOfLayer(const LayerRecord& layer, std::vector<ShapeRect>* rects);

// The main window's client size limits (windowed, resizable) for its logical size and screen;
// the presentation buffer is grown to the largest.
void ApplyClientLimits(Engine& engine);

// Follows the main window to the monitor it is on: screen size, monitor rectangle and index.
void TrackMonitor(Engine& engine);

// Switches the main window to full screen or back. True when the state changed.
bool SwitchFullScreen(Engine& engine, bool full);

// Lets the player drag window number by the non-black pixels of its drag-mask layer (none when
// the record names no layer).
void ApplyDragMask(Engine& engine, int32_t number);

// Whether client pixel (x, y) of window number falls on a non-black pixel of its drag-mask layer.
bool DragMaskHit(Engine& engine, int32_t number, int32_t x, int32_t y);

// Client coordinates of window number in game pixels (the main window's picture may be offset
// and scaled).
void ClientToGame(const Engine& engine, int32_t number, int32_t x, int32_t y, int32_t* gx,
                  int32_t* gy);
