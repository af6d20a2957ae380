// Test helpers: images of project files, the stand-in link program, running the built programs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/test_engine.h"
#include "tools/kbnwrite/kbnwrite.h"

// The fields of kqbin\kqcfg.kbn (defaults: a 640 x 480 window titled "VORNIK"), and a stored
// title length that may disagree with the title, for damaged files.
struct ProjectConfigFields : kbn::ProjectConfigFile {
  ProjectConfigFields() { title = "VORNIK"; }
  int32_t title_length = -1;  // the stored length; -1 = the title's size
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
