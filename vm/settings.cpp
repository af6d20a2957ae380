// The quit, frame-rate and system-settings commands, play-time timers and the pause clock.
#include "vm/settings.h"

#include <algorithm>
#include <mutex>

#include "core/engine.h"
#include "display/commands.h"
#include "platform/platform.h"
#include "vm/binder.h"

namespace {

constexpr int kCodeQuit = 13;
constexpr int kCodeFrameRate = 28;
constexpr int kCodeSystemSettings = 93;

void SwitchTimer(Engine& engine, PlayTimer& timer, bool on) {
  uint32_t now = engine.platform.NowMs();
  if (timer.running && !on) {
    timer.stop = now;
    timer.running = false;
  } else if (!timer.running && on) {
    timer.start += now - timer.stop;
    timer.running = true;
  }
}

}  // namespace

void ExcludePausedTime(Engine& engine, uint32_t paused) {
  for (PlayTimer& timer : engine.vm.timers) {
    if (timer.running) timer.start += paused;
  }
}

void StartPlayTimers(Engine& engine) {
  uint32_t now = engine.platform.NowMs();
  for (PlayTimer& timer : engine.vm.timers) timer = PlayTimer{now, now, true};
}

void StartPauseClock(Engine& engine) {
  std::lock_guard<std::mutex> lock(engine.core.global_lock);
  VmState& vm = engine.vm;
  if (vm.manual_pause_running) return;
  vm.manual_pause_running = true;
  vm.manual_pause_started = engine.platform.NowMs();
}

void StopPauseClock(Engine& engine) {
  std::lock_guard<std::mutex> lock(engine.core.global_lock);
  VmState& vm = engine.vm;
  if (!vm.manual_pause_running) return;
  vm.manual_pause_running = false;
  ExcludePausedTime(engine, engine.platform.NowMs() - vm.manual_pause_started);
}

// Raises the end request; slot 0's low byte becomes the restart switch.
int8_t CmdQuit(Engine& engine) {
  if (BindArguments(engine, kCodeQuit) != 0) return -1;
  RequestQuit(engine, Given(engine, 0), ArgInt(engine, 0));
  return 0;
}

// Slot 0: frames per second (restarts the rate measurement); slot 1: the frame-skip switch.
int8_t CmdFrameRate(Engine& engine) {
  if (BindArguments(engine, kCodeFrameRate) != 0) return -1;
  if (Given(engine, 0)) SetFrameRate(engine, ArgInt(engine, 0));
  if (Given(engine, 1)) SetFrameSkip(engine, ArgInt(engine, 1));
  return 0;
}

// Slot 0: the screen-saver suppression switch; slot 1: the run-while-inactive switch (taken only
// while the main window is active); slots 2-3: the main window's logical size (when both are
// positive); slots 4-7: the running switches of play-time timers 1-4.
int8_t CmdSystemSettings(Engine& engine) {
  if (BindArguments(engine, kCodeSystemSettings) != 0) return -1;
  DispatchState& d = engine.vm.dispatch;
  if (Given(engine, 0)) SetScreenSaverSuppressed(engine, ArgInt(engine, 0) != 0);
  if (Given(engine, 1) && d.main_window_active) {
    d.run_while_inactive = static_cast<uint8_t>(ArgInt(engine, 1)) != 0;
  }
  if (Given(engine, 2) && Given(engine, 3)) {
    SetMainLogicalSize(engine,
                       static_cast<int32_t>(std::clamp<int64_t>(ArgInt(engine, 2), 0, INT32_MAX)),
                       static_cast<int32_t>(std::clamp<int64_t>(ArgInt(engine, 3), 0, INT32_MAX)));
  }
  for (int k = 0; k < 4; ++k) {
    if (Given(engine, 4 + k)) {
      SwitchTimer(engine, engine.vm.timers[static_cast<size_t>(k)],
                  static_cast<uint8_t>(ArgInt(engine, 4 + k)) != 0);
    }
  }
  return 0;
}
