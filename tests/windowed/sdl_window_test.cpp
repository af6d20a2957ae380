// The SDL backend on a private virtual X display: window 0 opens with the configured client size
// and title, and a presented picture reaches it; the window-manager stand-ins (the reset-size
// shortcut, double presses on the drag area, the screen-saver switch) become the engine's events.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/engine.h"
#include "core/project_config.h"
#include "platform/sdl/sdl.h"
#include "support/project_files.h"
#include "support/xvfb.h"

namespace {

TEST(SdlBackend, MainWindowHasTheConfiguredSizeAndTitle) {
  XvfbDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ScratchDir dir;
  CurrentDirGuard guard(dir.path());
  ProjectConfigFields fields;
  fields.width = 320;
  fields.height = 200;
  fields.title = Utf8ToSjis("テストの窓");
  dir.Write("kqbin/kqcfg.kbn", ProjectConfigImage(fields));
  {
    std::unique_ptr<Platform> platform = CreateSdlPlatform();
    Engine engine(*platform);
    ASSERT_EQ(ReadProjectConfig(engine), 0);
    ASSERT_EQ(CreateMainWindow(engine), 0);
    WindowHandle window = engine.display.windows[0].handle;
    platform->ShowWindow(window, true);
    std::vector<uint8_t> picture(320 * 200 * 4, 0x80);
    PresentRect all{0, 0, 320, 200, 0, 0};
    EXPECT_TRUE(platform->Present(window, PixelView{picture.data(), 320, 200, 320 * 4}, {&all, 1}));
    PlatformEvent event;
    while (platform->PollEvent(event)) {
    }
    WindowState state;
    ASSERT_TRUE(platform->GetWindowState(window, state));
    EXPECT_EQ(state.client_width, 320);
    EXPECT_EQ(state.client_height, 200);
    EXPECT_EQ(state.caption, Utf8ToSjis("テストの窓"));
    EXPECT_TRUE(state.visible);
    DesktopInfo desktop = platform->Desktop();
    EXPECT_EQ(desktop.width, 1024);
    EXPECT_EQ(desktop.height, 768);
    ReleaseDisplay(engine);
    EXPECT_FALSE(platform->GetWindowState(window, state));
  }
  unsetenv("SDL_VIDEODRIVER");
}

// The SDL window whose title is title (the backend keeps its windows to itself).
SDL_Window* SdlWindowTitled(const char* title) {
  for (uint32_t id = 1; id < 64; ++id) {
    SDL_Window* w = SDL_GetWindowFromID(id);
    if (w != nullptr && std::string(SDL_GetWindowTitle(w)) == title) return w;
  }
  return nullptr;
}

// The kinds of the engine events the waiting SDL events become.
std::vector<EventKind> PollKinds(Platform& platform) {
  std::vector<EventKind> kinds;
  PlatformEvent event;
  while (platform.PollEvent(event)) kinds.push_back(event.kind);
  return kinds;
}

TEST(SdlBackend, WindowManagerStandInsBecomeEngineEvents) {
  XvfbDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  setenv("SDL_VIDEODRIVER", "x11", 1);
  {
    std::unique_ptr<Platform> platform = CreateSdlPlatform();
    WindowSpec spec;
    spec.caption = "standins";
    spec.client_width = 64;
    spec.client_height = 48;
    WindowHandle window = platform->CreateWindow(spec);
    ASSERT_NE(window, kNoWindow);
    SDL_Window* sdl = SdlWindowTitled("standins");
    ASSERT_NE(sdl, nullptr);
    PollKinds(*platform);

    // Alt+Home is the reset-size command, once per press; Home alone stays a key.
    auto key = [&](uint32_t type, SDL_Scancode code, uint16_t mod, uint8_t repeat) {
      SDL_Event e{};
      e.type = type;
      e.key.windowID = SDL_GetWindowID(sdl);
      e.key.keysym.scancode = code;
      e.key.keysym.mod = mod;
      e.key.repeat = repeat;
      SDL_PushEvent(&e);
    };
    key(SDL_KEYDOWN, SDL_SCANCODE_HOME, KMOD_LALT, 0);
    key(SDL_KEYDOWN, SDL_SCANCODE_HOME, KMOD_LALT, 1);
    key(SDL_KEYUP, SDL_SCANCODE_HOME, KMOD_LALT, 0);
    key(SDL_KEYDOWN, SDL_SCANCODE_HOME, KMOD_NONE, 0);
    EXPECT_EQ(PollKinds(*platform),
              (std::vector<EventKind>{EventKind::kSystemCommand, EventKind::kKeyDown}));

    // Two presses on the drag area within the double-click time are a caption double-click;
    // presses further apart are not (SDL stamps each event as it is queued).
    SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, "400");
    auto press = [&] {
      SDL_Event e{};
      e.type = SDL_WINDOWEVENT;
      e.window.event = SDL_WINDOWEVENT_HIT_TEST;
      e.window.windowID = SDL_GetWindowID(sdl);
      SDL_PushEvent(&e);
    };
    press();
    press();
    EXPECT_EQ(PollKinds(*platform), (std::vector<EventKind>{EventKind::kCaptionDoubleClick}));
    press();
    SDL_Delay(600);
    press();
    EXPECT_EQ(PollKinds(*platform), (std::vector<EventKind>{}));

    platform->AllowScreenSaver(false);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    platform->AllowScreenSaver(true);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    platform->DestroyWindow(window);
  }
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
