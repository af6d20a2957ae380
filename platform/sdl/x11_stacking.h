// Window stacking that SDL2 does not offer (lowering a window, placing it behind another),
// done through the X11 library SDL has already loaded. Other video drivers keep the order.
#pragma once

#include <SDL.h>

// Lowers window below every other window. False where it cannot be done.
bool LowerWindowX11(SDL_Window* window);

// Places window directly behind above. False where it cannot be done.
bool PlaceBehindX11(SDL_Window* window, SDL_Window* above);
