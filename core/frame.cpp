// The frame tick and the frame pacer, and the frame-rate and quit commands' effects.
#include <algorithm>

#include "core/engine.h"
#include "platform/platform.h"

namespace {

// Counts the tick in its second; a new second moves the counts to the previous ones.
void CountTick(FrameTiming& t) {
  if (t.frame_start / 1000 != t.second_start / 1000) {
    t.ticks_last_second = t.ticks_this_second;
    t.drawn_last_second = t.drawn_this_second;
    t.drawn_this_second = 0;
    t.second_start = t.frame_start;
    t.ticks_this_second = 0;
  }
  ++t.ticks_this_second;
}

}  // namespace

bool RunFramePacer(Engine& engine) {
  FrameTiming& t = engine.core.timing;
  Platform& platform = engine.platform;
  // 16.16 fixed-point milliseconds, so that 60 frames a second alternate 16 and 17 ms.
  uint32_t step = 65536000u / static_cast<uint32_t>(std::max(t.fps, 1));
  uint32_t now = platform.NowMs();
  t.frame_start = now;
  t.accumulator = (t.accumulator & 0xffff) + step;
  uint32_t interval = t.accumulator >> 16;
  // Unsigned, like the system timer: a reference ahead of now reads as a huge lateness, which
  // the 250 ms rule below discards.
  uint32_t elapsed = now - t.last_frame;
  bool late;
  if (elapsed < interval) {
    SleepHandingOver(engine, interval - elapsed);
    t.last_frame += interval;
    t.frame_start = platform.NowMs();
    late = false;
  } else {
    SleepHandingOver(engine, 0);  // the frame worker hands over also when it is late
    uint32_t over = elapsed - interval;
    if (over >= 250) over = 0;  // a long stall is forgiven, not caught up
    late = over >= 3 * interval && t.frame_skip != 0;
    t.frame_start = now + over;
    t.last_frame = now + over;
  }
  CountTick(t);
  t.late = late;
  return late;
}

int FrameTick(Engine& engine) {
  CoreState& core = engine.core;
  FrameTiming& t = core.timing;
  ++t.tick_count;
  ++t.input_frames;
  if (EngineFrozen(engine)) return 0;
  if (core.error.end_request != 0) return 1;
  AdvanceMovieFrame(engine);
  UpdateFrameInput(engine);
  UpdateInactivityPause(engine);
  UpdateSoundSuspension(engine);

  TakeRerunRequest(engine);  // a request left from outside the scheduler does not count
  do {
    ++t.pass_count;
    RunSchedulerPass(engine);
    if (core.error.end_request != 0) return 1;
  } while (TakeRerunRequest(engine));

  ApplyPendingLayerChanges(engine);
  // After a late frame (frame skipping on) this tick runs the scripts but draws nothing.
  bool draw = !t.previous_late && !MovieOccupiesDisplay(engine);
  if (draw && ComposeWindows(engine, CompositorView(engine)) != 0) return 1;
  if (!core.first_tick_done) {
    core.first_tick_done = true;
    ShowMainWindowAtFirstTick(engine);
  }
  bool late = RunFramePacer(engine);
  if (GpuDrawingSelected(engine)) CheckPlayerChanges(engine);
  UpdateMenuBar(engine);
  if (draw) {
    if (PresentWindows(engine) != 0) return 1;
    ++t.drawn_this_second;
    ResetFrameRegions(engine);
  }
  TrackRequestedPopupMenu(engine);
  t.previous_late = late;
  return core.error.end_request != 0 ? 1 : 0;
}

void SetFrameRate(Engine& engine, int64_t frames_per_second) {
  FrameTiming& t = engine.core.timing;
  t.fps = static_cast<int32_t>(std::clamp<int64_t>(frames_per_second, 1, INT32_MAX));
  t.ticks_last_second = t.ticks_this_second;
  t.drawn_last_second = t.drawn_this_second;
  t.ticks_this_second = 0;
  t.drawn_this_second = 0;
  t.second_start = engine.platform.NowMs();
}

void SetFrameSkip(Engine& engine, int64_t frame_skip) {
  engine.core.timing.frame_skip = static_cast<uint8_t>(frame_skip);
}

void RequestQuit(Engine& engine, bool has_restart, int64_t restart) {
  engine.core.error.end_request = 1;
  if (has_restart) engine.core.exit.restart = static_cast<uint8_t>(restart);
}
