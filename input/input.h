// Public interface of per-frame input samples, key table and cursor.
#pragma once

#include <cstdint>

struct Engine;

// State of per-frame input samples, key table and cursor (frame-tick thread).
struct InputState {};

// --- start-up, frame tick and shutdown ---------------------------------------------------

// Counts the joysticks (at most 16) and prepares their state.
void CountJoysticks(Engine& engine);

// Samples keys, buttons, cursor and joysticks for this frame.
void SampleInput(Engine& engine);

// Per-frame input and window bookkeeping inside the frame tick.
void UpdateFrameInput(Engine& engine);
