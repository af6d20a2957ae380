// The window commands: window control, hiding a sub-window and window information; the main
// window's logical size from the system settings; and the window values scripts read and clear.
#include "display/display.h"

#include <algorithm>

#include "core/engine.h"
#include "display/present.h"
#include "display/window.h"
#include "graphics/graphics.h"
#include "vm/binder.h"
#include "vm/system_values.h"

namespace {

// The slot of the window command's argument name.
consteval int Slot(std::string_view name) {
  return SlotOf(CommandCode::kWindow, name);
}

// The three window commands name their window first.
constexpr int kWindowNumber = Slot("window");
static_assert(kWindowNumber == SlotOf(CommandCode::kWindowHide, "window") &&
              kWindowNumber == SlotOf(CommandCode::kWindowQuery, "window"));

// The longest caption a window record holds.
constexpr size_t kMaxCaption = 263;

// A layer set of size 0 x 0 cannot be shown.
constexpr const char* kEmptySetMessage =
    "サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。";

GameWindow& WindowRecord(Engine& engine, int32_t number) {
  return engine.display.windows[static_cast<size_t>(number)];
}

// Reports 101310 for slot's value: the command, the parameter and the value are named.
int8_t RefuseValue(Engine& engine, int slot, int64_t value) {
  ReportErrorAt(engine, 101310, 1,
                {CurrentCommandName(engine), CurrentParamName(engine, slot), value});
  return -1;
}

// The window number (window 0 when not given); false after refusing a number outside the window
// table.
bool WindowNumberArg(Engine& engine, int32_t* number) {
  int64_t value = ArgInt(engine, kWindowNumber);
  if (!ValidWindowNumber(value)) {
    RefuseValue(engine, kWindowNumber, value);
    return false;
  }
  *number = static_cast<int32_t>(value);
  return true;
}

// The layer node a script names in slot (relative to the layer base); null after reporting 101250
// (or the path error).
TreeNode* NamedLayer(Engine& engine, int slot, bool set_only) {
  std::string_view name = ArgText(engine, slot);
  std::string path;
  bool is_set = false;
  if (ResolvePath(engine, name, engine.gfx.base_path, &path, &is_set) != 0) return nullptr;
  NodeKind kind = set_only || is_set ? NodeKind::kSet : NodeKind::kEither;
  TreeNode* node = FindNode(engine.gfx.layers.root, path, kind);
  if (node == nullptr || LayerOf(node) == nullptr) {
    ReportErrorAt(engine, 101250, 1, {CurrentCommandName(engine), name});
    return nullptr;
  }
  return node;
}

// display_width and display_height: the client area shows the picture at this width (height), the
// other side keeping the logical aspect; the top-left corner stays.
void ApplyShownSize(Engine& engine, int32_t number) {
  const ScreenState& screen = engine.display.screen;
  const GameWindow& window = WindowRecord(engine, number);
  if (!window.created || screen.full_screen || screen.maximised) return;
  PictureSize logical{window.width, window.height};
  PictureSize screen_size{screen.width, screen.height};
  PictureSize client;
  if (Given(engine, Slot("display_width"))) {
    client = ClientSizeForShownWidth(logical, ClampToInt32(ArgInt(engine, Slot("display_width"))),
                                     screen_size);
  }
  if (Given(engine, Slot("display_height"))) {
    client = ClientSizeForShownHeight(logical, ClampToInt32(ArgInt(engine, Slot("display_height"))),
                                      screen_size);
  }
  if (client.width > 0 && client.height > 0) {
    engine.platform.ResizeWindow(window.handle, client.width, client.height);
  }
}

// width and height: the logical size; an existing window's client area grows by the difference.
void ApplyLogicalSize(Engine& engine, int32_t number) {
  const ScreenState& screen = engine.display.screen;
  GameWindow& window = WindowRecord(engine, number);
  if (screen.full_screen || screen.maximised) return;
  int32_t width =
      Given(engine, Slot("width")) ? ClampToInt32(ArgInt(engine, Slot("width"))) : window.width;
  int32_t height =
      Given(engine, Slot("height")) ? ClampToInt32(ArgInt(engine, Slot("height"))) : window.height;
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

// Creates a sub-window that does not exist yet: at (0, 0), 128 x 128 unless width and height give a
// size, with the caption (required).
int8_t CreateSubWindow(Engine& engine, int32_t number) {
  GameWindow& window = WindowRecord(engine, number);
  if (!Given(engine, Slot("caption"))) {
    ReportErrorAt(engine, 101320, 1, {CurrentCommandName(engine)});
    return -1;
  }
  window.x = 0;
  window.y = 0;
  if (!Given(engine, Slot("width"))) window.width = 128;
  if (!Given(engine, Slot("height"))) window.height = 128;
  if (CreateGameWindow(engine, number) != 0) {
    window.created = false;
    return -1;
  }
  return 0;
}

// z_order: where the window stands among the desktop's windows.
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
      if (number == 0) return RefuseValue(engine, Slot("z_order"), value);
      order = WindowOrder::kBehindWindow;
      break;
    default:
      return RefuseValue(engine, Slot("z_order"), value);
  }
  engine.platform.SetWindowOrder(window.handle, order, WindowRecord(engine, 0).handle);
  return 0;
}

// layer: the layer set the window shows. The previous one is released from display, the new
// one marked as displayed and drawn whole.
int8_t ShowLayerSet(Engine& engine, int32_t number) {
  TreeNode* node = NamedLayer(engine, Slot("layer"), true);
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

// shape: the main window's shape from the non-black pixels of a layer; an empty name removes
// the shape. A shape of more than kMaxShapeRects rows is not applied.
int8_t ApplyShape(Engine& engine) {
  DisplayState& display = engine.display;
  const GameWindow& main = display.windows[0];
  if (ArgText(engine, Slot("shape")).empty()) {
    display.shape_layer.clear();
    if (main.created) engine.platform.SetWindowShape(main.handle, {});
    return 0;
  }
  TreeNode* node = NamedLayer(engine, Slot("shape"), false);
  if (node == nullptr) return -1;
  std::vector<ShapeRect> rects;
  if (!ShapeOfLayer(*LayerOf(node), &rects)) return 0;
  display.shape_layer = std::string(ArgText(engine, Slot("shape")));
  if (main.created) engine.platform.SetWindowShape(main.handle, rects);
  return 0;
}

// state: 0 restores (un-minimised, out of maximised mode, drawn again), 1 minimises, 2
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

// resizable: the main window's sizing frame.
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
  if (Given(engine, Slot("caption"))) {
    // An empty caption is kept as one space.
    std::string_view caption = ArgText(engine, Slot("caption"));
    window.caption =
        caption.empty() ? std::string(1, ' ') : std::string(caption.substr(0, kMaxCaption));
    engine.platform.SetWindowCaption(window.handle, window.caption);
  }
  if (Given(engine, Slot("opacity"))) {
    window.opacity =
        static_cast<int32_t>(std::clamp<int64_t>(ArgInt(engine, Slot("opacity")), 0, 255));
    ApplyOpacity(engine, number);
  }
  if (Given(engine, Slot("visible"))) {
    bool show = ArgInt(engine, Slot("visible")) != 0;
    if (show != (window.visible != 0)) ShowGameWindow(engine, number, show);
  }
  if (Given(engine, Slot("x")) || Given(engine, Slot("y"))) {
    WindowState state;
    engine.platform.GetWindowState(window.handle, state);
    window.x = Given(engine, Slot("x")) ? ClampToInt32(ArgInt(engine, Slot("x"))) : state.x;
    window.y = Given(engine, Slot("y")) ? ClampToInt32(ArgInt(engine, Slot("y"))) : state.y;
    engine.platform.MoveWindow(window.handle, window.x, window.y);
  }
  if (Given(engine, Slot("z_order")) &&
      ApplyStacking(engine, number, ArgInt(engine, Slot("z_order"))) != 0)
    return -1;
  if (Given(engine, Slot("maximize_button")))
    window.maximise_button = ArgInt(engine, Slot("maximize_button")) != 0 ? 1 : 0;
  if (Given(engine, Slot("minimize_button")))
    window.minimise_button = ArgInt(engine, Slot("minimize_button")) != 0 ? 1 : 0;
  if (Given(engine, Slot("close_mode"))) {
    int64_t mode = ArgInt(engine, Slot("close_mode"));
    int64_t highest = number == 0 ? kCloseQuit : kCloseWindowOnly;
    if (mode < 0 || mode > highest) return RefuseValue(engine, Slot("close_mode"), mode);
    window.close_mode = static_cast<uint8_t>(mode);
  }
  if (Given(engine, Slot("flash_count")) || Given(engine, Slot("flash_interval"))) {
    engine.platform.FlashWindow(window.handle, ClampToInt32(ArgInt(engine, Slot("flash_count"))),
                                ClampToInt32(ArgInt(engine, Slot("flash_interval"))));
  }
  if (Given(engine, Slot("layer")) && ShowLayerSet(engine, number) != 0) return -1;
  if (Given(engine, Slot("menu"))) window.menu_name = std::string(ArgText(engine, Slot("menu")));
  if (Given(engine, Slot("shape")) && ApplyShape(engine) != 0) return -1;
  if (Given(engine, Slot("drag_mask"))) {
    window.drag_mask.clear();
    if (!ArgText(engine, Slot("drag_mask")).empty()) {
      std::string path;
      bool is_set = false;
      if (ResolvePath(engine, ArgText(engine, Slot("drag_mask")), engine.gfx.base_path, &path,
                      &is_set) != 0) {
        return -1;
      }
      window.drag_mask = path;
    }
    ApplyDragMask(engine, number);
  }
  if (Given(engine, Slot("maximize_box")) && !display.screen.full_screen) {
    window.maximise_box = ArgInt(engine, Slot("maximize_box")) == 1 ? 1 : 0;
  }
  if (Given(engine, Slot("foreground")) && ArgInt(engine, Slot("foreground")) == 1)
    engine.platform.RaiseWindow(window.handle);
  if (Given(engine, Slot("fullscreen")) && number == 0) {
    if (SwitchFullScreen(engine, ArgInt(engine, Slot("fullscreen")) == 1)) PaintWindow(engine, 0);
  }
  if (Given(engine, Slot("state"))) ApplyWindowState(engine, number, ArgInt(engine, Slot("state")));
  if (Given(engine, Slot("toggle_maximize"))) {
    WindowState state;
    engine.platform.GetWindowState(window.handle, state);
    if (state.maximised) {
      engine.platform.RestoreWindow(window.handle);
    } else {
      window.maximise_ordered = 1;
      engine.platform.MaximiseWindow(window.handle);
    }
  }
  if (Given(engine, Slot("resizable")) && number == 0)
    ApplyResizable(engine, ArgInt(engine, Slot("resizable")) != 0);
  return 0;
}

// The slot of the window query command's argument name.
consteval int QuerySlot(std::string_view name) {
  return SlotOf(CommandCode::kWindowQuery, name);
}

// The answer of CmdWindowQuery's selector for an existing window; false when no selector is given.
bool QueryValue(Engine& engine, int32_t number, int slot, int64_t* out) {
  const DisplayState& display = engine.display;
  const GameWindow& window = display.windows[static_cast<size_t>(number)];
  WindowState state;
  engine.platform.GetWindowState(window.handle, state);
  switch (slot) {
    case QuerySlot("exists"):
      *out = 1;
      return true;
    case QuerySlot("opacity"):
      *out = window.opacity;
      return true;
    case QuerySlot("visible"):
      *out = window.visible;
      return true;
    case QuerySlot("active"):
      *out = window.active;
      return true;
    case QuerySlot("x"):
      *out = state.x;
      return true;
    case QuerySlot("y"):
      *out = state.y;
      return true;
    case QuerySlot("width"):
      *out = window.width;
      return true;
    case QuerySlot("height"):
      *out = window.height;
      return true;
    case QuerySlot("client_width"):
      *out = state.client_width;
      return true;
    case QuerySlot("client_height"):
      *out = state.client_height;
      return true;
    case QuerySlot("display"):
      *out = display.screen.display_index;
      return true;
    case QuerySlot("fullscreen"):
      *out = display.screen.full_screen;
      return true;
    case QuerySlot("maximized"):
      *out = display.screen.maximised;
      return true;
    case QuerySlot("minimized"):
      *out = state.minimised ? 1 : 0;
      return true;
    default:
      return false;
  }
}

}  // namespace

// The window number; the others in the order the window's state needs them: displayed size,
// logical size, creation, then caption, opacity, visibility, position, stacking, buttons, close
// mode, flashing, layer set, menu, shape, drag mask, maximise box, foreground, full screen,
// window state, maximise toggle and sizing frame.
int8_t CmdWindow(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  int32_t number;
  if (!WindowNumberArg(engine, &number)) return -1;
  if (Given(engine, Slot("display_width")) || Given(engine, Slot("display_height"))) {
    ApplyShownSize(engine, number);
  }
  if (Given(engine, Slot("width")) || Given(engine, Slot("height"))) {
    ApplyLogicalSize(engine, number);
  }
  if (!WindowRecord(engine, number).created && CreateSubWindow(engine, number) != 0) return -1;
  return ApplyWindowSlots(engine, number);
}

// The sub-window to hide; the main window cannot be hidden (101330).
int8_t CmdWindowHide(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  int32_t number;
  if (!WindowNumberArg(engine, &number)) return -1;
  if (number == 0) {
    ReportErrorAt(
        engine, 101330, 1,
        {CurrentCommandName(engine), CurrentParamName(engine, kWindowNumber), int64_t{0}});
    return -1;
  }
  ShowGameWindow(engine, number, false);
  return 0;
}

// The window number and the variable that receives the answer; the first answer switch given
// selects it. A window that does not exist answers 0 (the empty text).
int8_t CmdWindowQuery(Engine& engine) {
  constexpr int kOut = QuerySlot("out");
  if (BindArguments(engine) != 0) return -1;
  int32_t number;
  if (!WindowNumberArg(engine, &number)) return -1;
  if (!Given(engine, kOut)) return 0;
  const VarRef& target = Arg(engine, kOut).ref;
  const GameWindow& window = WindowRecord(engine, number);
  bool text_target = RefType(engine, target) == kTypeString;
  if (!window.created) {
    bool ok =
        text_target ? StoreTextResult(engine, target, {}) : StoreNumberResult(engine, target, 0);
    return ok ? 0 : -1;
  }
  if (Given(engine, QuerySlot("caption"))) {
    return StoreTextResult(engine, target, window.caption) ? 0 : -1;
  }
  for (int slot = QuerySlot("exists"); slot <= QuerySlot("minimized"); ++slot) {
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
    case kSysMinimiseRequest:
      *out = r.minimise;
      return true;
    case kSysMaximiseRequest:
      *out = r.maximise;
      return true;
    case kSysCaptionDoubleClick:
      *out = r.caption_double_click;
      return true;
    case kSysCloseRequest:
      *out = r.close;
      return true;
    case kSysLastCommand:
      *out = r.last_command;
      return true;
    default:
      break;
  }
  if (number < kSysWindowExists || number > kSysWindowY) return false;
  *out = 0;
  if (!ValidWindowNumber(element)) return true;
  const GameWindow& w = display.windows[static_cast<size_t>(element)];
  switch (number) {
    case kSysWindowExists:
      *out = w.created ? 1 : 0;
      break;
    case kSysWindowVisible:
      *out = w.created ? w.visible : 0;
      break;
    case kSysWindowActive:
      *out = w.active;
      break;
    case kSysWindowMouseX:
      *out = w.cursor_x;
      break;
    case kSysWindowMouseY:
      *out = w.cursor_y;
      break;
    case kSysWindowMouseOffPicture:
      *out = w.cursor_outside_picture;
      break;
    case kSysWindowMouseOutside:
      *out = w.cursor_outside_window;
      break;
    case kSysWindowWidth:
      *out = w.width;
      break;
    case kSysWindowHeight:
      *out = w.height;
      break;
    case kSysWindowX:
      *out = w.created ? w.x : 0;
      break;
    case kSysWindowY:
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
    case kSysMinimiseRequest:
      return &r.minimise;
    case kSysMaximiseRequest:
      return &r.maximise;
    case kSysCaptionDoubleClick:
      return &r.caption_double_click;
    case kSysCloseRequest:
      return &r.close;
    case kSysLastCommand:
      return &r.last_command;
    default:
      return nullptr;
  }
}
