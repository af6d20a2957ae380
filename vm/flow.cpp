// Control-flow commands. Block structure was resolved by the compiler into instruction indices
// kept in argument records; the engine only keeps the depth of each stack (at most 63 open
// entries) and the frames that let a break, continue or return find their way back.
#include "vm/flow.h"

#include <new>

#include "core/engine.h"
#include "core/error.h"
#include "vm/binder.h"
#include "vm/expr.h"
#include "vm/labels.h"
#include "vm/sched.h"
#include "vm/script.h"

namespace {

using enum CommandCode;

// Where the items of a call and of a return start: integers, then floating values (deferred),
// then texts, sixteen of each.
constexpr int kCallLabel = SlotOf(kCall, "label");
constexpr int kCallInts = SlotOf(kCall, "i1");
constexpr int kCallFloats = SlotOf(kCall, "f1");
constexpr int kCallTexts = SlotOf(kCall, "s1");
constexpr int kReturnInts = SlotOf(kReturn, "i1");
constexpr int kReturnFloats = SlotOf(kReturn, "f1");
constexpr int kReturnTexts = SlotOf(kReturn, "s1");
// The break and continue commands share their one argument.
constexpr int kLeaveCount = SlotOf(kCondBreak, "count");
static_assert(kLeaveCount == SlotOf(kCondContinue, "count") &&
              kLeaveCount == SlotOf(kLoopBreak, "count") &&
              kLeaveCount == SlotOf(kLoopContinue, "count"));

ThreadRecord& Thread(Engine& engine) {
  return *engine.vm.dispatch.thread;
}

int32_t Instruction(const Engine& engine) {
  return engine.vm.dispatch.instruction;
}

// 101600: a block stack would reach depth 64.
int8_t TooDeep(Engine& engine, CommandCode code) {
  std::string_view name = CommandName(engine, code);
  ReportErrorAt(engine, 101600, 1, {name, name, int64_t{kStackDepth}});
  return -1;
}

// 101300: a block command without a matching open block.
int8_t NoOpenBlock(Engine& engine, CommandCode code, CommandCode block_code) {
  std::string_view name = CommandName(engine, code);
  ReportErrorAt(engine, 101300, 1, {name, name, CommandName(engine, block_code)});
  return -1;
}

int8_t UnknownLabel(Engine& engine, std::string_view name) {
  ReportErrorAt(engine, 108180, 1, {name});
  return -1;
}

bool ValidLabel(const Engine& engine, int64_t label) {
  return label >= 0 && label < static_cast<int64_t>(engine.vm.labels.labels.size());
}

// Evaluates a label-name expression and looks it up; -1 after reporting.
int32_t LookUpLabelExpression(Engine& engine, const ArgRecord& record) {
  ExprBytes expr;
  if (!RecordExpression(engine, record, &expr)) return -1;
  char name[kTextSize];
  int32_t length;
  if (!EvaluateText(engine, expr, false, name, &length)) return -1;
  std::string_view text(name, static_cast<size_t>(length));
  int32_t label = FindLabel(engine, text);
  if (label < 0) UnknownLabel(engine, text);
  return label;
}

// Evaluates a block condition (record 0) with the evaluator of its record's type: true when
// nonzero.
bool EvaluateCondition(Engine& engine, const ArgRecord& record, bool* result) {
  ExprBytes expr;
  int64_t v;
  if (!RecordExpression(engine, record, &expr) ||
      !EvaluateTypedInt(engine, record.eval_type(), expr, &v,
                        RecordProgram(engine, ArgRecordBytes(engine, 0)))) {
    return false;
  }
  *result = v != 0;
  return true;
}

// Call frame k of thread, made on first use; null after reporting 100010.
CallFrame* CallFrameAt(Engine& engine, ThreadRecord& thread, int k) {
  std::unique_ptr<CallFrame>& frame = thread.call_frames[static_cast<size_t>(k)];
  if (!frame) {
    frame.reset(new (std::nothrow) CallFrame);
    if (!frame) ReportErrorAt(engine, 100010, 1);
  }
  return frame.get();
}

// Fills one group of call items from consecutive slots: integers and texts from their bound
// values, floats by evaluating their deferred expressions in floating arithmetic. Items without a
// slot become 0, 0.0 or empty with given-flag 0; items beyond the count keep their values.
bool FillItems(Engine& engine, CallFrame& frame, CallGroup base, kqt_body::CallCounts counts,
               int int_slot, int float_slot, int string_slot, bool int_results) {
  CallItems& ints = frame.items[base];
  CallItems& floats = frame.items[base + 1];
  CallItems& strings = frame.items[base + 2];
  ints.count = static_cast<uint8_t>(counts.ints);
  floats.count = static_cast<uint8_t>(counts.floats);
  strings.count = static_cast<uint8_t>(counts.strings);
  ints.given.fill(0);
  floats.given.fill(0);
  strings.given.fill(0);
  auto& int_values = int_results ? frame.int_results : frame.int_params;
  auto& float_values = int_results ? frame.float_results : frame.float_params;
  auto& string_values = int_results ? frame.string_results : frame.string_params;
  for (int i = 0; i < std::min(counts.ints, kItemCount); ++i) {
    ints.given[i] = Given(engine, int_slot + i);
    int_values[i] = ArgInt(engine, int_slot + i);
  }
  for (int i = 0; i < std::min(counts.floats, kItemCount); ++i) {
    float_values[i] = 0;
    if (!Given(engine, float_slot + i)) continue;
    ExprBytes expr;
    if (!ArgExpression(engine, float_slot + i, &expr) ||
        !EvaluateFloat(engine, expr, &float_values[i])) {
      return false;
    }
    floats.given[i] = 1;
  }
  for (int i = 0; i < std::min(counts.strings, kItemCount); ++i) {
    strings.given[i] = Given(engine, string_slot + i);
    string_values[i].assign(ArgText(engine, string_slot + i));
  }
  return true;
}

// Makes the thread continue at a label, its block depths taken from the label relative to the
// depths saved at the current call level.
int8_t JumpToLabel(Engine& engine, ThreadRecord& thread, int32_t label_number) {
  const LabelEntry& label = engine.vm.labels.labels[static_cast<size_t>(label_number)];
  int cond = label.cond_depth;
  int loop = label.loop_depth;
  if (thread.call_depth > 0) {
    const CallFrame* caller = thread.call_frames[static_cast<size_t>(thread.call_depth - 1)].get();
    cond += caller->saved_cond_depth;
    loop += caller->saved_loop_depth;
  }
  if (cond >= kStackDepth) return TooDeep(engine, kCondBegin);
  if (loop >= kStackDepth) return TooDeep(engine, kLoopBegin);
  thread.cond_depth = static_cast<int8_t>(cond);
  thread.loop_depth = static_cast<int8_t>(loop);
  thread.pc = label.target;
  return EnterScript(engine, thread, label.script) ? 0 : -1;
}

// Shared by the break and continue commands: the count n (default 1) and the target depth
// m = depth - n + 1. Returns 1 to act, 0 when n <= 0 asks for nothing, -1 after reporting as
// the command reported_as.
int BlockTarget(Engine& engine, CommandCode reported_as, CommandCode block_code, int depth,
                int* m) {
  if (BindArguments(engine) != 0) return -1;
  int64_t n = ArgInt(engine, kLeaveCount, 1);
  if (n <= 0) return 0;
  int64_t target = depth - n + 1;
  if (target <= 0) {
    NoOpenBlock(engine, reported_as, block_code);
    return -1;
  }
  *m = static_cast<int>(target);
  return 1;
}

}  // namespace

int8_t CmdJump(Engine& engine) {
  ThreadRecord& thread = Thread(engine);
  if (CurrentArgCount(engine) < 1) return UnknownLabel(engine, {});
  ArgRecord record = ReadArgRecord(engine, 0);
  int32_t label;
  if (record.length >= kResolvedLabel) {
    label = record.length - kResolvedLabel;
    if (!ValidLabel(engine, label)) return UnknownLabel(engine, {});
  } else {
    label = LookUpLabelExpression(engine, record);
    if (label < 0) return -1;
  }
  return JumpToLabel(engine, thread, label);
}

int8_t CmdCall(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  ThreadRecord& thread = Thread(engine);
  if (thread.call_depth >= kStackDepth - 1) return TooDeep(engine, kCall);
  CallFrame* callee = CallFrameAt(engine, thread, thread.call_depth + 1);
  if (callee == nullptr) return -1;
  int32_t at = Instruction(engine);
  kqt_body::CallCounts counts = kqt_body::CallCountsOf(thread.view.words[at]);
  if (!FillItems(engine, *callee, kIntParams, counts, kCallInts, kCallFloats, kCallTexts, false)) {
    return -1;
  }

  // The label: resolved at load into the record's type word, else looked up by its name.
  if (!Given(engine, kCallLabel)) return UnknownLabel(engine, {});
  const BoundArg& label_arg = Arg(engine, kCallLabel);
  int32_t label = label_arg.eval_type | (label_arg.op << 8);
  if (label == 0 || !ValidLabel(engine, label)) {
    label = FindLabel(engine, ArgText(engine, kCallLabel));
    if (label < 0) return UnknownLabel(engine, ArgText(engine, kCallLabel));
  }

  CallFrame& caller = *thread.call_frames[static_cast<size_t>(thread.call_depth)];
  caller.return_index = at + 1;
  caller.return_script = thread.script;
  caller.return_line = thread.view.lines[at];
  caller.saved_cond_depth = thread.cond_depth;
  caller.saved_loop_depth = thread.loop_depth;
  ++thread.call_depth;
  const LabelEntry& entry = engine.vm.labels.labels[static_cast<size_t>(label)];
  thread.pc = entry.target;
  return EnterScript(engine, thread, entry.script) ? 0 : -1;
}

int8_t CmdReturn(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  ThreadRecord& thread = Thread(engine);
  if (thread.call_depth <= 0) {
    if (thread.is_system) return NoOpenBlock(engine, kReturn, kCall);
    EndCurrentThread(engine);
    return -1;
  }
  CallFrame& caller = *thread.call_frames[static_cast<size_t>(thread.call_depth - 1)];
  kqt_body::CallCounts counts = kqt_body::CallCountsOf(thread.view.words[Instruction(engine)]);
  if (!FillItems(engine, caller, kIntResults, counts, kReturnInts, kReturnFloats, kReturnTexts,
                 true)) {
    return -1;
  }
  --thread.call_depth;
  thread.pc = caller.return_index;
  return EnterScript(engine, thread, caller.return_script) ? 0 : -1;
}

int8_t CmdCondBegin(Engine& engine) {
  ThreadRecord& thread = Thread(engine);
  if (thread.cond_depth >= kStackDepth - 1) return TooDeep(engine, kCondBegin);
  ArgRecord condition = ReadArgRecord(engine, 0);
  int32_t next_branch = ReadArgRecord(engine, 1).length;
  int32_t exit = ReadArgRecord(engine, 2).length;
  thread.cond_frames[static_cast<size_t>(thread.cond_depth)] =
      CondFrame{thread.loop_depth, Instruction(engine), exit};
  ++thread.cond_depth;
  bool enter;
  if (!EvaluateCondition(engine, condition, &enter)) return -1;
  if (!enter) thread.pc = next_branch != 0 ? next_branch : exit;
  return 0;
}

int8_t CmdCondElse(Engine& engine) {
  ThreadRecord& thread = Thread(engine);
  if (thread.cond_depth <= 0) return NoOpenBlock(engine, kCondElse, kCondBegin);
  if (CurrentArgCount(engine) == 0) return 0;  // an unconditional else
  bool enter;
  if (!EvaluateCondition(engine, ReadArgRecord(engine, 0), &enter)) return -1;
  if (!enter) {
    int32_t next_branch = ReadArgRecord(engine, 1).length;
    thread.pc = next_branch != 0
                    ? next_branch
                    : thread.cond_frames[static_cast<size_t>(thread.cond_depth - 1)].exit;
  }
  return 0;
}

int8_t CmdCondExit(Engine& engine) {
  ThreadRecord& thread = Thread(engine);
  if (thread.cond_depth <= 0) return NoOpenBlock(engine, kCondElse, kCondBegin);
  thread.pc = thread.cond_frames[static_cast<size_t>(thread.cond_depth - 1)].exit;
  return 0;
}

int8_t CmdCondBreak(Engine& engine) {
  ThreadRecord& thread = Thread(engine);
  int m;
  int act = BlockTarget(engine, kCondBreak, kCondBegin, thread.cond_depth, &m);
  if (act <= 0) return static_cast<int8_t>(act);
  const CondFrame& frame = thread.cond_frames[static_cast<size_t>(m - 1)];
  thread.cond_depth = static_cast<int8_t>(m);  // the CmdCondEnd at the exit closes the block
  thread.pc = frame.exit;
  thread.loop_depth = frame.saved_loop_depth;
  return 0;
}

int8_t CmdCondContinue(Engine& engine) {
  ThreadRecord& thread = Thread(engine);
  int m;
  // Its error names the no-op command, not itself.
  int act = BlockTarget(engine, kNoOp, kCondBegin, thread.cond_depth, &m);
  if (act <= 0) return static_cast<int8_t>(act);
  const CondFrame& frame = thread.cond_frames[static_cast<size_t>(m - 1)];
  thread.pc = frame.begin;  // the block's condition is tested again
  thread.loop_depth = frame.saved_loop_depth;
  thread.cond_depth = static_cast<int8_t>(m - 1);
  return 0;
}

int8_t CmdCondEnd(Engine& engine) {
  ThreadRecord& thread = Thread(engine);
  if (thread.cond_depth <= 0) return NoOpenBlock(engine, kCondEnd, kCondBegin);
  --thread.cond_depth;
  thread.cond_frames[static_cast<size_t>(thread.cond_depth)].exit = 0;
  return 0;
}

int8_t CmdLoopBegin(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  ThreadRecord& thread = Thread(engine);
  if (thread.loop_depth >= kStackDepth - 1) return TooDeep(engine, kLoopBegin);
  const Binder& binder = engine.vm.binder;
  int64_t count = binder.count >= 1 ? binder.positions[1].value : 0;
  int32_t exit = binder.count >= 2 ? binder.positions[2].length : 0;
  LoopFrame& frame = thread.loop_frames[static_cast<size_t>(thread.loop_depth)];
  frame = LoopFrame{thread.cond_depth, Instruction(engine) + 1, exit, 1, count};
  ++thread.loop_depth;
  if (count == 0) {
    frame.counter = 0;
    thread.pc = exit;
  }
  return 0;
}

int8_t CmdLoopBreak(Engine& engine) {
  ThreadRecord& thread = Thread(engine);
  int m;
  int act = BlockTarget(engine, kLoopBreak, kLoopBegin, thread.loop_depth, &m);
  if (act <= 0) return static_cast<int8_t>(act);
  LoopFrame& frame = thread.loop_frames[static_cast<size_t>(m - 1)];
  thread.loop_depth = static_cast<int8_t>(m);  // the CmdLoopEnd at the exit leaves the loop
  thread.pc = frame.exit;
  thread.cond_depth = frame.saved_cond_depth;
  frame.counter = 0;
  frame.count = 0;
  return 0;
}

int8_t CmdLoopContinue(Engine& engine) {
  ThreadRecord& thread = Thread(engine);
  int m;
  int act = BlockTarget(engine, kLoopContinue, kLoopBegin, thread.loop_depth, &m);
  if (act <= 0) return static_cast<int8_t>(act);
  const LoopFrame& frame = thread.loop_frames[static_cast<size_t>(m - 1)];
  thread.loop_depth = static_cast<int8_t>(m);
  thread.pc = frame.exit;  // the CmdLoopEnd there counts and repeats
  thread.cond_depth = frame.saved_cond_depth;
  return 0;
}

int8_t CmdLoopEnd(Engine& engine) {
  ThreadRecord& thread = Thread(engine);
  if (thread.loop_depth <= 0) {
    ReportErrorAt(engine, 108120, 1);
    return -1;
  }
  LoopFrame& frame = thread.loop_frames[static_cast<size_t>(thread.loop_depth - 1)];
  if (frame.count != -1 && frame.counter >= frame.count) {
    --thread.loop_depth;
    frame.counter = 0;
    frame.count = 0;
    frame.body = 0;
    return 0;
  }
  ++frame.counter;
  thread.pc = frame.body;
  thread.cond_depth = frame.saved_cond_depth;
  return 0;
}
