// The entry point: single instance, paths, the appended archive, screen-saver switches, then
// start-up, the main loop and shutdown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cli.h"

struct Engine;

// What the end of the executable says about an appended archive.
struct AppendedArchive {
  enum class Kind {
    kPlain,            // no trailer: the plain engine, nothing appended
    kMissingResource,  // a trailer whose size field is 0
    kNothingAppended,  // the size field is the file's own size
    kAppended,         // a KQER marker record at the size field's offset
  } kind = Kind::kPlain;
  uint64_t offset = 0;       // the marker's file offset (kAppended)
  uint32_t screensaver = 0;  // the marker's screen-saver flag (kAppended)
};

// Reads the trailer of the executable at host path exe.
AppendedArchive DetectAppendedArchive(const std::string& exe);

// Fills the engine's paths from the running program and the game folder (host paths).
void ComputePaths(Engine& engine, const std::string& executable_host,
                  const std::string& game_folder_host);

// Runs the program: argv is the command line as given, options its parse. Returns the process
// exit status.
int RunVornik(Engine& engine, const LaunchOptions& options, const std::vector<std::string>& argv);
