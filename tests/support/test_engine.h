// Test helpers: a headless engine in a scratch game folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "platform/headless/headless.h"

// A scratch folder under the test temporary directory, removed when the object dies.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }
  // Writes bytes to a file under the folder (creating sub-folders); name uses "/".
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  void Write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// Makes dir the current folder for the lifetime of the object.
class CurrentDirGuard {
 public:
  explicit CurrentDirGuard(const std::filesystem::path& dir);
  ~CurrentDirGuard();

 private:
  std::filesystem::path previous_;
};

// Brings up a headless engine's display as start-up does: the desktop from the platform, the
// pixel kernels and blend tables, the window records, a main window titled title of width x
// height with the given window options, the layer root with W0, and the events of the window's
// creation handled. False when a step failed.
bool StartDisplay(Engine& engine, int32_t width, int32_t height, const std::string& title,
                  uint8_t window_option_a = 0);
