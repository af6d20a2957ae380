// System values owned by the virtual machine and the engine core: dates and clocks, call-level
// parameters and results, thread start parameters, the indirect accessors 50, 51, 52 and 70, the
// message accumulator, paths and arguments; and the writes to the writable ones.
#include "vm/sysvals.h"

#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "core/error.h"
#include "display/display.h"
#include "platform/platform.h"
#include "vm/arith.h"
#include "vm/expr.h"
#include "vm/sched.h"
#include "vm/vars.h"

namespace {

constexpr double kPi = 3.141592653589793;
// The folder listing holds as many entries as its system value declares.
constexpr int64_t kFileListLimit = FindSystemValueRow(kSysFileList)->size;

}  // namespace

// Fills the order that elements 0-7 of system value 0 use (year, month, day, weekday, hour,
// minute, second, millisecond); elements 8-15 are read from vm.start_time in the same order. Each
// call queries the clock again, so two separate reads can fall on either side of a change of
// second.
std::array<int32_t, 8> LocalTimeFields(Platform& platform) {
  LocalDateTime t = platform.LocalTime();
  return {t.year, t.month, t.day, t.weekday, t.hour, t.minute, t.second, t.millisecond};
}

namespace {

// A running timer measures up to the current clock and a stopped one up to its stop time. The
// subtraction is unsigned, so a wrap of the millisecond clock still gives the right span: start
// 4294967000 and now 200 give 496.
uint32_t TimerElapsed(const Engine& engine, const PlayTimer& timer) {
  uint32_t until = timer.running ? engine.platform.NowMs() : timer.stop;
  return until - timer.start;
}

// Item e (1-based) of a call frame group, when the instruction that filled it declared it.
bool DeclaredItem(const CallFrame* frame, CallGroup group, int64_t e) {
  // Reads past the count the filling instruction declared read as absent even when the array has
  // room: with 3 integer parameters, e = 3 is declared and e = 4 reads 0. The kItemCount cap keeps
  // e - 1 inside the item arrays.
  return frame != nullptr && e >= 1 && e <= frame->items[group].count && e <= kItemCount;
}

// Only the per-item given flag is consulted, not the declared count; e outside 1..kItemCount and a
// missing frame read as not given.
bool GivenItem(const CallFrame* frame, CallGroup group, int64_t e) {
  return frame != nullptr && e >= 1 && e <= kItemCount && frame->items[group].given[e - 1] != 0;
}

// Thread start parameters carry no count, so only the range is checked; e = 0 reads 0.
bool StartItem(int64_t e) {
  return e >= 1 && e <= kItemCount;
}

// Numbers below kFirstUserVariable never resolve, so a reference cannot make the indirect
// accessors reach a system value; a null result makes every indirect getter read 0 or the empty
// text.
const Variable* DesignatedUserVariable(Engine& engine, int64_t ref) {
  int64_t number = ReferenceNumber(ref);
  if (number < kFirstUserVariable) return nullptr;
  return FindVariable(engine, number);
}

// out must hold kTextSize bytes; the text is cut to kTextSize - 1 bytes, always terminated, and
// the returned length is the number of bytes kept.
int32_t CopyText(std::string_view text, char* out) {
  size_t n = std::min(text.size(), static_cast<size_t>(kTextSize - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<int32_t>(n);
}

}  // namespace

// A negative call_depth means the thread runs outside any call; the null returned there makes
// every parameter and result read 0 or empty.
CallFrame* CurrentCallFrame(Engine& engine) {
  ThreadRecord* thread = engine.vm.dispatch.thread;
  if (thread == nullptr || thread->call_depth < 0) return nullptr;
  return thread->call_frames[static_cast<size_t>(thread->call_depth)].get();
}

// The loop counter is answered before CurrentCallFrame is looked up, so the most frequent read
// skips that lookup.
int64_t GetSystemInt(Engine& engine, int32_t number, int64_t e) {
  VmState& vm = engine.vm;
  ThreadRecord* thread = vm.dispatch.thread;
  switch (number) {
    case kSysLoopCounter:  // iteration counter of the innermost open loop (the hottest value:
                           // first)
      if (thread == nullptr || thread->loop_depth <= 0) return 0;
      // loop_depth counts the open loops, so the innermost loop's frame sits at depth - 1.
      return thread->loop_frames[static_cast<size_t>(thread->loop_depth - 1)].counter;
    default:
      break;
  }
  const CallFrame* frame = CurrentCallFrame(engine);
  switch (number) {
    case kSysDate: {  // local date and time; elements 8-15 as at start-up
      // Any e outside 0-15 reads 0.
      if (e >= 0 && e < 8) return LocalTimeFields(engine.platform)[static_cast<size_t>(e)];
      if (e >= 8 && e < 16) return vm.start_time[static_cast<size_t>(e - 8)];
      return 0;
    }
    case kSysTimer:  // system time, then the four play-time timers
      if (e == 0) return engine.platform.NowMs();
      if (e >= 1 && e <= 4) return TimerElapsed(engine, vm.timers[static_cast<size_t>(e - 1)]);
      return 0;
    case kSysSoundEnabled:
      return SoundEnabled(engine) ? 1 : 0;
    case kSysMemoryTotal:
    case kSysMemoryLoad:
    case kSysMemoryFree: {  // physical memory: total, load in percent, available
      MemoryInfo memory = engine.platform.Memory();
      if (number == kSysMemoryTotal) return static_cast<int64_t>(memory.total_bytes);
      if (number == kSysMemoryFree) return static_cast<int64_t>(memory.available_bytes);
      // Without this guard a platform reporting no memory would divide by zero.
      if (memory.total_bytes == 0) return 0;
      // Load is the share not available: total 8000 and available 2000 give 100 - 25 = 75.
      return 100 - static_cast<int64_t>(memory.available_bytes * 100 / memory.total_bytes);
    }
    case kSysZero8:
      return 0;
    case kSysReadOnly:
      return engine.persist.folder_read_only ? 1 : 0;
    case kSysDeveloper:
      return engine.core.project.debug_mode;
    case kSysFileListCount:
      return static_cast<int64_t>(engine.devtools.file_list.size());
    case kSys999:
      return 999;
    case kSysIndirectInt: {
      const Variable* var = DesignatedUserVariable(engine, e);
      int64_t v = 0;
      // v starts at 0, so a reference to no user variable reads 0.
      if (var != nullptr) ReadElementInt(*var, ReferenceElement(e), &v);
      return v;
    }
    case kSysParam:
      return DeclaredItem(frame, kIntParams, e) ? frame->int_params[e - 1] : 0;
    case kSysGiven:
      // True when parameter e was given in any of the three groups.
      return GivenItem(frame, kIntParams, e) || GivenItem(frame, kFloatParams, e) ||
             GivenItem(frame, kStringParams, e);
    case kSysGivenInt:
      return GivenItem(frame, kIntParams, e);
    case kSysGivenFloat:
      return GivenItem(frame, kFloatParams, e);
    case kSysGivenString:
      return GivenItem(frame, kStringParams, e);
    case kSysResult:
      return DeclaredItem(frame, kIntResults, e) ? frame->int_results[e - 1] : 0;
    case kSysResultGiven:
      return GivenItem(frame, kIntResults, e) || GivenItem(frame, kFloatResults, e) ||
             GivenItem(frame, kStringResults, e);
    case kSysResultGivenInt:
      return GivenItem(frame, kIntResults, e);
    case kSysResultGivenFloat:
      return GivenItem(frame, kFloatResults, e);
    case kSysResultGivenString:
      return GivenItem(frame, kStringResults, e);
    case kSysThreadParam:
      // && binds tighter than ?:, so both the thread and the range must hold before int_params is
      // indexed.
      return thread != nullptr && StartItem(e) ? thread->int_params[e - 1] : 0;
    case kSysIndirectType: {  // the type of the variable a reference designates
      const Variable* var = DesignatedUserVariable(engine, e);
      return var != nullptr ? var->type : 0;
    }
    case kSysEngineVersion:
      return 555;
    case kSysFrameCount:
      // The cast keeps the low 32 bits, and widening the unsigned value never makes it negative: a
      // tick count of 2^32 + 5 reads 5.
      return static_cast<uint32_t>(engine.core.timing.tick_count);
    case kSysPassCount:
      return static_cast<uint32_t>(engine.core.timing.pass_count);
    case kSysPlayTime:
      return TimerElapsed(engine, vm.timers[0]);
    case kSysSaveBase:
      return engine.persist.save_base;
    case kSysDirectDrawing:
      return engine.persist.config.direct_drawing ? 1 : 0;
    case kSysDesktopDepth:
      return engine.core.system.desktop_depth;
    case kSysDesktopWidth:
      return engine.core.system.desktop_width;
    case kSysDesktopHeight:
      return engine.core.system.desktop_height;
    case kSysValue121Switch:
      return engine.persist.config.value121_switch;
    case kSysThreadCount:
      return ThreadRootChildCount(engine);
    // Numbers not handled above go to the window getter; window_value stays 0 for any number it
    // leaves untouched.
    default: {
      int64_t window_value = 0;
      GetWindowValue(engine, number, e, &window_value);
      return window_value;
    }
  }
}

// Only four numbers have a floating value here; every other number, integer-typed ones included,
// reads 0.0.
double GetSystemFloat(Engine& engine, int32_t number, int64_t e) {
  ThreadRecord* thread = engine.vm.dispatch.thread;
  const CallFrame* frame = CurrentCallFrame(engine);
  switch (number) {
    case kSysPi:
      return kPi;
    case kSysIndirectFloat: {
      const Variable* var = DesignatedUserVariable(engine, e);
      double v = 0;
      if (var != nullptr) ReadElementFloat(*var, ReferenceElement(e), &v);
      return v;
    }
    case kSysFloatParam:
      return DeclaredItem(frame, kFloatParams, e) ? frame->float_params[e - 1] : 0.0;
    case kSysFloatResult:
      return DeclaredItem(frame, kFloatResults, e) ? frame->float_results[e - 1] : 0.0;
    case kSysThreadFloatParam:
      return thread != nullptr && StartItem(e) ? thread->float_params[e - 1] : 0.0;
    default:
      return 0.0;
  }
}

// Returns the text's length, or -1 after an error report. out is emptied first so every path that
// returns 0 leaves the empty text.
int32_t GetSystemText(Engine& engine, int32_t number, int64_t e, char* out) {
  out[0] = '\0';
  ThreadRecord* thread = engine.vm.dispatch.thread;
  const CallFrame* frame = CurrentCallFrame(engine);
  const CorePaths& paths = engine.core.paths;
  switch (number) {
    case kSysArgs: {  // command-line argument e (0 = the program)
      const std::vector<std::string>& args = engine.core.arguments;
      // The cap of 8 matches the nine elements the args row declares.
      if (e >= 0 && e < static_cast<int64_t>(args.size()) && e <= 8) {
        return CopyText(args[static_cast<size_t>(e)], out);
      }
      return 0;
    }
    case kSysFileList: {  // the folder listing of the utility command
      const std::vector<std::string>& list = engine.devtools.file_list;
      if (e < 0 || e >= static_cast<int64_t>(list.size())) {
        // Unlike the other texts, an index outside the listing is an error (107010, with number,
        // index and listing size), and -1 is returned.
        ReportErrorAt(engine, 107010, 1, {number, e, static_cast<int64_t>(list.size())});
        return -1;
      }
      return CopyText(list[static_cast<size_t>(e)], out);
    }
    case kSysIndirectText: {
      const Variable* var = DesignatedUserVariable(engine, e);
      return var != nullptr ? CopyText(ReadElementText(*var, ReferenceElement(e)), out) : 0;
    }
    case kSysStringParam:
      return DeclaredItem(frame, kStringParams, e) ? CopyText(frame->string_params[e - 1], out) : 0;
    case kSysStringResult:
      return DeclaredItem(frame, kStringResults, e) ? CopyText(frame->string_results[e - 1], out)
                                                    : 0;
    case kSysThreadStringParam:
      return thread != nullptr && StartItem(e) ? CopyText(thread->string_params[e - 1], out) : 0;
    // Both folders read the same base folder.
    case kSysExeFolder:  // the program's folder: the game folder is the current folder of the run
    case kSysProjectFolder:
      return CopyText(paths.base_folder, out);
    case kSysSaveFolder:
      return CopyText(engine.persist.save_folder, out);
    case kSysAppDataFolder:
      return CopyText(paths.app_data, out);
    case kSysDocumentsFolder:
      return CopyText(paths.documents, out);
    case kSysMessageText:
      return CopyText(engine.vm.message.text.data(), out);
    case kSysMessageMarks:
      return CopyText(engine.vm.message.marks.data(), out);
    case kSysThreadName:
      return CopyText(CurrentThreadName(engine), out);
    case kSysChar: {
      // Only the low byte of e counts: e = 65 gives the one-byte text with byte 65, while e = 0 or
      // e = 256 gives byte 0, which is the empty text of length 0.
      out[0] = static_cast<char>(e & 0xff);
      out[1] = '\0';
      return out[0] != '\0' ? 1 : 0;
    }
    case kSysLayerRoot:  // the names of the nodes the tree roots start with
      return CopyText("W0", out);
    case kSysSoundRoot:
      return CopyText(FirstSoundName(engine), out);
    case kSysThreadGroup:
      // The thread group's name is always empty.
      return 0;
    case kSysMenuRoot:
      return CopyText("M0", out);
    default:
      return 0;
  }
}

// Operator codes: 0 assign, 1 add, 2 subtract, 3 multiply, 4 divide, 5 remainder, 6 and, 7 or, 8
// exclusive or. Division or remainder by 0 leaves the target unchanged and still counts as done;
// an unknown code returns false and leaves the target unchanged.
bool ApplyIntOperator(uint8_t op, int64_t* target, int64_t v) {
  int64_t& t = *target;
  switch (op) {
    case 0:
      t = v;
      return true;
    case 1:
      t = WrapAdd(t, v);
      return true;
    case 2:
      t = WrapSub(t, v);
      return true;
    case 3:
      t = WrapMul(t, v);
      return true;
    case 4:
      if (v != 0) t = WrapDiv(t, v);
      return true;
    case 5:
      if (v != 0) t = WrapRem(t, v);
      return true;
    case 6:
      t &= v;
      return true;
    case 7:
      t |= v;
      return true;
    case 8:
      t ^= v;
      return true;
    default:
      return false;
  }
}

bool ApplyFloatOperator(uint8_t op, double* target, double v) {
  double& t = *target;
  switch (op) {
    case 0:
      t = v;
      return true;
    case 1:
      t += v;
      return true;
    case 2:
      t -= v;
      return true;
    case 3:
      t *= v;
      return true;
    case 4:
      // A zero divisor leaves the target unchanged.
      if (v != 0) t /= v;
      return true;
    case 5:
    case 6:
    case 7:
    case 8: {
      // Remainder and the bitwise operators work on the truncated operands.
      int64_t a = TruncToInt64(t);
      int64_t b = TruncToInt64(v);
      // The early return keeps a fractional target intact: 7.9 % 0 stays 7.9, where passing
      // through would store the truncated 7.0. 7.9 % 2.5 becomes 7 % 2 = 1.0.
      if (op == 5 && b == 0) return true;
      ApplyIntOperator(op, &a, b);
      t = static_cast<double>(a);
      return true;
    }
    default:
      return false;
  }
}

namespace {

// Error 101140: the value does not accept this operator.
int8_t NotPossible(Engine& engine, int32_t number) {
  ReportErrorAt(engine, 101140, 1, {number});
  return -1;
}

// Error 101150: the number cannot be assigned.
int8_t NotWritable(Engine& engine, int32_t number) {
  ReportErrorAt(engine, 101150, 1, {number});
  return -1;
}

// The message text or marks: the assigned text replaces the buffer's text (operator 0) or is
// appended to it (operator 1); the accumulator's lengths are not changed.
int8_t AssignMessageBuffer(Engine& engine, std::array<char, kMessageSize>& buffer, uint8_t op,
                           std::string_view text, int32_t number) {
  // Appending starts at the current terminator; other operators are refused. The room left is
  // buffer size - 1 - at, keeping one byte for the terminator: with an 8-byte buffer holding
  // "abc", appending "defgh" keeps only "defg".
  size_t at = 0;
  if (op == 1) {
    at = std::strlen(buffer.data());
  } else if (op != 0) {
    return NotPossible(engine, number);
  }
  size_t n = std::min(text.size(), buffer.size() - 1 - at);
  std::memcpy(buffer.data() + at, text.data(), n);
  buffer[at + n] = '\0';
  return 0;
}

// Writes through an indirect accessor into the designated user variable, whose type must match.
int8_t AssignIndirect(Engine& engine, const VarRef& ref, uint8_t op, uint8_t value_type,
                      std::span<const uint8_t> value) {
  // The accessor picks the wanted type: 50 integer, 51 floating, any other string.
  Variable* var = ref.number >= kFirstUserVariable ? FindVariable(engine, ref.number) : nullptr;
  uint8_t wanted = ref.via == kSysIndirectInt     ? kTypeInt
                   : ref.via == kSysIndirectFloat ? kTypeFloat
                                                  : kTypeString;
  // A missing variable or a type that differs from the accessor's is error 108230, reported with
  // accessor and variable numbers.
  if (var == nullptr || var->type != wanted) {
    ReportErrorAt(engine, 108230, 1, {static_cast<int64_t>(ref.via), ref.number});
    return -1;
  }
  // An index outside the variable's elements still evaluates the value and checks the operator
  // against a scratch 0, so their errors are reported, but nothing is stored.
  bool inside = ref.index >= 0 && ref.index < var->count;
  size_t i = static_cast<size_t>(ref.index);
  if (wanted == kTypeInt) {
    int64_t v;
    if (!EvaluateTypedInt(engine, value_type, value, &v)) return -1;
    int64_t t = inside ? var->ints[i] : 0;
    if (!ApplyIntOperator(op, &t, v)) return NotPossible(engine, ref.via);
    if (inside) var->ints[i] = t;
    return 0;
  }
  if (wanted == kTypeFloat) {
    double v;
    if (!EvaluateTypedFloat(engine, value_type, value, &v)) return -1;
    double t = inside ? var->floats[i] : 0;
    // Floating assignment accepts only operators 0-4, although ApplyFloatOperator also handles
    // 5-8.
    if (op > 4 || !ApplyFloatOperator(op, &t, v)) return NotPossible(engine, ref.via);
    if (inside) var->floats[i] = t;
    return 0;
  }
  char text[kTextSize];
  int32_t n;
  if (!EvaluateTypedText(engine, value_type, value, text, &n)) return -1;
  // Texts take only replace (0) and append (1); the check follows evaluation, so errors in the
  // value come first.
  if (op > 1) return NotPossible(engine, ref.via);
  if (!inside) return 0;
  std::string& element = var->strings[i];
  if (op == 0) {
    element.assign(text, static_cast<size_t>(n));
  } else if (element.size() + static_cast<size_t>(n) < kTextSize) {
    element.append(text, static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

// Returns 0 when done and -1 after an error was reported. Any nonzero via is routed to the
// indirect write without consulting the table.
int8_t AssignSystemValue(Engine& engine, const VarRef& ref, uint8_t op, uint8_t value_type,
                         std::span<const uint8_t> value) {
  if (ref.via != 0) return AssignIndirect(engine, ref, op, value_type, value);
  // Only what the table declares writable is written; a writable value whose subsystem does
  // not serve it yet is refused below like any other.
  const SystemValueRow* row = FindSystemValueRow(ref.number);
  if (row == nullptr || !row->writable) return NotWritable(engine, ref.number);
  CallFrame* frame = CurrentCallFrame(engine);
  // A missing frame or an index outside 1..kItemCount writes to a scratch value, so the operator
  // is still checked but the result is discarded.
  bool item = ref.index >= 1 && ref.index <= kItemCount;
  switch (ref.number) {
    case kSysFileListCount: {  // the folder listing's count: shortens it, or lengthens it with
                               // empty names
      int64_t v;
      if (!EvaluateTypedInt(engine, value_type, value, &v)) return -1;
      int64_t count = static_cast<int64_t>(engine.devtools.file_list.size());
      if (!ApplyIntOperator(op, &count, v)) return NotPossible(engine, ref.number);
      // The operator acts on the current count, then the result is held to 0..8192: a count of 10
      // minus 15 gives -5, clamped to 0, emptying the listing. Growing adds empty names.
      count = std::clamp<int64_t>(count, 0, kFileListLimit);
      engine.devtools.file_list.resize(static_cast<size_t>(count));
      return 0;
    }
    case kSysParam: {  // integer parameter of the current call level
      int64_t v;
      if (!EvaluateTypedInt(engine, value_type, value, &v)) return -1;
      int64_t scratch = 0;
      int64_t* t = (frame != nullptr && item) ? &frame->int_params[ref.index - 1] : &scratch;
      if (!ApplyIntOperator(op, t, v)) return NotPossible(engine, ref.number);
      return 0;
    }
    case kSysFloatParam: {  // floating parameter of the current call level
      double v;
      if (!EvaluateTypedFloat(engine, value_type, value, &v)) return -1;
      double scratch = 0;
      double* t = (frame != nullptr && item) ? &frame->float_params[ref.index - 1] : &scratch;
      // As for indirect floats, only operators 0-4 are accepted.
      if (op > 4 || !ApplyFloatOperator(op, t, v)) return NotPossible(engine, ref.number);
      return 0;
    }
    case kSysMessageText:
    case kSysMessageMarks: {  // the message text and marks
      char text[kTextSize];
      int32_t n;
      if (!EvaluateTypedText(engine, value_type, value, text, &n)) return -1;
      MessageAccumulator& message = engine.vm.message;
      return AssignMessageBuffer(engine,
                                 ref.number == kSysMessageText ? message.text : message.marks, op,
                                 std::string_view(text, static_cast<size_t>(n)), ref.number);
    }
    default: {
      // A null pointer means the window side serves no storage for this number; the break then
      // refuses it as not writable below.
      int64_t* window_value = WritableWindowValue(engine, ref.number);
      if (window_value == nullptr) break;
      int64_t v;
      if (!EvaluateTypedInt(engine, value_type, value, &v)) return -1;
      if (!ApplyIntOperator(op, window_value, v)) return NotPossible(engine, ref.number);
      return 0;
    }
  }
  return NotWritable(engine, ref.number);
}
