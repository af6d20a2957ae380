// Public interface of the sound engine and its queue.
#pragma once

#include <cstdint>

struct Engine;

// State of the sound engine and its queue (shared with the sound thread under the global lock).
struct AudioState {};

// --- start-up, frame tick and shutdown ---------------------------------------------------

// Creates the sound root with S0. 0 or nonzero after reporting.
int CreateSoundRoot(Engine& engine);

// Opens the sound device when configured: 0 ok or sound off, nonzero when sound is required and
// cannot be opened.
int OpenSoundDevice(Engine& engine);

// Initialises the sound driver table and starts the sound thread. 0 or nonzero after reporting.
int StartSoundThread(Engine& engine);

// Waits until the sound thread has finished.
void StopSoundThread(Engine& engine);
