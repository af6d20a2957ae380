// Frame presentation: each window's composed picture reaches its client area, unscaled and
// limited to the changed rectangle, or scaled into the presentation buffer and transferred
// whole; windows with nothing to show are painted black.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "platform/platform.h"

struct Engine;
struct LayerRecord;

// The unscaled transfer of layer's present region to the window: the rectangle (in the layer's
// top-down rows, at the layer's position in the client area) and the statistics of it. When the
// region starts at column 0 below the first row and reaches the bottom row, its whole columns go.
// False when the region is empty.
bool UnscaledTransferOf(const LayerRecord& layer, PresentRect* rect, TransferStats* stats);

// The frame step of one window: paints it black when it shows nothing and was marked for it,
// presents it when its layer set changed.
void PresentWindowStep(Engine& engine, int32_t window);

// Draws the whole picture of a window again (paint requests and activation): its whole layer
// set is marked dirty and presented now.
void PaintWindow(Engine& engine, int32_t window);

// Presents the window's layer set: the present region unscaled, or the whole picture scaled to
// the displayed size (main window).
void PresentWindow(Engine& engine, int32_t window, const LayerRecord& layer);
