// Public interface of the game windows, screen modes and presentation.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "display/screen.h"
#include "graphics/graphics.h"
#include "graphics/scale.h"

struct Engine;

// The number of game windows (window 0 is the main window).
constexpr int32_t kGameWindows = 4;

// An inclusive rectangle of a window's picture.
struct WindowRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// What pressing a window's close button does.
enum CloseMode : uint8_t {
  kCloseTellScript = 0,  // the window stays; the close request is reported to the script
  kCloseAsk = 1,         // the quit question; Yes ends the program
  kCloseQuit = 2,        // ends the program without asking
  kCloseWindowOnly = 3,  // closes this sub-window; it may be created again
};

// One game window. The compositor reads the layer set it shows through CompositorView; only the
// display subsystem changes it.
struct GameWindow {
  int32_t number = 0;
  bool created = false;                // the window exists (the table's created state)
  int32_t x = 0;                       // screen position of the client area
  int32_t y = 0;                       // ...
  int32_t width = 128;                 // logical size of the picture in game pixels
  int32_t height = 128;                // ...
  int32_t opacity = 160;               // 0-255 (translucent windows only)
  uint8_t visible = 0;                 // shown
  uint8_t close_mode = kCloseAsk;      // CloseMode (sub-windows start with kCloseWindowOnly)
  uint8_t maximise_button = 0;         // 0 = the button only reports to the script
  uint8_t minimise_button = 0;         // ...
  uint8_t maximise_box = 1;            // the frame offers a maximise box
  uint8_t maximise_ordered = 0;        // the game itself asked for the coming maximise
  std::string caption;                 // Shift-JIS, at most 263 bytes
  TreeNode* display_set = nullptr;     // the layer set the window shows (null = none)
  std::string menu_name;               // menu bar set (empty = none)
  std::string drag_mask;               // path of the layer whose non-black pixels drag the window
  WindowRect last_redraw{};            // source rectangle of the last full redraw
  uint32_t handle = 0;                 // platform window, 0 = none
  uint8_t active = 0;                  // has the keyboard focus
  int32_t cursor_x = 0;                // cursor in game pixels (written by input sampling)
  int32_t cursor_y = 0;                // ...
  uint8_t cursor_outside_picture = 1;  // ...
  uint8_t cursor_outside_window = 1;   // ...
  uint8_t repaint = 0;                 // paint black at the next frame step (blanked window)
  uint8_t show_at_first_frame = 0;     // window 0: to be shown at the first frame tick (then 0)
};

// Display settings from the project and user configuration.
struct DisplaySettings {
  int32_t scaling_mode = kScaleFit;   // ScalingMode of full-screen and maximised pictures
  bool smoothing = true;              // bilinear (true) or nearest-neighbour scaling
  bool smallest_mode = true;          // full screen looks for the smallest matching display mode
  bool framed = true;                 // the main window has a caption and border
  bool resizable = false;             // the main window has a sizing frame (window sets it)
  bool translucent = false;           // windows take an opacity
  bool caption_double_click = false;  // caption double-clicks are reported to the script
  bool close_request = true;          // a close request from outside closes the program
  bool threaded_scaling = true;       // scaling splits its rows over the worker pool
  bool sharpen = false;               // steeper fractions in the bilinear kernel ...
  bool sharpen_alternative = false;   // ... and in the alternative kernel
  bool alternative_kernel = false;    // the alternative kernel scales windowed pictures
  bool start_full_screen = false;     // the main window starts full-screen
};

// The screen the main window is on and how its picture is shown.
struct ScreenState {
  int32_t width = 0;      // size of the monitor the main window is on
  int32_t height = 0;     // ...
  int32_t depth = 32;     // bits per pixel
  int32_t refresh = 60;   // Hz, -1 below 60
  int32_t monitor_x = 0;  // monitor rectangle on the desktop
  int32_t monitor_y = 0;  // ...
  int32_t monitor_width = 0;
  int32_t monitor_height = 0;
  int32_t display_index = 0;  // display device of that monitor
  uint8_t full_screen = 0;
  uint8_t maximised = 0;
  PictureSize shown;           // displayed picture size of the main window
  int32_t offset_x = 0;        // picture offset in the main window's client area
  int32_t offset_y = 0;        // ...
  PictureSize client;          // scaling target while maximised or full-screen
  PictureSize saved_shown;     // windowed displayed size saved on entering full screen or
                               // maximised mode
  PictureSize window_client;   // the main window's client size while windowed
  PixelBuffer present_buffer;  // scaled picture (empty when it could not be had)
  uint8_t quit = 0;            // the program is ending: nothing is drawn any more
};

// The last partial transfer, for the debug display.
struct TransferStats {
  int32_t dst_x = 0;  // client position
  int32_t dst_y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t src_x = 0;
  int32_t src_y = 0;  // counted from the picture's bottom row, as the original transfer did
  int64_t bytes = 0;
};

// What the window event handling reports to scripts (system values; scripts clear them by
// writing 0). Window requests hold the window number + 1.
struct WindowRequests {
  int64_t minimise = 0;
  int64_t maximise = 0;
  int64_t caption_double_click = 0;
  int64_t close = 0;
  int64_t last_command = 0;  // last menu or system-menu command identifier
};

// What the platform's drag test of a window asks about.
struct DragContext {
  Engine* engine = nullptr;
  int32_t window = 0;
};

// State of the game windows, screen modes and presentation (frame-tick thread; frozen is read by
// the frame worker).
struct DisplayState {
  std::array<GameWindow, kGameWindows> windows{};
  DisplaySettings settings;
  ScreenState screen;
  ScaleTables scale;
  TransferStats transfer;
  WindowRequests requests;
  std::array<DragContext, kGameWindows> drag{};
  std::string shape_layer;               // path of the main window's shape layer (empty = none)
  bool screen_saver_suppressed = false;  // the game holds the screen saver off
  std::atomic<bool> frozen = false;      // the quit question is up: frame ticks do nothing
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

// Lets the window table hear of deleted layer sets (a window whose set is deleted shows nothing).
// The engine does it when it is made.
void ConnectDisplayTargets(Engine& engine);

// Makes node (a layer set) the one window number shows: the set shown before is released from
// display unless another window shows it too, and node is marked displayed and wholly changed.
void DisplayLayerSet(Engine& engine, int32_t number, TreeNode* node);

// The windows as the compositor reads them. A window's picture is composed while the window
// exists and is visible, and the main window's also before it is shown at the first frame, so
// that it never appears without its first picture.
std::array<WindowView, kGameWindows> CompositorView(const Engine& engine);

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

// Whether the main window has the keyboard focus (the inactivity pause follows it).
bool MainWindowActive(const Engine& engine);

// --- the window values scripts read and clear, and the system settings' window effects ----------

// The value of window value number (kSysMinimiseRequest ... kSysWindowY) for element; false when
// number is not a window value. Per-window values take the window number 0-3 (others read 0).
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

// --- command handlers ------------------------------------------------------------------------

int8_t CmdWindow(Engine& engine);       // creates and controls a game window
int8_t CmdWindowHide(Engine& engine);   // hides a sub-window
int8_t CmdWindowQuery(Engine& engine);  // reads a fact about a game window
