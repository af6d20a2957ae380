// Public interface of save files and memory slots.
#pragma once

struct Engine;

// State of save files and memory slots (frame-tick thread).
struct PersistState {};
