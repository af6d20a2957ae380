// Public interface of per-frame input samples, key table and cursor.
#pragma once

struct Engine;

// State of per-frame input samples, key table and cursor (frame-tick thread).
struct InputState {};
