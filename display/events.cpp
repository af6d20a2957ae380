// The window event handling (the original's window procedure): activation, paint, moves, sizing,
// the close button, minimise and maximise requests, the messages the engine posts to its windows,
// and the hand-over of input events to input sampling.
#include "core/engine.h"
#include "display/present.h"
#include "display/window.h"
#include "vm/vm.h"

namespace {

// The main window's client size changed: full-screen and maximised pictures follow it; a
// windowed one keeps the logical aspect while the player drags the frame.
void MainResized(Engine& engine, PictureSize client) {
  DisplayState& display = engine.display;
  ScreenState& screen = display.screen;
  GameWindow& main = display.windows[0];
  if (client.width <= 0 || client.height <= 0) return;
  if (!screen.full_screen && !screen.maximised) {
    if (display.settings.framed && display.settings.resizable) {
      PictureSize kept =
          AspectKeptSize(PictureSize{main.width, main.height}, screen.window_client, client);
      if (kept != client && kept.width > 0 && kept.height > 0) {
        // The corrected size arrives as the next resize.
        engine.platform.ResizeWindow(main.handle, kept.width, kept.height);
        return;
      }
    }
    screen.window_client = client;
  }
  UpdateShownSize(engine, client);
  PaintWindow(engine, 0);
}

void Maximised(Engine& engine, int32_t number) {
  DisplayState& display = engine.display;
  ScreenState& screen = display.screen;
  GameWindow& window = display.windows[static_cast<size_t>(number)];
  bool ordered = window.maximise_ordered != 0;
  window.maximise_ordered = 0;
  // Without a maximise box the player has no way to ask: the window manager's maximise is
  // undone unasked. The game's own request still counts.
  if (window.maximise_box == 0 && !ordered && !screen.full_screen) {
    engine.platform.RestoreWindow(window.handle);
    return;
  }
  display.requests.maximise = number + 1;
  if (window.maximise_button == 0) {
    engine.platform.RestoreWindow(window.handle);
    return;
  }
  if (number != 0 || screen.full_screen || screen.maximised) return;
  screen.maximised = 1;
  screen.saved_shown = screen.shown;
  engine.platform.SetWindowSizeLimits(window.handle, 0, 0, 0, 0);
  if (!display.settings.resizable) engine.platform.SetWindowFrame(window.handle, true, true);
}

void Restored(Engine& engine, int32_t number) {
  DisplayState& display = engine.display;
  ScreenState& screen = display.screen;
  GameWindow& window = display.windows[static_cast<size_t>(number)];
  if (number != 0 || screen.full_screen || !screen.maximised) return;
  screen.maximised = 0;
  if (!display.settings.resizable) {
    engine.platform.SetWindowFrame(window.handle, display.settings.framed, false);
  }
  if (screen.saved_shown.width > 0) screen.shown = screen.saved_shown;
  screen.offset_x = 0;
  screen.offset_y = 0;
  SizePresentBuffer(engine, screen.shown);
  ApplyClientLimits(engine);
  PaintWindow(engine, 0);
}

void Minimised(Engine& engine, int32_t number) {
  DisplayState& display = engine.display;
  GameWindow& window = display.windows[static_cast<size_t>(number)];
  display.requests.minimise = number + 1;
  if (window.minimise_button == 0) {
    engine.platform.RestoreWindow(window.handle);
    return;
  }
  window.active = 0;
}

void HandleEvent(Engine& engine, const PlatformEvent& event) {
  int32_t number = WindowOfHandle(engine, event.window);
  if (number < 0) return;
  GameWindow& window = engine.display.windows[static_cast<size_t>(number)];
  switch (event.kind) {
    case EventKind::kActivate:
    case EventKind::kDeactivate:
      window.active = event.kind == EventKind::kActivate ? 1 : 0;
      // The scheduler pauses while the main window is inactive.
      if (number == 0) SetMainWindowActive(engine, window.active != 0);
      PaintWindow(engine, number);
      return;
    case EventKind::kPaint:
      PaintWindow(engine, number);
      return;
    case EventKind::kClose:
      PressCloseButton(engine, number);
      return;
    case EventKind::kResize:
      if (number == 0) MainResized(engine, PictureSize{event.x, event.y});
      return;
    case EventKind::kMove:
      window.x = event.x;
      window.y = event.y;
      if (number == 0) TrackMonitor(engine);
      return;
    case EventKind::kMinimise:
      Minimised(engine, number);
      return;
    case EventKind::kMaximise:
      Maximised(engine, number);
      return;
    case EventKind::kRestore:
      Restored(engine, number);
      return;
    case EventKind::kCaptionDoubleClick:
      if (engine.display.settings.caption_double_click && engine.display.screen.maximised == 0) {
        engine.display.requests.caption_double_click = number + 1;
      }
      return;
    case EventKind::kSystemCommand:
      // Only the main window's menu has the reset-size item.
      if (number == 0 && event.code == kCommandResetWindowSize) {
        engine.display.requests.last_command = kCommandResetWindowSize;
      }
      return;
    default:
      HandleInputEvent(engine, number, event);
      return;
  }
}

void HandlePostedMessage(Engine& engine, const PostedMessage& message) {
  DisplayState& display = engine.display;
  if (!ValidWindowNumber(message.window)) return;
  switch (message.kind) {
    case WindowMessage::kClose:
      if (message.window == 0 && !display.windows[0].created) {
        PostQuit(engine, 0);  // start-up ended before the window existed
        return;
      }
      CloseGameWindow(engine, message.window);
      // The main window's closing ends the run whatever its close-button mode.
      if (message.window == 0) PostQuit(engine, 0);
      return;
    case WindowMessage::kCloseRequest:
      if (message.window != 0 || !display.settings.close_request) return;
      if (!display.windows[0].created) {
        PostQuit(engine, 0);
        return;
      }
      CloseGameWindow(engine, 0);
      PostQuit(engine, 0);
      return;
    case WindowMessage::kCommand:
      display.requests.last_command = message.param;
      return;
  }
}

}  // namespace

void HandleWindowEvents(Engine& engine) {
  PlatformEvent event;
  while (engine.platform.PollEvent(event)) HandleEvent(engine, event);
  PostedMessage message;
  while (TakePostedMessage(engine, message)) HandlePostedMessage(engine, message);
}
