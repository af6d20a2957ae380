// The game windows: table, creation, closing, close-button modes, opacity, shapes, size limits,
// full screen and monitor tracking.
#include "display/window.h"

#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "display/present.h"

namespace {

// The quit question, asked when a close button of mode 1 is pressed.
constexpr const char* kQuitQuestion = "終了します。よろしいですか？";
// Full screen could not be had at the chosen size.
constexpr const char* kModeUnsupported =
    "PC環境が %d x %d 解像度でのフルスクリーンに対応していません。";

PictureSize LogicalOf(const GameWindow& window) {
  return PictureSize{window.width, window.height};
}

// The smallest display mode with the screen's aspect (width x 1000 / height), at least the
// logical size both ways and the screen's depth; null when none.
const DisplayMode* SmallestMatchingMode(const std::vector<DisplayMode>& modes,
                                        const ScreenState& screen, PictureSize logical) {
  // Aspects compare as truncated width x 1000 / height. A 1920 x 1080 screen gives 1777, which
  // 1280 x 720 matches and 1366 x 768 (1778) does not.
  if (screen.height <= 0) return nullptr;
  int64_t aspect = int64_t{screen.width} * 1000 / screen.height;
  const DisplayMode* best = nullptr;
  for (const DisplayMode& m : modes) {
    if (m.height <= 0 || int64_t{m.width} * 1000 / m.height != aspect) continue;
    if (m.width < logical.width || m.height < logical.height || m.depth != screen.depth) continue;
    // On equal areas the mode listed first is kept.
    if (best == nullptr || int64_t{m.width} * m.height < int64_t{best->width} * best->height) {
      best = &m;
    }
  }
  return best;
}

// Only width, height and depth are compared; the mode's fourth field is ignored.
bool ModeOffered(const std::vector<DisplayMode>& modes, PictureSize size, int32_t depth) {
  return std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
    return m.width == size.width && m.height == size.height && m.depth == depth;
  });
}

// Puts the windowed sizes back after full screen or maximised mode.
void RestoreWindowedSizes(Engine& engine) {
  ScreenState& screen = engine.display.screen;
  // A saved width of 0 or less means nothing was saved, so shown stays. Offsets return to 0
  // because a windowed picture is not centred, and the buffer's result is ignored.
  if (screen.saved_shown.width > 0) screen.shown = screen.saved_shown;
  screen.offset_x = 0;
  screen.offset_y = 0;
  SizePresentBuffer(engine, screen.shown);
}

bool DragTestOf(void* context, int32_t x, int32_t y) {
  // Context is the window's DragContext in display.drag, registered by ApplyDragMask.
  auto* drag = static_cast<DragContext*>(context);
  return DragMaskHit(*drag->engine, drag->window, x, y);
}

}  // namespace

void LoadDisplaySettings(Engine& engine) {
  DisplaySettings& s = engine.display.settings;
  const ProjectConfig& project = engine.core.project;
  const UserConfig& user = engine.persist.config;
  // Some flags work inversely: a frameless flag clears framed, ignore-close clears close_request,
  // and single-thread clears threaded_scaling. CreateGameWindow reads these fields, so they take
  // effect only when loaded before it.
  s.resizable = (project.window_option_a & kOptionResizable) != 0;
  s.framed = (project.window_option_a & kOptionFrameless) == 0;
  s.translucent = (project.window_option_a & kOptionTranslucent) != 0;
  s.close_request = (project.window_option_a & kOptionIgnoreClose) == 0;
  s.start_full_screen = (project.window_option_a & kOptionStartFullScreen) != 0;
  s.threaded_scaling = (project.window_option_b & kOptionSingleThreadScaling) == 0;
  s.sharpen = (project.window_option_b & kOptionSharpen) != 0;
  s.sharpen_alternative = (project.window_option_b & kOptionSharpenAlternative) != 0;
  s.alternative_kernel = (project.window_option_b & kOptionAlternativeKernel) != 0;
  // The settings tool's full-screen mode is the scaling mode, its drawing method the smoothing.
  s.scaling_mode = user.fullscreen_mode;
  s.smoothing = user.drawing_switch;
  s.smallest_mode = user.fullscreen_display != 0;
  s.caption_double_click = user.window_proc_switch != 0;
}

int32_t WindowOfHandle(const Engine& engine, WindowHandle handle) {
  // Searches created windows only and returns the window's number field; kNoWindow or an unknown
  // handle gives -1.
  if (handle == kNoWindow) return -1;
  for (const GameWindow& w : engine.display.windows) {
    if (w.created && w.handle == handle) return w.number;
  }
  return -1;
}

int CreateGameWindow(Engine& engine, int32_t number) {
  DisplayState& display = engine.display;
  const DisplaySettings& s = display.settings;
  GameWindow& window = display.windows[static_cast<size_t>(number)];
  bool main = number == 0;
  WindowOptions options;
  options.tag = number;
  options.caption = window.caption;
  // Sub-windows are always framed, and only a framed main window can be resizable.
  options.framed = !main || s.framed;
  options.resizable = main && s.framed && s.resizable;
  // A frameless main window is a tool window: no task bar entry. A screen saver stays on top.
  options.taskbar = !(main && !s.framed);
  options.topmost = s.framed && engine.core.appended_screensaver;
  options.client_width = window.width;
  options.client_height = window.height;
  MonitorInfo monitor;
  bool work_area = engine.platform.GetMonitor(display.screen.display_index, monitor);
  // Sub-windows of a framed main window start at (0, 0); the others are centred.
  if ((main || !s.framed) && work_area) {
    options.x = monitor.work_x + monitor.work_width / 2 - window.width / 2;
    options.y = monitor.work_y + monitor.work_height / 2 - window.height / 2;
  } else {
    options.x = main ? 0 : window.x;
    options.y = main ? 0 : window.y;
  }
  // The main window starts hidden when show_at_first_frame is 1.
  options.visible = !main || window.show_at_first_frame != 1;
  WindowHandle handle = engine.platform.CreateWindow(options);
  // On failure the window record is left untouched.
  if (handle == kNoWindow) return -1;
  window.handle = handle;
  window.created = true;
  window.x = options.x;
  window.y = options.y;
  window.visible = options.visible ? 1 : 0;
  window.active = 0;
  if (s.translucent) {
    window.opacity = 160;
    // The opacity is set before ApplyOpacity sends it, and only when the translucent setting is
    // on.
    ApplyOpacity(engine, number);
  }
  // Needs the handle just stored, since ApplyDragMask returns early for a window that is not
  // created.
  ApplyDragMask(engine, number);
  return 0;
}

void DestroyGameWindow(Engine& engine, int32_t number) {
  GameWindow& window = engine.display.windows[static_cast<size_t>(number)];
  // Does not check created; CloseGameWindow checks it before calling.
  engine.platform.DestroyWindow(window.handle);
  window.handle = kNoWindow;
  window.created = false;
  window.visible = 0;
  window.active = 0;
}

void CloseGameWindow(Engine& engine, int32_t number) {
  DisplayState& display = engine.display;
  const GameWindow& window = display.windows[static_cast<size_t>(number)];
  if (!window.created) return;
  DestroyGameWindow(engine, number);
  // Closing the main window also clears shape_layer.
  if (number == 0) display.shape_layer.clear();
  // Every close mode except window-only posts quit with code 0.
  if (window.close_mode != kCloseWindowOnly) PostQuit(engine, 0);
}

void PressCloseButton(Engine& engine, int32_t number) {
  DisplayState& display = engine.display;
  const GameWindow& window = display.windows[static_cast<size_t>(number)];
  switch (window.close_mode) {
    case kCloseTellScript:
      // Stored as number + 1, so window 0 posts 1 and 0 can stand for no request.
      display.requests.close = number + 1;
      return;
    case kCloseAsk: {
      MessageBoxDesc box;
      box.caption = engine.core.project.title;
      box.text = Utf8ToSjis(kQuitQuestion);
      box.buttons = MessageBoxButtons::kYesNo;
      box.icon = MessageBoxIcon::kInformation;
      // Frame ticks wait while the question is up (a frame worker would otherwise run on).
      display.frozen = true;
      // The cursor is shown so the player can answer the question.
      engine.platform.ShowCursor(true);
      int answer = engine.platform.ShowMessageBox(box);
      display.frozen = false;
      // Any answer other than yes leaves the window open.
      if (answer != kDialogYes) return;
      display.screen.quit = 1;
      CloseGameWindow(engine, number);
      return;
    }
    case kCloseQuit:
      display.screen.quit = 1;
      CloseGameWindow(engine, number);
      return;
    // Other modes, window-only among them, close without setting quit, and CloseGameWindow then
    // posts quit only for modes other than window-only.
    default:
      CloseGameWindow(engine, number);
      return;
  }
}

void ShowGameWindow(Engine& engine, int32_t number, bool show) {
  GameWindow& window = engine.display.windows[static_cast<size_t>(number)];
  if (!window.created) return;
  engine.platform.ShowWindow(window.handle, show);
  window.visible = show ? 1 : 0;
  // repaint makes a later frame step clear the window if it then has nothing to show. Hiding
  // paints nothing.
  if (show) window.repaint = 1;
  if (show) PaintWindow(engine, number);
}

void ApplyOpacity(Engine& engine, int32_t number) {
  const GameWindow& window = engine.display.windows[static_cast<size_t>(number)];
  if (!window.created || !engine.display.settings.translucent) return;
  engine.platform.SetWindowOpacity(window.handle, window.opacity);
}

// Each row's runs of non-black pixels (alpha ignored) become rectangles one pixel high. For
// example, a row 0 of black, red, red, black, blue gives (1, 0, 2, 1) and (4, 0, 1, 1). Null
// pixels give an empty list and true. Reaching kMaxShapeRects clears the list and returns false.
bool ShapeOfLayer(const LayerRecord& layer, std::vector<ShapeRect>* rects) {
  rects->clear();
  if (layer.pixels == nullptr) return true;
  for (int32_t y = 0; y < layer.height; ++y) {
    const uint8_t* row = layer.pixels + static_cast<size_t>(y) * layer.width * 4;
    int32_t x = 0;
    while (x < layer.width) {
      auto black = [&](int32_t at) {
        const uint8_t* p = row + 4 * static_cast<size_t>(at);
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
      };
      if (black(x)) {
        ++x;
        continue;
      }
      int32_t start = x;
      while (x < layer.width && !black(x)) ++x;
      if (static_cast<int32_t>(rects->size()) == kMaxShapeRects) {
        rects->clear();
        return false;
      }
      rects->push_back(ShapeRect{start, y, x - start, 1});
    }
  }
  return true;
}

void ApplyClientLimits(Engine& engine) {
  DisplayState& display = engine.display;
  const GameWindow& main = display.windows[0];
  const ScreenState& screen = display.screen;
  // Full-screen and maximised windows are not sized by the player, so their limits are left alone.
  if (!main.created || screen.full_screen || screen.maximised) return;
  if (!(display.settings.framed && display.settings.resizable)) {
    // A fixed-size window gets all-zero limits.
    engine.platform.SetWindowSizeLimits(main.handle, 0, 0, 0, 0);
    return;
  }
  ClientLimits limits = ClientLimitsFor(LogicalOf(main), PictureSize{screen.width, screen.height});
  engine.platform.SetWindowSizeLimits(main.handle, limits.smallest.width, limits.smallest.height,
                                      limits.largest.width, limits.largest.height);
  // The buffer grows to the largest client now, so SizePresentBuffer can reuse it for every size
  // reached while dragging.
  SizePresentBuffer(engine, limits.largest);
}

void TrackMonitor(Engine& engine) {
  DisplayState& display = engine.display;
  ScreenState& screen = display.screen;
  const GameWindow& main = display.windows[0];
  int32_t index = main.created ? engine.platform.MonitorOfWindow(main.handle) : 0;
  MonitorInfo monitor;
  // Falls back to monitor 0; if that also fails, the screen state stays as it was.
  if (!engine.platform.GetMonitor(index, monitor)) {
    index = 0;
    if (!engine.platform.GetMonitor(0, monitor)) return;
  }
  bool moved = index != screen.display_index || monitor.width != screen.width ||
               monitor.height != screen.height;
  screen.display_index = index;
  screen.monitor_x = monitor.x;
  screen.monitor_y = monitor.y;
  screen.monitor_width = monitor.width;
  screen.monitor_height = monitor.height;
  screen.width = monitor.width;
  screen.height = monitor.height;
  screen.depth = monitor.depth;
  // A refresh below 60 is stored as -1.
  screen.refresh = monitor.refresh < 60 ? -1 : monitor.refresh;
  // Limits are recomputed only when the monitor or its size changed.
  if (moved) ApplyClientLimits(engine);
}

bool SwitchFullScreen(Engine& engine, bool full) {
  DisplayState& display = engine.display;
  ScreenState& screen = display.screen;
  GameWindow& main = display.windows[0];
  // Returns false when the main window does not exist or is already in the requested state.
  if (!main.created || (screen.full_screen != 0) == full) return false;
  if (!full) {
    screen.full_screen = 0;
    RestoreWindowedSizes(engine);
    engine.platform.SetWindowFullScreen(main.handle, false, nullptr);
    // The frame is not restored while quitting.
    if (!screen.quit) {
      engine.platform.SetWindowFrame(main.handle, display.settings.framed,
                                     display.settings.framed && display.settings.resizable);
    }
    if (screen.maximised) {
      screen.maximised = 0;
      engine.platform.RestoreWindow(main.handle);
    }
    TrackMonitor(engine);
    ApplyClientLimits(engine);
    return true;
  }
  TrackMonitor(engine);
  // While maximised, saved_shown is left as it is.
  if (!screen.maximised) screen.saved_shown = screen.shown;
  std::vector<DisplayMode> modes = engine.platform.DisplayModes(screen.display_index);
  PictureSize size{screen.width, screen.height};
  // Without smallest_mode, or with no match, the monitor's own size is used. With it, 640 x 480 on
  // a 1920 x 1080 screen picks the smallest offered 16:9 mode at least 640 x 480.
  const DisplayMode* smallest = display.settings.smallest_mode
                                    ? SmallestMatchingMode(modes, screen, LogicalOf(main))
                                    : nullptr;
  if (smallest != nullptr) size = PictureSize{smallest->width, smallest->height};
  // When the size is not offered at the screen's depth, the windowed sizes are restored and the
  // message names the size.
  if (!ModeOffered(modes, size, screen.depth)) {
    RestoreWindowedSizes(engine);
    ShowStartupMessage(engine, "", Utf8ToSjis(kModeUnsupported), {size.width, size.height});
    return false;
  }
  DisplayMode mode{size.width, size.height, screen.depth, 0};
  // The monitor's own size needs no mode change.
  bool change = size != PictureSize{screen.width, screen.height};
  // If the platform refuses, the windowed sizes return and error 105210 is reported.
  if (!engine.platform.SetWindowFullScreen(main.handle, true, change ? &mode : nullptr)) {
    RestoreWindowedSizes(engine);
    ReportErrorAt(engine, 105210, 0);
    return false;
  }
  screen.full_screen = 1;
  // The screen takes the mode's size before UpdateShownSize, so its half-screen check and its
  // centring both use the whole new screen as target.
  screen.width = size.width;
  screen.height = size.height;
  UpdateShownSize(engine, size);
  return true;
}

void ApplyDragMask(Engine& engine, int32_t number) {
  DisplayState& display = engine.display;
  GameWindow& window = display.windows[static_cast<size_t>(number)];
  if (!window.created) return;
  DragContext& context = display.drag[static_cast<size_t>(number)];
  // The context lives in display.drag, so the pointer handed to the platform stays valid after
  // this call. It is rewritten on each call.
  context = DragContext{&engine, number};
  if (window.drag_mask.empty()) {
    // An empty mask name removes the drag test.
    engine.platform.SetWindowDragTest(window.handle, nullptr, nullptr);
  } else {
    engine.platform.SetWindowDragTest(window.handle, DragTestOf, &context);
  }
}

void ClientToGame(const Engine& engine, int32_t number, int32_t x, int32_t y, int32_t* gx,
                  int32_t* gy) {
  const DisplayState& display = engine.display;
  const ScreenState& screen = display.screen;
  const GameWindow& window = display.windows[static_cast<size_t>(number)];
  *gx = x;
  *gy = y;
  // Only the main window is scaled; other windows, or an empty displayed size, map one to one.
  if (number != 0 || screen.shown.width <= 0 || screen.shown.height <= 0) return;
  *gx = static_cast<int32_t>(int64_t{x - screen.offset_x} * window.width / screen.shown.width);
  *gy = static_cast<int32_t>(int64_t{y - screen.offset_y} * window.height / screen.shown.height);
}

bool DragMaskHit(Engine& engine, int32_t number, int32_t x, int32_t y) {
  const GameWindow& window = engine.display.windows[static_cast<size_t>(number)];
  if (window.drag_mask.empty()) return false;
  // The mask is looked up by name in the whole layer tree.
  TreeNode* node = FindNode(engine.gfx.layers.root, window.drag_mask, NodeKind::kEither);
  const LayerRecord* mask = LayerOf(node);
  if (mask == nullptr || mask->pixels == nullptr) return false;
  int32_t gx;
  int32_t gy;
  ClientToGame(engine, number, x, y, &gx, &gy);
  // The mask's position in the window: its own and its ancestors' below the displayed set.
  int64_t px = gx;
  int64_t py = gy;
  const TreeNode* shown = window.display_set;
  // Subtracts the mask node's own position and each ancestor's up to the displayed set or the
  // root, giving the point in mask pixels.
  for (TreeNode* n = node; n != nullptr && n != shown && n != &engine.gfx.layers.root;
       n = n->parent) {
    if (const LayerRecord* r = LayerOf(n)) {
      px -= r->x;
      py -= r->y;
    }
  }
  // Points outside the mask miss; inside, any non-black pixel is a hit.
  if (px < 0 || py < 0 || px >= mask->width || py >= mask->height) return false;
  const uint8_t* p = mask->pixels + (static_cast<size_t>(py) * mask->width + px) * 4;
  return p[0] != 0 || p[1] != 0 || p[2] != 0;
}
