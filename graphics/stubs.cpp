// Placeholders for the start-up steps of this subsystem that have not landed yet: each does
// nothing.
#include "graphics/graphics.h"

void BuildFontList(Engine&) {}
