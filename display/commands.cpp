// The window commands: window control (code 105), hiding a sub-window (106), window information
// (107), the main window's logical size from the system settings (93), and the window values
// scripts read and clear.
#include "display/commands.h"

#include <algorithm>

#include "core/engine.h"
#include "display/present.h"
#include "display/window.h"
#include "graphics/tree.h"
#include "vm/arith.h"
#include "vm/binder.h"
#include "vm/commands.h"
#include "vm/vars.h"

namespace {

constexpr int kCodeWindow = 105;
constexpr int kCodeWindowHide = 106;
constexpr int kCodeWindowQuery = 107;

// The longest caption a window record holds.
constexpr size_t kMaxCaption = 263;

// A layer set of size 0 x 0 cannot be shown.
constexpr const char* kEmptySetMessage =
    "サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。";

GameWindow& WindowRecord(Engine& engine, int32_t number) {
  return engine.display.windows[static_cast<size_t>(number)];
}

// Reports 101310 for slot's value: the command, the parameter and the value are named.
int8_t RefuseValue(Engine& engine, int code, int slot, int64_t value) {
  ReportErrorAt(engine, 101310, 1,
                {CommandName(engine, code), ParamName(engine, code, slot), value});
  return -1;
}

// The window number of slot 0 (window 0 when not given); false after refusing a number outside
// the window table.
bool WindowNumberArg(Engine& engine, int code, int32_t* number) {
  int64_t value = ArgInt(engine, 0);
  if (!ValidWindowNumber(value)) {
    RefuseValue(engine, code, 0, value);
    return false;
  }
  *number = static_cast<int32_t>(value);
  return true;
}

// The layer node a script names in slot (relative to the layer base); null after reporting 101250
// (or the path error).
TreeNode* NamedLayer(Engine& engine, int code, int slot, bool set_only) {
  std::string_view name = ArgText(engine, slot);
  std::string path;
  bool is_set = false;
  if (ResolvePath(engine, name, engine.gfx.base_path, &path, &is_set) != 0) return nullptr;
  NodeKind kind = set_only || is_set ? NodeKind::kSet : NodeKind::kEither;
  TreeNode* node = FindNode(engine.gfx.layers.root, path, kind);
  if (node == nullptr || LayerOf(node) == nullptr) {
    ReportErrorAt(engine, 101250, 1, {CommandName(engine, code), name});
    return nullptr;
  }
  return node;
}

// Slots 9 and 10: the client area shows the picture at this width (height), the other side
// keeping the logical aspect; the top-left corner stays.
void ApplyShownSize(Engine& engine, int32_t number) {
  const ScreenState& screen = engine.display.screen;
  const GameWindow& window = WindowRecord(engine, number);
  if (!window.created || screen.full_screen || screen.maximised) return;
  PictureSize logical{window.width, window.height};
  PictureSize screen_size{screen.width, screen.height};
  PictureSize client;
  if (Given(engine, 9)) {
    client = ClientSizeForShownWidth(logical, ClampToInt32(ArgInt(engine, 9)), screen_size);
  }
  if (Given(engine, 10)) {
    client = ClientSizeForShownHeight(logical, ClampToInt32(ArgInt(engine, 10)), screen_size);
  }
  if (client.width > 0 && client.height > 0) {
    engine.platform.ResizeWindow(window.handle, client.width, client.height);
  }
}

// Slots 7 and 8: the logical size; an existing window's client area grows by the difference.
void ApplyLogicalSize(Engine& engine, int32_t number) {
  const ScreenState& screen = engine.display.screen;
  GameWindow& window = WindowRecord(engine, number);
  if (screen.full_screen || screen.maximised) return;
  int32_t width = Given(engine, 7) ? ClampToInt32(ArgInt(engine, 7)) : window.width;
  int32_t height = Given(engine, 8) ? ClampToInt32(ArgInt(engine, 8)) : window.height;
  if (!window.created) {
    window.width = width;
    window.height = height;
    return;
  }
  if (width == window.width && height == window.height) return;
  WindowState state;
  if (!engine.platform.GetWindowState(window.handle, state)) return;
  int32_t grow_x = width - window.width;
  int32_t grow_y = height - window.height;
  window.width = width;
  window.height = height;
  window.last_redraw = WindowRect{0, 0, width - 1, height - 1};
  if (number == 0) ApplyClientLimits(engine);
  engine.platform.ResizeWindow(window.handle, std::max(state.client_width + grow_x, 1),
                               std::max(state.client_height + grow_y, 1));
}

// Creates a sub-window that does not exist yet: at (0, 0), 128 x 128 unless slots 7 and 8 gave a
// size, with the caption of slot 1 (required).
int8_t CreateSubWindow(Engine& engine, int32_t number) {
  GameWindow& window = WindowRecord(engine, number);
  if (!Given(engine, 1)) {
    ReportErrorAt(engine, 101320, 1, {CommandName(engine, kCodeWindow)});
    return -1;
  }
  window.x = 0;
  window.y = 0;
  if (!Given(engine, 7)) window.width = 128;
  if (!Given(engine, 8)) window.height = 128;
  if (CreateGameWindow(engine, number) != 0) {
    window.created = false;
    return -1;
  }
  return 0;
}

// Slot 6: where the window stands among the desktop's windows.
int8_t ApplyStacking(Engine& engine, int32_t number, int64_t value) {
  const GameWindow& window = WindowRecord(engine, number);
  WindowOrder order;
  switch (value) {
    case 0:
      order = WindowOrder::kTop;
      break;
    case 1:
      order = WindowOrder::kTopmost;
      break;
    case 2:
      order = WindowOrder::kBottom;
      break;
    case 3:
      if (number == 0) return RefuseValue(engine, kCodeWindow, 6, value);
      order = WindowOrder::kBehindWindow;
      break;
    default:
      return RefuseValue(engine, kCodeWindow, 6, value);
  }
  engine.platform.SetWindowOrder(window.handle, order, WindowRecord(engine, 0).handle);
  return 0;
}

// Slot 21: the layer set the window shows. The previous one is released from display, the new
// one marked as displayed and drawn whole.
int8_t ShowLayerSet(Engine& engine, int32_t number) {
  TreeNode* node = NamedLayer(engine, kCodeWindow, 21, true);
  if (node == nullptr) return -1;
  LayerRecord* record = LayerOf(node);
  if (record->width == 0 && record->height == 0) {
    ShowStartupMessage(engine, "", Utf8ToSjis(kEmptySetMessage));
    engine.display.screen.quit = 1;
    PostQuit(engine, 0);
    return -1;
  }
  DisplayLayerSet(engine, number, node);
  return 0;
}

// Slot 23: the main window's shape from the non-black pixels of a layer; an empty name removes
// the shape. A shape of more than kMaxShapeRects rows is not applied.
int8_t ApplyShape(Engine& engine) {
  DisplayState& display = engine.display;
  const GameWindow& main = display.windows[0];
  if (ArgText(engine, 23).empty()) {
    display.shape_layer.clear();
    if (main.created) engine.platform.SetWindowShape(main.handle, {});
    return 0;
  }
  TreeNode* node = NamedLayer(engine, kCodeWindow, 23, false);
  if (node == nullptr) return -1;
  std::vector<ShapeRect> rects;
  if (!ShapeOfLayer(*LayerOf(node), &rects)) return 0;
  display.shape_layer = std::string(ArgText(engine, 23));
  if (main.created) engine.platform.SetWindowShape(main.handle, rects);
  return 0;
}

// Slot 14: 0 restores (un-minimised, out of maximised mode, drawn again), 1 minimises, 2
// minimises and hides.
void ApplyWindowState(Engine& engine, int32_t number, int64_t state) {
  const GameWindow& window = WindowRecord(engine, number);
  switch (state) {
    case 0:
      engine.platform.RestoreWindow(window.handle);
      PaintWindow(engine, number);
      return;
    case 1:
      engine.platform.MinimiseWindow(window.handle);
      return;
    case 2:
      engine.platform.MinimiseWindow(window.handle);
      ShowGameWindow(engine, number, false);
      return;
    default:
      return;
  }
}

// Slot 25: the main window's sizing frame.
void ApplyResizable(Engine& engine, bool resizable) {
  DisplayState& display = engine.display;
  const ScreenState& screen = display.screen;
  if (display.settings.resizable == resizable) return;
  display.settings.resizable = resizable;
  const GameWindow& main = display.windows[0];
  if (!main.created || screen.full_screen || screen.maximised) return;
  engine.platform.SetWindowFrame(main.handle, display.settings.framed,
                                 display.settings.framed && resizable);
  ApplyClientLimits(engine);
}

// Everything after creation, in the command's order.
int8_t ApplyWindowSlots(Engine& engine, int32_t number) {
  DisplayState& display = engine.display;
  GameWindow& window = WindowRecord(engine, number);
  if (Given(engine, 1)) {
    // An empty caption is kept as one space.
    std::string_view caption = ArgText(engine, 1);
    window.caption =
        caption.empty() ? std::string(1, ' ') : std::string(caption.substr(0, kMaxCaption));
    engine.platform.SetWindowCaption(window.handle, window.caption);
  }
  if (Given(engine, 2)) {
    window.opacity = static_cast<int32_t>(std::clamp<int64_t>(ArgInt(engine, 2), 0, 255));
    ApplyOpacity(engine, number);
  }
  if (Given(engine, 3)) {
    bool show = ArgInt(engine, 3) != 0;
    if (show != (window.visible != 0)) ShowGameWindow(engine, number, show);
  }
  if (Given(engine, 4) || Given(engine, 5)) {
    WindowState state;
    engine.platform.GetWindowState(window.handle, state);
    window.x = Given(engine, 4) ? ClampToInt32(ArgInt(engine, 4)) : state.x;
    window.y = Given(engine, 5) ? ClampToInt32(ArgInt(engine, 5)) : state.y;
    engine.platform.MoveWindow(window.handle, window.x, window.y);
  }
  if (Given(engine, 6) && ApplyStacking(engine, number, ArgInt(engine, 6)) != 0) return -1;
  if (Given(engine, 16)) window.maximise_button = ArgInt(engine, 16) != 0 ? 1 : 0;
  if (Given(engine, 17)) window.minimise_button = ArgInt(engine, 17) != 0 ? 1 : 0;
  if (Given(engine, 18)) {
    int64_t mode = ArgInt(engine, 18);
    int64_t highest = number == 0 ? kCloseQuit : kCloseWindowOnly;
    if (mode < 0 || mode > highest) return RefuseValue(engine, kCodeWindow, 18, mode);
    window.close_mode = static_cast<uint8_t>(mode);
  }
  if (Given(engine, 19) || Given(engine, 20)) {
    engine.platform.FlashWindow(window.handle, ClampToInt32(ArgInt(engine, 19)),
                                ClampToInt32(ArgInt(engine, 20)));
  }
  if (Given(engine, 21) && ShowLayerSet(engine, number) != 0) return -1;
  if (Given(engine, 22)) window.menu_name = std::string(ArgText(engine, 22));
  if (Given(engine, 23) && ApplyShape(engine) != 0) return -1;
  if (Given(engine, 24)) {
    window.drag_mask.clear();
    if (!ArgText(engine, 24).empty()) {
      std::string path;
      bool is_set = false;
      if (ResolvePath(engine, ArgText(engine, 24), engine.gfx.base_path, &path, &is_set) != 0) {
        return -1;
      }
      window.drag_mask = path;
    }
    ApplyDragMask(engine, number);
  }
  if (Given(engine, 12) && !display.screen.full_screen) {
    window.maximise_box = ArgInt(engine, 12) == 1 ? 1 : 0;
  }
  if (Given(engine, 11) && ArgInt(engine, 11) == 1) engine.platform.RaiseWindow(window.handle);
  if (Given(engine, 13) && number == 0) {
    if (SwitchFullScreen(engine, ArgInt(engine, 13) == 1)) PaintWindow(engine, 0);
  }
  if (Given(engine, 14)) ApplyWindowState(engine, number, ArgInt(engine, 14));
  if (Given(engine, 15)) {
    WindowState state;
    engine.platform.GetWindowState(window.handle, state);
    if (state.maximised) {
      engine.platform.RestoreWindow(window.handle);
    } else {
      window.maximise_ordered = 1;
      engine.platform.MaximiseWindow(window.handle);
    }
  }
  if (Given(engine, 25) && number == 0) ApplyResizable(engine, ArgInt(engine, 25) != 0);
  return 0;
}

// The answer of CmdWindowQuery's selector for an existing window; false when no selector is given.
bool QueryValue(Engine& engine, int32_t number, int slot, int64_t* out) {
  const DisplayState& display = engine.display;
  const GameWindow& window = display.windows[static_cast<size_t>(number)];
  WindowState state;
  engine.platform.GetWindowState(window.handle, state);
  switch (slot) {
    case 2:
      *out = 1;
      return true;
    case 3:
      *out = window.opacity;
      return true;
    case 4:
      *out = window.visible;
      return true;
    case 5:
      *out = window.active;
      return true;
    case 7:
      *out = state.x;
      return true;
    case 8:
      *out = state.y;
      return true;
    case 10:
      *out = window.width;
      return true;
    case 11:
      *out = window.height;
      return true;
    case 12:
      *out = state.client_width;
      return true;
    case 13:
      *out = state.client_height;
      return true;
    case 14:
      *out = display.screen.display_index;
      return true;
    case 15:
      *out = display.screen.full_screen;
      return true;
    case 16:
      *out = display.screen.maximised;
      return true;
    case 17:
      *out = state.minimised ? 1 : 0;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Slot 0: window number; the others in the order the window's state needs them: displayed size,
// logical size, creation, then caption, opacity, visibility, position, stacking, buttons, close
// mode, flashing, layer set, menu, shape, drag mask, maximise box, foreground, full screen,
// window state, maximise toggle and sizing frame.
int8_t CmdWindow(Engine& engine) {
  if (BindArguments(engine, kCodeWindow) != 0) return -1;
  int32_t number;
  if (!WindowNumberArg(engine, kCodeWindow, &number)) return -1;
  if (Given(engine, 9) || Given(engine, 10)) ApplyShownSize(engine, number);
  if (Given(engine, 7) || Given(engine, 8)) ApplyLogicalSize(engine, number);
  if (!WindowRecord(engine, number).created && CreateSubWindow(engine, number) != 0) return -1;
  return ApplyWindowSlots(engine, number);
}

// Slot 0: the sub-window to hide; the main window cannot be hidden (101330).
int8_t CmdWindowHide(Engine& engine) {
  if (BindArguments(engine, kCodeWindowHide) != 0) return -1;
  int32_t number;
  if (!WindowNumberArg(engine, kCodeWindowHide, &number)) return -1;
  if (number == 0) {
    ReportErrorAt(
        engine, 101330, 1,
        {CommandName(engine, kCodeWindowHide), ParamName(engine, kCodeWindowHide, 0), int64_t{0}});
    return -1;
  }
  ShowGameWindow(engine, number, false);
  return 0;
}

// Slot 0: window number; slot 1: the variable that receives the answer; the first of slots 2-17
// given selects it. A window that does not exist answers 0 (the empty text).
int8_t CmdWindowQuery(Engine& engine) {
  if (BindArguments(engine, kCodeWindowQuery) != 0) return -1;
  int32_t number;
  if (!WindowNumberArg(engine, kCodeWindowQuery, &number)) return -1;
  if (!Given(engine, 1)) return 0;
  const VarRef& target = Arg(engine, 1).ref;
  const GameWindow& window = WindowRecord(engine, number);
  bool text_target = RefType(engine, target) == kTypeString;
  if (!window.created) {
    bool ok =
        text_target ? StoreTextResult(engine, target, {}) : StoreNumberResult(engine, target, 0);
    return ok ? 0 : -1;
  }
  if (Given(engine, 6)) return StoreTextResult(engine, target, window.caption) ? 0 : -1;
  for (int slot = 2; slot <= 17; ++slot) {
    int64_t value;
    if (!Given(engine, slot) || !QueryValue(engine, number, slot, &value)) continue;
    return StoreNumberResult(engine, target, value) ? 0 : -1;
  }
  return 0;
}

void SetScreenSaverSuppressed(Engine& engine, bool suppressed) {
  engine.display.screen_saver_suppressed = suppressed;
  // A program running as the screen saver never holds itself off.
  engine.platform.AllowScreenSaver(!suppressed || engine.core.appended_screensaver);
}

void SetMainLogicalSize(Engine& engine, int32_t width, int32_t height) {
  DisplayState& display = engine.display;
  ScreenState& screen = display.screen;
  GameWindow& main = display.windows[0];
  if (width <= 0 || height <= 0) return;
  main.width = width;
  main.height = height;
  if (screen.full_screen || screen.maximised) {
    UpdateShownSize(engine, screen.client);
    PaintWindow(engine, 0);
    return;
  }
  PictureSize size{width, height};
  screen.shown = size;
  screen.saved_shown = size;
  SizePresentBuffer(engine, size);
  if (!main.created) return;
  ApplyClientLimits(engine);
  // The window follows: its client area shows the picture at its new size.
  engine.platform.ResizeWindow(main.handle, width, height);
}

bool GetWindowValue(const Engine& engine, int32_t number, int64_t element, int64_t* out) {
  const DisplayState& display = engine.display;
  const WindowRequests& r = display.requests;
  switch (number) {
    case kValueMinimiseRequest:
      *out = r.minimise;
      return true;
    case kValueMaximiseRequest:
      *out = r.maximise;
      return true;
    case kValueCaptionDoubleClick:
      *out = r.caption_double_click;
      return true;
    case kValueCloseRequest:
      *out = r.close;
      return true;
    case kValueLastCommand:
      *out = r.last_command;
      return true;
    default:
      break;
  }
  if (number < kValueWindowCreated || number > kValueScreenY) return false;
  *out = 0;
  if (!ValidWindowNumber(element)) return true;
  const GameWindow& w = display.windows[static_cast<size_t>(element)];
  switch (number) {
    case kValueWindowCreated:
      *out = w.created ? 1 : 0;
      break;
    case kValueWindowVisible:
      *out = w.created ? w.visible : 0;
      break;
    case kValueWindowActive:
      *out = w.active;
      break;
    case kValueCursorX:
      *out = w.cursor_x;
      break;
    case kValueCursorY:
      *out = w.cursor_y;
      break;
    case kValueCursorOutsidePicture:
      *out = w.cursor_outside_picture;
      break;
    case kValueCursorOutsideWindow:
      *out = w.cursor_outside_window;
      break;
    case kValueLogicalWidth:
      *out = w.width;
      break;
    case kValueLogicalHeight:
      *out = w.height;
      break;
    case kValueScreenX:
      *out = w.created ? w.x : 0;
      break;
    case kValueScreenY:
      *out = w.created ? w.y : 0;
      break;
    default:
      break;
  }
  return true;
}

int64_t* WritableWindowValue(Engine& engine, int32_t number) {
  WindowRequests& r = engine.display.requests;
  switch (number) {
    case kValueMinimiseRequest:
      return &r.minimise;
    case kValueMaximiseRequest:
      return &r.maximise;
    case kValueCaptionDoubleClick:
      return &r.caption_double_click;
    case kValueCloseRequest:
      return &r.close;
    case kValueLastCommand:
      return &r.last_command;
    default:
      return nullptr;
  }
}
