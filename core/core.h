// Public interface of the engine core: paths, project configuration, settings, error reporter,
// frame timing and exit state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "storage/pack_names.h"

struct Engine;

// Paths computed at entry (Shift-JIS, engine form with "\").
struct CorePaths {
  std::string executable;     // the running program
  std::string base_folder;    // game folder, ASCII lower-cased, "\" separators, ends with "\"
  std::string instance_name;  // executable path with "\" as ":"; single-instance lock name
  std::string folder_name;    // base folder with "\" as ":"; second single-instance lock name
  std::string app_data;       // user's application-data folder
  std::string documents;      // user's documents folder
};

// kqbin\kqcfg.kbn as read at start-up; each switch keeps its low byte.
struct ProjectConfig {
  int32_t width = 0;  // main window client width (0 with height 0 = desktop size)
  int32_t height = 0;
  uint8_t show_at_first_frame = 0;
  std::array<uint8_t, 12> extension_prefs{};  // bytes 28-39: image (7) and sound (2) preferences
  uint8_t frame_worker_mode = 0;              // 1 = frame tick on a worker thread
  uint8_t debug_mode = 0;                     // developer switch: corner exit, Edit button
  uint8_t sound_mode = 0;                     // 0 off, 1 on if possible, 2 required
  uint8_t window_option_a = 0;                // offset 52
  uint8_t window_option_b = 0;                // offset 56
  uint8_t loose_first_unpacked = 0;           // switch B: loose files before packs when not packed
  uint8_t loose_first_packed = 0;             // switch C: loose files before packs when packed
  std::string title;                          // window title (Shift-JIS); empty becomes " "
};

// vornik.cfg: the project settings that stand in for the original's built-in constants.
struct ProjectSettings {
  uint32_t script_key = 0;
  bool script_key_from_command_line = false;
  uint8_t pack_name_key = kDefaultPackNameKey;
  // Identity with the configured swaps (ParsePackLengthSwaps reads the setting's text).
  std::array<uint8_t, 256> pack_length_permutation = DefaultPackLengthPermutation();
  std::array<uint8_t, 16> sequence_key{};
  std::string brand = "Tamberlow";
  std::string title = "Mirobel";
};

struct CoreState {
  CorePaths paths;
  ProjectConfig project;
  ProjectSettings settings;
  ErrorState error;
  std::vector<std::string> arguments;  // program name and up to 8 arguments (Shift-JIS)
};
