// Public interface of per-frame input samples, key table and cursor.
#pragma once

#include <cstdint>

struct Engine;
struct PlatformEvent;

// State of per-frame input samples, key table and cursor (frame-tick thread).
struct InputState {};

// --- start-up, frame tick and shutdown ---------------------------------------------------

// Counts the joysticks (at most 16) and prepares their state.
void CountJoysticks(Engine& engine);

// Samples keys, buttons, cursor and joysticks for this frame.
void SampleInput(Engine& engine);

// Per-frame input and window bookkeeping inside the frame tick.
void UpdateFrameInput(Engine& engine);

// Takes a mouse, keyboard, text, drop or pad event of game window `window` (0-3) from the
// window event handling.
void HandleInputEvent(Engine& engine, int32_t window, const PlatformEvent& event);
