// Public interface of persistence: save files and memory slots, the user configuration files
// kqcfg.dat and kqsfs.dat, and the save folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "persist/save_format.h"

struct Engine;

// The settings of kqcfg.dat. Each field changes only for the values the settings tool writes;
// without the file every setting keeps the default below.
struct UserConfig {
  bool file_read = false;            // kqcfg.dat existed
  uint8_t frame_switch = 0;          // field 0: frame tick and cursor commands
  uint8_t tool_switch = 0;           // field 1: kept for the settings tool only
  bool allow_sse = true;             // field 2: SSE pixel kernels permitted
  bool allow_sse2 = true;            // field 3: SSE2 pixel kernels permitted
  bool single_processor = false;     // field 4 = 0: worker threads use one processor
  uint8_t field5_switch = 0;         // field 5: kept, read by nothing else
  uint8_t fullscreen_display = 1;    // field 6 (inverted): display switch of full screen
  uint8_t fullscreen_mode = 1;       // field 7 (0->1, 1->2, 2->3, 3->0): full screen and cursor
  uint8_t drawing_level = 1;         // field 8: 3 - drawing method (default: CPU bilinear)
  bool drawing_switch = true;        // field 8: on for methods 0-2
  bool direct_drawing = false;       // field 8: the GPU drawing switch (system value 113)
  uint8_t window_proc_switch = 0;    // field 9
  uint8_t value121_switch = 0;       // field 10: system value 121
  uint8_t device_fallback = 0;       // field 12: GPU device creation fallback
  bool texture_16bit = false;        // field 13: 16-bit textures instead of 32-bit
  uint8_t texture_upload = 0;        // field 14
  uint8_t field15_switch = 0;        // field 15: kept, read by nothing else
  uint8_t version_check_switch = 0;  // field 22: start-up switch of the system version check
  // Set whenever the file exists, whatever it holds.
  int32_t texture_work_a = 0;        // 512 with the file
  int32_t texture_work_b = 0;        // 256 with the file
  bool display_switch_on_a = false;  // on with the file
  bool display_switch_on_b = false;  // on with the file
  bool display_switch_off_a = true;  // off with the file
  bool display_switch_off_b = true;  // off with the file
  bool display_switch_off_c = true;  // off with the file
};

// State of save files, memory slots and the user configuration (frame-tick thread).
struct PersistState {
  UserConfig config;
  int32_t save_base = 0;          // kqsfs.dat field 21 (0-3), system value 112
  std::string save_folder;        // engine form (Shift-JIS, "\"), always ends with "\"
  bool folder_read_only = false;  // the project folder is not writable (system value 9)
  // Base 0 of a game whose folder is not writable saves under the user's data folder instead;
  // this is then the game's own "save\", where loads look after save_folder (else empty).
  std::string game_save_folder;
  PendingBlocks pending;  // blocks built, not yet written
  std::vector<std::vector<uint8_t>> slots{size_t{kMemorySlotCount}};  // memory slots 0-499
};

// --- start-up --------------------------------------------------------------------------------

// Reads kqcfg.dat from the base folder and applies its fields. Always 0 (a missing or short
// file leaves the defaults).
int ReadUserConfig(Engine& engine);

// Reads kqsfs.dat and builds the save folder from its base, the brand and the title. Always 0.
int ReadSaveFolderSettings(Engine& engine);

// The save folder for a base (0-3; anything else is base 0).
std::string SaveFolderForBase(const Engine& engine, int32_t base);

// Creates and removes a temporary file in the current folder; marks the folder read-only when
// that fails, and then moves the save folder of base 0 to the user's data folder.
void ProbeWriteAccess(Engine& engine);

// --- save and load commands -----------------------------------------------------------------

int8_t CmdSave(Engine& engine);
int8_t CmdLoad(Engine& engine);
int8_t CmdSaveDiscard(Engine& engine);

// "/kqcfg": starts the settings program from the current folder with "/kqcfg".
void LaunchSettingsProgram(Engine& engine);
