// The display subsystem's start-up, frame-tick and shutdown steps.
#include "display/display.h"

#include "core/engine.h"
#include "display/window.h"

namespace {

constexpr const char* kNoWindowMessage = "ウィンドウが生成できませんでした。";

}  // namespace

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
  bool desktop = project.width == 0 && project.height == 0;
  main.width = desktop ? engine.core.system.desktop_width : project.width;
  main.height = desktop ? engine.core.system.desktop_height : project.height;
  main.caption = project.title;
  main.show_at_first_frame = project.show_at_first_frame;
  ScreenState& screen = display.screen;
  screen.shown = PictureSize{main.width, main.height};
  screen.window_client = screen.shown;
  if (SizePresentBuffer(engine, screen.shown) != 0) return 1;
  if (CreateGameWindow(engine, 0) != 0) {
    ShowStartupMessage(engine, Utf8ToSjis("エラー"), Utf8ToSjis(kNoWindowMessage));
    return 1;
  }
  TrackMonitor(engine);
  ApplyClientLimits(engine);
  return 0;
}

int ApplyInitialScreenMode(Engine& engine) {
  if (!engine.display.settings.start_full_screen) return 0;
  if (SwitchFullScreen(engine, true)) {
    ShowGameWindow(engine, 0, true);
    engine.platform.SleepMs(1500);
  }
  return 0;
}

void ShowMainWindowAtFirstTick(Engine& engine) {
  const GameWindow& main = engine.display.windows[0];
  if (main.show_at_first_frame == 1 && main.visible == 0) ShowGameWindow(engine, 0, true);
}

void ReleaseDisplay(Engine& engine) {
  DisplayState& display = engine.display;
  display.screen.quit = 1;
  SwitchFullScreen(engine, false);
  for (int32_t i = kGameWindows - 1; i >= 0; --i) {
    if (display.windows[static_cast<size_t>(i)].created) DestroyGameWindow(engine, i);
  }
}

bool EngineFrozen(const Engine& engine) {
  return engine.display.frozen.load();
}

bool MainWindowActive(const Engine& engine) {
  return engine.display.windows[0].active != 0;
}
