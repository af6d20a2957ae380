// The SDL2 backend: real windows, events, message boxes and time.
#pragma once

#include <memory>

#include "platform/platform.h"

// Creates the SDL2 backend. Video is initialised here; when no display is reachable the backend
// still exists, but creating a window fails (and message boxes go to standard error only).
std::unique_ptr<Platform> CreateSdlPlatform();

// The Windows virtual-key code for an SDL scancode, 0 for keys without one (exposed for tests).
int32_t VirtualKeyOfScancode(int scancode);
