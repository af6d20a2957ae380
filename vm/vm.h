// Public interface of the script virtual machine: command table, scripts, variables, threads.
#pragma once

#include <cstdint>
#include <string_view>

struct Engine;

// State of the script virtual machine: command table, scripts, variables, threads (frame-tick
// thread).
struct VmState {
  bool trace = false;  // --trace: one line per executed instruction to standard error
};

// The script position of the instruction being executed: the current script's source file name
// and line. False when no script thread is running.
bool CurrentScriptPosition(const Engine& engine, std::string_view* file, int32_t* line);

// --- start-up, frame tick and shutdown ---------------------------------------------------

// Seeds the engine random generator (milliseconds) and the library one (calendar time).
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

// One scheduler pass over the thread root.
void RunSchedulerPass(Engine& engine);

// Whether a re-run of the scheduler was requested this pass; clears the request and the second
// re-run flag.
bool TakeRerunRequest(Engine& engine);

// Per-frame inactivity pause bookkeeping (activation comes from the platform).
void UpdateInactivityPause(Engine& engine);
