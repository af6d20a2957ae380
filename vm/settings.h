// Engine-wide switches scripts set: the end of the run, the run-while-inactive switch, the
// play-time timers and the pause clock.
#pragma once

#include <cstdint>

struct Engine;

// Adds a paused span to the start of every running play-time timer, so that it is not counted.
void ExcludePausedTime(Engine& engine, uint32_t paused);

// The utility command's pause clock: while it runs, running play-time timers do not count.
void StartPauseClock(Engine& engine);
void StopPauseClock(Engine& engine);

int8_t CmdQuit(Engine& engine);
int8_t CmdFrameRate(Engine& engine);
int8_t CmdSystemSettings(Engine& engine);
