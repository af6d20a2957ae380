// The services the engine needs from the operating system, in the engine's own terms. Two
// backends implement it: platform/headless (virtual clock, memory windows, scripted input and
// dialog answers; deterministic) and platform/sdl (SDL2). Nothing outside platform/ includes SDL,
// FreeType or OS headers. Texts crossing this interface are Shift-JIS unless a name says Utf8 or
// Host (host paths are UTF-8 with "/").
//
// Every service is pure virtual: a backend that leaves one out does not compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Buttons and icons of a message box, after the original's MB_* values.
enum class MessageBoxButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum class MessageBoxIcon { kNone, kInformation, kWarning, kError, kQuestion };

// The button a message box or dialog returned, numbered as the original's ID* values.
enum DialogResult : int { kDialogOk = 1, kDialogCancel = 2, kDialogYes = 6, kDialogNo = 7 };

struct MessageBoxDesc {
  std::string caption;  // Shift-JIS; empty = no caption
  std::string text;     // Shift-JIS
  MessageBoxButtons buttons = MessageBoxButtons::kOk;
  MessageBoxIcon icon = MessageBoxIcon::kNone;
  int default_button = 0;  // 0-based index of the default button
};

// The error dialog: a read-only text with an optional Edit button and a Quit button.
struct ErrorDialogDesc {
  std::string title;  // Shift-JIS
  std::string text;   // Shift-JIS, "\n" line breaks
  enum class EditButton { kAbsent, kDisabled, kEnabled } edit = EditButton::kAbsent;
};

// --- windows -------------------------------------------------------------------------------

// A window of the backend; 0 is "no window".
using WindowHandle = uint32_t;
constexpr WindowHandle kNoWindow = 0;
constexpr int32_t kCentred = INT32_MIN;  // WindowOptions position: centre on the desktop

// How a new window looks and where it opens.
struct WindowOptions {
  int32_t tag = -1;      // game window number 0-3, or -1 for auxiliary windows (menu bar, ...)
  std::string caption;   // Shift-JIS
  int32_t x = kCentred;  // screen position of the client area's top-left corner
  int32_t y = kCentred;
  int32_t client_width = 640;
  int32_t client_height = 480;
  bool framed = true;      // title bar and border; false = a bare popup
  bool resizable = false;  // the user may drag the border
  bool topmost = false;    // stays above other windows
  bool taskbar = true;     // has a taskbar entry (false for tool windows)
  bool visible = false;    // shown at creation
};

struct WindowState {
  std::string caption;  // Shift-JIS
  int32_t x = 0;        // client area's top-left corner on the screen
  int32_t y = 0;
  int32_t client_width = 0;
  int32_t client_height = 0;
  bool visible = false;
  bool minimised = false;
  bool focused = false;
  bool maximised = false;
  bool full_screen = false;
};

// Where a window stands among the desktop's windows.
enum class WindowOrder : uint8_t {
  kTop,           // top of the normal windows
  kTopmost,       // above the normal windows
  kBottom,        // below every other window
  kBehindWindow,  // directly behind another window
};

// One rectangle of a window shape: the client pixels it covers are part of the window.
struct ShapeRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// A monitor of the desktop.
struct MonitorInfo {
  int32_t x = 0;  // monitor rectangle on the desktop
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t work_x = 0;  // the part not taken by task bars and panels
  int32_t work_y = 0;
  int32_t work_width = 0;
  int32_t work_height = 0;
  int32_t depth = 32;    // bits per pixel of the current mode
  int32_t refresh = 60;  // Hz, 0 when unknown
};

// A display mode a monitor can be switched to.
struct DisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 32;
  int32_t refresh = 0;  // Hz, 0 when unknown
};

// Asks the engine whether the client pixel (x, y) drags its window as a caption would.
using DragTest = bool (*)(void* context, int32_t x, int32_t y);

// 32-bit pixels in the engine's order (blue, green, red, alpha), rows top to bottom.
struct PixelView {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes from one row to the next
};

// One rectangle of a presentation: width x height pixels from (src_x, src_y) of the picture to
// (dst_x, dst_y) of the client area.
struct PresentRect {
  int32_t src_x = 0;
  int32_t src_y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t dst_x = 0;
  int32_t dst_y = 0;
};

// --- events --------------------------------------------------------------------------------

enum class EventKind : uint8_t {
  kActivate,    // the window gained the focus
  kDeactivate,  // the window lost the focus
  kPaint,       // the client area must be drawn again
  kClose,       // the user asked to close the window
  kResize,      // x, y = new client width and height
  kMove,        // x, y = new client position on the screen
  kMinimise,
  kRestore,
  kKeyDown,    // code = Windows virtual-key code
  kKeyUp,      // code = Windows virtual-key code
  kText,       // text = typed text (Shift-JIS)
  kMouseMove,  // x, y = client position
  kMouseDown,  // code = MouseButton, x, y = client position
  kMouseUp,    // code = MouseButton, x, y = client position
  kWheel,      // code = signed delta, 120 a notch
  kDrop,       // paths = dropped host paths (Shift-JIS)
  kPadAxis,    // code = pad number, x, y = axis position 0-65535
  kPadButton,  // code = pad number, detail = button 1-32, x = 1 down / 0 up
  kMaximise,   // the window was maximised
  // The player double-clicked the part of the window that drags it as a caption (the drag
  // mask's pixels: the window manager keeps clicks on its own title bar to itself).
  kCaptionDoubleClick,
  kSystemCommand,  // code = a window-menu command the player chose (kCommandResetWindowSize)
};

// The main window's menu command that asks the game to put its window back to its own size
// (Alt+Home on the SDL backend).
constexpr int32_t kCommandResetWindowSize = 30001;

enum MouseButton : int32_t { kMouseLeft = 0, kMouseRight = 1, kMouseMiddle = 2 };

struct PlatformEvent {
  EventKind kind = EventKind::kPaint;
  WindowHandle window = kNoWindow;  // the window concerned, kNoWindow when none
  int32_t x = 0;
  int32_t y = 0;
  int32_t code = 0;
  int32_t detail = 0;
  std::string text;
  std::vector<std::string> paths;
};

// --- system facts --------------------------------------------------------------------------

struct DesktopInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 32;    // bits per pixel
  int32_t refresh = 60;  // Hz, 0 when unknown
};

struct ProcessorInfo {
  int32_t count = 1;
  bool mmx = false;
  bool sse = false;
  bool sse2 = false;
  std::string name;  // model name, Shift-JIS
};

struct MemoryInfo {
  uint64_t total_bytes = 0;
  uint64_t available_bytes = 0;
};

enum class SpecialFolder { kAppData, kDocuments };

// A date and time of day on the player's calendar.
struct LocalDateTime {
  int32_t year = 0;
  int32_t month = 0;    // 1-12
  int32_t day = 0;      // 1-31
  int32_t weekday = 0;  // 0 Sunday - 6 Saturday
  int32_t hour = 0;     // 0-23
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
};

// --- processes, shared memory, single instance ------------------------------------------------

// A started program watched until it ends; 0 is "none".
using ProcessHandle = int64_t;
constexpr ProcessHandle kNoProcess = 0;

// A named block of memory shared with another process.
struct SharedMemory {
  uint8_t* data = nullptr;
  size_t size = 0;
  std::string name;
};

// A named lock held by this process; 0 is "none".
using LockHandle = int64_t;
constexpr LockHandle kNoLock = 0;

enum class LockResult { kTaken, kHeldElsewhere, kFailed };

// --- sound -----------------------------------------------------------------------------------

// The mixer's pull: fills `frames` stereo frames of interleaved signed 16-bit samples.
using AudioPull = void (*)(void* context, int16_t* out, size_t frames);

// The result of opening the sound device, with the reasons a device refuses.
enum class AudioDeviceResult : uint8_t {
  kOpened,
  kNoAggregation,  // the device object cannot be shared this way
  kOutOfMemory,
  kInvalidParameter,  // the device refused the format asked for
  kAllocated,         // another program holds the device
  kNoDriver,          // there is no usable sound driver
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- time -------------------------------------------------------------------------------
  // Milliseconds of the system timer; wraps around at 2^32 like the original's clock.
  virtual uint32_t NowMs() = 0;
  // Sleeps at least ms milliseconds (the headless clock advances by exactly ms).
  virtual void SleepMs(uint32_t ms) = 0;
  // Asks for the finest timer resolution (true) or restores the default (false).
  virtual void SetFineTimer(bool fine) = 0;
  // True when time is virtual: it moves only through SleepMs, so threads that hand work over
  // must not rely on a sleep to give the other side a turn.
  virtual bool VirtualTime() const = 0;
  // The date and time of day on the player's clock (headless: the start date plus the virtual
  // time gone by).
  virtual LocalDateTime LocalTime() = 0;

  // --- the sound thread's pace ----------------------------------------------------------
  // The sound thread sleeps between its passes through SleepPaced (after BeginPacedThread, and
  // it calls EndPacedThread when it ends); a thread waiting for one of its passes calls
  // AwaitPacedPass in a loop. Real clocks: plain sleeps (1 ms for AwaitPacedPass). Virtual time:
  // the paced thread never moves the clock; whoever moves it first runs every pass that falls
  // due to its end, and AwaitPacedPass runs one pass at once without moving it, so that the
  // passes fall on the same virtual milliseconds in every run.
  virtual void BeginPacedThread() = 0;
  virtual void SleepPaced(uint32_t ms) = 0;
  virtual void EndPacedThread() = 0;
  virtual void AwaitPacedPass() = 0;

  // --- sound device -----------------------------------------------------------------------
  // Opens the sound device for 16-bit stereo at the device's own rate (written to *rate); pull
  // is called from the device's thread until CloseAudioDevice returns.
  virtual AudioDeviceResult OpenAudioDevice(AudioPull pull, void* context, int32_t* rate) = 0;
  virtual void CloseAudioDevice() = 0;

  // --- dialogs ----------------------------------------------------------------------------
  // Shows a modal message box and returns the DialogResult of the pressed button. Every text is
  // also written to standard error as UTF-8.
  virtual int ShowMessageBox(const MessageBoxDesc& box) = 0;
  // Runs the error dialog. edit_pressed is called each time Edit is pressed (the dialog stays
  // open); the call returns when Quit is pressed. The text is also written to standard error.
  virtual void RunErrorDialog(const ErrorDialogDesc& dialog, void (*edit_pressed)(void* context),
                              void* context) = 0;

  // --- windows ----------------------------------------------------------------------------
  // Creates a window; kNoWindow on failure.
  virtual WindowHandle CreateWindow(const WindowOptions& options) = 0;
  virtual void DestroyWindow(WindowHandle window) = 0;
  virtual void ShowWindow(WindowHandle window, bool show) = 0;
  // Moves the client area's top-left corner to (x, y) on the screen.
  virtual void MoveWindow(WindowHandle window, int32_t x, int32_t y) = 0;
  virtual void ResizeWindow(WindowHandle window, int32_t client_width, int32_t client_height) = 0;
  virtual void SetWindowCaption(WindowHandle window, std::string_view caption) = 0;
  // Restores the window if minimised and brings it to the front with the focus.
  virtual void RaiseWindow(WindowHandle window) = 0;
  // False when the window does not exist.
  virtual bool GetWindowState(WindowHandle window, WindowState& state) = 0;
  // Copies rectangles of picture into the window's client area and shows them. Rectangles are
  // clipped to the picture and the client area. False when the window cannot be drawn.
  virtual bool Present(WindowHandle window, const PixelView& picture,
                       std::span<const PresentRect> rects) = 0;
  // Shows or hides the system mouse cursor.
  virtual void ShowCursor(bool show) = 0;
  // Lets the desktop's screen saver and display blanking start (true) or holds them off.
  virtual void AllowScreenSaver(bool allow) = 0;

  // Game-window services (the headless backend records each request).
  // Fills the client area with black and shows it.
  virtual void ClearWindow(WindowHandle window) = 0;
  // Opacity 0 (clear) - 255 (opaque) of the whole window.
  virtual void SetWindowOpacity(WindowHandle window, int32_t opacity) = 0;
  // Limits the window to the union of rects (client coordinates); none = the whole window.
  virtual void SetWindowShape(WindowHandle window, std::span<const ShapeRect> rects) = 0;
  // Restacks the window; behind names the window for WindowOrder::kBehindWindow.
  virtual void SetWindowOrder(WindowHandle window, WindowOrder order, WindowHandle behind) = 0;
  // Draws the user's attention through the task bar: count flashes interval_ms apart.
  virtual void FlashWindow(WindowHandle window, int32_t count, int32_t interval_ms) = 0;
  // The client sizes the user may give the window by dragging its frame (0 = no limit).
  virtual void SetWindowSizeLimits(WindowHandle window, int32_t min_width, int32_t min_height,
                                   int32_t max_width, int32_t max_height) = 0;
  // Caption and border on or off, and whether the user may size the window.
  virtual void SetWindowFrame(WindowHandle window, bool framed, bool resizable) = 0;
  virtual void MinimiseWindow(WindowHandle window) = 0;
  virtual void MaximiseWindow(WindowHandle window) = 0;
  // Ends the minimised or maximised state.
  virtual void RestoreWindow(WindowHandle window) = 0;
  // Shows the window over the whole of its monitor in mode (the monitor keeps its own mode when
  // mode is null), or back in its frame when full is false. False when the mode was refused.
  virtual bool SetWindowFullScreen(WindowHandle window, bool full, const DisplayMode* mode) = 0;
  // The number of monitors and each one's rectangle; the monitor holding most of a window.
  virtual int32_t MonitorCount() = 0;
  virtual bool GetMonitor(int32_t index, MonitorInfo& info) = 0;
  virtual int32_t MonitorOfWindow(WindowHandle window) = 0;
  // The display modes a monitor offers.
  virtual std::vector<DisplayMode> DisplayModes(int32_t monitor) = 0;
  // Lets the user drag the window by the client pixels test accepts (null test: none).
  virtual void SetWindowDragTest(WindowHandle window, DragTest test, void* context) = 0;

  // --- events -----------------------------------------------------------------------------
  // Called before the events that frame tick `tick` will see are pumped (ticks count from 1):
  // the headless backend releases the scripted events of that tick.
  virtual void BeginInputFrame(uint64_t tick) = 0;
  // Takes the next waiting event; false when none waits.
  virtual bool PollEvent(PlatformEvent& event) = 0;
  // The mouse cursor in screen (desktop) coordinates; false when the system does not say.
  virtual bool ScreenCursor(int32_t& x, int32_t& y) = 0;

  // --- system -----------------------------------------------------------------------------
  virtual DesktopInfo Desktop() = 0;
  virtual ProcessorInfo Processor() = 0;
  virtual MemoryInfo Memory() = 0;
  // The operating-system code scripts and start-up see (the original's generation numbers: 91 is
  // the newest system it knows, -1 a failed query).
  virtual int32_t OsCode() = 0;
  // A user folder as a host path without a trailing "/", or empty.
  virtual std::string SpecialFolderHost(SpecialFolder folder) = 0;
  // The running program as a host path.
  virtual std::string ExecutableHost() = 0;

  // --- processes --------------------------------------------------------------------------
  // Programs and their arguments are host strings (UTF-8): a program is a host path or a name
  // looked up in PATH, and it is always started with an argument vector, never through a shell.
  //
  // The program registered to open the file at host_path, or empty.
  virtual std::string AssociatedProgram(const std::string& host_path) = 0;
  // Starts program and lets it run on its own. Returns false on failure.
  virtual bool StartProcess(const std::string& program, const std::vector<std::string>& args) = 0;
  // Starts program like StartProcess but keeps a handle to watch it end; kNoProcess on failure.
  virtual ProcessHandle StartWatchedProcess(const std::string& program,
                                            const std::vector<std::string>& args) = 0;
  // Waits up to timeout_ms of real time (not the engine's clock: the other program runs in real
  // time) and returns true once the process has ended.
  virtual bool WaitForProcess(ProcessHandle process, uint32_t timeout_ms) = 0;
  // Forgets the handle; a process still running is left running.
  virtual void ReleaseProcess(ProcessHandle process) = 0;
  // Starts this program again with argv (the restart request of the quit command).
  virtual bool RestartProgram(const std::vector<std::string>& argv) = 0;

  // --- shared memory ----------------------------------------------------------------------
  // Creates (or opens, when it exists) the named block, sized and zeroed. False on failure.
  virtual bool CreateSharedMemory(const std::string& name, size_t size, SharedMemory& out) = 0;
  // Unmaps and removes the block.
  virtual void ReleaseSharedMemory(SharedMemory& block) = 0;

  // --- single instance --------------------------------------------------------------------
  // Takes the named lock (held until released or the process ends).
  virtual LockResult AcquireInstanceLock(const std::string& name, LockHandle& out) = 0;
  virtual void ReleaseInstanceLock(LockHandle lock) = 0;
  // Lets another instance reach this one under name; its request raises window 0.
  virtual void ListenForActivation(const std::string& name) = 0;
  // Asks the instance listening under name to bring its window 0 to the front. True when an
  // instance answered.
  virtual bool ActivateOtherInstance(const std::string& name) = 0;
};

// Text conversion at the platform boundary (CP932 <-> UTF-8). Bytes that do not convert are
// replaced by '?'.
std::string SjisToUtf8(std::string_view sjis);
std::string Utf8ToSjis(std::string_view utf8);

// Writes a block of text (Shift-JIS) to standard error as UTF-8, followed by a blank line.
void LogDialogText(std::string_view caption_sjis, std::string_view text_sjis);

// Clips a presentation rectangle to a picture of picture_width x picture_height and a client
// area of client_width x client_height, moving source and destination together. False when
// nothing is left.
bool ClipPresentRect(PresentRect& rect, int32_t picture_width, int32_t picture_height,
                     int32_t client_width, int32_t client_height);

// Binds the calling thread to one processor (0-based) so that row workers spread over the
// processors. Returns false where the platform cannot (the thread then runs anywhere).
bool PinCurrentThreadToProcessor(int processor);

// Lowers the calling thread's scheduling priority one step below normal (the sound thread).
// Returns false where the platform cannot.
bool LowerCurrentThreadPriority();
