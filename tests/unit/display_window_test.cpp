// Game windows on the headless backend: creation and size limits, the unscaled partial update,
// black painting, full screen and its display modes, maximised mode, aspect-kept sizing, close
// buttons, the caption double-click and reset-size requests, shapes, drag masks and the screenshot.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "core/engine.h"
#include "display/present.h"
#include "display/window.h"
#include "platform/headless/headless.h"
#include "support/test_engine.h"

namespace {

// A headless engine with a main window of the given logical size and W0 of the same size.
class DisplayRig {
 public:
  explicit DisplayRig(int32_t width, int32_t height, HeadlessOptions options = {},
                      uint8_t window_option_a = 0)
      : platform(options), engine(platform) {
    EXPECT_TRUE(StartDisplay(engine, width, height, "rig", window_option_a));
  }

  const HeadlessPlatform::MemoryWindow& Memory(int32_t number = 0) {
    return platform.windows().at(engine.display.windows[static_cast<size_t>(number)].handle);
  }
  LayerRecord& W0() { return *LayerOf(engine.display.windows[0].display_set); }
  // Fills W0 with a pattern whose every pixel differs: (x, y) -> 0xff000000 | y << 12 | x.
  void PaintPattern() {
    LayerRecord& w0 = W0();
    for (int32_t y = 0; y < w0.height; ++y) {
      for (int32_t x = 0; x < w0.width; ++x) {
        uint32_t p = 0xff000000u | uint32_t(y) << 12 | uint32_t(x);
        std::memcpy(w0.pixels + (size_t(y) * w0.width + x) * 4, &p, 4);
      }
    }
  }
  // The client pixel (x, y) of a window as 0xAARRGGBB.
  uint32_t ClientPixel(int32_t x, int32_t y, int32_t number = 0) {
    const auto& m = Memory(number);
    uint32_t p;
    std::memcpy(&p, &m.pixels[(size_t(y) * m.state.client_width + x) * 4], 4);
    return p;
  }
  // Marks rect changed in W0 (as composition would) and runs the frame's presentation.
  void PresentRegion(Rect64 rect) {
    W0().present_region = rect;
    W0().needs_render = 1;
    PresentWindows(engine);
    ResetFrameRegions(engine);
  }
  void Pump() { HandleWindowEvents(engine); }

  HeadlessPlatform platform;
  Engine engine;
};

TEST(GameWindows, MainWindowIsCreatedCentredWithItsLimits) {
  DisplayRig rig(640, 480, {}, kOptionResizable);
  const GameWindow& main = rig.engine.display.windows[0];
  EXPECT_TRUE(main.created);
  EXPECT_EQ(main.caption, "rig");
  const auto& m = rig.Memory();
  EXPECT_EQ(m.state.client_width, 640);
  EXPECT_EQ(m.state.client_height, 480);
  // Centred on the work area (1920 x 1040 above the task bar).
  EXPECT_EQ(m.state.x, 960 - 320);
  EXPECT_EQ(m.state.y, 520 - 240);
  EXPECT_TRUE(m.options.resizable);
  // (160, 120) to (1440, 1080): the limits of a 640 x 480 game on a 1920 x 1080 screen.
  EXPECT_EQ(m.min_width, 160);
  EXPECT_EQ(m.min_height, 120);
  EXPECT_EQ(m.max_width, 1440);
  EXPECT_EQ(m.max_height, 1080);
  // The presentation buffer is grown to the largest client.
  EXPECT_GE(rig.engine.display.screen.present_buffer.size(), 4u * 1440 * 1081 + 4);
  std::array<WindowView, kGameWindows> view = CompositorView(rig.engine);
  EXPECT_TRUE(view[0].shown);
  EXPECT_EQ(view[0].set, FindNode(rig.engine.gfx.layers.root, "W0", NodeKind::kSet));
  EXPECT_FALSE(view[1].shown);
}

// A main window that is shown at the first frame starts hidden, yet its picture is composed in
// that frame, so that it appears with it rather than blank.
TEST(GameWindows, AMainWindowShownAtTheFirstFrameAppearsWithItsPicture) {
  HeadlessPlatform platform;
  Engine engine(platform);
  engine.core.project.show_at_first_frame = 1;
  ASSERT_TRUE(StartDisplay(engine, 8, 4, "first"));
  const GameWindow& main = engine.display.windows[0];
  EXPECT_EQ(main.visible, 0);
  EXPECT_TRUE(CompositorView(engine)[0].shown);
  TreeNode* node = CreateNode(engine, engine.gfx.layers.root, "W0/red", false, 1);
  LayerRecord* red = AttachNewRecord(engine, node);
  ASSERT_EQ(ResizeLayerBuffer(engine, *red, 8, 4), 0);
  for (size_t i = 0; i < 32; ++i) std::memcpy(red->pixels + 4 * i, "\x00\x00\xff\xff", 4);
  MarkInParent(node);

  ASSERT_EQ(FrameTick(engine), 0);
  EXPECT_EQ(main.visible, 1);
  EXPECT_EQ(main.show_at_first_frame, 0);
  const auto& memory = platform.windows().at(main.handle);
  uint32_t pixel;
  std::memcpy(&pixel, &memory.pixels[(2 * 8 + 5) * 4], 4);
  EXPECT_EQ(pixel, 0xffff0000u);
}

TEST(GameWindows, FramelessMainWindowHasNoTaskBarEntry) {
  DisplayRig rig(320, 240, {}, kOptionFrameless | kOptionResizable);
  EXPECT_FALSE(rig.Memory().options.framed);
  EXPECT_FALSE(rig.Memory().options.taskbar);
  EXPECT_FALSE(rig.Memory().options.resizable);
}

TEST(Presentation, OnlyTheChangedRectangleIsTransferred) {
  DisplayRig rig(640, 480);
  rig.PaintPattern();
  rig.PresentRegion(Rect64{100, 200, 109, 209});
  const TransferStats& t = rig.engine.display.transfer;
  EXPECT_EQ(t.dst_x, 100);
  EXPECT_EQ(t.dst_y, 200);
  EXPECT_EQ(t.width, 10);
  EXPECT_EQ(t.height, 10);
  EXPECT_EQ(t.src_x, 100);
  EXPECT_EQ(t.src_y, 480 - 209 - 1);
  EXPECT_EQ(t.bytes, 400);
  EXPECT_EQ(rig.ClientPixel(100, 200), 0xff000000u | 200u << 12 | 100u);
  EXPECT_EQ(rig.ClientPixel(109, 209), 0xff000000u | 209u << 12 | 109u);
  EXPECT_EQ(rig.ClientPixel(110, 209), 0u);
  EXPECT_EQ(rig.ClientPixel(99, 200), 0u);
  EXPECT_EQ(rig.ClientPixel(100, 210), 0u);
}

TEST(Presentation, ARegionAtColumnZeroReachingTheBottomSendsWholeColumns) {
  DisplayRig rig(64, 48);
  rig.PaintPattern();
  rig.PresentRegion(Rect64{0, 30, 4, 47});
  const TransferStats& t = rig.engine.display.transfer;
  EXPECT_EQ(t.src_y, 0);
  EXPECT_EQ(t.height, 48);
  EXPECT_EQ(t.dst_y, 0);
  EXPECT_EQ(t.width, 5);
  EXPECT_EQ(rig.ClientPixel(2, 0), 0xff000002u);
  EXPECT_EQ(rig.ClientPixel(5, 40), 0u);
}

TEST(Presentation, UnchangedOrEmptyRegionsTransferNothing) {
  DisplayRig rig(64, 48);
  uint64_t before = rig.Memory().presents;
  rig.PresentRegion(kEmptyRegion);
  rig.W0().present_region = Rect64{0, 0, 63, 47};
  PresentWindows(rig.engine);  // needs_render is clear: nothing changed
  EXPECT_EQ(rig.Memory().presents, before);
}

TEST(Presentation, AWindowWithNothingToShowIsPaintedBlack) {
  DisplayRig rig(64, 48);
  rig.PaintPattern();
  rig.PresentRegion(Rect64{0, 0, 63, 47});
  EXPECT_NE(rig.ClientPixel(5, 5), 0u);
  uint64_t clears = rig.Memory().clears;
  // The layer set goes out of sight: the window was marked for repainting, so it turns black once.
  rig.W0().visible = 0;
  PresentWindows(rig.engine);
  EXPECT_EQ(rig.ClientPixel(5, 5), 0u);
  EXPECT_EQ(rig.Memory().clears, clears + 1);
  PresentWindows(rig.engine);
  EXPECT_EQ(rig.Memory().clears, clears + 1);
  // Without a displayed layer set at all, likewise.
  rig.W0().visible = 1;
  rig.PresentRegion(Rect64{0, 0, 63, 47});
  rig.engine.display.windows[0].display_set = nullptr;
  PresentWindows(rig.engine);
  EXPECT_EQ(rig.Memory().clears, clears + 2);
}

TEST(FullScreen, FitModeCentresTheScaledPicture) {
  DisplayRig rig(800, 600);
  rig.engine.display.settings.smallest_mode = false;
  rig.PaintPattern();
  ASSERT_TRUE(SwitchFullScreen(rig.engine, true));
  rig.Pump();
  const ScreenState& screen = rig.engine.display.screen;
  EXPECT_EQ(screen.full_screen, 1);
  EXPECT_EQ(screen.shown, (PictureSize{1440, 1080}));
  EXPECT_EQ(screen.offset_x, 240);
  EXPECT_EQ(screen.offset_y, 0);
  EXPECT_EQ(rig.Memory().state.client_width, 1920);
  // The whole picture was drawn on the paint that followed the resize: bilinear at the corners
  // gives the corner pixels exactly, the margins are black.
  EXPECT_EQ(rig.ClientPixel(240, 0), 0xff000000u);
  EXPECT_EQ(rig.ClientPixel(1679, 1079), 0xff000000u | 599u << 12 | 799u);
  EXPECT_EQ(rig.ClientPixel(239, 500), 0u);
  EXPECT_EQ(rig.ClientPixel(1680, 500), 0u);
  // Back to windowed: the windowed size returns.
  ASSERT_TRUE(SwitchFullScreen(rig.engine, false));
  rig.Pump();
  EXPECT_EQ(screen.full_screen, 0);
  EXPECT_EQ(screen.shown, (PictureSize{800, 600}));
  EXPECT_EQ(screen.offset_x, 0);
  EXPECT_EQ(rig.Memory().state.client_width, 800);
}

TEST(FullScreen, TheSmallestMatchingModeIsChosen) {
  HeadlessOptions options;
  options.display_modes = {{1920, 1080, 32, 60}, {1280, 720, 32, 60}, {960, 540, 32, 60},
                           {1024, 768, 32, 60},  {1366, 768, 32, 60}, {1600, 900, 16, 60}};
  DisplayRig rig(800, 600, options);
  ASSERT_TRUE(SwitchFullScreen(rig.engine, true));
  rig.Pump();
  // 16:9 (1777) and at least 800 x 600 in 32 bits: 1280 x 720 (960 x 540 is too low, 1366 x 768
  // is not 1777, 1600 x 900 has 16 bits).
  const auto& m = rig.Memory();
  EXPECT_EQ(m.full_screen_mode.width, 1280);
  EXPECT_EQ(m.state.client_width, 1280);
  const ScreenState& screen = rig.engine.display.screen;
  EXPECT_EQ(screen.width, 1280);
  // 720 <= 600 x 1280 / 800: height 720, width 960, centred at 160.
  EXPECT_EQ(screen.shown, (PictureSize{960, 720}));
  EXPECT_EQ(screen.offset_x, 160);
}

TEST(FullScreen, AMonitorWithoutTheModeStaysWindowed) {
  HeadlessOptions options;
  options.display_modes = {{1280, 720, 32, 60}};
  DisplayRig rig(800, 600, options);
  rig.engine.display.settings.smallest_mode = false;
  EXPECT_FALSE(SwitchFullScreen(rig.engine, true));
  EXPECT_EQ(rig.engine.display.screen.full_screen, 0);
  EXPECT_EQ(rig.engine.display.screen.shown, (PictureSize{800, 600}));
  ASSERT_FALSE(rig.platform.shown_dialogs().empty());
  EXPECT_EQ(rig.platform.shown_dialogs().back().text,
            Utf8ToSjis("PC環境が 1920 x 1080 解像度でのフルスクリーンに対応していません。"));
  EXPECT_FALSE(rig.Memory().state.full_screen);
}

TEST(WindowSizing, DraggingTheFrameKeepsTheAspect) {
  DisplayRig rig(640, 480, {}, kOptionResizable);
  // The player drags the right edge to 800: the height follows to 600.
  rig.platform.ResizeWindow(rig.engine.display.windows[0].handle, 800, 480);
  rig.Pump();
  rig.Pump();
  EXPECT_EQ(rig.Memory().state.client_width, 800);
  EXPECT_EQ(rig.Memory().state.client_height, 600);
  EXPECT_EQ(rig.engine.display.screen.shown, (PictureSize{800, 600}));
  // The picture is scaled to it: the bottom-right corner is the layer's.
  rig.PaintPattern();
  rig.PresentRegion(Rect64{0, 0, 639, 479});
  EXPECT_EQ(rig.ClientPixel(799, 599), 0xff000000u | 479u << 12 | 639u);
}

TEST(WindowSizing, MaximisedPicturesAreFittedAndCentred) {
  DisplayRig rig(800, 600);
  rig.engine.display.settings.scaling_mode = kScaleNone;
  WindowHandle handle = rig.engine.display.windows[0].handle;
  rig.platform.MaximiseWindow(handle);
  rig.Pump();
  const ScreenState& screen = rig.engine.display.screen;
  EXPECT_EQ(screen.maximised, 1);
  EXPECT_EQ(rig.engine.display.requests.maximise, 1);
  // 1920 x 1040 work area: fitted whatever the mode, 800 x 1040 / 600 = 1386.
  EXPECT_EQ(screen.shown, (PictureSize{1386, 1040}));
  EXPECT_EQ(screen.offset_x, (1920 - 1386) / 2);
  rig.platform.RestoreWindow(handle);
  rig.Pump();
  EXPECT_EQ(screen.maximised, 0);
  EXPECT_EQ(screen.shown, (PictureSize{800, 600}));
  EXPECT_EQ(screen.offset_x, 0);
}

TEST(WindowSizing, ButtonsThatOnlyReportLeaveTheWindowAsItWas) {
  DisplayRig rig(320, 240);
  GameWindow& main = rig.engine.display.windows[0];
  main.maximise_button = 0;
  main.minimise_button = 0;
  rig.platform.MaximiseWindow(main.handle);
  rig.Pump();
  EXPECT_EQ(rig.engine.display.requests.maximise, 1);
  EXPECT_FALSE(rig.Memory().state.maximised);
  EXPECT_EQ(rig.engine.display.screen.maximised, 0);
  rig.platform.MinimiseWindow(main.handle);
  rig.Pump();
  EXPECT_EQ(rig.engine.display.requests.minimise, 1);
  EXPECT_FALSE(rig.Memory().state.minimised);
}

TEST(WindowRequests, CaptionDoubleClicksAndTheResetSizeCommand) {
  HeadlessOptions options;
  std::string error;
  ASSERT_TRUE(
      ParseInputTimeline("1 caption-double-click 0\n"
                         "2 reset-size 0\n"
                         "3 caption-double-click 0\n"
                         "4 caption-double-click 0\n",
                         options.timeline, error))
      << error;
  DisplayRig rig(320, 240, options);
  WindowRequests& requests = rig.engine.display.requests;
  auto frame = [&](uint64_t tick) {
    rig.platform.BeginInputFrame(tick);
    rig.Pump();
  };
  frame(1);  // the caption double-click option is off
  EXPECT_EQ(requests.caption_double_click, 0);
  frame(2);
  EXPECT_EQ(requests.last_command, kCommandResetWindowSize);
  rig.engine.display.settings.caption_double_click = true;
  frame(3);
  EXPECT_EQ(requests.caption_double_click, 1);  // window 0 + 1
  // Not reported while maximised.
  requests.caption_double_click = 0;
  GameWindow& main = rig.engine.display.windows[0];
  main.maximise_button = 1;
  rig.platform.MaximiseWindow(main.handle);
  rig.Pump();
  ASSERT_EQ(rig.engine.display.screen.maximised, 1);
  frame(4);
  EXPECT_EQ(requests.caption_double_click, 0);
}

TEST(CloseButton, EachModeDoesItsOwnThing) {
  struct Case {
    uint8_t mode;
    int answer;
    bool closed;
    bool quit;
    int64_t request;
  };
  const Case cases[] = {
      {kCloseTellScript, 0, false, false, 1},
      {kCloseAsk, kDialogNo, false, false, 0},
      {kCloseAsk, kDialogYes, true, true, 0},
      {kCloseQuit, 0, true, true, 0},
  };
  for (const Case& c : cases) {
    HeadlessOptions options;
    options.dialog_answer = c.answer;
    PlatformEvent close;
    close.kind = EventKind::kClose;
    options.timeline.push_back(ScriptedEvent{1, 0, close});  // the close button of window 0
    DisplayRig rig(320, 240, options);
    rig.engine.display.windows[0].close_mode = c.mode;
    rig.platform.BeginInputFrame(1);
    rig.Pump();
    EXPECT_EQ(rig.engine.display.windows[0].created, !c.closed) << int(c.mode);
    EXPECT_EQ(rig.engine.core.messages.quit_posted, c.quit) << int(c.mode);
    EXPECT_EQ(rig.engine.display.screen.quit != 0, c.quit) << int(c.mode);
    EXPECT_EQ(rig.engine.display.requests.close, c.request) << int(c.mode);
    bool asked = !rig.platform.shown_dialogs().empty();
    EXPECT_EQ(asked, c.mode == kCloseAsk) << int(c.mode);
    if (asked) {
      EXPECT_EQ(rig.platform.shown_dialogs().back().text,
                Utf8ToSjis("終了します。よろしいですか？"));
    }
    EXPECT_FALSE(rig.engine.display.frozen.load());
  }
}

TEST(Shapes, NonBlackRunsBecomeRows) {
  LayerRecord layer;
  layer.width = 5;
  layer.height = 2;
  std::vector<uint8_t> pixels(4 * 5 * 3 + 4, 0);
  layer.pixels = pixels.data();
  auto set = [&](int32_t x, int32_t y, uint32_t p) {
    std::memcpy(&pixels[(size_t(y) * 5 + x) * 4], &p, 4);
  };
  set(1, 0, 0x00ffffff);
  set(2, 0, 0xff000001);
  set(4, 0, 0x00010000);
  set(0, 1, 0xff000000);  // black with alpha: still black
  set(3, 1, 0x00000100);
  std::vector<ShapeRect> rects;
  ASSERT_TRUE(ShapeOfLayer(layer, &rects));
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].x, 1);
  EXPECT_EQ(rects[0].width, 2);
  EXPECT_EQ(rects[1].x, 4);
  EXPECT_EQ(rects[2].x, 3);
  EXPECT_EQ(rects[2].y, 1);
  EXPECT_EQ(rects[2].height, 1);

  // 1999 runs fit; 2000 do not.
  for (int32_t runs : {1999, 2000}) {
    LayerRecord wide;
    wide.width = runs * 2;
    wide.height = 1;
    std::vector<uint8_t> row(size_t(wide.width) * 8 + 4, 0);
    for (int32_t i = 0; i < runs; ++i) row[size_t(i) * 8] = 0xff;
    wide.pixels = row.data();
    EXPECT_EQ(ShapeOfLayer(wide, &rects), runs == 1999) << runs;
    EXPECT_EQ(rects.size(), runs == 1999 ? 1999u : 0u);
  }
}

TEST(DragMask, NonBlackMaskPixelsDragTheWindow) {
  DisplayRig rig(320, 240);
  Engine& engine = rig.engine;
  TreeNode* node = CreateNode(engine, engine.gfx.layers.root, "W0/grip", false, 5);
  LayerRecord* grip = AttachNewRecord(engine, node);
  ASSERT_EQ(ResizeLayerBuffer(engine, *grip, 20, 10), 0);
  grip->x = 100;
  grip->y = 50;
  std::memset(grip->pixels, 0xff, 20 * 4);  // the top row is white
  engine.display.windows[0].drag_mask = "W0/grip";
  ApplyDragMask(engine, 0);
  WindowHandle handle = engine.display.windows[0].handle;
  EXPECT_TRUE(rig.platform.DragsAt(handle, 100, 50));
  EXPECT_TRUE(rig.platform.DragsAt(handle, 119, 50));
  EXPECT_FALSE(rig.platform.DragsAt(handle, 120, 50));  // beyond the mask
  EXPECT_FALSE(rig.platform.DragsAt(handle, 105, 51));  // a black mask pixel
  EXPECT_FALSE(rig.platform.DragsAt(handle, 99, 50));
  engine.display.windows[0].drag_mask.clear();
  ApplyDragMask(engine, 0);
  EXPECT_FALSE(rig.platform.DragsAt(handle, 100, 50));
}

TEST(Screenshot, WritesWindowZerosPictureAsRgb) {
  DisplayRig rig(3, 2);
  rig.PaintPattern();
  std::memcpy(rig.W0().pixels + 4, "\x10\x20\x30\x40", 4);  // (1, 0): blue 0x10 ... alpha 0x40
  ScratchDir dir;
  std::string path = (dir.path() / "shot.png").string();
  ASSERT_EQ(WriteScreenshot(rig.engine, path), 0);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));
  std::vector<uint8_t> rgb(3 * 2 * 3);
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0);
  // (1, 0) keeps red 0x30, green 0x20, blue 0x10; (2, 1) is 0xff001002: red 0, green 0x10, blue 2.
  EXPECT_EQ(rgb[3], 0x30);
  EXPECT_EQ(rgb[4], 0x20);
  EXPECT_EQ(rgb[5], 0x10);
  EXPECT_EQ(rgb[15], 0x00);
  EXPECT_EQ(rgb[16], 0x10);
  EXPECT_EQ(rgb[17], 0x02);
}

}  // namespace
