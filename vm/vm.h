// Public interface of the script virtual machine: command table, scripts, variables, threads.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/graphics.h"
#include "vm/state.h"

struct Engine;

// Releases the thread record of a thread node when the tree frees the node.
void ReleaseThreadRecord(void* context, TreeNode& node);

// Dispatch state of the scheduler.
struct DispatchState {
  ThreadRecord* thread = nullptr;  // the current thread (null between passes)
  TreeNode* node = nullptr;        // its node
  int32_t instruction = 0;         // index of the instruction being executed
  int8_t last_result = 0;          // the last handler result
  bool rerun_requested = false;    // run another pass in this frame
  int64_t resume_key = 0;          // the re-run skips threads with a greater order key
  uint64_t step_counter = 0;       // developer corner check, every 1024 steps
  uint8_t corner_flags = 0;        // 4 bits, one per screen corner reached
  bool inactive_pause = false;     // threads wait in the pause gate
  bool run_while_inactive = true;  // threads keep running while the main window is inactive
  bool main_window_active = true;  // reported by the window event handling
  uint32_t pause_started = 0;      // when the inactive pause began (system ms)
};

// State of the script virtual machine (frame-tick thread).
struct VmState {
  bool trace = false;  // --trace: one line per executed instruction to standard error
  CommandDefinitions defs;
  std::array<CommandHandler, kCommandCount> commands{};
  std::array<uint8_t, kCommandSwitchCount> command_switches{};
  std::vector<std::string> not_built_said;  // what ReportNotBuilt has said in this run
  Binder binder;
  ScriptTable scripts;
  VariableTable vars;
  Evaluator eval;
  LabelTable labels;
  NodeTree threads{ReleaseThreadRecord, nullptr};  // thread root: the group "" and SYSTEM
  DispatchState dispatch;
  MessageAccumulator message;
  std::array<PlayTimer, 4> timers;
  bool manual_pause_running = false;    // the utility command's pause clock
  uint32_t manual_pause_started = 0;    // its start (system ms)
  std::mt19937 random;                  // the math command's generator
  std::array<int32_t, 8> start_time{};  // local date and time at start-up (system value 0)
};

// The script position of the instruction being executed: the current script's source file name
// and line. False when no script thread is running.
bool CurrentScriptPosition(const Engine& engine, std::string_view* file, int32_t* line);

// The window event handling reports the main window's activation here; the inactivity pause and
// the run-while-inactive switch read it.
void SetMainWindowActive(Engine& engine, bool active);

// --- start-up, frame tick and shutdown ---------------------------------------------------

// Seeds the engine random generator from the millisecond clock (nothing in the engine draws
// from the C library generator, so it is left alone).
void SeedRandomGenerators(Engine& engine);

// Builds the typed evaluator tables and the expression opcode table; sets the 128 command switches
// to 1.
void BuildExpressionTables(Engine& engine);

// Creates the thread root with the thread group (empty name, order key 100) and the thread SYSTEM.
// 0 or nonzero after reporting.
int CreateThreadRoot(Engine& engine);

// Loads the catalogue, command definitions, script list, variables and labels, and places SYSTEM at
// SYSTEM_START. 0 or nonzero after reporting.
int StartVirtualMachine(Engine& engine);

// Sets the start time of the four play-time timers to now.
void StartPlayTimers(Engine& engine);

// The utility command's pause clock: while it runs, running play-time timers do not count.
void StartPauseClock(Engine& engine);
void StopPauseClock(Engine& engine);

// One scheduler pass over the thread root.
void RunSchedulerPass(Engine& engine);

// Whether a re-run of the scheduler was requested this pass; clears the request and the second
// re-run flag.
bool TakeRerunRequest(Engine& engine);

// Per-frame inactivity pause bookkeeping (activation comes from the platform).
void UpdateInactivityPause(Engine& engine);
