// The SDL backend on a private virtual X display: window 0 opens with the configured client size
// and title, and a presented picture reaches it.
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

}  // namespace
