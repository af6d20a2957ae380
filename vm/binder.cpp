// The argument binder and the range checks of the 29 check kinds.
#include "vm/binder.h"

#include <array>
#include <cstring>
#include <new>

#include "core/bytes.h"
#include "core/error.h"
#include "vm/sched.h"

namespace {

// The main window's client size. The configured size stands for it until the window records
// report their own.
void MainClientSize(const Engine& engine, int64_t* width, int64_t* height) {
  *width = engine.core.project.width;
  *height = engine.core.project.height;
}

// Applies check kind byte h to v for slot of the current command. False after reporting.
bool CheckValue(Engine& engine, int slot, uint8_t h, int64_t v) {
  // Kind 0 means no check, and a byte at or past the number of kinds also passes unchecked.
  if (h == 0 || h >= kCheckKindCount) return true;
  CheckRange range = CheckRangeOf(static_cast<CheckKind>(h));
  std::string_view command = CurrentCommandName(engine);
  std::string_view param = CurrentParamName(engine, slot);
  switch (range.kind) {
    // These two kinds test only the lower bound; there is no upper limit.
    case CheckKind::kNonNegative:
    case CheckKind::kPositive:
      if (v >= range.min) return true;
      ReportErrorAt(engine, 101010, 1, {command, param, v, range.min});
      return false;
    // Negative and too-large values get different messages, and both are tested before the shared
    // range test.
    case CheckKind::k0To3Split:
      if (v < 0) {
        ReportErrorAt(engine, 101220, 1, {command, param, v});
        return false;
      }
      if (v > range.max) {
        ReportErrorAt(engine, 101210, 1, {command, param, v, range.max});
        return false;
      }
      return true;
    case CheckKind::kClientX:
    case CheckKind::kClientY: {
      int64_t width, height;
      MainClientSize(engine, &width, &height);
      // The bound follows the main client size: with a width of 640, the last valid x is 639. The
      // case then falls through to the shared test.
      range.max = (range.kind == CheckKind::kClientX ? width : height) - 1;
      break;
    }
    default:
      break;
  }
  // Only the low 32 bits are judged: the value passes when (v - min) <= (max - min) as unsigned
  // 32-bit numbers.
  uint32_t offset = static_cast<uint32_t>(v) - static_cast<uint32_t>(range.min);
  // Example with min 0 and max 639: v = -1 gives an offset of 0xFFFFFFFF and fails, while v = 639
  // gives 639 and passes.
  if (offset <= static_cast<uint32_t>(range.max - range.min)) return true;
  // The colour kinds have their own messages; every other kind reports the range it failed.
  if (range.kind == CheckKind::kColourOrNone) {
    ReportErrorAt(engine, 101020, 1, {command, param, v});
  } else if (range.kind == CheckKind::kColour) {
    ReportErrorAt(engine, 101030, 1, {command, param, v});
  } else {
    ReportErrorAt(engine, 101000, 1, {command, param, v, range.min, range.max});
  }
  return false;
}

// The expression span of a record within the data area, or false when it lies outside.
bool SpanOf(const ScriptView& view, const ArgRecord& r, ExprBytes* out) {
  // The sum is taken in 64 bits, so a large offset plus length cannot wrap before it is compared
  // with the data size.
  if (r.length < 0 || r.offset < 0) return false;
  uint64_t end = static_cast<uint64_t>(r.offset) + static_cast<uint64_t>(r.length);
  if (end > view.data_size) return false;
  *out = ExprBytes(view.data + r.offset, static_cast<size_t>(r.length));
  return true;
}

// Returns false so that callers can report and fail in one return statement.
bool ReportBadSpan(Engine& engine) {
  ReportErrorAt(engine, 900030, 1, {int64_t{-1}});
  return false;
}

}  // namespace

// A code past the command table gives an empty name rather than an out-of-range index.
std::string_view CommandName(const Engine& engine, CommandCode code) {
  const std::vector<CommandDef>& commands = engine.vm.defs.commands;
  size_t index = static_cast<size_t>(CodeIndex(code));
  if (index >= commands.size()) return {};
  return commands[index].name;
}

std::string_view ParamName(const Engine& engine, CommandCode code, int slot) {
  const std::vector<CommandDef>& commands = engine.vm.defs.commands;
  size_t index = static_cast<size_t>(CodeIndex(code));
  if (index >= commands.size()) return {};
  const CommandDef& def = commands[index];
  // Slots outside the definition's name list give an empty name.
  if (slot < 0 || static_cast<size_t>(slot) >= def.param_names.size()) return {};
  return def.param_names[static_cast<size_t>(slot)];
}

std::string_view CurrentCommandName(const Engine& engine) {
  return CommandName(engine, engine.vm.binder.code);
}

std::string_view CurrentParamName(const Engine& engine, int slot) {
  return ParamName(engine, engine.vm.binder.code, slot);
}

bool RecordExpression(Engine& engine, const ArgRecord& record, ExprBytes* out) {
  const ThreadRecord* thread = engine.vm.dispatch.thread;
  // With no current thread, or a span outside the thread's data area, the error is reported and
  // false is returned.
  if (thread == nullptr || !SpanOf(thread->view, record, out)) return ReportBadSpan(engine);
  return true;
}

std::string_view ArgText(const Engine& engine, int slot) {
  // An absent argument and one that never got a text buffer both read as empty text.
  if (!Given(engine, slot)) return {};
  const BoundArg& arg = Arg(engine, slot);
  if (!arg.text) return {};
  return std::string_view(arg.text.get());
}

bool ArgExpression(Engine& engine, int slot, ExprBytes* out) {
  const BoundArg& arg = Arg(engine, slot);
  // A null expression means the record's span was rejected during binding.
  if (arg.expr == nullptr) return ReportBadSpan(engine);
  *out = ExprBytes(arg.expr, arg.expr_size);
  return true;
}

// Returns 0 when every argument is bound and passes its check, and 1 after reporting the first
// failure. Arguments after the failing one are left unevaluated.
int BindArguments(Engine& engine) {
  Binder& b = engine.vm.binder;
  // Cleared so that a slot the current command does not pass maps to position 0. Positions of
  // given arguments count from 1.
  b.slot_to_position.fill(0);
  b.code = CurrentCommandCode(engine);
  b.count = CurrentArgCount(engine);
  const uint8_t* records = ArgRecordBytes(engine, 0);  // null when there are none
  const ScriptView& view = engine.vm.dispatch.thread->view;
  const std::vector<CommandDef>& commands = engine.vm.defs.commands;
  size_t code = static_cast<size_t>(CodeIndex(b.code));
  const CommandDef* def = code < commands.size() ? &commands[code] : nullptr;
  for (int32_t i = 1; i <= b.count; ++i) {
    // Records are fixed-size and consecutive: argument i starts at kRecordSize * (i - 1).
    ArgRecord r = ParseArgRecord(records + kRecordSize * (i - 1));
    BoundArg& arg = b.positions[static_cast<size_t>(i)];
    arg.slot = r.slot;
    arg.eval_type = r.eval_type();
    arg.op = r.op();
    arg.length = r.length;
    arg.offset = r.offset;
    b.slot_to_position[r.slot] = static_cast<uint8_t>(i);
    ExprBytes expr;
    // An invalid span is recorded as a null expression rather than failing here; only number and
    // text slots fail on it right away.
    bool valid = SpanOf(view, r, &expr);
    arg.expr = valid ? expr.data() : nullptr;
    arg.expr_size = valid ? static_cast<uint32_t>(expr.size()) : 0;
    // A slot the definitions do not describe keeps its numeric cell and is not checked.
    bool described = def != nullptr && r.slot < def->value_kinds.size();
    // 0xff matches neither the number kind nor the text kind, so an undescribed slot is not
    // evaluated, and its check of 0 passes it.
    uint8_t kind = described ? def->value_kinds[r.slot] : 0xff;
    uint8_t check = described ? def->check_kinds[r.slot] : 0;
    if (kind == static_cast<uint8_t>(ValueKind::kNumber)) {
      if (!valid) {
        ReportBadSpan(engine);
        return 1;
      }
      const uint8_t* record = records + kRecordSize * (i - 1);
      if (!EvaluateTypedInt(engine, arg.eval_type, expr, &arg.value,
                            RecordProgram(engine, record))) {
        return 1;
      }
      arg.ref = LastReference(engine.vm.eval);
    } else if (kind == static_cast<uint8_t>(ValueKind::kText)) {
      if (!valid) {
        ReportBadSpan(engine);
        return 1;
      }
      // The text buffer is allocated on first use and kept in the position for later commands, so
      // each position allocates it only once.
      if (!arg.text) {
        arg.text.reset(new (std::nothrow) char[kTextSize]);
        if (!arg.text) {
          ReportErrorAt(engine, 100010, 1);
          return 1;
        }
      }
      int32_t length;
      // The text is evaluated into the fixed kTextSize buffer. The returned length is not used
      // here.
      if (!EvaluateText(engine, expr, false, arg.text.get(), &length)) return 1;
      arg.ref = LastReference(engine.vm.eval);
    }
    // The check follows each evaluation, so a failing argument stops binding before the next one
    // is evaluated.
    if (!CheckValue(engine, r.slot, check, arg.value)) return 1;
  }
  return 0;
}
