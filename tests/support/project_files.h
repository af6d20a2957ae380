// Test helpers: images of project files, the stand-in link program, running the built programs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/test_engine.h"

// The fields of kqbin\kqcfg.kbn (defaults: a 640 x 480 window titled "VORNIK").
struct ProjectConfigFields {
  int32_t width = 640;
  int32_t height = 480;
  int32_t show_at_first_frame = 1;
  std::array<uint8_t, 12> extension_prefs = {1, 2, 3, 4, 5, 6, 0, 1, 2, 0, 0, 0};
  int32_t frame_worker_mode = 0;
  int32_t debug_mode = 0;
  int32_t sound_mode = 0;
  int32_t loose_first_unpacked = 0;
  int32_t loose_first_packed = 0;
  std::string title = "VORNIK";  // Shift-JIS bytes
  int32_t title_length = -1;     // the stored length; -1 = the title's size
};
std::vector<uint8_t> ProjectConfigImage(const ProjectConfigFields& fields);

// kqbin\kqe.kbn with the entries in file order (texts Shift-JIS).
std::vector<uint8_t> CatalogueImage(const std::vector<std::pair<int32_t, std::string>>& entries);

// 32 little-endian fields (kqcfg.dat, kqsfs.dat), zero where not given.
std::vector<uint8_t> FieldsImage(const std::vector<std::pair<int, int32_t>>& fields);

// Installs the stand-in link program as dir/system/DEZez/DEZez with its linkstub.txt.
void InstallLinkStub(const ScratchDir& dir, const std::string& config);

// Runs a program with an argument vector; returns its exit status and what it wrote.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};
ProgramRun RunProgram(const std::vector<std::string>& argv, int timeout_seconds = 60);

// A game folder holding kqbin\kqcfg.kbn and kqbin\kqe.kbn.
void WriteMinimalProject(const ScratchDir& dir, const ProjectConfigFields& config = {},
                         const std::vector<std::pair<int32_t, std::string>>& catalogue = {});
