// The SDL backend on a private virtual X display: window 0 opens with the configured client size
// and title, and a presented picture reaches it; the window-manager stand-ins (the reset-size
// shortcut, double presses on the drag area, the screen-saver switch) become the engine's events;
// and it answers as the headless backend does where both reach the same facility.
#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "core/engine.h"
#include "core/project_config.h"
#include "platform/headless/headless.h"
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
    WindowOptions options;
    options.caption = "standins";
    options.client_width = 64;
    options.client_height = 48;
    WindowHandle window = platform->CreateWindow(options);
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
    // presses further apart are not. The presses carry their own time stamps (queued as they
    // are: SDL_PushEvent would stamp them with the present time).
    SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, "400");
    auto press = [&](uint32_t timestamp) {
      SDL_Event e{};
      e.type = SDL_WINDOWEVENT;
      e.window.event = SDL_WINDOWEVENT_HIT_TEST;
      e.window.windowID = SDL_GetWindowID(sdl);
      e.window.timestamp = timestamp;
      ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_ADDEVENT, 0, 0), 1) << SDL_GetError();
    };
    press(1000);
    press(1400);
    EXPECT_EQ(PollKinds(*platform), (std::vector<EventKind>{EventKind::kCaptionDoubleClick}));
    press(2000);
    press(2401);
    EXPECT_EQ(PollKinds(*platform), (std::vector<EventKind>{})) << "401 ms apart";
    press(2500);
    EXPECT_EQ(PollKinds(*platform), (std::vector<EventKind>{EventKind::kCaptionDoubleClick}))
        << "the slow second press starts the next double-click";

    platform->AllowScreenSaver(false);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    platform->AllowScreenSaver(true);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    platform->DestroyWindow(window);
  }
  unsetenv("SDL_VIDEODRIVER");
}

// What a backend says of the desktop, a window's life, the user's folders, the program file,
// processes and a shared block, one fact a line.
std::string DescribeServices(Platform& p, const std::string& block_name) {
  std::ostringstream out;
  DesktopInfo d = p.Desktop();
  out << "desktop " << d.width << "x" << d.height << "x" << d.depth << " " << d.refresh << "\n";
  out << "monitors " << p.MonitorCount() << "\n";
  for (int32_t i = -1; i <= p.MonitorCount(); ++i) {
    MonitorInfo m;
    if (!p.GetMonitor(i, m)) {
      out << "monitor " << i << " none\n";
    } else {
      out << "monitor " << i << " " << m.x << "," << m.y << " " << m.width << "x" << m.height
          << " work " << m.work_x << "," << m.work_y << " " << m.work_width << "x" << m.work_height
          << " " << m.depth << " " << m.refresh << "\n";
    }
    for (const DisplayMode& mode : p.DisplayModes(i)) {
      out << "  mode " << mode.width << "x" << mode.height << "x" << mode.depth << " "
          << mode.refresh << "\n";
    }
  }
  WindowOptions options;
  options.tag = 0;
  options.caption = Utf8ToSjis("同じ窓");
  options.x = 100;
  options.y = 50;
  options.client_width = 64;
  options.client_height = 48;
  options.visible = true;
  WindowHandle window = p.CreateWindow(options);
  auto state = [&](const char* when) {
    WindowState w;
    if (!p.GetWindowState(window, w)) {
      out << when << ": no window\n";
      return;
    }
    out << when << ": " << SjisToUtf8(w.caption) << " " << w.x << "," << w.y << " "
        << w.client_width << "x" << w.client_height << " visible " << w.visible << " monitor "
        << p.MonitorOfWindow(window) << "\n";
  };
  state("created");
  p.MoveWindow(window, 120, 60);
  p.ResizeWindow(window, 80, 40);
  p.SetWindowCaption(window, "moved");
  state("moved");
  p.DestroyWindow(window);
  state("destroyed");
  out << "app data " << p.SpecialFolderHost(SpecialFolder::kAppData) << "\n";
  out << "documents " << p.SpecialFolderHost(SpecialFolder::kDocuments) << "\n";
  out << "program " << p.ExecutableHost() << "\n";
  out << "os " << p.OsCode() << "\n";
  ProcessHandle child = p.StartWatchedProcess("sh", {"-c", "exit 3"});
  out << "child started " << (child != kNoProcess) << " ended " << p.WaitForProcess(child, 60000)
      << "\n";
  p.ReleaseProcess(child);
  out << "missing program " << (p.StartWatchedProcess("/nonexistent/program", {}) == kNoProcess)
      << " " << p.StartProcess("/nonexistent/program", {}) << "\n";
  SharedMemory block;
  bool created = p.CreateSharedMemory(block_name, 64, block);
  out << "block " << created << " " << block.size << " zeroed "
      << (created &&
          std::all_of(block.data, block.data + block.size, [](uint8_t b) { return b == 0; }))
      << "\n";
  p.ReleaseSharedMemory(block);
  out << "released " << (block.data == nullptr) << "\n";
  return out.str();
}

// Both backends reach the host's processes, shared memory, folders and program file; the
// headless one is given the desktop Xvfb shows (one 1024 x 768 screen, no panels, no known
// refresh rate). Their answers agree line for line.
TEST(SdlBackend, AnswersAsTheHeadlessBackendDoes) {
  XvfbDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  setenv("SDL_VIDEODRIVER", "x11", 1);
  {
    std::unique_ptr<Platform> sdl = CreateSdlPlatform();
    HeadlessOptions options;
    options.desktop = DesktopInfo{1024, 768, 32, 0};
    options.monitors = {MonitorInfo{0, 0, 1024, 768, 0, 0, 1024, 768, 32, 0}};
    options.display_modes = {DisplayMode{1024, 768, 32, 0}};
    HeadlessPlatform headless(options);
    std::string block = "/vornik-backends-" + std::to_string(getpid());
    std::string sdl_facts = DescribeServices(*sdl, block);
    EXPECT_EQ(sdl_facts, DescribeServices(headless, block));
    EXPECT_NE(sdl_facts.find("moved 120,60 80x40 visible 1"), std::string::npos) << sdl_facts;
    EXPECT_NE(sdl_facts.find("child started 1 ended 1"), std::string::npos) << sdl_facts;

    // A block one backend made is the other's under the same name.
    SharedMemory made, opened;
    ASSERT_TRUE(sdl->CreateSharedMemory(block, 16, made));
    made.data[5] = 0x5a;
    ASSERT_TRUE(headless.CreateSharedMemory(block, 16, opened));
    EXPECT_EQ(opened.data[5], 0) << "opening an existing block zeroes it, as creating does";
    EXPECT_EQ(made.data[5], 0);
    opened.data[7] = 0xa5;
    EXPECT_EQ(made.data[7], 0xa5);
    headless.ReleaseSharedMemory(opened);
    sdl->ReleaseSharedMemory(made);
  }
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
