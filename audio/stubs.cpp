// Placeholders for the start-up, frame-tick and shutdown steps of this subsystem until it
// lands: each does nothing and reports success.
#include "audio/audio.h"

int CreateSoundRoot(Engine&) {
  return 0;
}
int OpenSoundDevice(Engine&) {
  return 0;
}
int StartSoundThread(Engine&) {
  return 0;
}
void StopSoundThread(Engine&) {}
