// Script threads and the scheduler: the thread root, the pass over the tree, stepping, the pause
// gate and the inactivity pause, tracing, and the thread commands.
#include "vm/sched.h"

#include <cstdio>
#include <mutex>
#include <new>

#include "core/engine.h"
#include "core/error.h"
#include "platform/platform.h"
#include "vm/arith.h"
#include "vm/binder.h"
#include "vm/labels.h"
#include "vm/message.h"
#include "vm/script.h"
#include "vm/settings.h"
#include "vm/vars.h"

namespace {

constexpr int64_t kGroupOrderKey = 100;
constexpr int64_t kSystemOrderKey = 100;
constexpr uint32_t kPauseSleepMs = 10;
using enum CommandCode;

// The thread the thread commands name (default: the current thread).
constexpr int kThreadName = SlotOf(kThreadStart, "name");
static_assert(kThreadName == SlotOf(kThreadEnd, "name") &&
              kThreadName == SlotOf(kThreadQuery, "name"));

// The thread group's name, the base path of thread names.
constexpr std::string_view kGroupName = "";
constexpr std::string_view kSystemName = "SYSTEM";

ThreadRecord* RecordOf(TreeNode* node) {
  return static_cast<ThreadRecord*>(node->record);
}

// A new thread record with frame 0 of the call stack made (the condition and loop frames are
// part of the record).
ThreadRecord* NewThreadRecord(Engine& engine) {
  ThreadRecord* record = new (std::nothrow) ThreadRecord;
  if (record != nullptr) record->call_frames[0].reset(new (std::nothrow) CallFrame);
  if (record == nullptr || !record->call_frames[0]) {
    delete record;
    ReportErrorAt(engine, 100010, 1);
    return nullptr;
  }
  return record;
}

// One line per executed instruction for authors hunting a bug: script file, line, command.
void TraceInstruction(const Engine& engine, const ThreadRecord& thread, int32_t at) {
  std::string file = SjisToUtf8(ScriptFileName(engine, thread.script));
  std::string command =
      SjisToUtf8(CommandName(engine, static_cast<CommandCode>(thread.view.codes[at])));
  std::fprintf(stderr, "trace: %s:%d %s\n", file.c_str(), thread.view.lines[at], command.c_str());
}

void EndThread(Engine& engine, TreeNode* node) {
  DispatchState& d = engine.vm.dispatch;
  if (node == d.node) {
    d.node = nullptr;
    d.thread = nullptr;
  }
  DeleteNode(engine.vm.threads, node);
}

// One scheduler pass over the children of node, greatest order key first.
void SchedulePass(Engine& engine, TreeNode* node) {
  DispatchState& d = engine.vm.dispatch;
  for (int64_t n = node->child_count; n >= 1; --n) {
    TreeNode* child = NthChild(node, n);
    if (child == nullptr) continue;
    // A re-run skips the threads above the resume key, up to the first one at or below it.
    if (!d.rerun_requested && d.resume_key != 0) {
      if (child->order_key > d.resume_key) continue;
      d.resume_key = 0;
    }
    ThreadRecord* thread = RecordOf(child);
    if (thread == nullptr || (thread->enabled & thread->active) == 0) continue;
    if (child->is_set) {
      SchedulePass(engine, child);
      continue;
    }
    // Siblings shift when a thread ends another: a thread runs at most once per pass.
    if (thread->pass_stamp == engine.core.timing.pass_count) continue;
    d.thread = thread;
    d.node = child;
    thread->pass_stamp = engine.core.timing.pass_count;
    if (thread->message_reset_pending != 0) {
      thread->message_reset_pending = 0;
      ClearMessage(engine);
    }
    if (thread->wait_frames != 0) --thread->wait_frames;
    if (thread->wait_until != 0 &&
        static_cast<int32_t>(engine.platform.NowMs() - thread->wait_until) >= 0) {
      thread->wait_until = 0;
    }
    if (thread->wait_frames != 0 || thread->wait_until != 0) continue;
    d.last_result = 0;
    if (engine.core.error.end_request != 0) continue;
    StepThread(engine);
  }
}

// The node a thread command's name argument designates, or the current thread without
// one. Returns false after reporting; *node is null when the named thread does not exist.
bool NamedThread(Engine& engine, TreeNode** node, std::string* path) {
  *node = engine.vm.dispatch.node;
  path->assign(CurrentThreadName(engine));
  if (!Given(engine, kThreadName)) return true;
  bool is_set = false;
  if (ResolvePath(engine, ArgText(engine, kThreadName), kGroupName, path, &is_set) != 0) {
    return false;
  }
  if (is_set) {
    ReportErrorAt(engine, 101293, 1, {CurrentCommandName(engine), *path});
    return false;
  }
  *node = FindNode(engine.vm.threads.root, *path, NodeKind::kPlain);
  return true;
}

// The line a thread is at: the instruction being executed for the current thread, the one before
// pc for another.
int32_t ThreadLine(const Engine& engine, const ThreadRecord& thread) {
  int32_t at =
      &thread == engine.vm.dispatch.thread ? engine.vm.dispatch.instruction : thread.pc - 1;
  if (thread.view.lines == nullptr || at < 0 || at >= thread.view.count) return 0;
  return thread.view.lines[at];
}

// A new priority from the existing one p and value v by the assignment operator; subtracting,
// multiplying and dividing never go below 1. The result is a signed 32-bit number.
int64_t NewPriority(int64_t p, int64_t v, uint8_t op) {
  int64_t r;
  switch (op) {
    case 1:
      r = WrapAdd(p, v);
      break;
    case 2:
      r = WrapSub(p, v);
      break;
    case 3:
      r = WrapMul(p, v);
      break;
    case 4:
      r = v != 0 ? WrapDiv(p, v) : p;
      break;
    default:
      r = v;
      break;
  }
  if (op >= 2 && op <= 4 && r < 1) r = 1;
  return static_cast<int32_t>(r);
}

}  // namespace

void ReleaseThreadRecord(void*, TreeNode& node) {
  delete static_cast<ThreadRecord*>(node.record);
  node.record = nullptr;
}

int CreateThreadRoot(Engine& engine) {
  TreeNode& root = engine.vm.threads.root;
  TreeNode* group = CreateNode(engine, root, std::string(kGroupName).c_str(), true, kGroupOrderKey);
  if (group == nullptr) return 1;
  group->record = NewThreadRecord(engine);
  TreeNode* system =
      CreateNode(engine, root, std::string(kSystemName).c_str(), false, kSystemOrderKey);
  if (system == nullptr || group->record == nullptr) return 1;
  ThreadRecord* record = NewThreadRecord(engine);
  if (record == nullptr) return 1;
  record->is_system = 1;
  system->record = record;
  return 0;
}

void RunSchedulerPass(Engine& engine) {
  DispatchState& d = engine.vm.dispatch;
  SchedulePass(engine, &engine.vm.threads.root);
  d.thread = nullptr;
  d.node = nullptr;
}

bool TakeRerunRequest(Engine& engine) {
  bool requested = engine.vm.dispatch.rerun_requested;
  engine.vm.dispatch.rerun_requested = false;
  return requested;
}

namespace {

// The developer corner exit: with the developer switch on, every 1024th step notes the screen
// corner the cursor is in; once it has visited all four, the developer is asked whether to end
// the program (a way out of a script stuck in a loop that never yields).
void CheckScreenCorners(Engine& engine) {
  DispatchState& d = engine.vm.dispatch;
  if (++d.step_counter % 1024 != 0) return;
  int32_t x, y;
  if (!engine.platform.ScreenCursor(x, y)) return;
  int32_t right = engine.core.system.desktop_width - 9;
  int32_t bottom = engine.core.system.desktop_height - 9;
  if (x <= 8 && y <= 8) {
    d.corner_flags |= 1;
  } else if (x <= 8 && y >= bottom) {
    d.corner_flags |= 2;
  } else if (x >= right && y <= 8) {
    d.corner_flags |= 4;
  } else if (x >= right && y >= bottom) {
    d.corner_flags |= 8;
  }
  if (d.corner_flags != 15) return;
  d.corner_flags = 0;
  MessageBoxDesc box;
  box.caption = Utf8ToSjis("[デバッグ機能]");
  box.text = Utf8ToSjis(
      "マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？");
  box.buttons = MessageBoxButtons::kYesNo;
  box.icon = MessageBoxIcon::kInformation;
  if (engine.platform.ShowMessageBox(box) == kDialogYes) engine.core.error.end_request = 1;
}

}  // namespace

void StepThread(Engine& engine) {
  VmState& vm = engine.vm;
  DispatchState& d = vm.dispatch;
  ThreadRecord* thread = d.thread;
  for (;;) {
    int32_t pc = thread->pc;
    if (static_cast<uint32_t>(pc) >= static_cast<uint32_t>(thread->view.count)) {
      // Running off the end of a script, or a jump outside it.
      ReportErrorAt(engine, 900050, 1, {int64_t{-1}});
      return;
    }
    d.instruction = pc;
    thread->pc = pc + 1;
    if (vm.trace) TraceInstruction(engine, *thread, pc);
    if (engine.core.project.debug_mode != 0) CheckScreenCorners(engine);
    int table = (d.run_while_inactive || !d.inactive_pause) ? 1 : 0;
    int8_t result = thread->view.handlers[table][pc](engine);
    d.last_result = result;
    // The handler may have ended this thread: it is not touched again after a stop.
    if (result != 0 || engine.core.error.end_request != 0) return;
  }
}

int8_t PauseGate(Engine& engine) {
  DispatchState& d = engine.vm.dispatch;
  while (d.inactive_pause) {
    UpdatePauseState(engine);
    if (!d.inactive_pause) break;
    // The main window becomes active through the main thread's event pump, the only one that
    // pumps: in frame worker mode this thread waits for it.
    if (!WaitForEventPump(engine, kPauseSleepMs) || engine.core.error.end_request != 0) return 1;
  }
  int table = (d.run_while_inactive || !d.inactive_pause) ? 1 : 0;
  return d.thread->view.handlers[table][d.instruction](engine);
}

void UpdatePauseState(Engine& engine) {
  DispatchState& d = engine.vm.dispatch;
  if (d.run_while_inactive) {
    d.inactive_pause = false;
    return;
  }
  // The window event handling reads the pause state too.
  std::lock_guard<std::mutex> lock(engine.core.global_lock);
  uint32_t now = engine.platform.NowMs();
  if (!d.main_window_active && !d.inactive_pause) {
    d.inactive_pause = true;
    d.pause_started = now;
  } else if (d.main_window_active && d.inactive_pause) {
    d.inactive_pause = false;
    ExcludePausedTime(engine, now - d.pause_started);
  }
}

void UpdateInactivityPause(Engine& engine) {
  UpdatePauseState(engine);
}

void SetMainWindowActive(Engine& engine, bool active) {
  engine.vm.dispatch.main_window_active = active;
}

bool EnterScript(Engine& engine, ThreadRecord& thread, int32_t script) {
  if (!EnsureScriptLoaded(engine, script)) return false;
  thread.script = static_cast<uint16_t>(script);
  thread.view = *LoadedScriptView(engine, script);
  return true;
}

void EndCurrentThread(Engine& engine) {
  if (engine.vm.dispatch.node != nullptr) EndThread(engine, engine.vm.dispatch.node);
}

std::string_view CurrentThreadName(const Engine& engine) {
  const TreeNode* node = engine.vm.dispatch.node;
  return node != nullptr ? std::string_view(node->name) : std::string_view();
}

int64_t ThreadRootChildCount(const Engine& engine) {
  return engine.vm.threads.root.child_count;
}

// The thread (created at the label when it does not exist), its enabled and active bytes and
// priority, integer and floating start parameters, a thread state text to restore, and run-now.
int8_t CmdThreadStart(Engine& engine) {
  constexpr int kEnabled = SlotOf(kThreadStart, "enabled");
  constexpr int kActive = SlotOf(kThreadStart, "active");
  constexpr int kPriority = SlotOf(kThreadStart, "priority");
  constexpr int kInts = SlotOf(kThreadStart, "i1");
  constexpr int kFloats = SlotOf(kThreadStart, "f1");
  constexpr int kStartItems = kFloats - kInts;  // start parameters of each type
  constexpr int kLabel = SlotOf(kThreadStart, "label");
  constexpr int kState = SlotOf(kThreadStart, "state");
  constexpr int kRunNow = SlotOf(kThreadStart, "run_now");
  if (BindArguments(engine) != 0) return -1;
  TreeNode* node;
  std::string path;
  if (!NamedThread(engine, &node, &path)) return -1;
  int64_t priority = 1;
  bool priority_computed = Given(engine, kPriority) && !Given(engine, kRunNow);
  if (priority_computed) {
    priority = NewPriority(node != nullptr ? node->order_key : 1, ArgInt(engine, kPriority),
                           Arg(engine, kPriority).op);
    if (node != nullptr) SetOrderKey(node, priority);
  }
  if (node == nullptr && !Given(engine, kLabel)) {
    ReportErrorAt(engine, 101400, 1, {CurrentCommandName(engine), path});
    return -1;
  }
  if (Given(engine, kLabel)) {
    std::string_view label_name = ArgText(engine, kLabel);
    int32_t label = FindLabel(engine, label_name);
    if (label < 0) {
      ReportErrorAt(engine, 108180, 1, {label_name});
      return -1;
    }
    if (node == nullptr) {
      node = CreateNode(engine, engine.vm.threads.root, path.c_str(), false, priority);
      if (node == nullptr) return -1;
      node->record = NewThreadRecord(engine);
      if (node->record == nullptr) {
        DeleteNode(engine.vm.threads, node);
        return -1;
      }
    }
    ThreadRecord& thread = *RecordOf(node);
    const LabelEntry& entry = engine.vm.labels.labels[static_cast<size_t>(label)];
    thread.pc = entry.target;
    if (!EnterScript(engine, thread, entry.script)) return -1;
    thread.int_params.fill(0);
    thread.float_params.fill(0);
    for (std::string& text : thread.string_params) text.clear();
    for (int i = 0; i < kStartItems; ++i) {
      if (Given(engine, kInts + i)) thread.int_params[i] = ArgInt(engine, kInts + i);
      if (Given(engine, kFloats + i)) {
        thread.float_params[i] = static_cast<double>(ArgInt(engine, kFloats + i));
      }
    }
  }
  ThreadRecord& thread = *RecordOf(node);
  if (Given(engine, kEnabled)) thread.enabled = static_cast<uint8_t>(ArgInt(engine, kEnabled));
  if (Given(engine, kActive)) thread.active = static_cast<uint8_t>(ArgInt(engine, kActive));
  if (Given(engine, kState)) {
    int32_t before = thread.script;
    if (RestoreThreadState(engine, thread, ArgText(engine, kState)) != 0) return -1;
    if (thread.script != before || thread.view.count == 0) {
      if (!EnterScript(engine, thread, thread.script)) return -1;
    }
  }
  if (Given(engine, kRunNow)) {
    engine.vm.dispatch.rerun_requested = true;
    if (Given(engine, kPriority)) engine.vm.dispatch.resume_key = ArgInt(engine, kPriority);
  }
  return 0;
}

int8_t CmdThreadEnd(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  std::string_view command = CurrentCommandName(engine);
  DispatchState& d = engine.vm.dispatch;
  if (!Given(engine, kThreadName)) {
    if (d.thread->is_system) {
      ReportErrorAt(engine, 101420, 1, {command});
      return -1;
    }
    EndCurrentThread(engine);
    return -1;
  }
  TreeNode* node;
  std::string path;
  if (!NamedThread(engine, &node, &path)) return -1;
  if (path == kSystemName) {
    ReportErrorAt(engine, 101420, 1, {command});
    return -1;
  }
  if (node == nullptr) {
    ReportErrorAt(engine, 101400, 1, {command, path});
    return -1;
  }
  bool current = node == d.node;
  EndThread(engine, node);
  return current ? -1 : 0;
}

// The thread and the target element; the first answer switch that is given selects the fact.
int8_t CmdThreadQuery(Engine& engine) {
  constexpr int kOut = SlotOf(kThreadQuery, "out");
  if (BindArguments(engine) != 0) return -1;
  if (!Given(engine, kOut)) return 0;
  TreeNode* node;
  std::string path;
  if (!NamedThread(engine, &node, &path)) return -1;
  const VarRef& target = Arg(engine, kOut).ref;
  bool text_target = RefType(engine, target) == kTypeString;
  auto number = [&](int64_t v) -> int8_t { return StoreNumberResult(engine, target, v) ? 0 : -1; };
  auto text = [&](std::string_view t) -> int8_t {
    return StoreTextResult(engine, target, t) ? 0 : -1;
  };
  if (node == nullptr) return text_target ? text({}) : number(0);
  const ThreadRecord& thread = *RecordOf(node);
  // The outermost call: call frame 0's return point, or the current position without a call.
  bool in_call = thread.call_depth > 0;
  const CallFrame* outer = in_call ? thread.call_frames[0].get() : nullptr;
  int32_t outer_script = in_call ? outer->return_script : thread.script;
  auto asks = [&engine](int slot) { return Given(engine, slot); };
  if (asks(SlotOf(kThreadQuery, "exists"))) {
    if (text_target) {
      ReportErrorAt(engine, 101140, 1, {CurrentCommandName(engine)});
      return -1;
    }
    return number(1);
  }
  if (asks(SlotOf(kThreadQuery, "enabled"))) return number(thread.enabled);
  if (asks(SlotOf(kThreadQuery, "active"))) return number(thread.active);
  if (asks(SlotOf(kThreadQuery, "priority"))) return number(node->order_key);
  if (asks(SlotOf(kThreadQuery, "file"))) return text(ScriptFileName(engine, thread.script));
  if (asks(SlotOf(kThreadQuery, "script"))) return number(thread.script);
  if (asks(SlotOf(kThreadQuery, "line"))) return number(ThreadLine(engine, thread));
  if (asks(SlotOf(kThreadQuery, "call_file"))) return text(ScriptFileName(engine, outer_script));
  if (asks(SlotOf(kThreadQuery, "call_script"))) return number(outer_script);
  if (asks(SlotOf(kThreadQuery, "call_line"))) {
    return number(in_call ? outer->return_line : ThreadLine(engine, thread));
  }
  if (asks(SlotOf(kThreadQuery, "marker_a"))) return number(thread.message_marker_a);
  if (asks(SlotOf(kThreadQuery, "marker_b"))) return number(thread.message_marker_b);
  if (asks(SlotOf(kThreadQuery, "cond_depth"))) return number(thread.cond_depth);
  if (asks(SlotOf(kThreadQuery, "call_depth"))) return number(thread.call_depth);
  if (asks(SlotOf(kThreadQuery, "loop_depth"))) return number(thread.loop_depth);
  if (asks(SlotOf(kThreadQuery, "state"))) return text(WriteThreadState(engine, thread));
  return 0;
}

// Frames, or milliseconds. A frame count below 1 only yields for this frame.
int8_t CmdWait(Engine& engine) {
  constexpr int kFrames = SlotOf(kWait, "frames");
  constexpr int kMs = SlotOf(kWait, "ms");
  if (BindArguments(engine) != 0) return -1;
  ThreadRecord& thread = *engine.vm.dispatch.thread;
  int64_t frames = ArgInt(engine, kFrames);
  if (Given(engine, kFrames) && frames != 0) {
    thread.wait_frames =
        frames > 0 ? static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX)) : 0;
    return -1;
  }
  int64_t ms = ArgInt(engine, kMs);
  if (Given(engine, kMs) && ms != 0) {
    thread.wait_until = engine.platform.NowMs() + static_cast<uint32_t>(ms);
    return -1;
  }
  return 0;
}
