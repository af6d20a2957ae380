// The command line of the vornik program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

struct LaunchOptions {
  bool headless = false;
  int64_t frames = -1;          // end normally after this many frame ticks; -1 = no limit
  std::string screenshot;       // host path of the PNG written at the end, empty = none
  std::string input_file;       // host path of the headless input timeline, empty = none
  int dialog_answer = 0;        // button number headless dialogs return; 0 = default button
  bool has_script_key = false;  // --script-key given
  uint32_t script_key = 0;
  bool trace = false;             // one line per executed instruction to standard error
  std::string audio_out;          // host path of the headless sound output (WAVE), empty = none
  std::string audio_fail;         // the refusal the headless sound device gives, empty = none
  bool has_date = false;          // --date given
  int64_t date_ms = 0;            // the headless calendar's start (platform/calendar.h)
  std::string game_dir;           // host path; empty = the folder of the executable
  std::vector<std::string> args;  // script-visible arguments (UTF-8), without the program name
};

// Parses argv (argv[0] is the program). Returns false with a message for bad usage; `help` is
// set when usage was asked for.
bool ParseCommandLine(const std::vector<std::string>& argv, LaunchOptions& out, std::string& error,
                      bool& help);

// The sound device refusal a --audio-fail name stands for.
std::optional<AudioDeviceResult> AudioFailureByName(std::string_view name);

// The usage text.
const char* UsageText();
