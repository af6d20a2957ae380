// Public interface of layer graphics: the layer tree, blend tables, compositor and worker pool.
#pragma once

struct Engine;

// State of layer graphics: the layer tree, blend tables, compositor and worker pool (frame-tick
// thread).
struct GfxState {};
