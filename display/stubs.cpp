// Placeholders for the start-up, frame-tick and shutdown steps of this subsystem until it
// lands. The main window is a plain platform window of the configured size and title, and the
// window event handler only knows how to close it, so that runs end as they must.
#include "core/engine.h"
#include "display/display.h"
#include "platform/platform.h"

int CreateWindowRecords(Engine&) {
  return 0;
}

int CreateMainWindow(Engine& engine) {
  const ProjectConfig& project = engine.core.project;
  WindowSpec spec;
  spec.tag = 0;
  spec.caption = project.title;
  bool desktop = project.width == 0 && project.height == 0;
  spec.client_width = desktop ? engine.core.system.desktop_width : project.width;
  spec.client_height = desktop ? engine.core.system.desktop_height : project.height;
  engine.display.windows[0].handle = engine.platform.CreateWindow(spec);
  if (engine.display.windows[0].handle == kNoWindow) {
    MessageBoxSpec box;
    box.caption = Utf8ToSjis("エラー");
    box.text = Utf8ToSjis("ウィンドウが生成できませんでした。");
    engine.platform.ShowMessageBox(box);
    return 1;
  }
  return 0;
}

void CreateMenuBarWindow(Engine&) {}
int CreateMenuRoot(Engine&) {
  return 0;
}
int ApplyInitialScreenMode(Engine&) {
  return 0;
}

void ShowMainWindowAtFirstTick(Engine& engine) {
  if (engine.core.project.show_at_first_frame == 1 &&
      engine.display.windows[0].handle != kNoWindow) {
    engine.platform.ShowWindow(engine.display.windows[0].handle, true);
  }
}

void UpdateMenuBar(Engine&) {}
int PresentWindows(Engine&) {
  return 0;
}
void TrackRequestedPopupMenu(Engine&) {}

namespace {

void CloseMainWindow(Engine& engine) {
  if (engine.display.windows[0].handle == kNoWindow) return;
  engine.platform.DestroyWindow(engine.display.windows[0].handle);
  engine.display.windows[0].handle = kNoWindow;
  PostQuit(engine, 0);
}

}  // namespace

void HandleWindowEvents(Engine& engine) {
  PlatformEvent event;
  while (engine.platform.PollEvent(event)) {
    if (event.kind == EventKind::kClose && event.window == engine.display.windows[0].handle) {
      CloseMainWindow(engine);
    }
  }
  PostedMessage message;
  while (TakePostedMessage(engine, message)) {
    bool close =
        message.kind == WindowMessage::kClose || message.kind == WindowMessage::kCloseRequest;
    if (close && message.window == 0) {
      if (engine.display.windows[0].handle == kNoWindow) {
        PostQuit(engine, 0);  // start-up ended before the window existed
      } else {
        CloseMainWindow(engine);
      }
    }
  }
}

void ReleaseDisplay(Engine& engine) {
  if (engine.display.windows[0].handle != kNoWindow) {
    engine.platform.DestroyWindow(engine.display.windows[0].handle);
    engine.display.windows[0].handle = kNoWindow;
  }
}

bool EngineFrozen(const Engine&) {
  return false;
}
void SelectGpuDrawing(Engine&) {}
bool GpuDrawingSelected(const Engine&) {
  return false;
}
int InitGpuDrawing(Engine&) {
  return 0;
}

int WriteScreenshot(Engine&, const std::string&) {
  return -1;  // nothing is composed yet
}
