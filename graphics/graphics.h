// Public interface of layer graphics: the layer tree, blend tables, compositor and worker pool.
#pragma once

#include <cstdint>

struct Engine;

// State of layer graphics: the layer tree, blend tables, compositor and worker pool (frame-tick
// thread).
struct GfxState {};

// --- start-up, frame tick and shutdown ---------------------------------------------------

// Chooses the row primitives and kernel tables for the processor and the user configuration.
void SelectPixelKernels(Engine& engine);

// Builds the blend lookup tables and the kernel tables.
void BuildBlendTables(Engine& engine);

// Builds the list of installed fonts.
void BuildFontList(Engine& engine);

// Creates the layer root sized to window 0 and the layer set W0 (order key 1), dirty. 0 or nonzero
// after reporting.
int CreateLayerRoot(Engine& engine, int32_t width, int32_t height);

// Creates the worker pool threads (1-4). 0 or nonzero after reporting.
int StartWorkerPool(Engine& engine);

// Signals every worker to end and waits for them.
void StopWorkerPool(Engine& engine);

// Applies pending visibility and opacity changes.
void ApplyPendingLayerChanges(Engine& engine);

// Composes every window whose displayed layer set needs it. 0, or nonzero to end.
int ComposeWindows(Engine& engine);

// Resets the layers' dirty and present regions at the end of a drawn frame.
void ResetFrameRegions(Engine& engine);
