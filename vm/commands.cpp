// Command definitions and the command table.
#include "vm/commands.h"

#include <array>
#include <new>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/error.h"
#include "devtools/devtools.h"
#include "storage/files.h"
#include "vm/binder.h"
#include "vm/flow.h"
#include "vm/labels.h"
#include "vm/math.h"
#include "vm/message.h"
#include "vm/sched.h"
#include "vm/script.h"
#include "vm/settings.h"
#include "vm/vars.h"

namespace {

constexpr std::string_view kDefinitionsFile = "kqbin\\kqc.kbn";

#define U CmdUndefined
// The handler of every command code, one row per code. Codes 16-19, 29-41, 59, 85, 113-115 and
// 117-120 have no command.
constexpr std::array<CommandHandler, kCommandCount> kCommandTable = {
    CmdNoOp,             // 0
    CmdLayer,            // 1
    CmdLayerImageOp,     // 2
    CmdLayerDelete,      // 3
    CmdLayerQuery,       // 4
    CmdClipboardWrite,   // 5
    CmdClipboardRead,    // 6
    CmdFileToVariable,   // 7
    CmdFileInfo,         // 8
    CmdNoOp,             // 9
    CmdInputDialog,      // 10
    CmdCondElse,         // 11
    CmdEmoteControl,     // 12
    CmdQuit,             // 13
    CmdCommandSwitches,  // 14
    CmdBindOnly,         // 15
    U,
    U,
    U,
    U,                      // 16-19
    CmdFileOp,              // 20
    CmdFileFind,            // 21
    CmdFlashWindowCreate,   // 22
    CmdFlashWindowDestroy,  // 23
    CmdFlashInfo,           // 24
    CmdDeclareFloat,        // 25
    CmdTextStyle,           // 26
    CmdTextStyleQuery,      // 27
    CmdFrameRate,           // 28
    U,
    U,
    U,
    U,
    U,
    U,
    U,  // 29-35
    U,
    U,
    U,
    U,
    U,
    U,                        // 36-41
    CmdJump,                  // 42
    CmdCall,                  // 43
    CmdCondBegin,             // 44
    CmdCondExit,              // 45
    CmdCondBreak,             // 46
    CmdCondContinue,          // 47
    CmdCondEnd,               // 48
    CmdInputSwitches,         // 49
    CmdDeclareInt,            // 50
    CmdNoOp,                  // 51
    CmdLabelExists,           // 52
    CmdAssign,                // 53
    CmdLoad,                  // 54
    CmdLoopBegin,             // 55
    CmdLoopBreak,             // 56
    CmdLoopContinue,          // 57
    CmdLoopEnd,               // 58
    U,                        // 59
    CmdMath,                  // 60
    CmdArrayCalc,             // 61
    CmdMenuItem,              // 62
    CmdMenuPopup,             // 63
    CmdMenuDelete,            // 64
    CmdMenuQuery,             // 65
    CmdBindOnly,              // 66
    CmdBindOnly,              // 67
    CmdBindOnly,              // 68
    CmdCursor,                // 69
    CmdMovieWindow,           // 70
    CmdMovieClose,            // 71
    CmdMovieInfo,             // 72
    CmdVideoPlay,             // 73
    CmdVideoStop,             // 74
    CmdVideoInfo,             // 75
    CmdBindOnly,              // 76
    CmdNoOp,                  // 77
    CmdRegistryRead,          // 78
    CmdReturn,                // 79
    CmdNoOp,                  // 80
    CmdMessageEnd,            // 81
    CmdNoOp,                  // 82
    CmdNoOp,                  // 83
    CmdNoOp,                  // 84
    U,                        // 85
    CmdSave,                  // 86
    CmdSaveDiscard,           // 87
    CmdBindOnly,              // 88
    CmdSound,                 // 89
    CmdSoundDelete,           // 90
    CmdSoundInfo,             // 91
    CmdDeclareString,         // 92
    CmdSystemSettings,        // 93
    CmdScriptInfo,            // 94
    CmdThreadStart,           // 95
    CmdThreadEnd,             // 96
    CmdThreadQuery,           // 97
    CmdTextFileToArray,       // 98
    CmdBindOnly,              // 99
    CmdTrayIcon,              // 100
    CmdBindOnly,              // 101
    CmdVarOp,                 // 102
    CmdVarInfo,               // 103
    CmdWait,                  // 104
    CmdWindow,                // 105
    CmdWindowHide,            // 106
    CmdWindowQuery,           // 107
    CmdMessageAppendRaw,      // 108
    CmdFrameSequence,         // 109
    CmdFrameSequenceRelease,  // 110
    CmdFrameSequenceQuery,    // 111
    CmdMessageAppend,         // 112
    U,
    U,
    U,                // 113-115
    CmdDebugConsole,  // 116
    U,
    U,
    U,
    U,  // 117-120
};
#undef U

static_assert(kCommandTable.size() == 121);
static_assert(kCommandTable[16] == CmdUndefined && kCommandTable[19] == CmdUndefined);
static_assert(kCommandTable[29] == CmdUndefined && kCommandTable[41] == CmdUndefined);
static_assert(kCommandTable[59] == CmdUndefined && kCommandTable[85] == CmdUndefined);
static_assert(kCommandTable[113] == CmdUndefined && kCommandTable[115] == CmdUndefined);
static_assert(kCommandTable[117] == CmdUndefined && kCommandTable[120] == CmdUndefined);
static_assert(kCommandTable[42] == CmdJump && kCommandTable[116] == CmdDebugConsole);

}  // namespace

bool ParseCommandDefinitions(CommandDefinitions& defs, std::vector<uint8_t> image) {
  defs = CommandDefinitions{};
  defs.image = std::move(image);
  ByteReader reader(defs.image);
  int32_t count;
  // Every definition takes at least two bytes: a count the file cannot hold is malformed.
  if (!reader.Skip(8) || !reader.I32(count) || !reader.Skip(4) || count < 0 ||
      static_cast<uint64_t>(count) * 2 > reader.remaining()) {
    return false;
  }
  defs.commands.resize(static_cast<size_t>(count));
  for (CommandDef& def : defs.commands) {
    uint8_t params;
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
  for (std::string_view& text : defs.sys_errors) {
    if (!reader.CString(text)) return false;
  }
  std::span<const uint8_t> key_map;
  if (!reader.Bytes(defs.key_map.size(), key_map)) return false;
  std::copy(key_map.begin(), key_map.end(), defs.key_map.begin());
  return true;
}

int LoadCommandDefinitions(Engine& engine) {
  std::vector<uint8_t> image;
  if (LoadProjectFile(engine, kDefinitionsFile, image) != 0) return -1;
  bool ok;
  try {
    ok = ParseCommandDefinitions(engine.vm.defs, std::move(image));
  } catch (const std::bad_alloc&) {
    ReportError(engine, 100010, 1);
    return -1;
  }
  if (!ok) {
    ReportError(engine, 104010, 1, {kDefinitionsFile});
    return -1;
  }
  engine.vm.commands = kCommandTable;
  return 0;
}

CommandHandler CommandHandlerFor(const Engine& engine, uint8_t code) {
  if (code >= kCommandCount || engine.vm.commands[code] == nullptr) return CmdUndefined;
  return engine.vm.commands[code];
}

int8_t CmdNoOp(Engine&) {
  return 0;
}

int8_t CmdBindOnly(Engine& engine) {
  const ThreadRecord* thread = engine.vm.dispatch.thread;
  int code = thread->view.codes[engine.vm.dispatch.instruction];
  return BindArguments(engine, code) == 0 ? 0 : -1;
}

int8_t CmdUndefined(Engine& engine) {
  const ThreadRecord* thread = engine.vm.dispatch.thread;
  int64_t code = -1;
  int32_t at = engine.vm.dispatch.instruction;
  if (thread != nullptr && at >= 0 && at < thread->view.count) code = thread->view.codes[at];
  ReportErrorAt(engine, 900050, 1, {code});
  return -1;
}

// Slot k + 2 sets the strictness switch of command code k (1-121).
int8_t CmdCommandSwitches(Engine& engine) {
  if (BindArguments(engine, 14) != 0) return -1;
  for (int k = 1; k <= kCommandCount; ++k) {
    if (Given(engine, k + 2)) {
      engine.vm.command_switches[static_cast<size_t>(k)] =
          static_cast<uint8_t>(ArgInt(engine, k + 2));
    }
  }
  return 0;
}
