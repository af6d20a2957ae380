// Engine-wide switches scripts set: the end of the run, the run-while-inactive switch, the
// play-time timers and the pause clock (its switches are in vm/vm.h).
#pragma once

#include <cstdint>

struct Engine;

// Adds a paused span to the start of every running play-time timer, so that it is not counted.
void ExcludePausedTime(Engine& engine, uint32_t paused);

int8_t CmdQuit(Engine& engine);
int8_t CmdFrameRate(Engine& engine);
int8_t CmdSystemSettings(Engine& engine);
