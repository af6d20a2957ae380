// A project compiled through the compiler link and run by the engine on the SDL backend, inside
// this process, on a private virtual X display: its script creates a sub-window, switches the main
// window and its layer set to another size and draws a gradient with a checkerboard added over
// it. Once the engine has run its frame ticks, a capture of the X screen (xwd) shows each window
// at its size, and the main window's pixels are those of the engine's own screenshot picture.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "core/engine.h"
#include "core/entry.h"
#include "platform/sdl/sdl.h"
#include "support/image_tools.h"
#include "support/project_files.h"
#include "support/test_engine.h"
#include "support/xvfb.h"

namespace {

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, rows top to bottom
  uint32_t At(int32_t x, int32_t y) const { return rgb[size_t(y) * width + x]; }
};

uint32_t BigEndian32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A 32-bit true-colour window dump as xwd writes it: a header of 25 big-endian words (its own
// size first), the window name, the colour map, then the pixel rows.
std::optional<Picture> ParseXwd(const std::vector<uint8_t>& b) {
  if (b.size() < 100) return std::nullopt;
  auto word = [&](int i) { return BigEndian32(b, size_t(i) * 4); };
  uint32_t header = word(0), width = word(4), height = word(5), byte_order = word(7);
  uint32_t bits = word(11), line = word(12), colours = word(19);
  if (bits != 32 || width == 0 || height == 0 || width > 8192 || height > 8192) return std::nullopt;
  size_t start = size_t(header) + size_t(colours) * 12;
  if (b.size() < start + size_t(line) * height) return std::nullopt;
  Picture p{int32_t(width), int32_t(height), {}};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* q = &b[start + size_t(y) * line + size_t(x) * 4];
      uint32_t v = byte_order == 0 ? (uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0])
                                   : (uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3]);
      p.rgb.push_back(v);
    }
  }
  return p;
}

std::optional<Picture> ReadPng(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return std::nullopt;
  Picture p{int32_t(image.width), int32_t(image.height), {}};
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
    p.rgb.push_back(uint32_t(pixels[i]) << 16 | uint32_t(pixels[i + 1]) << 8 | pixels[i + 2]);
  }
  return p;
}

// The dump of the top-level window named name, when xwd finds it.
std::optional<Picture> Capture(const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::path out = dir / (name + ".xwd");
  std::filesystem::remove(out);
  if (RunProgram({"/usr/bin/xwd", "-silent", "-name", name, "-out", out.string()}).status != 0) {
    return std::nullopt;
  }
  return ParseXwd(ReadFileBytes(out.string()));
}

TEST(WindowCapture, TheXScreenShowsWhatTheScreenshotHolds) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  XvfbDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  ScratchDir dir;
  dir.Write("project.cfg", "title = capmain\nwidth = 320\nheight = 240\n");
  ASSERT_TRUE(RunConvert(
      {"-size", "400x300", "gradient:#2040c0-#f0a040", (dir.path() / "sky.png").string()}));
  ASSERT_TRUE(RunConvert({"-size", "64x64", "pattern:checkerboard", "-fill", "#ff2080", "-draw",
                          "circle 32,32 32,12", (dir.path() / "board.png").string()}));
  dir.Write("main.vks",
            "*SYSTEM_START\n"
            "  window 1 caption=\"capsub\" width=96 height=64 x=500 y=10\n"
            "  window 0 width=400 height=300\n"
            "  layer \":/W0/\" width=400 height=300\n"
            "  layer \"sky\" file=\"sky\" order=1\n"
            "  layer \"board\" file=\"board\" x=40 y=30 order=2 blend=1 opacity=200\n"
            "  wait 100000\n");
  std::filesystem::create_directories(dir.path() / "system" / "DEZez");
  std::filesystem::create_symlink(VORNIKC_BIN, dir.path() / "system" / "DEZez" / "DEZez");
  std::filesystem::path shot = dir.path() / "shot.png";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  std::optional<Picture> main_window, sub_window;
  {
    // The engine as the vornik program runs it, with 30 frame ticks: the script has drawn by the
    // second, and the windows keep the last frame's picture until shutdown.
    std::unique_ptr<Platform> platform = CreateSdlPlatform();
    auto engine = std::make_unique<Engine>(*platform);
    CurrentDirGuard guard(dir.path());
    ComputePaths(*engine, platform->ExecutableHost(), dir.path().string());
    engine->core.arguments.push_back(engine->core.paths.executable);
    engine->core.exit.frame_limit = 30;
    StartupResult startup = RunStartup(*engine);
    EXPECT_EQ(startup, StartupResult::kRunning);
    if (startup == StartupResult::kRunning) {
      RunMainLoop(*engine);
      main_window = Capture(dir.path(), "capmain");
      sub_window = Capture(dir.path(), "capsub");
      EXPECT_EQ(WriteScreenshot(*engine, shot.string()), 0);
    }
    Shutdown(*engine);
    EXPECT_EQ(ExitStatus(*engine, startup), 0);
  }
  unsetenv("SDL_VIDEODRIVER");
  ASSERT_TRUE(main_window.has_value());
  ASSERT_TRUE(sub_window.has_value());
  EXPECT_EQ(sub_window->width, 96);
  EXPECT_EQ(sub_window->height, 64);
  ASSERT_EQ(main_window->width, 400);
  ASSERT_EQ(main_window->height, 300);
  std::optional<Picture> screenshot = ReadPng(shot);
  ASSERT_TRUE(screenshot.has_value());
  // The picture is the drawn pattern: a gradient row by row and the added board over it.
  std::set<uint32_t> colours(screenshot->rgb.begin(), screenshot->rgb.end());
  EXPECT_GT(colours.size(), 100u);
  EXPECT_NE(screenshot->At(41, 31), screenshot->At(10, 31));
  // The window shows its layer set, at the window's size, pixel for pixel.
  ASSERT_EQ(screenshot->width, 400);
  ASSERT_EQ(screenshot->height, 300);
  int32_t mismatches = 0;
  for (int32_t y = 0; y < main_window->height; ++y) {
    for (int32_t x = 0; x < main_window->width; ++x) {
      if (main_window->At(x, y) != screenshot->At(x, y)) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
