// Public interface of the game windows, screen modes and presentation.
#pragma once

struct Engine;

// State of the game windows, screen modes and presentation (frame-tick thread).
struct DisplayState {};
