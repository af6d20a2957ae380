// Test helpers: scratch folders and a headless display.
#include "support/test_engine.h"

#include <fstream>
#include <random>

// The folder name appends two draws from std::random_device after the prefix, so concurrent test
// processes get distinct folders; create_directories also makes any missing parents and throws
// when it fails.
ScratchDir::ScratchDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("vornik-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails, at the cost of
  // leaving the folder behind.
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::filesystem::path file = path_ / name;
  // Creating the parent first lets names such as "sub/file.bin" land in folders that do not exist
  // yet.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void ScratchDir::Write(const std::string& name, const std::string& text) const {
  Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

CurrentDirGuard::CurrentDirGuard(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

CurrentDirGuard::~CurrentDirGuard() {
  std::filesystem::current_path(previous_);
}

bool StartDisplay(Engine& engine, int32_t width, int32_t height, const std::string& title,
                  uint8_t window_option_a) {
  DesktopInfo desktop = engine.platform.Desktop();
  engine.core.system.desktop_width = desktop.width;
  engine.core.system.desktop_height = desktop.height;
  engine.core.system.desktop_depth = desktop.depth;
  engine.core.project.width = width;
  engine.core.project.height = height;
  engine.core.project.title = title;
  engine.core.project.window_option_a = window_option_a;
  SelectPixelKernels(engine);
  BuildBlendTables(engine);
  // The || short-circuits, so the main window is created only after the window records succeed; a
  // nonzero code from either makes the start fail.
  if (CreateWindowRecords(engine) != 0 || CreateMainWindow(engine) != 0) return false;
  TreeNode* w0 = CreateLayerRoot(engine, width, height);
  if (w0 == nullptr) return false;
  // Layer set 0 takes the root as W0.
  DisplayLayerSet(engine, 0, w0);
  // Handles the events queued by the window's creation before the caller draws anything.
  HandleWindowEvents(engine);
  return true;
}
