// The engine record: all run-time state, one record per subsystem, reached from one place so
// that several engines can live side by side in one process (tests do).
#pragma once

#include "audio/audio.h"
#include "core/core.h"
#include "devtools/devtools.h"
#include "display/display.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "persist/persist.h"
#include "storage/storage.h"
#include "video/video.h"
#include "vm/vm.h"

class Platform;

struct StorageState {
  FileSources files;             // source tables and order switches (frame-tick thread)
  PackIndex packs;               // registered packs and their merged index (frame-tick thread)
  CompressionState compression;  // compression and PNG slots, the PNG decoder (frame-tick thread)
};

struct Engine {
  explicit Engine(Platform& platform_in) : platform(platform_in) {
    InitErrorState(core.error);
    ConnectDisplayTargets(*this);
  }
  // The window table goes before the layer tree, whose records it would otherwise hear of.
  ~Engine() { gfx.display_target = DisplayTargetHook{}; }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Platform& platform;      // OS services, owned by the caller
  CoreState core;          // paths, configuration, error reporter, frame timing (main thread)
  StorageState storage;    // file sources and packs (frame-tick thread)
  VmState vm;              // script virtual machine (frame-tick thread)
  GfxState gfx;            // layer tree, compositor, worker pool (frame-tick thread)
  DisplayState display;    // windows and presentation (frame-tick thread)
  AudioState audio;        // sound engine (shared with the sound thread, global lock)
  VideoState video;        // movies (frame-tick thread)
  InputState input;        // input samples (frame-tick thread)
  PersistState persist;    // saves (frame-tick thread)
  DevToolsState devtools;  // utility command, debug log, compiler link
};
