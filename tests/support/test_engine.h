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
