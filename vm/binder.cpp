// The argument binder and the range checks of the 29 check kinds.
#include "vm/binder.h"

#include <array>
#include <cstring>
#include <new>

#include "core/bytes.h"
#include "core/error.h"
#include "vm/sched.h"

namespace {

struct CheckRange {
  int64_t min;
  int64_t max;
};

// Minimum and maximum of check kinds 3-25 (kinds 0-2, 26-28 are handled by their own rules).
constexpr std::array<CheckRange, 29> kCheckRanges = {{
    {0, 0},          // 0: no check
    {0, 0},          // 1: v >= 0
    {1, 0},          // 2: v >= 1
    {0, 1},          // 3
    {0, 2},          // 4
    {0, 3},          // 5
    {1, 3},          // 6
    {0, 4},          // 7
    {0, 8},          // 8
    {1, 8},          // 9
    {0, 15},         // 10
    {0, 18},         // 11: blend modes
    {0, 256},        // 12: opacity
    {1, 256},        // 13
    {0, 512},        // 14
    {0, 1024},       // 15
    {1, 1024},       // 16
    {128, 1024},     // 17
    {0, 2048},       // 18
    {1, 2048},       // 19
    {0, 8192},       // 20
    {1, 8192},       // 21
    {16, 8192},      // 22
    {128, 8192},     // 23
    {-1, 0xFFFFFF},  // 24: a colour, or -1 for none
    {0, 0xFFFFFF},   // 25: a colour
    {0, 0},          // 26: main window client width - 1
    {0, 0},          // 27: main window client height - 1
    {0, 3},          // 28
}};

// The main window's client size. The configured size stands for it until the window records
// report their own.
void MainClientSize(const Engine& engine, int64_t* width, int64_t* height) {
  *width = engine.core.project.width;
  *height = engine.core.project.height;
}

// Applies check kind h to v for (code, slot). False after reporting.
bool CheckValue(Engine& engine, int code, int slot, uint8_t h, int64_t v) {
  if (h == 0 || h >= kCheckRanges.size()) return true;
  std::string_view command = CommandName(engine, code);
  std::string_view param = ParamName(engine, code, slot);
  switch (h) {
    case 1:
    case 2: {
      int64_t min = kCheckRanges[h].min;
      if (v >= min) return true;
      ReportErrorAt(engine, 101010, 1, {command, param, v, min});
      return false;
    }
    case 28:
      if (v < 0) {
        ReportErrorAt(engine, 101220, 1, {command, param, v});
        return false;
      }
      if (v > 3) {
        ReportErrorAt(engine, 101210, 1, {command, param, v, int64_t{3}});
        return false;
      }
      return true;
    default:
      break;
  }
  CheckRange range = kCheckRanges[h];
  if (h == 26 || h == 27) {
    int64_t width, height;
    MainClientSize(engine, &width, &height);
    range.max = (h == 26 ? width : height) - 1;
  }
  // Only the low 32 bits are judged: the value passes when (v - min) <= (max - min) as unsigned
  // 32-bit numbers.
  uint32_t offset = static_cast<uint32_t>(v) - static_cast<uint32_t>(range.min);
  if (offset <= static_cast<uint32_t>(range.max - range.min)) return true;
  if (h == 24) {
    ReportErrorAt(engine, 101020, 1, {command, param, v});
  } else if (h == 25) {
    ReportErrorAt(engine, 101030, 1, {command, param, v});
  } else {
    ReportErrorAt(engine, 101000, 1, {command, param, v, range.min, range.max});
  }
  return false;
}

// The expression span of a record within the data area, or false when it lies outside.
bool SpanOf(const ScriptView& view, const ArgRecord& r, ExprBytes* out) {
  if (r.length < 0 || r.offset < 0) return false;
  uint64_t end = static_cast<uint64_t>(r.offset) + static_cast<uint64_t>(r.length);
  if (end > view.data_size) return false;
  *out = ExprBytes(view.data + r.offset, static_cast<size_t>(r.length));
  return true;
}

bool ReportBadSpan(Engine& engine) {
  ReportErrorAt(engine, 900030, 1, {int64_t{-1}});
  return false;
}

}  // namespace

std::string_view CommandName(const Engine& engine, int code) {
  const std::vector<CommandDef>& commands = engine.vm.defs.commands;
  if (code < 0 || static_cast<size_t>(code) >= commands.size()) return {};
  return commands[static_cast<size_t>(code)].name;
}

std::string_view ParamName(const Engine& engine, int code, int slot) {
  const std::vector<CommandDef>& commands = engine.vm.defs.commands;
  if (code < 0 || static_cast<size_t>(code) >= commands.size()) return {};
  const CommandDef& def = commands[static_cast<size_t>(code)];
  if (slot < 0 || static_cast<size_t>(slot) >= def.param_names.size()) return {};
  return def.param_names[static_cast<size_t>(slot)];
}

std::string_view CurrentCommandName(const Engine& engine) {
  return CommandName(engine, engine.vm.binder.code);
}

bool RecordExpression(Engine& engine, const ArgRecord& record, ExprBytes* out) {
  const ThreadRecord* thread = engine.vm.dispatch.thread;
  if (thread == nullptr || !SpanOf(thread->view, record, out)) return ReportBadSpan(engine);
  return true;
}

std::string_view ArgText(const Engine& engine, int slot) {
  if (!Given(engine, slot)) return {};
  const BoundArg& arg = Arg(engine, slot);
  if (!arg.text) return {};
  return std::string_view(arg.text.get());
}

bool ArgExpression(Engine& engine, int slot, ExprBytes* out) {
  const BoundArg& arg = Arg(engine, slot);
  if (arg.expr == nullptr) return ReportBadSpan(engine);
  *out = ExprBytes(arg.expr, arg.expr_size);
  return true;
}

int BindArguments(Engine& engine, int code) {
  Binder& b = engine.vm.binder;
  b.slot_to_position.fill(0);
  b.code = code;
  b.count = CurrentArgCount(engine);
  const uint8_t* records = ArgRecordBytes(engine, 0);  // null when there are none
  const ScriptView& view = engine.vm.dispatch.thread->view;
  const std::vector<CommandDef>& commands = engine.vm.defs.commands;
  const CommandDef* def =
      static_cast<size_t>(code) < commands.size() ? &commands[static_cast<size_t>(code)] : nullptr;
  for (int32_t i = 1; i <= b.count; ++i) {
    ArgRecord r = ParseArgRecord(records + kRecordSize * (i - 1));
    BoundArg& arg = b.positions[static_cast<size_t>(i)];
    arg.slot = r.slot;
    arg.eval_type = r.eval_type();
    arg.op = r.op();
    arg.length = r.length;
    arg.offset = r.offset;
    b.slot_to_position[r.slot] = static_cast<uint8_t>(i);
    ExprBytes expr;
    bool valid = SpanOf(view, r, &expr);
    arg.expr = valid ? expr.data() : nullptr;
    arg.expr_size = valid ? static_cast<uint32_t>(expr.size()) : 0;
    // A slot the definitions do not describe keeps its numeric cell and is not checked.
    bool described = def != nullptr && r.slot < def->value_kinds.size();
    uint8_t kind = described ? def->value_kinds[r.slot] : 0xff;
    uint8_t check = described ? def->check_kinds[r.slot] : 0;
    if (kind == 0) {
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
    } else if (kind == 1) {
      if (!valid) {
        ReportBadSpan(engine);
        return 1;
      }
      if (!arg.text) {
        arg.text.reset(new (std::nothrow) char[kTextSize]);
        if (!arg.text) {
          ReportErrorAt(engine, 100010, 1);
          return 1;
        }
      }
      int32_t length;
      if (!EvaluateText(engine, expr, false, arg.text.get(), &length)) return 1;
      arg.ref = LastReference(engine.vm.eval);
    }
    if (!CheckValue(engine, code, r.slot, check, arg.value)) return 1;
  }
  return 0;
}
