// The message text accumulator and its commands.
#include "vm/message.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/error.h"
#include "core/sjis.h"
#include "vm/binder.h"
#include "vm/expr.h"

namespace {

constexpr int32_t kAppendLimit = 8189;     // text length + appended length may not exceed it
constexpr int32_t kRawAppendLimit = 8191;  // text length + raw length must stay below it
constexpr int32_t kSingleAppendLimit = 1024;

void Terminate(MessageAccumulator& m) {
  m.text[static_cast<size_t>(m.text_length)] = '\0';
  m.marks[static_cast<size_t>(m.mark_count)] = '\0';
}

void AddMark(MessageAccumulator& m, char mark) {
  // One mark per character: there are never more marks than text bytes, and the "E" of a
  // message end fits because text stays at most 8190 bytes.
  if (m.mark_count < kMessageSize - 1) m.marks[static_cast<size_t>(m.mark_count++)] = mark;
}

// Binds the command's arguments and finds argument position 1, which both append commands read:
// 0 with *arg set, or null when the instruction has no arguments; -1 after reporting (also for a
// first argument without an expression).
int8_t BindFirstArgument(Engine& engine, const BoundArg** arg) {
  *arg = nullptr;
  if (BindArguments(engine) != 0) return -1;
  const Binder& b = engine.vm.binder;
  if (b.count < 1) return 0;
  if (b.positions[1].expr == nullptr) {
    ReportErrorAt(engine, 900030, 1, {int64_t{-1}});
    return -1;
  }
  *arg = &b.positions[1];
  return 0;
}

}  // namespace

void ClearMessage(Engine& engine) {
  MessageAccumulator& m = engine.vm.message;
  if (m.clear_pending == 0) return;
  m.clear_pending = 0;
  m.text_length = 0;
  m.mark_count = 0;
  m.text.fill(0);
  m.marks.fill(0);
}

// Appends the value of argument position 1 by its evaluator type: 1 an integer in decimal, 2 a
// double with "%f", 3 a text. Characters outside 32-126 become spaces.
int8_t CmdMessageAppend(Engine& engine) {
  const BoundArg* first;
  if (BindFirstArgument(engine, &first) != 0) return -1;
  if (first == nullptr) return 0;
  const BoundArg& arg = *first;
  ExprBytes expr(arg.expr, arg.expr_size);
  char text[kTextSize];
  int32_t n = 0;
  if (arg.eval_type == 1) {
    int64_t v;
    if (!EvaluateInt(engine, expr, &v)) return -1;
    n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
  } else if (arg.eval_type == 2) {
    double v;
    if (!EvaluateFloat(engine, expr, &v)) return -1;
    n = std::min(std::snprintf(text, sizeof text, "%f", v), kTextSize - 1);
  } else if (arg.eval_type == 3) {
    if (!EvaluateText(engine, expr, false, text, &n)) return -1;
  } else {
    return 0;
  }
  MessageAccumulator& m = engine.vm.message;
  if (m.text_length + n > kAppendLimit) {
    ReportErrorAt(engine, 102000, 1);
    return -1;
  }
  if (n > kSingleAppendLimit) {
    ReportErrorAt(engine, 102030, 1);
    return -1;
  }
  for (int32_t i = 0; i < n;) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (IsSjisLead(c) && i + 1 < n) {
      m.text[static_cast<size_t>(m.text_length++)] = text[i];
      m.text[static_cast<size_t>(m.text_length++)] = text[i + 1];
      AddMark(m, '2');
      i += 2;
      continue;
    }
    m.text[static_cast<size_t>(m.text_length++)] = (c >= 32 && c <= 126) ? text[i] : ' ';
    AddMark(m, '1');
    ++i;
  }
  Terminate(m);
  return 0;
}

// Appends argument position 1's expression bytes unchanged (the compiler keeps literal message
// text there).
int8_t CmdMessageAppendRaw(Engine& engine) {
  const BoundArg* first;
  if (BindFirstArgument(engine, &first) != 0) return -1;
  if (first == nullptr) return 0;
  const BoundArg& arg = *first;
  int32_t n = static_cast<int32_t>(arg.expr_size);
  MessageAccumulator& m = engine.vm.message;
  if (m.text_length + n >= kRawAppendLimit) {
    ReportErrorAt(engine, 102000, 1);
    return -1;
  }
  char* at = m.text.data() + m.text_length;
  std::memcpy(at, arg.expr, static_cast<size_t>(n));
  m.text_length += n;
  for (int32_t i = 0; i < n;) {
    bool lead = IsSjisLead(static_cast<uint8_t>(at[i]));
    AddMark(m, lead ? '2' : '1');
    i += lead ? 2 : 1;
  }
  Terminate(m);
  return 0;
}

// Ends the current message: the thread yields, and the accumulator is emptied when it runs again.
int8_t CmdMessageEnd(Engine& engine) {
  ThreadRecord& thread = *engine.vm.dispatch.thread;
  int32_t marker_a = 0, marker_b = 0;
  if (const uint8_t* record = ArgRecordBytes(engine, 0)) {
    // The first 8 bytes of the first argument record, as two 32-bit numbers.
    marker_a = static_cast<int32_t>(LoadLe32(record));
    marker_b = static_cast<int32_t>(LoadLe32(record + 4));
  }
  thread.message_marker_a = marker_a;
  thread.message_marker_b = marker_b;
  MessageAccumulator& m = engine.vm.message;
  m.clear_pending = 1;
  AddMark(m, 'E');
  m.marks[static_cast<size_t>(m.mark_count)] = '\0';
  thread.message_reset_pending = 1;
  return -1;
}
