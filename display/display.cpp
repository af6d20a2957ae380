// The display subsystem's start-up, frame-tick and shutdown steps.
#include "display/display.h"

#include <algorithm>

#include "core/engine.h"
#include "display/window.h"

namespace {

// The message is converted to Shift-JIS at its one use, like its caption.
constexpr const char* kNoWindowMessage = "ウィンドウが生成できませんでした。";

// A deleted layer set is no longer shown by any window.
void ForgetDeletedSet(void* context, const TreeNode& node) {
  // The context is the DisplayState that ConnectDisplayTargets registers. Every window that
  // pointed at the deleted node is cleared, so no window keeps a pointer to a freed set.
  for (GameWindow& w : static_cast<DisplayState*>(context)->windows) {
    if (w.display_set == &node) w.display_set = nullptr;
  }
}

}  // namespace

// Window 0 asks before closing and sub-windows close alone. Both buttons act rather than only
// reporting. If GetMonitor fails, the monitor rectangle stays 0. The function always returns 0.
int CreateWindowRecords(Engine& engine) {
  DisplayState& display = engine.display;
  for (int32_t i = 0; i < kGameWindows; ++i) {
    GameWindow& w = display.windows[static_cast<size_t>(i)];
    w = GameWindow{};
    w.number = i;
    w.close_mode = i == 0 ? kCloseAsk : kCloseWindowOnly;
    w.maximise_button = 1;
    w.minimise_button = 1;
  }
  ScreenState& screen = display.screen;
  const SystemInfo& system = engine.core.system;
  screen.width = system.desktop_width;
  screen.height = system.desktop_height;
  screen.depth = system.desktop_depth;
  screen.refresh = system.refresh;
  MonitorInfo monitor;
  if (engine.platform.GetMonitor(0, monitor)) {
    screen.monitor_x = monitor.x;
    screen.monitor_y = monitor.y;
    screen.monitor_width = monitor.width;
    screen.monitor_height = monitor.height;
  }
  return 0;
}

int CreateMainWindow(Engine& engine) {
  DisplayState& display = engine.display;
  const ProjectConfig& project = engine.core.project;
  LoadDisplaySettings(engine);
  GameWindow& main = display.windows[0];
  // The desktop size is used only when both project dimensions are 0. For example, 0x0 on a
  // 1920x1080 desktop gives 1920x1080; a single 0 is taken as given.
  bool desktop = project.width == 0 && project.height == 0;
  main.width = desktop ? engine.core.system.desktop_width : project.width;
  main.height = desktop ? engine.core.system.desktop_height : project.height;
  main.caption = project.title;
  main.show_at_first_frame = project.show_at_first_frame;
  ScreenState& screen = display.screen;
  // The displayed size and the windowed client size both start at the logical size before the
  // buffer is sized.
  screen.shown = PictureSize{main.width, main.height};
  screen.window_client = screen.shown;
  if (SizePresentBuffer(engine, screen.shown) != 0) return 1;
  if (CreateGameWindow(engine, 0) != 0) {
    ShowStartupMessage(engine, Utf8ToSjis("エラー"), Utf8ToSjis(kNoWindowMessage));
    return 1;
  }
  // Monitor tracking and client limits need the window's handle, so they come after creation.
  TrackMonitor(engine);
  ApplyClientLimits(engine);
  return 0;
}

int ApplyInitialScreenMode(Engine& engine) {
  if (!engine.display.settings.start_full_screen) return 0;
  // Showing the window and the 1500 ms wait happen only when the switch succeeds. On failure the
  // window stays windowed and 0 is still returned.
  if (SwitchFullScreen(engine, true)) {
    ShowGameWindow(engine, 0, true);
    engine.platform.SleepMs(1500);
  }
  return 0;
}

void ShowMainWindowAtFirstTick(Engine& engine) {
  GameWindow& main = engine.display.windows[0];
  if (main.show_at_first_frame != 1) return;
  // The flag is cleared before showing, so later ticks do nothing.
  main.show_at_first_frame = 0;
  if (main.visible == 0) ShowGameWindow(engine, 0, true);
}

void ConnectDisplayTargets(Engine& engine) {
  engine.gfx.display_target = DisplayTargetHook{ForgetDeletedSet, &engine.display};
}

void DisplayLayerSet(Engine& engine, int32_t number, TreeNode* node) {
  std::array<GameWindow, kGameWindows>& windows = engine.display.windows;
  TreeNode*& shown = windows[static_cast<size_t>(number)].display_set;
  // Here number must be 0-3. Below, node must have a layer record, because record is used without
  // a check.
  if (shown != nullptr && shown != node) {
    auto shows_it = [&](const GameWindow& w) { return w.display_set == shown; };
    // The count includes this window itself. If windows 0 and 2 share a set, the count is 2 and
    // the set stays a display target.
    bool elsewhere = std::count_if(windows.begin(), windows.end(), shows_it) > 1;
    if (LayerRecord* previous = LayerOf(shown); previous != nullptr && !elsewhere) {
      previous->is_display_target = 0;
    }
  }
  shown = node;
  LayerRecord* record = LayerOf(node);
  record->is_display_target = 1;
  // The rectangle is inclusive and widened to 64 bits: a 640x480 set gives 0,0,639,479.
  Rect64 whole{0, 0, int64_t{record->width} - 1, int64_t{record->height} - 1};
  MarkRect(node, &whole);
  record->present_region = whole;
  record->needs_render = 1;
}

std::array<WindowView, kGameWindows> CompositorView(const Engine& engine) {
  std::array<WindowView, kGameWindows> view;
  for (size_t i = 0; i < view.size(); ++i) {
    const GameWindow& w = engine.display.windows[i];
    view[i].set = w.display_set;
    view[i].shown = w.created && (w.visible != 0 || w.show_at_first_frame == 1);
  }
  return view;
}

void ReleaseDisplay(Engine& engine) {
  DisplayState& display = engine.display;
  // The quit flag is set first so nothing is drawn during teardown. Windows go from 3 down to 0,
  // so the main window is destroyed last.
  display.screen.quit = 1;
  SwitchFullScreen(engine, false);
  for (int32_t i = kGameWindows - 1; i >= 0; --i) {
    if (display.windows[static_cast<size_t>(i)].created) DestroyGameWindow(engine, i);
  }
}

bool EngineFrozen(const Engine& engine) {
  // The frame worker reads this flag too, hence the atomic load.
  return engine.display.frozen.load();
}

bool MainWindowActive(const Engine& engine) {
  return engine.display.windows[0].active != 0;
}
