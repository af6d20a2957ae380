// Public interface of the developer tools: the utility command, the debug log and the compiler
// link that hands an unpacked project's compiled files to the engine.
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

// The utility command.
int8_t CmdDebugConsole(Engine& engine);

// Appends a line to the debug log "debuglog.txt" in the base folder; the first write of a run
// replaces the file and starts with the banner.
void AppendDebugLog(Engine& engine, std::string_view text);

// Deletes the debug log file.
void DeleteDebugLog(Engine& engine);

// The compiler link's shared blocks and its protocol constants.
inline constexpr char kLinkControlName[] = "/VORNIKCompilerFileMapObject";
inline constexpr char kLinkDataName[] = "/VORNIKCompilerFileMapObject2";
inline constexpr uint32_t kLinkControlSize = 512;
inline constexpr uint32_t kLinkVersion = 555;
// Offsets in the control block.
inline constexpr uint32_t kLinkReady = 0;        // u32, compiler: 1 = compiled data ready
inline constexpr uint32_t kLinkDataCreated = 4;  // u32, engine: 1 = data block created
inline constexpr uint32_t kLinkResult = 12;      // u32, compiler: 1 = compilation succeeded
inline constexpr uint32_t kLinkFileCount = 16;   // u32, compiler: number of files
inline constexpr uint32_t kLinkDataSize = 20;    // u32, compiler: data block bytes (0 = 16)
inline constexpr uint32_t kLinkVersionAt = 128;  // u32, engine: interface version
inline constexpr uint32_t kLinkFolder = 132;     // text, engine then compiler: the project folder

// Starts the compiler (system\DEZez\DEZez kq), waits for it and takes its compiled files into the
// compiler-supplied file source. 0 to continue start-up, nonzero to end (after the message).
int EstablishCompilerLink(Engine& engine);

// Parses a data block into (name, bytes) records appended to the compiler-supplied files; false
// for a block whose records run past its end.
bool TakeCompiledFiles(Engine& engine, const uint8_t* data, uint32_t size, uint32_t count);
