// The message text accumulator: message text instructions append characters (with a mark per
// character) to one engine-wide text; a message end marks it for clearing at the thread's next
// step.
#pragma once

#include <cstdint>

struct Engine;

// Empties the accumulator when it is marked for clearing.
void ClearMessage(Engine& engine);

int8_t CmdMessageAppend(Engine& engine);
int8_t CmdMessageAppendRaw(Engine& engine);
int8_t CmdMessageEnd(Engine& engine);
