// Public interface of the utility command, debug log and compiler link.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Engine;

// State of the utility command, debug log and compiler link (frame-tick thread; the log under the
// global lock).
struct DevToolsState {
  std::vector<std::string> file_list;  // the last folder listing (system values 14 and 15)
  bool log_started = false;            // the debug log was started afresh in this run
  uint64_t log_bytes = 0;              // bytes appended to the debug log in this run
};

// The utility command (code 116).
int8_t CmdDebugConsole(Engine& engine);

// Appends a line to the debug log "debuglog.txt" in the base folder; the first write of a run
// replaces the file and starts with the banner.
void AppendDebugLog(Engine& engine, std::string_view text);

// Deletes the debug log file.
void DeleteDebugLog(Engine& engine);
