// The project file (project.cfg: window size, title, switches, extension preferences, the main
// source file) and the engine settings file vornik.cfg, whose script key scrambles the bodies.
// Both are "key = value" lines with "#" comments.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/project_config_layout.h"
#include "tools/vornikc/diagnostics.h"

namespace vornikc {

constexpr std::string_view kProjectFileName = "project.cfg";
constexpr std::string_view kEngineSettingsName = "vornik.cfg";

struct ProjectSettings {
  std::string main = "main.vks";  // the main source file, relative to the game folder
  std::string title = "VORNIK";   // window title, Shift-JIS
  int32_t width = 640;
  int32_t height = 480;
  int32_t show_window = 1;   // show the main window at the first frame
  int32_t frame_worker = 0;  // run the frame tick on a worker thread
  int32_t developer = 0;     // developer mode: corner exit and the error dialog's Edit button
  int32_t sound = 1;         // 0 off, 1 on when a device opens, 2 required
  int32_t window_option_a = 0;
  int32_t window_option_b = 0;
  int32_t loose_first_unpacked = 0;
  int32_t loose_first_packed = 0;
  // Extension preferences as kqcfg.kbn holds them: the image entries, then the sound entries.
  std::array<uint8_t, kqcfg::kExtensionPrefsSize> extension_prefs = kqcfg::kDefaultExtensionPrefs;
  bool japanese = true;  // language of the error texts: language = ja or en
};

// Parses project.cfg; errors go to diags with positions in file. Unknown keys are warnings.
bool ParseProjectSettings(std::string_view text, int file, Diagnostics& diags,
                          ProjectSettings* out);

// The script key of a vornik.cfg text (0 when it has none); false when the value is malformed.
bool ParseScriptKey(std::string_view text, uint32_t* key);

// The files of a new project.
std::string NewProjectSettingsText(std::string_view title);
std::string NewEngineSettingsText(uint32_t script_key, std::string_view title);

// A fresh random 32-bit key from the system's random source.
uint32_t FreshScriptKey();

}  // namespace vornikc
