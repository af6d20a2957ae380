// The quit, frame-rate and system-settings commands, play-time timers and the pause clock.
#include "vm/settings.h"

#include <algorithm>
#include <mutex>

#include "core/engine.h"
#include "display/display.h"
#include "platform/platform.h"
#include "vm/binder.h"

namespace {

constexpr int kRestart = SlotOf(CommandCode::kQuit, "restart");
constexpr int kFps = SlotOf(CommandCode::kFrameRate, "fps");
constexpr int kSkip = SlotOf(CommandCode::kFrameRate, "skip");
constexpr int kNoScreenSaver = SlotOf(CommandCode::kSystemSettings, "no_screensaver");
constexpr int kRunInactive = SlotOf(CommandCode::kSystemSettings, "run_inactive");
constexpr int kWidth = SlotOf(CommandCode::kSystemSettings, "width");
constexpr int kHeight = SlotOf(CommandCode::kSystemSettings, "height");
constexpr int kTimer1 = SlotOf(CommandCode::kSystemSettings, "timer1");  // timers 2-4 follow
static_assert(SlotOf(CommandCode::kSystemSettings, "timer4") == kTimer1 + 3);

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

// Raises the end request; the restart argument's low byte becomes the restart switch.
int8_t CmdQuit(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  RequestQuit(engine, Given(engine, kRestart), ArgInt(engine, kRestart));
  return 0;
}

// Frames per second (restarts the rate measurement) and the frame-skip switch.
int8_t CmdFrameRate(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  if (Given(engine, kFps)) SetFrameRate(engine, ArgInt(engine, kFps));
  if (Given(engine, kSkip)) SetFrameSkip(engine, ArgInt(engine, kSkip));
  return 0;
}

// The screen-saver suppression switch; the run-while-inactive switch (taken only while the main
// window is active); the main window's logical size (when both sides are given); the running
// switches of play-time timers 1-4.
int8_t CmdSystemSettings(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  DispatchState& d = engine.vm.dispatch;
  if (Given(engine, kNoScreenSaver)) {
    SetScreenSaverSuppressed(engine, ArgInt(engine, kNoScreenSaver) != 0);
  }
  if (Given(engine, kRunInactive) && d.main_window_active) {
    d.run_while_inactive = static_cast<uint8_t>(ArgInt(engine, kRunInactive)) != 0;
  }
  if (Given(engine, kWidth) && Given(engine, kHeight)) {
    auto side = [&engine](int slot) {
      return static_cast<int32_t>(std::clamp<int64_t>(ArgInt(engine, slot), 0, INT32_MAX));
    };
    SetMainLogicalSize(engine, side(kWidth), side(kHeight));
  }
  for (int k = 0; k < 4; ++k) {
    if (Given(engine, kTimer1 + k)) {
      SwitchTimer(engine, engine.vm.timers[static_cast<size_t>(k)],
                  static_cast<uint8_t>(ArgInt(engine, kTimer1 + k)) != 0);
    }
  }
  return 0;
}
