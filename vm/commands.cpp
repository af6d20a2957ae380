// Command definitions and the command table.
#include "vm/commands.h"

#include <array>
#include <new>

#include "audio/audio.h"
#include "core/bytes.h"
#include "core/engine.h"
#include "core/error.h"
#include "devtools/devtools.h"
#include "display/display.h"
#include "graphics/graphics.h"
#include "persist/persist.h"
#include "storage/storage.h"
#include "vm/binder.h"
#include "vm/flow.h"
#include "vm/kbn_layout.h"
#include "vm/labels.h"
#include "vm/math.h"
#include "vm/message.h"
#include "vm/sched.h"
#include "vm/script.h"
#include "vm/settings.h"
#include "vm/vars.h"

namespace {

// The handler of every command the command table defines, in code order. A command whose
// subsystem is not built yet runs CmdNotBuilt until the subsystem provides its handler.
constexpr HandlerBinding kHandlerBindings[] = {
    {CommandCode::kNoOp, CmdNoOp},
    {CommandCode::kLayer, CmdLayer},
    {CommandCode::kLayerImageOp, CmdLayerImageOp},
    {CommandCode::kLayerDelete, CmdLayerDelete},
    {CommandCode::kLayerQuery, CmdLayerQuery},
    {CommandCode::kClipboardWrite, CmdNotBuilt},
    {CommandCode::kClipboardRead, CmdNotBuilt},
    {CommandCode::kFileToVariable, CmdNotBuilt},
    {CommandCode::kFileInfo, CmdNotBuilt},
    {CommandCode::kNoOp9, CmdNoOp},
    {CommandCode::kInputDialog, CmdNotBuilt},
    {CommandCode::kCondElse, CmdCondElse},
    {CommandCode::kEmoteControl, CmdNotBuilt},
    {CommandCode::kQuit, CmdQuit},
    {CommandCode::kCommandSwitches, CmdCommandSwitches},
    {CommandCode::kReserved15, CmdBindOnly},
    {CommandCode::kFileOp, CmdNotBuilt},
    {CommandCode::kFileFind, CmdNotBuilt},
    {CommandCode::kFlashWindowCreate, CmdNotBuilt},
    {CommandCode::kFlashWindowDestroy, CmdNotBuilt},
    {CommandCode::kFlashInfo, CmdNotBuilt},
    {CommandCode::kDeclareFloat, CmdDeclareFloat},
    {CommandCode::kTextStyle, CmdTextStyle},
    {CommandCode::kTextStyleQuery, CmdTextStyleQuery},
    {CommandCode::kFrameRate, CmdFrameRate},
    {CommandCode::kJump, CmdJump},
    {CommandCode::kCall, CmdCall},
    {CommandCode::kCondBegin, CmdCondBegin},
    {CommandCode::kCondExit, CmdCondExit},
    {CommandCode::kCondBreak, CmdCondBreak},
    {CommandCode::kCondContinue, CmdCondContinue},
    {CommandCode::kCondEnd, CmdCondEnd},
    {CommandCode::kInputSwitches, CmdNotBuilt},
    {CommandCode::kDeclareInt, CmdDeclareInt},
    {CommandCode::kNoOp51, CmdNoOp},
    {CommandCode::kLabelExists, CmdLabelExists},
    {CommandCode::kAssign, CmdAssign},
    {CommandCode::kLoad, CmdLoad},
    {CommandCode::kLoopBegin, CmdLoopBegin},
    {CommandCode::kLoopBreak, CmdLoopBreak},
    {CommandCode::kLoopContinue, CmdLoopContinue},
    {CommandCode::kLoopEnd, CmdLoopEnd},
    {CommandCode::kMath, CmdMath},
    {CommandCode::kArrayCalc, CmdArrayCalc},
    {CommandCode::kMenuItem, CmdNotBuilt},
    {CommandCode::kMenuPopup, CmdNotBuilt},
    {CommandCode::kMenuDelete, CmdNotBuilt},
    {CommandCode::kMenuQuery, CmdNotBuilt},
    {CommandCode::kReserved66, CmdBindOnly},
    {CommandCode::kReserved67, CmdBindOnly},
    {CommandCode::kReserved68, CmdBindOnly},
    {CommandCode::kCursor, CmdNotBuilt},
    {CommandCode::kMovieWindow, CmdNotBuilt},
    {CommandCode::kMovieClose, CmdNotBuilt},
    {CommandCode::kMovieInfo, CmdNotBuilt},
    {CommandCode::kVideoPlay, CmdNotBuilt},
    {CommandCode::kVideoStop, CmdNotBuilt},
    {CommandCode::kVideoInfo, CmdNotBuilt},
    {CommandCode::kReserved76, CmdBindOnly},
    {CommandCode::kNoOp77, CmdNoOp},
    {CommandCode::kRegistryRead, CmdNotBuilt},
    {CommandCode::kReturn, CmdReturn},
    {CommandCode::kNoOp80, CmdNoOp},
    {CommandCode::kMessageEnd, CmdMessageEnd},
    {CommandCode::kNoOp82, CmdNoOp},
    {CommandCode::kNoOp83, CmdNoOp},
    {CommandCode::kNoOp84, CmdNoOp},
    {CommandCode::kSave, CmdSave},
    {CommandCode::kSaveDiscard, CmdSaveDiscard},
    {CommandCode::kReserved88, CmdBindOnly},
    {CommandCode::kSound, CmdSound},
    {CommandCode::kSoundDelete, CmdSoundDelete},
    {CommandCode::kSoundInfo, CmdSoundInfo},
    {CommandCode::kDeclareString, CmdDeclareString},
    {CommandCode::kSystemSettings, CmdSystemSettings},
    {CommandCode::kScriptInfo, CmdScriptInfo},
    {CommandCode::kThreadStart, CmdThreadStart},
    {CommandCode::kThreadEnd, CmdThreadEnd},
    {CommandCode::kThreadQuery, CmdThreadQuery},
    {CommandCode::kTextFileToArray, CmdTextFileToArray},
    {CommandCode::kReserved99, CmdBindOnly},
    {CommandCode::kTrayIcon, CmdNotBuilt},
    {CommandCode::kReserved101, CmdBindOnly},
    {CommandCode::kVarOp, CmdVarOp},
    {CommandCode::kVarInfo, CmdVarInfo},
    {CommandCode::kWait, CmdWait},
    {CommandCode::kWindow, CmdWindow},
    {CommandCode::kWindowHide, CmdWindowHide},
    {CommandCode::kWindowQuery, CmdWindowQuery},
    {CommandCode::kMessageAppendRaw, CmdMessageAppendRaw},
    {CommandCode::kFrameSequence, CmdNotBuilt},
    {CommandCode::kFrameSequenceRelease, CmdNotBuilt},
    {CommandCode::kFrameSequenceQuery, CmdNotBuilt},
    {CommandCode::kMessageAppend, CmdMessageAppend},
    {CommandCode::kDebugConsole, CmdDebugConsole},
};

// Each row the command table marks undefined must have no binding and every other row exactly one,
// so adding a row without a binding, or binding a code twice, stops the build here rather than at
// run time.
static_assert(FirstUnmatchedCode(kCommandRows, kHandlerBindings) == -1,
              "a command of the command table has no handler, or a handler has no command");

// Starts from CmdUndefined in every slot and overwrites only the bound codes, so any code without
// a binding still dispatches to a handler that reports the code instead of calling a null pointer.
constexpr std::array<CommandHandler, kCommandCount> BuildHandlerTable() {
  std::array<CommandHandler, kCommandCount> table{};
  table.fill(CmdUndefined);
  for (const HandlerBinding& binding : kHandlerBindings)
    table[CodeIndex(binding.code)] = binding.handler;
  return table;
}

// Built once at compile time; LoadCommandDefinitions copies it into the engine only after the
// definitions file has parsed.
constexpr std::array<CommandHandler, kCommandCount> kCommandTable = BuildHandlerTable();

}  // namespace

// The image is moved into defs before the reader is built over it, so the texts read out of it
// (the system error views among them) refer to storage that defs itself keeps alive. defs is reset
// first, so a failed parse leaves it partly filled rather than holding an earlier file.
bool ParseCommandDefinitions(CommandDefinitions& defs, std::vector<uint8_t> image) {
  defs = CommandDefinitions{};
  defs.image = std::move(image);
  ByteReader reader(defs.image);
  int32_t count;
  // A count the file cannot hold is malformed.
  if (!reader.Skip(kqc::kTagSize) || !reader.I32(count) || !reader.Skip(kqc::kReservedSize) ||
      count < 0 || static_cast<uint64_t>(count) * kqc::kDefinitionMinSize > reader.remaining()) {
    return false;
  }
  // The check above runs first, so this resize is never sized by a count the file could not hold.
  defs.commands.resize(static_cast<size_t>(count));
  for (CommandDef& def : defs.commands) {
    uint8_t params;
    // The parameter count is one byte, so a command has at most 255 parameters; the three
    // per-parameter vectors stay the same length.
    if (!reader.CString(def.name) || !reader.U8(params)) return false;
    def.param_names.resize(params);
    def.value_kinds.resize(params);
    def.check_kinds.resize(params);
    for (uint8_t j = 0; j < params; ++j) {
      if (!reader.CString(def.param_names[j]) || !reader.U8(def.value_kinds[j]) ||
          !reader.U8(def.check_kinds[j])) {
        return false;
      }
    }
  }
  // The system error texts have a fixed number of slots, filled in order, and the file must supply
  // a text for every one.
  for (std::string_view& text : defs.sys_errors) {
    if (!reader.CString(text)) return false;
  }
  std::span<const uint8_t> key_map;
  // The key map is a fixed-size block. A file too short for it is rejected, but bytes after it are
  // not examined, so trailing data is accepted.
  if (!reader.Bytes(defs.key_map.size(), key_map)) return false;
  std::copy(key_map.begin(), key_map.end(), defs.key_map.begin());
  return true;
}

// Parsing writes straight into engine.vm.defs. The handler table is installed only when parsing
// succeeds, so after any failure engine.vm.commands keeps whatever it held before.
int LoadCommandDefinitions(Engine& engine) {
  std::vector<uint8_t> image;
  if (LoadProjectFile(engine, kqc::kFileName, image) != 0) return -1;
  bool ok;
  try {
    ok = ParseCommandDefinitions(engine.vm.defs, std::move(image));
  } catch (const std::bad_alloc&) {
    ReportError(engine, 100010, 1);
    return -1;
  }
  if (!ok) {
    ReportError(engine, 104010, 1, {kqc::kFileName});
    return -1;
  }
  engine.vm.commands = kCommandTable;
  return 0;
}

std::span<const HandlerBinding> HandlerBindings() {
  return kHandlerBindings;
}

// Codes past the table and null entries both fall back to CmdUndefined, so callers can always call
// the returned handler.
CommandHandler CommandHandlerFor(const Engine& engine, uint8_t code) {
  if (code >= kCommandCount || engine.vm.commands[code] == nullptr) return CmdUndefined;
  return engine.vm.commands[code];
}

int8_t CmdNoOp(Engine&) {
  return 0;
}

// Any nonzero result from binding becomes -1, so argument errors still stop the command even
// though nothing else is done.
int8_t CmdBindOnly(Engine& engine) {
  return BindArguments(engine) == 0 ? 0 : -1;
}

// The offending code is read from the current thread's instruction view; with no thread or an
// instruction index outside the view, -1 is reported instead.
int8_t CmdUndefined(Engine& engine) {
  const ThreadRecord* thread = engine.vm.dispatch.thread;
  int64_t code = -1;
  int32_t at = engine.vm.dispatch.instruction;
  if (thread != nullptr && at >= 0 && at < thread->view.count) code = thread->view.codes[at];
  ReportErrorAt(engine, 900050, 1, {code});
  return -1;
}

// Slot k + 2 sets the strictness switch of command code k (1-121): the layer command's switch
// is the one the table names.
constexpr int kSwitchSlotOffset =
    SlotOf(CommandCode::kCommandSwitches, "layer_strict") - CodeIndex(CommandCode::kLayer);

// Only switches given as arguments change; the others keep their earlier values.
int8_t CmdCommandSwitches(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  for (int k = 1; k <= kCommandCount; ++k) {
    // Derived from the layer command's slot. If "layer_strict" is slot 3 and the layer code is 1,
    // the offset is 2, so code 5 reads slot 7.
    if (Given(engine, k + kSwitchSlotOffset)) {
      // The value is cut to one byte, so for example 257 is stored as 1.
      engine.vm.command_switches[static_cast<size_t>(k)] =
          static_cast<uint8_t>(ArgInt(engine, k + kSwitchSlotOffset));
    }
  }
  return 0;
}
