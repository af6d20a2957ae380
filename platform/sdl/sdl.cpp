// SDL2 backend: windows with a window surface, the event pump, SDL message boxes, the monotonic
// clock, and the POSIX services shared with the headless backend.
#include "platform/sdl/sdl.h"

#include <SDL.h>
#include <SDL_shape.h>
#include <sys/sysinfo.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/posix.h"
#include "platform/sdl/x11_stacking.h"

namespace {

// Whole milliseconds since an arbitrary fixed point on the monotonic clock, which does not jump
// when the wall clock is changed. For example, tv_sec 5 and tv_nsec 250,000,000 give 5250; the
// sub-millisecond rest is dropped.
uint64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// One row of kKeyTable. VirtualKeyOfScancode searches these rows in order, but only for scancodes
// that its range checks did not already handle.
struct KeyMapping {
  SDL_Scancode scancode;
  int32_t vk;
};

// Scancodes name physical keys, like the original's virtual-key codes on a US layout. Modifier
// keys report the generic VK_SHIFT / VK_CONTROL / VK_MENU as the original's key messages do.
constexpr KeyMapping kKeyTable[] = {
    {SDL_SCANCODE_BACKSPACE, 0x08},    {SDL_SCANCODE_TAB, 0x09},
    {SDL_SCANCODE_RETURN, 0x0D},       {SDL_SCANCODE_KP_ENTER, 0x0D},
    {SDL_SCANCODE_LSHIFT, 0x10},       {SDL_SCANCODE_RSHIFT, 0x10},
    {SDL_SCANCODE_LCTRL, 0x11},        {SDL_SCANCODE_RCTRL, 0x11},
    {SDL_SCANCODE_LALT, 0x12},         {SDL_SCANCODE_RALT, 0x12},
    {SDL_SCANCODE_PAUSE, 0x13},        {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_ESCAPE, 0x1B},       {SDL_SCANCODE_SPACE, 0x20},
    {SDL_SCANCODE_PAGEUP, 0x21},       {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_END, 0x23},          {SDL_SCANCODE_HOME, 0x24},
    {SDL_SCANCODE_LEFT, 0x25},         {SDL_SCANCODE_UP, 0x26},
    {SDL_SCANCODE_RIGHT, 0x27},        {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C},  {SDL_SCANCODE_INSERT, 0x2D},
    {SDL_SCANCODE_DELETE, 0x2E},       {SDL_SCANCODE_LGUI, 0x5B},
    {SDL_SCANCODE_RGUI, 0x5C},         {SDL_SCANCODE_APPLICATION, 0x5D},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},  {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_MINUS, 0x6D},     {SDL_SCANCODE_KP_PERIOD, 0x6E},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F},    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
    {SDL_SCANCODE_SCROLLLOCK, 0x91},   {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_EQUALS, 0xBB},       {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_MINUS, 0xBD},        {SDL_SCANCODE_PERIOD, 0xBE},
    {SDL_SCANCODE_SLASH, 0xBF},        {SDL_SCANCODE_GRAVE, 0xC0},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB},  {SDL_SCANCODE_BACKSLASH, 0xDC},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD}, {SDL_SCANCODE_APOSTROPHE, 0xDE},
};

// Maps SDL button numbers to the engine's three buttons. Any button other than right or middle,
// including the extra side buttons, is reported as the left button.
int32_t MouseButtonOf(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_RIGHT:
      return kMouseRight;
    case SDL_BUTTON_MIDDLE:
      return kMouseMiddle;
    default:
      return kMouseLeft;
  }
}

// The Platform implementation on SDL2. Windows live in windows_ under handles issued by this
// class. PollEvent drains SDL's queue through Translate. The sound device pulls samples through
// the AudioPull given to OpenAudioDevice.
class SdlPlatform : public Platform {
 public:
  // SDL only reads these hints at initialisation, so they must be set before SDL_Init. The
  // no-signal-handlers hint keeps SDL from installing its own signal handlers.
  SdlPlatform() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The screen saver may start until a game holds it off (AllowScreenSaver).
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A failed video start is recorded rather than fatal. CreateWindow, the monitor queries,
    // ScreenCursor and Desktop check video_ok_ and return empty results instead of calling into an
    // uninitialised video subsystem.
    video_ok_ = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    if (!video_ok_) std::fprintf(stderr, "vornik: no display: %s\n", SDL_GetError());
  }
  // Each remaining SDL window is destroyed while SDL is still up; after SDL_Quit their pointers
  // would be invalid.
  ~SdlPlatform() override {
    for (auto& [handle, window] : windows_) SDL_DestroyWindow(window.window);
    SDL_Quit();
  }

  // --- time ---------------------------------------------------------------------------------
  uint32_t NowMs() override { return static_cast<uint32_t>(MonotonicMs()); }
  // Example: with 1500 ms and a current tv_nsec of 700,000,000, tv_sec gains 1 and tv_nsec becomes
  // 1,200,000,000. That is at least 1e9, so it is normalised to 200,000,000 with one more second.
  void SleepMs(uint32_t ms) override {
    // An absolute deadline on the monotonic clock: interruptions do not shorten the sleep.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_nsec -= 1000000000;
      ++deadline.tv_sec;
    }
    // clock_nanosleep returns the error number itself instead of setting errno, so EINTR is
    // compared directly. Each retry reuses the same absolute deadline, so the total wait does not
    // grow.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
  }
  // The host's sleeps are already as fine as the hardware allows.
  void SetFineTimer(bool) override {}
  // The clock is the real one; time only advances on its own.
  bool VirtualTime() const override { return false; }
  LocalDateTime LocalTime() override { return HostLocalTime(); }

  // --- dialogs ------------------------------------------------------------------------------
  int ShowMessageBox(const MessageBoxDesc& box) override {
    // The text is logged in its original encoding before any conversion, so it is recorded even if
    // the box fails to show.
    LogDialogText(box.caption, box.text);
    struct Button {
      int result;
      const char* label;
    };
    // Each button carries the engine's result code as its SDL button id, so the id SDL reports can
    // be returned as it is.
    std::vector<Button> buttons;
    switch (box.buttons) {
      case MessageBoxButtons::kOk:
        buttons = {{kDialogOk, "OK"}};
        break;
      case MessageBoxButtons::kOkCancel:
        buttons = {{kDialogOk, "OK"}, {kDialogCancel, "キャンセル"}};
        break;
      case MessageBoxButtons::kYesNo:
        buttons = {{kDialogYes, "はい(&Y)"}, {kDialogNo, "いいえ(&N)"}};
        break;
      case MessageBoxButtons::kYesNoCancel:
        buttons = {
            {kDialogYes, "はい(&Y)"}, {kDialogNo, "いいえ(&N)"}, {kDialogCancel, "キャンセル"}};
        break;
    }
    // An out-of-range default falls back to the first button. For example, default_button 2 with
    // kOkCancel (two buttons) selects index 0.
    int default_index =
        box.default_button >= 0 && box.default_button < static_cast<int>(buttons.size())
            ? box.default_button
            : 0;
    std::vector<SDL_MessageBoxButtonData> data;
    for (size_t i = 0; i < buttons.size(); ++i) {
      // Return presses the default button. Escape presses the Cancel button when one is present;
      // without Cancel, Escape has no button.
      uint32_t flags =
          static_cast<int>(i) == default_index ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
      if (buttons[i].result == kDialogCancel) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      data.push_back({flags, buttons[i].result, buttons[i].label});
    }
    // SDL has no question icon, so kQuestion shares the information icon.
    uint32_t icon = 0;
    switch (box.icon) {
      case MessageBoxIcon::kError:
        icon = SDL_MESSAGEBOX_ERROR;
        break;
      case MessageBoxIcon::kWarning:
        icon = SDL_MESSAGEBOX_WARNING;
        break;
      case MessageBoxIcon::kInformation:
      case MessageBoxIcon::kQuestion:
        icon = SDL_MESSAGEBOX_INFORMATION;
        break;
      case MessageBoxIcon::kNone:
        break;
    }
    // SDL takes UTF-8. The converted strings stay alive in these locals until SDL_ShowMessageBox
    // returns, because sdl_box only holds their pointers.
    std::string caption = SjisToUtf8(box.caption);
    std::string text = SjisToUtf8(box.text);
    // Preset to the default so that both a failed show and a box closed without a button (SDL
    // reports -1) return the default button's result.
    int pressed = buttons[default_index].result;
    // The null window leaves the box unattached to any window; the null colour scheme uses the
    // system's colours.
    SDL_MessageBoxData sdl_box{
        icon,        nullptr, caption.c_str(), text.c_str(), static_cast<int>(data.size()),
        data.data(), nullptr};
    if (SDL_ShowMessageBox(&sdl_box, &pressed) != 0 || pressed < 0) {
      pressed = buttons[default_index].result;
    }
    return pressed;
  }

  // Blocks until Quit is pressed, the box is closed, or SDL fails to show it. edit_pressed may be
  // null; Edit then just shows the box again.
  void RunErrorDialog(const ErrorDialogDesc& dialog, void (*edit_pressed)(void*),
                      void* context) override {
    LogDialogText(dialog.title, dialog.text);
    // Button ids for SDL. Only kEdit is tested after the box closes; every other outcome ends the
    // dialog.
    constexpr int kEdit = 1033;
    constexpr int kQuit = 1034;
    std::string title = SjisToUtf8(dialog.title);
    std::string text = SjisToUtf8(dialog.text);
    // SDL buttons cannot be shown disabled: a disabled Edit button is left out.
    std::vector<SDL_MessageBoxButtonData> data;
    bool edit = dialog.edit == ErrorDialogDesc::EditButton::kEnabled;
    // When Edit is shown it takes the Return key; otherwise Quit does, so Return always has
    // exactly one button.
    if (edit) data.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kEdit, "編集(&E)"});
    data.push_back({edit ? 0u : static_cast<uint32_t>(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT),
                    kQuit, "終了(&X)"});
    // title and text outlive the loop below, so the same box can be shown again after each Edit.
    SDL_MessageBoxData box{SDL_MESSAGEBOX_ERROR,          nullptr,     title.c_str(), text.c_str(),
                           static_cast<int>(data.size()), data.data(), nullptr};
    // Edit opens the editor and leaves the dialog open: show it again until Quit.
    for (;;) {
      // Preset to Quit, so a result SDL did not write still ends the dialog.
      int pressed = kQuit;
      if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed != kEdit) return;
      if (edit_pressed != nullptr) edit_pressed(context);
    }
  }

  // --- windows ------------------------------------------------------------------------------
  WindowHandle CreateWindow(const WindowOptions& options) override {
    // Without video there is no window to make, and kNoWindow is returned before any SDL call.
    if (!video_ok_) return kNoWindow;
    uint32_t flags = options.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (!options.framed) flags |= SDL_WINDOW_BORDERLESS;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (!options.taskbar) flags |= SDL_WINDOW_SKIP_TASKBAR;
    // kCentred becomes SDL's centring position; any other value is used as a screen coordinate.
    int x = options.x == kCentred ? SDL_WINDOWPOS_CENTERED : options.x;
    int y = options.y == kCentred ? SDL_WINDOWPOS_CENTERED : options.y;
    std::string caption = SjisToUtf8(options.caption);
    SDL_Window* window =
        SDL_CreateWindow(caption.c_str(), x, y, options.client_width, options.client_height, flags);
    // A failed creation returns before next_window_ advances, so no handle is used up.
    if (window == nullptr) return kNoWindow;
    // Handles start at 1 and only ever increase, so a destroyed window's handle does not come back
    // for a new window.
    WindowHandle handle = next_window_++;
    // A new entry starts with no shape and no drag test. The tag is kept so PollEvent and the
    // SDL_QUIT case can find the window tagged 0.
    windows_[handle] = SdlWindow{window, options.tag, {}, nullptr, nullptr};
    return handle;
  }

  // Unknown handles are ignored. The SDL window is destroyed before the entry is erased; the
  // hit-test callback's data points at that entry.
  void DestroyWindow(WindowHandle handle) override {
    auto it = windows_.find(handle);
    if (it == windows_.end()) return;
    SDL_DestroyWindow(it->second.window);
    windows_.erase(it);
  }

  void ShowWindow(WindowHandle handle, bool show) override {
    // These wrappers share one rule: Find returns null for an unknown handle, and the call then
    // does nothing.
    if (SDL_Window* w = Find(handle)) show ? SDL_ShowWindow(w) : SDL_HideWindow(w);
  }
  void MoveWindow(WindowHandle handle, int32_t x, int32_t y) override {
    if (SDL_Window* w = Find(handle)) SDL_SetWindowPosition(w, x, y);
  }
  void ResizeWindow(WindowHandle handle, int32_t width, int32_t height) override {
    if (SDL_Window* w = Find(handle)) SDL_SetWindowSize(w, width, height);
  }
  void SetWindowCaption(WindowHandle handle, std::string_view caption) override {
    if (SDL_Window* w = Find(handle)) SDL_SetWindowTitle(w, SjisToUtf8(caption).c_str());
  }
  void RaiseWindow(WindowHandle handle) override {
    if (SDL_Window* w = Find(handle)) {
      // A minimised window is restored first, so raising it also puts it back on screen.
      if (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(w);
      SDL_RaiseWindow(w);
    }
  }
  // Returns false only for an unknown handle. Otherwise every field of state is overwritten from
  // SDL's current view of the window.
  bool GetWindowState(WindowHandle handle, WindowState& state) override {
    SDL_Window* w = Find(handle);
    if (w == nullptr) return false;
    uint32_t flags = SDL_GetWindowFlags(w);
    // SDL titles are UTF-8; they are converted back to the engine's encoding to match what
    // SetWindowCaption took in.
    state.caption = Utf8ToSjis(SDL_GetWindowTitle(w));
    SDL_GetWindowPosition(w, &state.x, &state.y);
    SDL_GetWindowSize(w, &state.client_width, &state.client_height);
    state.visible = (flags & SDL_WINDOW_SHOWN) != 0;
    state.minimised = (flags & SDL_WINDOW_MINIMIZED) != 0;
    state.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    state.maximised = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    // The desktop full-screen flag includes this bit, so desktop full screen also reports
    // full_screen.
    state.full_screen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
    return true;
  }

  // Copies each rectangle of picture onto the window surface, then pushes only those areas to the
  // screen. Each PresentRect is taken by value, so clipping does not change the caller's span.
  bool Present(WindowHandle handle, const PixelView& picture,
               std::span<const PresentRect> rects) override {
    SDL_Window* w = Find(handle);
    if (w == nullptr) return false;
    // The surface has the window's current size; clipping therefore uses surface->w and
    // surface->h, not the size the window was created with.
    SDL_Surface* surface = SDL_GetWindowSurface(w);
    if (surface == nullptr) return false;
    std::vector<SDL_Rect> updated;
    // The lock is taken only when SDL requires one. A failed lock returns false before any pixel
    // is written.
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    for (PresentRect r : rects) {
      // Worked clip: src_x -10, dst_x 5, width 100 against picture and client widths of 640.
      // ClipAxis skips 10, giving src 0, dst 15 and width 90, which fits both limits. A rect that
      // clips to nothing is skipped.
      if (!ClipPresentRect(r, picture.width, picture.height, surface->w, surface->h)) continue;
      // Picture pixels are 4 bytes each. With stride 2560, a rect at src_x 3, src_y 2 starts at
      // 2*2560 + 3*4 = 5132 bytes.
      const uint8_t* src = picture.pixels + static_cast<size_t>(r.src_y) * picture.stride +
                           static_cast<size_t>(r.src_x) * 4;
      uint8_t* dst = static_cast<uint8_t*>(surface->pixels) +
                     static_cast<size_t>(r.dst_y) * surface->pitch +
                     static_cast<size_t>(r.dst_x) * surface->format->BytesPerPixel;
      // The engine's blue-green-red-alpha bytes are SDL's ARGB8888 words on little-endian hosts.
      SDL_ConvertPixels(r.width, r.height, SDL_PIXELFORMAT_ARGB8888, src, picture.stride,
                        surface->format->format, dst, surface->pitch);
      // Only areas actually copied are collected, so the screen update below covers no more than
      // what changed.
      updated.push_back({r.dst_x, r.dst_y, r.width, r.height});
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    // When every rect was clipped away there is nothing to push, and the call still counts as a
    // success.
    if (updated.empty()) return true;
    return SDL_UpdateWindowSurfaceRects(w, updated.data(), static_cast<int>(updated.size())) == 0;
  }

  // The setting is global in SDL; it applies to every window, not just one.
  void ShowCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
  void AllowScreenSaver(bool allow) override {
    if (allow) {
      SDL_EnableScreenSaver();
    } else {
      SDL_DisableScreenSaver();
    }
  }

  // --- game-window services -----------------------------------------------------------------
  void ClearWindow(WindowHandle handle) override {
    // Does nothing when the handle is unknown or the window has no surface. Otherwise the whole
    // surface is filled black and shown at once.
    SDL_Window* w = Find(handle);
    SDL_Surface* surface = w != nullptr ? SDL_GetWindowSurface(w) : nullptr;
    if (surface == nullptr) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(w);
  }
  void SetWindowOpacity(WindowHandle handle, int32_t opacity) override {
    if (SDL_Window* w = Find(handle)) {
      // Maps 0..255 onto SDL's 0..1 after clamping. For example, 128 gives about 0.502, 300 gives
      // 1.0 and -5 gives 0.
      SDL_SetWindowOpacity(w, static_cast<float>(std::clamp(opacity, 0, 255)) / 255.0f);
    }
  }
  // The rectangles are stored first. The first non-empty shape turns the window into a shaped one;
  // if that fails the window stays unshaped and ApplyShape returns early. An empty shape on an
  // unshaped window changes nothing.
  void SetWindowShape(WindowHandle handle, std::span<const ShapeRect> rects) override {
    auto it = windows_.find(handle);
    if (it == windows_.end()) return;
    it->second.shape.assign(rects.begin(), rects.end());
    if (!rects.empty() && !SDL_IsShapedWindow(it->second.window)) MakeShaped(it->second);
    ApplyShape(it->second);
  }
  void SetWindowOrder(WindowHandle handle, WindowOrder order, WindowHandle behind) override {
    SDL_Window* w = Find(handle);
    if (w == nullptr) return;
    // Always-on-top is cleared for every order except kTopmost, so kTop also takes a topmost
    // window out of the topmost layer.
    SDL_SetWindowAlwaysOnTop(w, order == WindowOrder::kTopmost ? SDL_TRUE : SDL_FALSE);
    switch (order) {
      case WindowOrder::kTop:
      case WindowOrder::kTopmost:
        SDL_RaiseWindow(w);
        return;
      case WindowOrder::kBottom:
        LowerWindowX11(w);
        return;
      case WindowOrder::kBehindWindow:
        // If behind names no known window, only the always-on-top change above takes effect.
        if (SDL_Window* above = Find(behind)) PlaceBehindX11(w, above);
        return;
    }
  }
  void FlashWindow(WindowHandle handle, int32_t count, int32_t) override {
    // SDL flashes briefly or until the window is focused; it has no count or interval.
    if (SDL_Window* w = Find(handle)) {
      // Example: count 0 or below cancels any flashing, 1 flashes briefly, and 2 or more flash
      // until the window gains focus. The interval argument is unused.
      SDL_FlashWindow(w, count <= 0   ? SDL_FLASH_CANCEL
                         : count == 1 ? SDL_FLASH_BRIEFLY
                                      : SDL_FLASH_UNTIL_FOCUSED);
    }
  }
  void SetWindowSizeLimits(WindowHandle handle, int32_t min_width, int32_t min_height,
                           int32_t max_width, int32_t max_height) override {
    SDL_Window* w = Find(handle);
    if (w == nullptr) return;
    // Stands for "no maximum" when a limit of 0 or less is given.
    constexpr int kNoLimit = 16384;
    // Minimums are at least 1, so a zero or negative minimum means no real lower bound.
    SDL_SetWindowMinimumSize(w, std::max(min_width, 1), std::max(min_height, 1));
    SDL_SetWindowMaximumSize(w, max_width > 0 ? max_width : kNoLimit,
                             max_height > 0 ? max_height : kNoLimit);
  }
  void SetWindowFrame(WindowHandle handle, bool framed, bool resizable) override {
    if (SDL_Window* w = Find(handle)) {
      SDL_SetWindowBordered(w, framed ? SDL_TRUE : SDL_FALSE);
      SDL_SetWindowResizable(w, resizable ? SDL_TRUE : SDL_FALSE);
    }
  }
  void MinimiseWindow(WindowHandle handle) override {
    if (SDL_Window* w = Find(handle)) SDL_MinimizeWindow(w);
  }
  void MaximiseWindow(WindowHandle handle) override {
    if (SDL_Window* w = Find(handle)) SDL_MaximizeWindow(w);
  }
  void RestoreWindow(WindowHandle handle) override {
    if (SDL_Window* w = Find(handle)) SDL_RestoreWindow(w);
  }
  bool SetWindowFullScreen(WindowHandle handle, bool full, const DisplayMode* mode) override {
    SDL_Window* w = Find(handle);
    if (w == nullptr) return false;
    // Leaving full screen returns to a normal window whatever mode was used to enter it.
    if (!full) return SDL_SetWindowFullscreen(w, 0) == 0;
    // Without a mode the window covers the desktop at its current resolution, with no mode switch.
    if (mode == nullptr) return SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    // Format 0 accepts any pixel format. The search below may change the refresh rate and format,
    // but it must not change the size.
    SDL_DisplayMode wanted{0, mode->width, mode->height, mode->refresh, nullptr};
    SDL_DisplayMode closest;
    int display = SDL_GetWindowDisplayIndex(w);
    // Example: asking for 800x600 at 60 Hz accepts 800x600 at 75 Hz if that is the closest mode. A
    // closest mode of 1024x768 fails, and the window is left unchanged.
    if (SDL_GetClosestDisplayMode(display, &wanted, &closest) == nullptr ||
        closest.w != mode->width || closest.h != mode->height) {
      return false;
    }
    // The mode is set before switching, so the switch into exclusive full screen uses it.
    return SDL_SetWindowDisplayMode(w, &closest) == 0 &&
           SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) == 0;
  }
  // Without video there are no displays to count.
  int32_t MonitorCount() override { return video_ok_ ? SDL_GetNumVideoDisplays() : 0; }
  bool GetMonitor(int32_t index, MonitorInfo& info) override {
    SDL_Rect bounds;
    SDL_Rect usable;
    SDL_DisplayMode mode;
    // A display whose bounds cannot be read counts as missing.
    if (!video_ok_ || SDL_GetDisplayBounds(index, &bounds) != 0) return false;
    // When the usable area is unknown, the whole display counts as usable.
    if (SDL_GetDisplayUsableBounds(index, &usable) != 0) usable = bounds;
    info = MonitorInfo{bounds.x, bounds.y, bounds.w, bounds.h, usable.x,
                       usable.y, usable.w, usable.h, 32,       0};
    // If the current mode cannot be read, the values from the initialiser above stand.
    if (SDL_GetCurrentDisplayMode(index, &mode) == 0) {
      info.depth = DepthOf(mode.format);
      info.refresh = mode.refresh_rate;
    }
    return true;
  }
  int32_t MonitorOfWindow(WindowHandle handle) override {
    SDL_Window* w = Find(handle);
    // An unknown handle or an SDL error both fall back to display 0.
    int index = w != nullptr ? SDL_GetWindowDisplayIndex(w) : 0;
    return index < 0 ? 0 : index;
  }
  // Modes SDL fails to describe are skipped, so the list may be shorter than SDL's count. An
  // invalid monitor gives a negative count and an empty list.
  std::vector<DisplayMode> DisplayModes(int32_t monitor) override {
    std::vector<DisplayMode> modes;
    int count = video_ok_ ? SDL_GetNumDisplayModes(monitor) : 0;
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(monitor, i, &m) != 0) continue;
      modes.push_back(DisplayMode{m.w, m.h, DepthOf(m.format), m.refresh_rate});
    }
    return modes;
  }
  // The test and its context live in the window's map entry. SDL receives the entry's address,
  // which stays valid while the entry exists because std::map does not move its nodes. A null test
  // removes the hook.
  void SetWindowDragTest(WindowHandle handle, DragTest test, void* context) override {
    auto it = windows_.find(handle);
    if (it == windows_.end()) return;
    it->second.drag_test = test;
    it->second.drag_context = context;
    SDL_SetWindowHitTest(it->second.window, test != nullptr ? HitTest : nullptr, &it->second);
  }

  // --- events -------------------------------------------------------------------------------
  // Real input arrives as it happens: there is nothing to release per frame.
  void BeginInputFrame(uint64_t) override {}
  bool PollEvent(PlatformEvent& event) override {
    if (instances_.TakeActivationRequests()) {
      // A second instance asked for this one: bring window 0 to the front.
      for (auto& [handle, window] : windows_) {
        if (window.tag == 0) RaiseWindow(handle);
      }
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      // Reset for every SDL event, so fields set by an event that was not taken do not leak into
      // the next one.
      event = PlatformEvent{};
      // Returns at the first event taken and leaves the rest in SDL's queue for later calls;
      // events that are not taken are dropped.
      if (Translate(e, event)) return true;
    }
    return false;
  }

  // Coordinates are on the desktop, not relative to any window.
  bool ScreenCursor(int32_t& x, int32_t& y) override {
    if (!video_ok_) return false;
    int screen_x = 0, screen_y = 0;
    SDL_GetGlobalMouseState(&screen_x, &screen_y);
    x = screen_x;
    y = screen_y;
    return true;
  }

  // --- system -------------------------------------------------------------------------------
  DesktopInfo Desktop() override {
    // Only display 0 is read. If video is off or the query fails, the default-constructed
    // DesktopInfo is returned.
    DesktopInfo info;
    SDL_DisplayMode mode;
    if (video_ok_ && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      info.width = mode.w;
      info.height = mode.h;
      info.depth = static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format));
      if (info.depth == 24) info.depth = 32;  // X11 reports 24 for 32-bit pixels
      info.refresh = mode.refresh_rate;
    }
    return info;
  }

  // The CPU count and the feature flags come from SDL. The name comes from the first "model name"
  // line of /proc/cpuinfo and is left empty when that file cannot be read.
  ProcessorInfo Processor() override {
    ProcessorInfo info;
    info.count = SDL_GetCPUCount();
    info.mmx = SDL_HasMMX();
    info.sse = SDL_HasSSE();
    info.sse2 = SDL_HasSSE2();
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
      if (line.compare(0, 10, "model name") != 0) continue;
      size_t colon = line.find(':');
      // Skips the colon and the space after it; for example, "model name\t: Foo" gives "Foo". The
      // loop stops after the first model-name line even if it has no colon.
      if (colon != std::string::npos) info.name = Utf8ToSjis(line.substr(colon + 2));
      break;
    }
    return info;
  }

  // Both figures are in bytes: SDL's page counts times mem_unit. Buffers count as free memory. A
  // failed sysinfo returns a zeroed MemoryInfo.
  MemoryInfo Memory() override {
    struct sysinfo s;
    if (sysinfo(&s) != 0) return {};
    return MemoryInfo{static_cast<uint64_t>(s.totalram) * s.mem_unit,
                      static_cast<uint64_t>(s.freeram + s.bufferram) * s.mem_unit};
  }

  // The newest system the games know: this one is at least as capable.
  int32_t OsCode() override { return 91; }
  std::string SpecialFolderHost(SpecialFolder folder) override { return XdgFolderHost(folder); }
  std::string ExecutableHost() override { return RunningProgramHost(); }

  // --- processes, shared memory and single instance -----------------------------------------
  std::string AssociatedProgram(const std::string& host_path) override {
    return XdgAssociatedProgram(host_path);
  }
  // --- the sound thread's pace and the sound device --------------------------------------
  void BeginPacedThread() override {}
  // The paced thread needs no setup here, so its pace is an ordinary monotonic sleep.
  void SleepPaced(uint32_t ms) override { SleepMs(ms); }
  void EndPacedThread() override {}
  // Gives other threads a millisecond before the caller checks again.
  void AwaitPacedPass() override { SleepMs(1); }

  AudioDeviceResult OpenAudioDevice(AudioPull pull, void* context, int32_t* rate) override {
    // Each successful open initialises the audio subsystem here, and CloseAudioDevice shuts it
    // down again.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return AudioDeviceResult::kNoDriver;
    // The pull is stored before the device starts, because SDL may run the callback as soon as the
    // device is unpaused.
    audio_pull_ = pull;
    audio_context_ = context;
    // Any rate the device prefers: the mixer resamples every voice to it.
    if (!StartAudioDevice(48000, true)) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      // The subsystem is shut down again so a later open starts from a clean state. rate is not
      // written on failure.
      return AudioDeviceResult::kAllocated;
    }
    *rate = audio_rate_;
    return AudioDeviceResult::kOpened;
  }

  // Does nothing when no device is open, so calling it twice is harmless.
  void CloseAudioDevice() override {
    if (audio_device_ == 0) return;
    SDL_CloseAudioDevice(audio_device_);
    audio_device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool StartProcess(const std::string& program, const std::vector<std::string>& args) override {
    return StartDetachedProcess(program, args);
  }
  ProcessHandle StartWatchedProcess(const std::string& program,
                                    const std::vector<std::string>& args) override {
    return StartChildProcess(program, args);
  }
  bool WaitForProcess(ProcessHandle process, uint32_t timeout_ms) override {
    return WaitForChildProcess(process, timeout_ms);
  }
  void ReleaseProcess(ProcessHandle process) override { ReleaseChildProcess(process); }
  // The first element is the program and the rest are its arguments; an empty list starts nothing.
  bool RestartProgram(const std::vector<std::string>& argv) override {
    if (argv.empty()) return false;
    return StartDetachedProcess(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
  }
  bool CreateSharedMemory(const std::string& name, size_t size, SharedMemory& out) override {
    return CreateSharedBlock(name, size, out);
  }
  void ReleaseSharedMemory(SharedMemory& block) override { ReleaseSharedBlock(block); }
  LockResult AcquireInstanceLock(const std::string& name, LockHandle& out) override {
    return instances_.Acquire(name, out);
  }
  void ReleaseInstanceLock(LockHandle lock) override { instances_.Release(lock); }
  void ListenForActivation(const std::string& name) override { instances_.Listen(name); }
  bool ActivateOtherInstance(const std::string& name) override {
    return PosixInstances::Activate(name);
  }

 private:
  // Runs on SDL's audio thread. len is in bytes, and a 16-bit stereo frame is 4 bytes, so 4096
  // bytes ask the mixer for 1024 frames.
  static void AudioCallback(void* self, Uint8* stream, int len) {
    auto* p = static_cast<SdlPlatform*>(self);
    p->audio_pull_(p->audio_context_, reinterpret_cast<int16_t*>(stream),
                   static_cast<size_t>(len) / 4);
  }

  // Opens the default output for 16-bit stereo at rate (or the device's own rate when
  // any_rate) and starts it.
  bool StartAudioDevice(int rate, bool any_rate) {
    // 16-bit native-endian samples on two channels keep each frame at 4 bytes, which AudioCallback
    // depends on. samples sets the buffer length in frames.
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = AudioCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // A null name opens the default device, and 0 opens an output rather than a capture device.
    // Only the frequency may differ from want; SDL converts any other difference, so the format
    // and channel count stay as requested.
    audio_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                        any_rate ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE : 0);
    if (audio_device_ == 0) return false;
    audio_rate_ = have.freq;
    // Devices open paused; unpausing starts the callbacks.
    SDL_PauseAudioDevice(audio_device_, 0);
    return true;
  }

  // A removed output device is replaced by the default one at the same rate, so the mixer keeps
  // its output rate.
  void ReopenRemovedAudioDevice(SDL_AudioDeviceID removed) {
    // Removals of other devices are ignored. The reopen asks for the old rate with no frequency
    // change allowed, so SDL converts to the new device and the mixer's rate stays valid. If the
    // reopen fails, audio_device_ remains 0.
    if (audio_device_ == 0 || removed != audio_device_) return;
    SDL_CloseAudioDevice(audio_device_);
    audio_device_ = 0;
    StartAudioDevice(audio_rate_, false);
  }

  // Owned by windows_. Its address is the hit-test callback's data, so an entry must stay in place
  // while its SDL window has a hit test.
  struct SdlWindow {
    SDL_Window* window = nullptr;
    // CreateWindow always overwrites -1 with the caller's tag.
    int32_t tag = -1;
    std::vector<ShapeRect> shape;  // empty = the whole window
    DragTest drag_test = nullptr;
    void* drag_context = nullptr;
    uint32_t drag_press_ms = 0;  // when the last press on the drag area came
    bool drag_pressed = false;   // ... and that it may be the first of a double-click
  };

  // The double-click interval of the pointer (SDL's own, which the player may set).
  static uint32_t DoubleClickMs() {
    // The hint is read as a decimal number of milliseconds.
    const char* hint = SDL_GetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME);
    long ms = hint != nullptr ? std::strtol(hint, nullptr, 10) : 0;
    // A missing, zero, negative or non-numeric hint falls back to 500 ms.
    return ms > 0 ? static_cast<uint32_t>(ms) : 500;
  }

  // A left-button press on the drag area (SDL reports it instead of the press itself): the
  // second within the double-click interval is a caption double-click.
  bool DragAreaPressed(WindowHandle handle, uint32_t timestamp, PlatformEvent& event) {
    auto it = windows_.find(handle);
    if (it == windows_.end()) return false;
    SdlWindow& window = it->second;
    // The unsigned subtraction still gives the right gap when SDL's millisecond timestamp wraps
    // between the two presses.
    if (window.drag_pressed && timestamp - window.drag_press_ms <= DoubleClickMs()) {
      window.drag_pressed = false;
      event.kind = EventKind::kCaptionDoubleClick;
      return true;
    }
    window.drag_pressed = true;
    window.drag_press_ms = timestamp;
    return false;
  }

  // Alt+Home stands for the main window's menu item that resets the window size; like every
  // Alt combination it is the window's, not the game's key.
  static bool ResetSizeShortcut(const SDL_KeyboardEvent& key) {
    // Either Alt key qualifies; other modifiers held at the same time do not prevent the match.
    return key.keysym.scancode == SDL_SCANCODE_HOME && (key.keysym.mod & KMOD_ALT) != 0;
  }

  // X11 reports 24 bits for 32-bit pixels.
  static int32_t DepthOf(uint32_t format) {
    // SDL_BITSPERPIXEL counts the colour bits of the format.
    int32_t depth = static_cast<int32_t>(SDL_BITSPERPIXEL(format));
    return depth == 24 ? 32 : depth;
  }

  // Called by SDL during pointer handling with the entry's address as data. Any point the game's
  // test accepts becomes a drag area that moves the window, and SDL then reports a hit-test window
  // event instead of the button press.
  static SDL_HitTestResult HitTest(SDL_Window*, const SDL_Point* area, void* data) {
    const auto* window = static_cast<const SdlWindow*>(data);
    bool drags =
        window->drag_test != nullptr && window->drag_test(window->drag_context, area->x, area->y);
    return drags ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
  }

  // Replaces the window by a shaped one in the same place (SDL shapes only windows created
  // shaped; they have no frame).
  void MakeShaped(SdlWindow& entry) {
    SDL_Window* old = entry.window;
    int x, y, w, h;
    SDL_GetWindowPosition(old, &x, &y);
    SDL_GetWindowSize(old, &w, &h);
    // Only visibility, always-on-top and taskbar flags carry over; a shaped window has no border
    // and no resize frame.
    uint32_t flags = SDL_GetWindowFlags(old) & (SDL_WINDOW_SHOWN | SDL_WINDOW_HIDDEN |
                                                SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR);
    SDL_Window* shaped = SDL_CreateShapedWindow(SDL_GetWindowTitle(old), static_cast<unsigned>(x),
                                                static_cast<unsigned>(y), static_cast<unsigned>(w),
                                                static_cast<unsigned>(h), flags);
    if (shaped == nullptr) return;
    // The position passed at creation was cast to unsigned, so negative coordinates would not
    // survive; setting it again with signed values restores them.
    SDL_SetWindowPosition(shaped, x, y);
    SDL_SetWindowOpacity(shaped, [&] {
      float opacity = 1.0f;
      SDL_GetWindowOpacity(old, &opacity);
      return opacity;
    }());
    // The old window is destroyed only after its title, position, size and opacity have been
    // copied.
    SDL_DestroyWindow(old);
    entry.window = shaped;
    // The hit test is attached per SDL window, so the new window needs it installed again with the
    // same entry.
    if (entry.drag_test != nullptr) SDL_SetWindowHitTest(shaped, HitTest, &entry);
  }

  // Sets the window's shape from its rectangles (the whole client area when there are none).
  void ApplyShape(SdlWindow& entry) {
    // Unshaped windows are left alone; SetWindowShape makes the window shaped first when a shape
    // needs it.
    if (!SDL_IsShapedWindow(entry.window)) return;
    int w, h;
    SDL_GetWindowSize(entry.window, &w, &h);
    SDL_Surface* mask = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (mask == nullptr) return;
    uint32_t opaque = SDL_MapRGBA(mask->format, 255, 255, 255, 255);
    // With no rectangles the mask starts fully opaque, so the whole window shows. Otherwise it
    // starts transparent and only the rectangles are made opaque; SDL_FillRect clips any part
    // outside the window.
    SDL_FillRect(mask, nullptr, entry.shape.empty() ? opaque : 0);
    for (const ShapeRect& r : entry.shape) {
      SDL_Rect rect{r.x, r.y, r.width, r.height};
      SDL_FillRect(mask, &rect, opaque);
    }
    SDL_WindowShapeMode mode;
    // Alpha at or above the 128 cutoff shows the pixel. Only the values 255 and 0 are written, so
    // every pixel is clearly shown or hidden.
    mode.mode = ShapeModeBinarizeAlpha;
    mode.parameters.binarizationCutoff = 128;
    SDL_SetWindowShape(entry.window, mask, &mode);
    SDL_FreeSurface(mask);
  }

  // Gives the SDL window for a handle, or null for an unknown one; most window calls rely on that
  // null to do nothing.
  SDL_Window* Find(WindowHandle handle) {
    auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : it->second.window;
  }

  // A linear scan over all windows. An id with no live window, for example one just destroyed or
  // replaced by MakeShaped, gives kNoWindow.
  WindowHandle HandleOfId(uint32_t id) {
    for (auto& [handle, window] : windows_) {
      if (SDL_GetWindowID(window.window) == id) return handle;
    }
    return kNoWindow;
  }

  // Fills event from an SDL event; false for events the engine does not take.
  bool Translate(const SDL_Event& e, PlatformEvent& event) {
    switch (e.type) {
      case SDL_WINDOWEVENT:
        // Set before the inner switch so the size and hit-test cases can look up this window's
        // entry.
        event.window = HandleOfId(e.window.windowID);
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            event.kind = EventKind::kActivate;
            return true;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            event.kind = EventKind::kDeactivate;
            return true;
          case SDL_WINDOWEVENT_EXPOSED:
            event.kind = EventKind::kPaint;
            return true;
          case SDL_WINDOWEVENT_CLOSE:
            event.kind = EventKind::kClose;
            return true;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            // A shape covers the client area: it follows the new size.
            if (auto it = windows_.find(event.window); it != windows_.end()) ApplyShape(it->second);
            event.kind = EventKind::kResize;
            event.x = e.window.data1;
            event.y = e.window.data2;
            return true;
          case SDL_WINDOWEVENT_MOVED:
            event.kind = EventKind::kMove;
            event.x = e.window.data1;
            event.y = e.window.data2;
            return true;
          case SDL_WINDOWEVENT_MINIMIZED:
            event.kind = EventKind::kMinimise;
            return true;
          case SDL_WINDOWEVENT_MAXIMIZED:
            event.kind = EventKind::kMaximise;
            return true;
          case SDL_WINDOWEVENT_RESTORED:
            event.kind = EventKind::kRestore;
            return true;
          case SDL_WINDOWEVENT_HIT_TEST:
            // This event comes from a press on a drag area; it becomes an event only when it
            // completes a double-click.
            return DragAreaPressed(event.window, e.window.timestamp, event);
          default:
            return false;
        }
      case SDL_QUIT:
        // An interrupt or the session ending: close window 0 as its close box would.
        for (auto& [handle, window] : windows_) {
          // If several windows carry tag 0, the last in handle order is chosen. With none, the
          // window stays as PlatformEvent{} left it.
          if (window.tag == 0) event.window = handle;
        }
        event.kind = EventKind::kClose;
        return true;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        event.window = HandleOfId(e.key.windowID);
        if (ResetSizeShortcut(e.key)) {
          // Repeats and the key-up of the shortcut are swallowed too, so the game never sees this
          // Alt+Home as a key.
          if (e.type != SDL_KEYDOWN || e.key.repeat != 0) return false;
          event.kind = EventKind::kSystemCommand;
          event.code = kCommandResetWindowSize;
          return true;
        }
        event.kind = e.type == SDL_KEYDOWN ? EventKind::kKeyDown : EventKind::kKeyUp;
        event.code = VirtualKeyOfScancode(e.key.keysym.scancode);
        // Keys with no mapping give 0 and are dropped.
        return event.code != 0;
      case SDL_TEXTINPUT:
        event.kind = EventKind::kText;
        event.window = HandleOfId(e.text.windowID);
        event.text = Utf8ToSjis(e.text.text);
        return true;
      case SDL_MOUSEMOTION:
        event.kind = EventKind::kMouseMove;
        event.window = HandleOfId(e.motion.windowID);
        event.x = e.motion.x;
        event.y = e.motion.y;
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        event.kind = e.type == SDL_MOUSEBUTTONDOWN ? EventKind::kMouseDown : EventKind::kMouseUp;
        event.window = HandleOfId(e.button.windowID);
        event.code = MouseButtonOf(e.button.button);
        event.x = e.button.x;
        event.y = e.button.y;
        return true;
      case SDL_MOUSEWHEEL:
        event.kind = EventKind::kWheel;
        event.window = HandleOfId(e.wheel.windowID);
        // Scaled to 120 per notch, with flipped wheels inverted. For example, y 1 gives 120, or
        // -120 when flipped. Horizontal-only scrolling has y 0 and is dropped.
        event.code = (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * 120;
        return event.code != 0;
      case SDL_DROPFILE:
        event.kind = EventKind::kDrop;
        event.window = HandleOfId(e.drop.windowID);
        // SDL allocates the dropped path and leaves freeing it to the receiver, so it is freed
        // once converted. A drop with no path still arrives, with an empty path list.
        if (e.drop.file != nullptr) {
          event.paths.push_back(Utf8ToSjis(e.drop.file));
          SDL_free(e.drop.file);
        }
        return true;
      case SDL_AUDIODEVICEREMOVED:
        // Only output devices matter here. The removal is handled here and never reaches the
        // engine as an event.
        if (e.adevice.iscapture == 0) ReopenRemovedAudioDevice(e.adevice.which);
        return false;
      default:
        return false;
    }
  }

  bool video_ok_ = false;
  AudioPull audio_pull_ = nullptr;  // the mixer's pull, called on SDL's audio thread
  void* audio_context_ = nullptr;
  // The same 0 that SDL_OpenAudioDevice returns on failure.
  SDL_AudioDeviceID audio_device_ = 0;  // 0 = closed
  // The rate of the open device, and also the rate to reopen at after a removal.
  int32_t audio_rate_ = 48000;
  // Ordered by handle. Lookups by handle go through the map; lookups by SDL window id scan every
  // entry.
  std::map<WindowHandle, SdlWindow> windows_;
  WindowHandle next_window_ = 1;
  PosixInstances instances_;
};

}  // namespace

// The contiguous scancode ranges are computed first, then kKeyTable is searched. Example: F5 is 4
// past F1, giving 0x74, and KP_3 is 2 past KP_1, giving 0x63. Unmapped scancodes give 0.
int32_t VirtualKeyOfScancode(int scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return 0x41 + (scancode - SDL_SCANCODE_A);
  }
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    return 0x31 + (scancode - SDL_SCANCODE_1);
  }
  // SDL places 0 after 9 in its number-key order, while the target codes place it before 1, so it
  // is handled outside the range.
  if (scancode == SDL_SCANCODE_0) return 0x30;
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    return 0x70 + (scancode - SDL_SCANCODE_F1);
  }
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
    return 0x61 + (scancode - SDL_SCANCODE_KP_1);
  }
  // The keypad puts 0 after 9 the same way, so it is handled separately from the keypad range too.
  if (scancode == SDL_SCANCODE_KP_0) return 0x60;
  for (const KeyMapping& m : kKeyTable) {
    if (m.scancode == scancode) return m.vk;
  }
  return 0;
}

// SDL is initialised in the constructor, so creating this object starts SDL, and destroying it
// shuts SDL down.
std::unique_ptr<Platform> CreateSdlPlatform() {
  return std::make_unique<SdlPlatform>();
}
