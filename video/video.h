// Public interface of movies and external players.
#pragma once

#include <cstdint>

struct Engine;

// State of movies and external players (frame-tick thread).
struct VideoState {};

// --- start-up, frame tick and shutdown ---------------------------------------------------

// Copies the current movie frame into its layer, or closes a finished movie.
void AdvanceMovieFrame(Engine& engine);

// Whether a movie occupies the display (composition and presentation are skipped).
bool MovieOccupiesDisplay(const Engine& engine);

// Stops movies and player playback at shutdown.
void StopMovies(Engine& engine);

// With GPU drawing: asks each animation player whether it changed and marks a redraw.
void CheckPlayerChanges(Engine& engine);
