// Placeholders for the start-up, frame-tick and shutdown steps of this subsystem until it
// lands: each does nothing and reports success.
#include "input/input.h"

void CountJoysticks(Engine&) {}
void SampleInput(Engine&) {}
void UpdateFrameInput(Engine&) {}
void HandleInputEvent(Engine&, int32_t, const PlatformEvent&) {}
