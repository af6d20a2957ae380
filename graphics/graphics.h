// Public interface of layer graphics: the layer tree, blend tables, compositor and worker pool.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/blend.h"
#include "graphics/kernels.h"
#include "graphics/layer.h"
#include "graphics/scale.h"
#include "graphics/text.h"
#include "graphics/tree.h"
#include "graphics/workers.h"

struct Engine;

// What the compositor reads of one game window: the layer set it shows (null = none) and whether
// its picture is shown. The display subsystem owns the windows and hands these over each frame.
struct WindowView {
  TreeNode* set = nullptr;
  bool shown = false;
};

// Tells the owner of the windows that a layer set a window shows was deleted, so that the window
// shows nothing from then on (the display subsystem connects it when the engine is made).
struct DisplayTargetHook {
  void (*deleted)(void* context, const TreeNode& node) = nullptr;
  void* context = nullptr;
};

// State of layer graphics: the layer tree, blend tables, compositor and worker pool (frame-tick
// thread; the workers read records and kernels while a composition runs).
struct GfxState {
  GfxState() : layers(ReleaseLayerRecord, this) {}
  GfxState(const GfxState&) = delete;
  GfxState& operator=(const GfxState&) = delete;

  // User configuration read before start-up (the settings file sets these).
  bool allow_sse = true;          // the default kernel variant is permitted when SSE is there
  bool allow_sse2 = true;         // ... and when SSE2 is there
  bool single_processor = false;  // the worker pool is capped at one worker

  KernelSet kernels;           // chosen by SelectPixelKernels, tables by BuildBlendTables
  WorkerPool workers;          // row workers (StartWorkerPool)
  MaskWeights mask_weights{};  // M of the masked layer being drawn (composing thread)

  // render_mode non-zero composes nested sets straight into the displayed set's buffer (direct
  // mode). composed_windows has bit i set when the last composition pass took window i (shown,
  // with a visible set).
  int32_t render_mode = 1;
  uint32_t composed_windows = 0;
  DisplayTargetHook display_target;  // told when a displayed layer set is deleted
  TextState text;                    // text-style slots, glyph cells, the current style record

  uint8_t scene_changed = 0;     // visibility or opacity changed (GPU renderer reads it)
  uint64_t compose_pass = 0;     // advanced per composition pass; stamps adjusted pixels
  std::string base_path = "W0";  // base of relative layer paths (Shift-JIS)

  // Requests of the layer and image operation commands for the GPU renderer.
  std::string gpu_capture_path;    // layer that receives each GPU-rendered frame (empty = none)
  uint8_t gpu_draw_requested = 0;  // the GPU renderer draws a frame at once

  // Image operations.
  ScaleTables scale;                 // the scaling kernels' tables
  bool scale_sharpen = true;         // bilinear scaling steepens its fractions (configuration)
  uint32_t crt_random = 1;           // the run-time library's generator that scatter draws from
  std::vector<int32_t> swirl_rings;  // ring of each pixel of the last swirled size ...
  int32_t swirl_width = 0;           // ... which is this
  int32_t swirl_height = 0;

  // The layer tree: the root (sized to window 0, no pixels) and W0 below it. Declared last so
  // that it goes first, while everything its record release touches still exists.
  NodeTree layers;
};

// --- start-up, frame tick and shutdown ---------------------------------------------------

// Chooses the row primitives and kernel tables for the processor and the user configuration.
// The environment variable VORNIK_PIXEL_KERNELS=scalar|sse2|avx2 caps the implementation level
// (results are the same at every level; scalar is the reference).
void SelectPixelKernels(Engine& engine);

// Seeds the generator the scatter filter draws from with the calendar time in seconds.
void SeedImageRandom(Engine& engine);

// Builds the blend lookup tables and the kernel tables.
void BuildBlendTables(Engine& engine);

// Starts building the list of installed fonts in the background (the first text command waits
// for it), with the project's font aliases.
void BuildFontList(Engine& engine);

// Creates the layer root sized to window 0 and the layer set W0 (order key 1), dirty. Returns W0,
// which start-up makes window 0's displayed set, or null after reporting.
TreeNode* CreateLayerRoot(Engine& engine, int32_t width, int32_t height);

// Creates the worker pool threads (1-4). 0 or nonzero after reporting.
int StartWorkerPool(Engine& engine);

// Signals every worker to end and waits for them.
void StopWorkerPool(Engine& engine);

// Applies pending visibility and opacity changes.
void ApplyPendingLayerChanges(Engine& engine);

// Composes every window whose displayed layer set needs it; windows[i] is window i. 0, or
// nonzero to end.
int ComposeWindows(Engine& engine, std::span<const WindowView> windows);

// Resets the layers' dirty and present regions at the end of a drawn frame.
void ResetFrameRegions(Engine& engine);

// --- command handlers ------------------------------------------------------------------------

int8_t CmdLayer(Engine& engine);           // creates a layer or layer set and sets its properties
int8_t CmdLayerImageOp(Engine& engine);    // one image operation on a layer
int8_t CmdLayerDelete(Engine& engine);     // deletes a layer, or a layer set with its contents
int8_t CmdLayerQuery(Engine& engine);      // reads a property of a layer into a variable
int8_t CmdTextStyle(Engine& engine);       // sets the font and style of a text-style slot
int8_t CmdTextStyleQuery(Engine& engine);  // reads a text style, a font name or a measurement
