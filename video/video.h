// Public interface of movies and external players.
#pragma once

struct Engine;

// State of movies and external players (frame-tick thread).
struct VideoState {};
