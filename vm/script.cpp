// Script files: project header, script list, lazy body loading with unscrambling, threaded-code
// binding and load-time label resolution.
#include "vm/script.h"

#include <algorithm>
#include <new>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/error.h"
#include "core/sjis.h"
#include "storage/storage.h"
#include "vm/binder.h"
#include "vm/commands.h"
#include "vm/expr.h"
#include "vm/kbn_layout.h"
#include "vm/labels.h"
#include "vm/sched.h"
#include "vm/vars.h"

namespace {

// Used below as the upper bound when clamping the highest variable number from the project header.
constexpr int32_t kMaxVariableNumber = 65535;  // variable numbers are 16-bit everywhere
// The parameter slot of the call command's label argument; each call record's slot byte is
// compared with it to find the record naming the label.
constexpr int kCallLabel = SlotOf(CommandCode::kCall, "label");

// Reports error 104010 naming the file; the header, the list and the bodies all use it for files
// that are too short or inconsistent.
void ReportMalformed(Engine& engine, std::string_view name) {
  ReportError(engine, 104010, 1, {name});
}

// The label a constant label-name expression names, or -1 (not constant, failed, unknown).
int32_t ResolveConstantLabel(Engine& engine, const ScriptView& view, const uint8_t* record) {
  int32_t length = static_cast<int32_t>(LoadLe32(record + kqt_body::kArgLength));
  int32_t offset = static_cast<int32_t>(LoadLe32(record + kqt_body::kArgOffset));
  // The sum is formed in 64 bits so that a large offset plus length cannot wrap. For example,
  // offset 0x7fffffff with length 2 is rejected instead of wrapping to a small span.
  if (length < 0 || offset < 0 ||
      static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > view.data_size) {
    return -1;
  }
  char name[kTextSize];
  int32_t n;
  // Cleared before each evaluation because in load-time mode the evaluator sets it when it reads a
  // variable. A name built from a variable is therefore left for run time.
  engine.vm.eval.not_constant = false;
  if (!EvaluateText(engine, ExprBytes(view.data + offset, static_cast<size_t>(length)), false, name,
                    &n) ||
      engine.vm.eval.not_constant) {
    return -1;
  }
  return FindLabel(engine, std::string_view(name, static_cast<size_t>(n)));
}

// Resolves the constant label names of jumps and calls once, with the evaluator in its
// load-time mode (variable reads leave a name for run time).
void ResolveLabels(Engine& engine, ScriptBody& body) {
  const ScriptView& view = body.view;
  // Load-time mode stays on for the whole loop. The function has no early return, so it is always
  // switched off again at the end.
  SetLoadTimeMode(engine, true);
  for (int32_t i = 0; i < view.count; ++i) {
    CommandCode code = static_cast<CommandCode>(body.codes[static_cast<size_t>(i)]);
    uint8_t count = body.arg_counts[static_cast<size_t>(i)];
    uint8_t* records = body.first_args[static_cast<size_t>(i)];
    // A jump uses only its first record. The label number is stored in the length field, raised by
    // kResolvedLabel: label 5 becomes 0x10000005. Readers recognise a resolved jump by a length at
    // or above that value.
    if (code == CommandCode::kJump && count >= 1) {
      int32_t label = ResolveConstantLabel(engine, view, records);
      if (label >= 0) {
        StoreLe32(records + kqt_body::kArgLength, static_cast<uint32_t>(label + kResolvedLabel));
      }
    } else if (code == CommandCode::kCall) {
      for (uint8_t a = 0; a < count; ++a) {
        uint8_t* record = records + kRecordSize * a;
        if (record[kqt_body::kArgSlot] != kCallLabel) continue;
        // The type word is zeroed before resolution, so a call label that does not resolve leaves
        // 0. Because only labels above 0 are stored, 0 always means run-time lookup.
        StoreLe16(record + kqt_body::kArgTypeWord, 0);
        int32_t label = ResolveConstantLabel(engine, view, record);
        // A number that does not fit the 16-bit word stays for run-time lookup.
        if (label > 0 && label <= 0xffff) {
          StoreLe16(record + kqt_body::kArgTypeWord, static_cast<uint16_t>(label));
        }
      }
    }
  }
  SetLoadTimeMode(engine, false);
}

// Translates the numeric expressions of every argument record into programs (after the label
// resolution, which leaves resolved jump records without an expression span).
void CompilePrograms(Engine& engine, ScriptBody& body) {
  ScriptView& view = body.view;
  size_t records = 0;
  // The records of all instructions lie back to back in the argument area, as BindBody laid them
  // out. So record k is at view.args plus kRecordSize times k, and the total is the sum of the
  // argument counts.
  for (uint8_t count : body.arg_counts) records += count;
  // -1 marks a record with no program: an empty or out-of-range span, or an expression
  // CompileExpression declined.
  body.record_programs.assign(records, -1);
  body.programs.clear();
  ExprProgram program;
  for (size_t k = 0; k < records; ++k) {
    const uint8_t* record = view.args + kRecordSize * k;
    int32_t length = static_cast<int32_t>(LoadLe32(record + kqt_body::kArgLength));
    int32_t offset = static_cast<int32_t>(LoadLe32(record + kqt_body::kArgOffset));
    if (length <= 0 || offset < 0 ||
        static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > view.data_size) {
      continue;
    }
    if (CompileExpression(engine, ExprBytes(view.data + offset, static_cast<size_t>(length)),
                          &program)) {
      body.record_programs[k] = static_cast<int32_t>(body.programs.size());
      body.programs.push_back(program);
    }
  }
  // The view's pointers are taken only after the last push_back. Growing programs can move its
  // storage, so pointers taken earlier could dangle.
  view.record_programs = body.record_programs.data();
  view.programs = body.programs.data();
}

// Parses and binds a body image. False for a malformed file.
bool BindBody(Engine& engine, ScriptBody& body) {
  std::vector<uint8_t>& image = body.image;
  ByteReader reader(image);
  int32_t count, lengths[kqt_body::kAreaCount];
  // The header is a tag, the instruction count, then kAreaCount area lengths. The areas are the
  // instructions, argument records, expression data and line numbers, in that order.
  if (!reader.Skip(kqt_body::kTagSize) || !reader.I32(count)) return false;
  for (int32_t& length : lengths) {
    if (!reader.I32(length)) return false;
  }
  if (count < 0) return false;
  // Summing in 64 bits keeps the lengths from overflowing before the sum is compared with the
  // image size.
  uint64_t total = kqt_body::kHeaderSize;
  for (int32_t length : lengths) {
    if (length < 0) return false;
    total += static_cast<uint64_t>(length);
  }
  if (total > image.size()) return false;
  // Area 0 and area 3 must each hold an entry per instruction. For example, a count of 10 needs at
  // least 10 times kInstructionSize bytes in area 0.
  if (static_cast<uint64_t>(lengths[0]) < kqt_body::kInstructionSize * count ||
      static_cast<uint64_t>(lengths[3]) < kqt_body::kLineSize * count) {
    return false;
  }
  uint8_t* areas[kqt_body::kAreaCount];
  size_t at = kqt_body::kHeaderSize;
  for (size_t a = 0; a < kqt_body::kAreaCount; ++a) {
    areas[a] = image.data() + at;
    // Each area is unscrambled on its own, so the key restarts at byte 0 at every area boundary.
    ApplyScriptKey(std::span(areas[a], static_cast<size_t>(lengths[a])),
                   engine.core.settings.script_key);
    at += static_cast<size_t>(lengths[a]);
  }

  size_t n = static_cast<size_t>(count);
  body.codes.resize(n);
  body.arg_counts.resize(n);
  body.words.resize(n);
  body.first_args.resize(n);
  body.lines.resize(n);
  // Table 0 holds PauseGate for every instruction and table 1 holds each code's command handler.
  // view.handlers exposes both tables.
  body.handlers[0].assign(n, PauseGate);
  body.handlers[1].resize(n);
  uint8_t* args = areas[1];
  const uint8_t* args_end = areas[1] + lengths[1];
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* instruction = areas[0] + kqt_body::kInstructionSize * i;
    body.codes[i] = instruction[0];
    body.arg_counts[i] = instruction[1];
    body.words[i] = LoadLe16(instruction + 2);
    body.lines[i] = static_cast<int32_t>(LoadLe32(areas[3] + kqt_body::kLineSize * i));
    // The check comes before args advances, so args never passes args_end. An argument count
    // larger than the records left rejects the file.
    if (static_cast<size_t>(args_end - args) < static_cast<size_t>(kRecordSize) * instruction[1]) {
      return false;
    }
    body.first_args[i] = args;
    args += kRecordSize * instruction[1];
    body.handlers[1][i] = CommandHandlerFor(engine, instruction[0]);
  }

  // The view points into the image and the vectors above. They are not resized after this point,
  // which keeps those pointers valid.
  ScriptView& view = body.view;
  view.handlers[0] = body.handlers[0].data();
  view.handlers[1] = body.handlers[1].data();
  view.words = body.words.data();
  view.arg_counts = body.arg_counts.data();
  view.first_args = body.first_args.data();
  view.data = areas[2];
  view.data_size = static_cast<uint32_t>(lengths[2]);
  view.lines = body.lines.data();
  view.codes = body.codes.data();
  view.count = count;
  view.args = areas[1];
  return true;
}

}  // namespace

void ApplyScriptKey(std::span<uint8_t> area, uint32_t key) {
  // The key bytes are taken most significant first. With key 0x11223344, bytes 0 to 3 of the area
  // are XORed with 0x11, 0x22, 0x33 and 0x44, and the pattern repeats. Applying it twice restores
  // the data.
  const uint8_t k[4] = {static_cast<uint8_t>(key >> 24), static_cast<uint8_t>(key >> 16),
                        static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
  for (size_t i = 0; i < area.size(); ++i) area[i] ^= k[i & 3];
}

int LoadProjectHeader(Engine& engine) {
  std::vector<uint8_t> image;
  // A failed file load returns without a report from this function.
  if (LoadProjectFile(engine, kqt::kFileName, image) != 0) return -1;
  ByteReader reader(image);
  int32_t version, highest, project_count;
  if (!reader.Skip(kqt::kTagSize) || !reader.I32(version) || !reader.I32(highest) ||
      !reader.I32(project_count)) {
    ReportMalformed(engine, kqt::kFileName);
    return -1;
  }
  if (version != kqt::kProjectVersion) {
    ReportError(engine, 105000, 1, {version});
    return -1;
  }
  // Stored as read; the value is not range-checked.
  engine.vm.scripts.project_count = project_count;
  // Variable numbers are 16-bit, so no record beyond 65535 can ever be named.
  int32_t records = std::clamp(highest, -1, kMaxVariableNumber) + 1;
  try {
    engine.vm.vars.vars.assign(static_cast<size_t>(records), Variable{});
  } catch (const std::bad_alloc&) {
    ReportError(engine, 100010, 1);
    return -1;
  }
  return 0;
}

int LoadScriptList(Engine& engine) {
  std::vector<uint8_t> image;
  // Failures here return 1 where the header loader returns -1. The start-up sequence treats any
  // nonzero result as failure.
  if (LoadProjectFile(engine, kqt_list::kFileName, image) != 0) return 1;
  ByteReader reader(image);
  int32_t count;
  if (!reader.Skip(kqt_list::kTagSize) || !reader.I32(count) || count < 0) {
    ReportMalformed(engine, kqt_list::kFileName);
    return 1;
  }
  // A count the file cannot hold is malformed, not a reason to allocate.
  if (static_cast<uint64_t>(count) * kqt_list::kEntryMinSize > reader.remaining()) {
    ReportMalformed(engine, kqt_list::kFileName);
    return 1;
  }
  ScriptTable& scripts = engine.vm.scripts;
  try {
    // The tables are sized before any entry is parsed. An entry failure later leaves them sized
    // with listed still false.
    scripts.names.assign(static_cast<size_t>(count), std::string());
    scripts.file_values.assign(static_cast<size_t>(count), 0);
    scripts.bodies = std::vector<ScriptBody>(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    ReportError(engine, 100010, 1);
    return 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    int32_t number, length, value;
    std::span<const uint8_t> name;
    if (!reader.I32(number) || !reader.I32(length) || length < 0 ||
        !reader.Bytes(static_cast<size_t>(length), name) ||
        !reader.Skip(kqt_list::kEntryReservedSize) || !reader.I32(value)) {
      ReportMalformed(engine, kqt_list::kFileName);
      return 1;
    }
    // Names are stored by the entry's number, while file_values are stored by entry order i. A
    // repeated number overwrites the earlier name and leaves another number's name empty.
    if (number < 0 || number >= count) {
      ReportError(engine, 901030, 1, {number});
      return 1;
    }
    scripts.names[static_cast<size_t>(number)].assign(name.begin(), name.end());
    scripts.file_values[static_cast<size_t>(i)] = value;
  }
  scripts.listed = true;
  return 0;
}

bool EnsureScriptLoaded(Engine& engine, int32_t number) {
  ScriptTable& scripts = engine.vm.scripts;
  // The bound is the size of bodies, which the script list sized to its count.
  if (number < 0 || static_cast<size_t>(number) >= scripts.bodies.size()) {
    ReportErrorAt(engine, 901030, 1, {number});
    return false;
  }
  ScriptBody& body = scripts.bodies[static_cast<size_t>(number)];
  if (body.loaded) return true;
  // attempted is set before the file is read, so any later failure leaves it set. Later calls then
  // return false without reporting again.
  if (body.attempted) return false;  // a failed load is not retried
  body.attempted = true;
  auto file = kqt_body::FileName(number);
  std::string_view name = file.data();
  if (LoadProjectFile(engine, name, body.image) != 0) return false;
  if (!BindBody(engine, body)) {
    // Resetting the body discards partly filled vectors and the view. attempted is then restored
    // so the load is not retried.
    body = ScriptBody{};
    body.attempted = true;
    ReportMalformed(engine, name);
    return false;
  }
  // The order matters. Label resolution rewrites records, and CompilePrograms then reads the
  // rewritten records and skips resolved jumps. The script's variables are initialised last.
  body.loaded = true;
  ResolveLabels(engine, body);
  CompilePrograms(engine, body);
  InitialiseVariables(engine, number);
  return true;
}

std::string_view ScriptFileName(const Engine& engine, int32_t number) {
  const std::vector<std::string>& names = engine.vm.scripts.names;
  if (number < 0 || static_cast<size_t>(number) >= names.size()) return {};
  return names[static_cast<size_t>(number)];
}

int32_t FindScriptByName(const Engine& engine, std::string_view name) {
  const std::vector<std::string>& names = engine.vm.scripts.names;
  for (size_t i = 0; i < names.size(); ++i) {
    // A linear scan in which the first match wins, so equal names resolve to the lowest script
    // number.
    if (SjisEqualsIgnoreCase(names[i], name)) return static_cast<int32_t>(i);
  }
  return -1;
}

const ScriptView* LoadedScriptView(const Engine& engine, int32_t number) {
  const std::vector<ScriptBody>& bodies = engine.vm.scripts.bodies;
  if (number < 0 || static_cast<size_t>(number) >= bodies.size()) return nullptr;
  const ScriptBody& body = bodies[static_cast<size_t>(number)];
  // Null for a script never loaded, and also after a failed attempt.
  return body.loaded ? &body.view : nullptr;
}

// The target and a 1-based script number. Without a number the target receives the number of
// script files; with one, a string target its source file name and a numeric target its per-file
// value (0 or the empty text outside 1 ... count).
int8_t CmdScriptInfo(Engine& engine) {
  constexpr int kOut = SlotOf(CommandCode::kScriptInfo, "out");
  constexpr int kScript = SlotOf(CommandCode::kScriptInfo, "script");
  // A binding failure returns -1 and stops the thread for this frame.
  if (BindArguments(engine) != 0) return -1;
  if (!Given(engine, kOut)) return 0;
  const VarRef& target = Arg(engine, kOut).ref;
  const ScriptTable& scripts = engine.vm.scripts;
  // The count is the number of list entries.
  int64_t count = static_cast<int64_t>(scripts.names.size());
  if (!Given(engine, kScript)) return StoreNumberResult(engine, target, count) ? 0 : -1;
  int64_t n = ArgInt(engine, kScript);
  // The script argument is 1-based: n of 1 reads index 0. Names are indexed by script number and
  // file_values by list entry order, so the same n selects from each of those orders.
  bool inside = n >= 1 && n <= count;
  if (RefType(engine, target) == kTypeString) {
    std::string_view name =
        inside ? std::string_view(scripts.names[static_cast<size_t>(n - 1)]) : std::string_view();
    return StoreTextResult(engine, target, name) ? 0 : -1;
  }
  int64_t value = inside ? scripts.file_values[static_cast<size_t>(n - 1)] : 0;
  return StoreNumberResult(engine, target, value) ? 0 : -1;
}
