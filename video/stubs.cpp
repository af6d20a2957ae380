// Placeholders for the start-up, frame-tick and shutdown steps of this subsystem until it
// lands: each does nothing and reports success.
#include "video/video.h"

void AdvanceMovieFrame(Engine&) {}
bool MovieOccupiesDisplay(const Engine&) {
  return false;
}
void StopMovies(Engine&) {}
void CheckPlayerChanges(Engine&) {}
