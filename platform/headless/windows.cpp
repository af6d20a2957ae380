// The headless backend's game-window services: each request is carried out on the memory window
// and recorded for tests, and changes of size, position and state queue the events a window
// manager would send.
#include <algorithm>
#include <cstring>

#include "platform/headless/headless.h"

namespace {

// The default monitor: the desktop with a 40-pixel task bar along its bottom.
MonitorInfo DesktopMonitor(const DesktopInfo& desktop) {
  // The monitor rectangle is the whole desktop and the work area is the same minus 40 rows at the
  // bottom, clamped at zero: a 1920x1080 desktop gives a 1920x1040 work area at (0, 0).
  return MonitorInfo{0,
                     0,
                     desktop.width,
                     desktop.height,
                     0,
                     0,
                     desktop.width,
                     std::max(desktop.height - 40, 0),
                     desktop.depth,
                     desktop.refresh};
}

}  // namespace

// Returns a pointer into windows_; std::map keeps it valid while other windows come and go, but
// not once this window is erased.
HeadlessPlatform::MemoryWindow* HeadlessPlatform::Find(WindowHandle window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

// Events go on the back of events_, so the events one call queues stay in the order it queued
// them.
void HeadlessPlatform::QueueEvent(EventKind kind, WindowHandle window, int32_t x, int32_t y) {
  PlatformEvent e;
  e.kind = kind;
  e.window = window;
  e.x = x;
  e.y = y;
  events_.push_back(std::move(e));
}

// A position change queues kMove before the size change queues kResize; an unchanged size returns
// early, with the pixels untouched and no kResize.
void HeadlessPlatform::SetClientRect(WindowHandle window, MemoryWindow& w, int32_t x, int32_t y,
                                     int32_t width, int32_t height) {
  if (x != w.state.x || y != w.state.y) {
    w.state.x = x;
    w.state.y = y;
    QueueEvent(EventKind::kMove, window, x, y);
  }
  if (width == w.state.client_width && height == w.state.client_height) return;
  // The new surface starts zeroed, so any area beyond the old size is black.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
  // Only the overlap is copied, row by row, at each surface's own stride: 640x480 to 800x600
  // copies 480 rows of 2560 bytes, from offset row*2560 to offset row*3200.
  int32_t rows = std::min(height, w.state.client_height);
  size_t row_bytes = static_cast<size_t>(std::min(width, w.state.client_width)) * 4;
  for (int32_t row = 0; row < rows; ++row) {
    std::memcpy(pixels.data() + static_cast<size_t>(row) * width * 4,
                w.pixels.data() + static_cast<size_t>(row) * w.state.client_width * 4, row_bytes);
  }
  w.pixels = std::move(pixels);
  w.state.client_width = width;
  w.state.client_height = height;
  QueueEvent(EventKind::kResize, window, width, height);
}

void HeadlessPlatform::ClearWindow(WindowHandle window) {
  // Unknown handles are ignored; every byte, alpha included, becomes 0, and the clear is counted
  // for tests.
  if (MemoryWindow* w = Find(window)) {
    std::fill(w->pixels.begin(), w->pixels.end(), uint8_t{0});
    ++w->clears;
  }
}

void HeadlessPlatform::SetWindowOpacity(WindowHandle window, int32_t opacity) {
  // Out-of-range values are clamped: 300 is kept as 255 and -5 as 0.
  if (MemoryWindow* w = Find(window)) w->opacity = std::clamp(opacity, 0, 255);
}

void HeadlessPlatform::SetWindowShape(WindowHandle window, std::span<const ShapeRect> rects) {
  if (MemoryWindow* w = Find(window)) w->shape.assign(rects.begin(), rects.end());
}

void HeadlessPlatform::SetWindowOrder(WindowHandle window, WindowOrder order, WindowHandle behind) {
  if (MemoryWindow* w = Find(window)) {
    w->order = order;
    // behind is kept only for kBehindWindow; any other order stores kNoWindow.
    w->behind = order == WindowOrder::kBehindWindow ? behind : kNoWindow;
  }
}

void HeadlessPlatform::FlashWindow(WindowHandle window, int32_t count, int32_t interval_ms) {
  // Only recorded for tests; nothing flashes and no event is queued.
  if (MemoryWindow* w = Find(window)) {
    w->flash_count = count;
    w->flash_interval = interval_ms;
  }
}

void HeadlessPlatform::SetWindowSizeLimits(WindowHandle window, int32_t min_width,
                                           int32_t min_height, int32_t max_width,
                                           int32_t max_height) {
  // Only recorded: the current client size is not checked against the new limits.
  if (MemoryWindow* w = Find(window)) {
    w->min_width = min_width;
    w->min_height = min_height;
    w->max_width = max_width;
    w->max_height = max_height;
  }
}

void HeadlessPlatform::SetWindowFrame(WindowHandle window, bool framed, bool resizable) {
  // Only the options change; the client rectangle and its position stay as they are.
  if (MemoryWindow* w = Find(window)) {
    w->options.framed = framed;
    w->options.resizable = resizable;
  }
}

void HeadlessPlatform::MinimiseWindow(WindowHandle window) {
  MemoryWindow* w = Find(window);
  // A second call on a minimised window queues no second kMinimise.
  if (w == nullptr || w->state.minimised) return;
  w->state.minimised = true;
  w->state.focused = false;
  QueueEvent(EventKind::kMinimise, window);
}

void HeadlessPlatform::MaximiseWindow(WindowHandle window) {
  MemoryWindow* w = Find(window);
  // A full-screen or already maximised window is left alone.
  if (w == nullptr || w->state.maximised || w->state.full_screen) return;
  MonitorInfo monitor;
  if (!GetMonitor(MonitorOfWindow(window), monitor)) return;
  // The rectangle is saved before the change so RestoreWindow can return to it.
  w->windowed_x = w->state.x;
  w->windowed_y = w->state.y;
  w->windowed_width = w->state.client_width;
  w->windowed_height = w->state.client_height;
  w->state.maximised = true;
  w->state.minimised = false;
  // kMaximise is queued before the kMove and kResize that SetClientRect queues.
  QueueEvent(EventKind::kMaximise, window);
  SetClientRect(window, *w, monitor.work_x, monitor.work_y, monitor.work_width,
                monitor.work_height);
}

void HeadlessPlatform::RestoreWindow(WindowHandle window) {
  MemoryWindow* w = Find(window);
  if (w == nullptr || w->state.full_screen) return;
  // A window that is neither minimised nor maximised is left alone and gets no kRestore.
  if (!w->state.minimised && !w->state.maximised) return;
  // A maximised window that was then minimised is only un-minimised: it stays maximised and keeps
  // its work-area rectangle.
  bool was_maximised = w->state.maximised && !w->state.minimised;
  w->state.minimised = false;
  if (was_maximised) {
    w->state.maximised = false;
    SetClientRect(window, *w, w->windowed_x, w->windowed_y, w->windowed_width, w->windowed_height);
  }
  // kRestore follows any kMove and kResize from the rectangle change.
  QueueEvent(EventKind::kRestore, window);
}

bool HeadlessPlatform::SetWindowFullScreen(WindowHandle window, bool full,
                                           const DisplayMode* mode) {
  MemoryWindow* w = Find(window);
  if (w == nullptr) return false;
  int32_t index = MonitorOfWindow(window);
  MonitorInfo monitor;
  if (!GetMonitor(index, monitor)) return false;
  if (!full) {
    // Leaving full-screen when not in it succeeds with no change.
    if (!w->state.full_screen) return true;
    w->state.full_screen = false;
    // A zero-width mode makes CurrentMonitor stop counting this window.
    w->full_screen_mode = DisplayMode{};
    SetClientRect(window, *w, w->windowed_x, w->windowed_y, w->windowed_width, w->windowed_height);
    return true;
  }
  // Without a mode the window takes the monitor's current size, which another full-screen window
  // may already have changed.
  DisplayMode chosen{monitor.width, monitor.height, monitor.depth, monitor.refresh};
  if (mode != nullptr) {
    std::vector<DisplayMode> modes = DisplayModes(index);
    bool offered = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
      // Refresh is not compared, and chosen keeps the caller's refresh.
      return m.width == mode->width && m.height == mode->height && m.depth == mode->depth;
    });
    if (!offered) return false;
    chosen = *mode;
  }
  // A maximised window keeps the rectangle MaximiseWindow saved, and a second full-screen call
  // does not overwrite the saved one.
  if (!w->state.full_screen && !w->state.maximised) {
    w->windowed_x = w->state.x;
    w->windowed_y = w->state.y;
    w->windowed_width = w->state.client_width;
    w->windowed_height = w->state.client_height;
  }
  w->state.full_screen = true;
  w->full_screen_mode = chosen;
  SetClientRect(window, *w, monitor.x, monitor.y, chosen.width, chosen.height);
  return true;
}

int32_t HeadlessPlatform::MonitorCount() {
  // With no monitors configured there is one: the desktop.
  return options_.monitors.empty() ? 1 : static_cast<int32_t>(options_.monitors.size());
}

bool HeadlessPlatform::GetMonitor(int32_t index, MonitorInfo& info) {
  // The index is checked here because CurrentMonitor does not check it.
  if (index < 0 || index >= MonitorCount()) return false;
  info = CurrentMonitor(index);
  return true;
}

MonitorInfo HeadlessPlatform::CurrentMonitor(int32_t index) const {
  MonitorInfo info = options_.monitors.empty() ? DesktopMonitor(options_.desktop)
                                               : options_.monitors[static_cast<size_t>(index)];
  // A full-screen window in its own mode changes the monitor's mode while it lasts.
  for (const auto& [handle, w] : windows_) {
    // Each full-screen window whose top-left corner lies on this monitor overrides its size and
    // work size; with several, the last in handle order wins. A 1920x1080 monitor holding an
    // 800x600 full-screen window reads 800x600.
    if (!w.state.full_screen || w.full_screen_mode.width == 0) continue;
    if (w.state.x < info.x || w.state.x >= info.x + info.width || w.state.y < info.y ||
        w.state.y >= info.y + info.height) {
      continue;
    }
    info.width = info.work_width = w.full_screen_mode.width;
    info.height = info.work_height = w.full_screen_mode.height;
  }
  return info;
}

int32_t HeadlessPlatform::MonitorOfWindow(WindowHandle window) {
  MemoryWindow* w = Find(window);
  // With the desktop as the only monitor every window is on monitor 0.
  if (w == nullptr || options_.monitors.empty()) return 0;
  // The monitor holding the window's centre, else the first.
  int32_t cx = w->state.x + w->state.client_width / 2;
  int32_t cy = w->state.y + w->state.client_height / 2;
  for (size_t i = 0; i < options_.monitors.size(); ++i) {
    const MonitorInfo& m = options_.monitors[i];
    if (cx >= m.x && cx < m.x + m.width && cy >= m.y && cy < m.y + m.height) {
      return static_cast<int32_t>(i);
    }
  }
  return 0;
}

std::vector<DisplayMode> HeadlessPlatform::DisplayModes(int32_t monitor) {
  if (monitor < 0 || monitor >= MonitorCount()) return {};  // no such monitor
  // A configured list is offered by every monitor alike.
  if (!options_.display_modes.empty()) return options_.display_modes;
  // The list starts from the configured mode, not the one a full-screen window has set; a desktop
  // of, say, 1024x768 appears twice.
  MonitorInfo info = options_.monitors.empty() ? DesktopMonitor(options_.desktop)
                                               : options_.monitors[static_cast<size_t>(monitor)];
  std::vector<DisplayMode> modes = {{info.width, info.height, info.depth, info.refresh},
                                    {1280, 720, info.depth, 60},
                                    {1024, 768, info.depth, 60},
                                    {800, 600, info.depth, 60},
                                    {640, 480, info.depth, 60}};
  return modes;
}

void HeadlessPlatform::SetWindowDragTest(WindowHandle window, DragTest test, void* context) {
  if (MemoryWindow* w = Find(window)) {
    // A null test removes dragging, so DragsAt then answers false.
    w->drag_test = test;
    w->drag_context = context;
  }
}

bool HeadlessPlatform::DragsAt(WindowHandle window, int32_t x, int32_t y) const {
  auto it = windows_.find(window);
  if (it == windows_.end() || it->second.drag_test == nullptr) return false;
  // The coordinates go to the test as given, without checking them against the client area.
  return it->second.drag_test(it->second.drag_context, x, y);
}
