// The main loop, the posted-message queue and the frame worker thread.
#include <chrono>

#include "core/engine.h"
#include "platform/platform.h"

namespace {

bool FrameLimitReached(const Engine& engine) {
  const ExitState& exit = engine.core.exit;
  return exit.frame_limit >= 0 &&
         engine.core.timing.input_frames >= static_cast<uint64_t>(exit.frame_limit);
}

// Pumps the waiting window events (main thread only); the headless timeline releases what the
// next frame must see.
void ProcessMessages(Engine& engine) {
  engine.platform.BeginInputFrame(engine.core.timing.input_frames + 1);
  HandleWindowEvents(engine);
}

// The frame worker sleeps in the frame tick and the main thread may pump meanwhile.
bool OnFrameWorker(const Engine& engine) {
  return engine.core.worker.handshake.load() && engine.core.worker.id == std::this_thread::get_id();
}

uint64_t BeginHandOver(Engine& engine) {
  FrameWorker& w = engine.core.worker;
  std::lock_guard<std::mutex> lock(w.handover);
  w.pacer_waiting = true;
  return w.pump_serial;
}

// Leaving the hand-over waits until the main thread has finished pumping.
void EndHandOver(Engine& engine, uint64_t serial) {
  FrameWorker& w = engine.core.worker;
  std::unique_lock<std::mutex> lock(w.handover);
  // On a virtual clock the sleep took no time at all: wait for the main thread's turn so that
  // every frame sees the events meant for it.
  if (engine.platform.VirtualTime()) {
    w.pumped.wait(lock, [&] { return w.pump_serial != serial || w.stopping.load(); });
  }
  w.pacer_waiting = false;
}

bool QuitPosted(Engine& engine) {
  MessageQueue& q = engine.core.messages;
  std::lock_guard<std::mutex> lock(q.mutex);
  return q.quit_posted;
}

// In frame worker mode events are pumped only while the worker sleeps in the pacer or the pause
// gate (or once it has finished), so that no event handler runs while a frame tick changes
// engine state.
void ProcessMessagesAtHandOver(Engine& engine) {
  FrameWorker& w = engine.core.worker;
  std::lock_guard<std::mutex> lock(w.handover);
  if (!((w.pacer_waiting && w.handshake) || w.state == 9)) return;
  ProcessMessages(engine);
  ++w.pump_serial;
  w.pumped.notify_all();
}

// Takes a posted quit: the loop ends with its code.
void CheckQuit(Engine& engine) {
  MessageQueue& q = engine.core.messages;
  std::lock_guard<std::mutex> lock(q.mutex);
  if (!q.quit_posted) return;
  engine.core.exit.running = false;
  engine.core.exit.exit_code = q.quit_code;
}

// The main thread's idle turn. On a virtual clock in frame worker mode only the worker may move
// time, so the main thread yields in real time instead.
void Pause(Engine& engine, bool worker) {
  if (worker && engine.platform.VirtualTime()) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  } else {
    engine.platform.SleepMs(1);
  }
}

void FrameWorkerMain(Engine* engine_ptr) {
  Engine& engine = *engine_ptr;
  FrameWorker& w = engine.core.worker;
  w.id = std::this_thread::get_id();
  w.handshake = true;
  for (;;) {
    if (FrameTick(engine) == 1) break;
    if (FrameLimitReached(engine)) {
      PostQuit(engine, 0);
      break;
    }
    if (EngineFrozen(engine)) {
      // A frozen tick never reaches the pacer: give the main thread its turn here.
      engine.core.timing.late = false;
      RunFramePacer(engine);
    }
  }
  std::lock_guard<std::mutex> lock(engine.core.global_lock);
  w.state = 9;
}

}  // namespace

void PostWindowMessage(Engine& engine, int32_t window, WindowMessage kind, int64_t param) {
  MessageQueue& q = engine.core.messages;
  std::lock_guard<std::mutex> lock(q.mutex);
  q.posted.push_back({window, kind, param});
}

bool TakePostedMessage(Engine& engine, PostedMessage& out) {
  MessageQueue& q = engine.core.messages;
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.posted.empty()) return false;
  out = q.posted.front();
  q.posted.pop_front();
  return true;
}

void SleepHandingOver(Engine& engine, uint32_t ms) {
  if (!OnFrameWorker(engine)) {
    if (ms > 0) engine.platform.SleepMs(ms);
    return;
  }
  uint64_t serial = BeginHandOver(engine);
  if (ms > 0) engine.platform.SleepMs(ms);
  EndHandOver(engine, serial);
}

bool WaitForEventPump(Engine& engine, uint32_t sleep_ms) {
  if (OnFrameWorker(engine)) {
    SleepHandingOver(engine, sleep_ms);
  } else {
    ProcessMessages(engine);
    CheckQuit(engine);
    engine.platform.SleepMs(sleep_ms);
  }
  // The turn was a frame of the input timeline: a paused headless run goes on through its
  // timeline and ends at its frame limit.
  ++engine.core.timing.input_frames;
  if (FrameLimitReached(engine)) PostQuit(engine, 0);
  return !QuitPosted(engine);
}

void PostQuit(Engine& engine, int code) {
  MessageQueue& q = engine.core.messages;
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.quit_posted) return;
  q.quit_posted = true;
  q.quit_code = code;
}

void RunMainLoop(Engine& engine) {
  CoreState& core = engine.core;
  bool worker = core.worker.thread.joinable();
  auto pump = [&] {
    worker ? ProcessMessagesAtHandOver(engine) : ProcessMessages(engine);
    CheckQuit(engine);
  };
  pump();
  while (core.exit.running) {
    if (core.error.end_request != 0) {
      // The end of the run: window 0 is asked to close once, and its closing ends the loop.
      if (!core.exit.close_posted) {
        core.exit.close_posted = true;
        PostWindowMessage(engine, 0, WindowMessage::kClose);
      }
      Pause(engine, worker);
    } else if (!worker && FrameLimitReached(engine)) {
      PostQuit(engine, 0);
    } else {
      SampleInput(engine);
      if (worker) {
        Pause(engine, worker);
      } else if (FrameTick(engine) == 1) {
        core.error.end_request = 1;
      }
    }
    pump();
  }
}

void StartFrameWorker(Engine& engine) {
  FrameWorker& w = engine.core.worker;
  w.state = 0;
  w.stopping = false;
  w.thread = std::thread(FrameWorkerMain, &engine);
}

void StopFrameWorker(Engine& engine) {
  FrameWorker& w = engine.core.worker;
  if (!w.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(w.handover);
    w.stopping = true;
    w.pumped.notify_all();
  }
  w.thread.join();
}
