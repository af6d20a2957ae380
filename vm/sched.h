// Script threads and the scheduler: thread nodes under the thread root, one pass per frame in
// order-key order, stepping a thread until a handler asks it to stop, the pause gate, the thread
// commands, and the thread state text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vm/state.h"

struct Engine;

// The table-0 handler: holds the thread while the engine is paused for inactivity.
int8_t PauseGate(Engine& engine);

// Runs the current thread's instructions until a handler returns nonzero or the end request is
// raised.
void StepThread(Engine& engine);

// Makes thread run in script (loading it on first entry) and refreshes its cached pointers.
// False when the script cannot be loaded (reported).
bool EnterScript(Engine& engine, ThreadRecord& thread, int32_t script);

// Ends the current thread: its node leaves the tree; the dispatcher forgets it.
void EndCurrentThread(Engine& engine);

// The name of the current thread's node (empty when none).
std::string_view CurrentThreadName(const Engine& engine);

// The number of nodes directly under the thread root.
int64_t ThreadRootChildCount(const Engine& engine);

// Updates the inactivity pause from the main window's activation; paused time is added to the
// running play-time timers when the pause ends.
void UpdatePauseState(Engine& engine);

// The thread state text of a thread (block stacks, message marker, pc, script name).
std::string WriteThreadState(const Engine& engine, const ThreadRecord& thread);
// Restores a thread's control state from a state text. 0, or -1 after reporting (900000 for a
// text that is not a state, 102130 for an unknown script name).
int RestoreThreadState(Engine& engine, ThreadRecord& thread, std::string_view text);

int8_t CmdThreadStart(Engine& engine);
int8_t CmdThreadEnd(Engine& engine);
int8_t CmdThreadQuery(Engine& engine);
int8_t CmdWait(Engine& engine);
