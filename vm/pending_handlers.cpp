// Stand-ins for the command handlers of subsystems that have not landed yet: each binds its
// arguments (so range checks and expression errors behave) and does nothing else. A subsystem
// that defines its handler deletes the matching line here.
#include "core/engine.h"
#include "vm/binder.h"
#include "vm/commands.h"

namespace {

int8_t BindPending(Engine& engine, int code) {
  return BindArguments(engine, code) == 0 ? 0 : -1;
}

}  // namespace

#define PENDING(name, code)           \
  int8_t name(Engine& engine) {       \
    return BindPending(engine, code); \
  }

PENDING(CmdClipboardWrite, 5)
PENDING(CmdClipboardRead, 6)
PENDING(CmdFileToVariable, 7)
PENDING(CmdFileInfo, 8)
PENDING(CmdInputDialog, 10)
PENDING(CmdEmoteControl, 12)
PENDING(CmdFileOp, 20)
PENDING(CmdFileFind, 21)
PENDING(CmdFlashWindowCreate, 22)
PENDING(CmdFlashWindowDestroy, 23)
PENDING(CmdFlashInfo, 24)
PENDING(CmdTextStyle, 26)
PENDING(CmdTextStyleQuery, 27)
PENDING(CmdInputSwitches, 49)
PENDING(CmdMenuItem, 62)
PENDING(CmdMenuPopup, 63)
PENDING(CmdMenuDelete, 64)
PENDING(CmdMenuQuery, 65)
PENDING(CmdCursor, 69)
PENDING(CmdMovieWindow, 70)
PENDING(CmdMovieClose, 71)
PENDING(CmdMovieInfo, 72)
PENDING(CmdVideoPlay, 73)
PENDING(CmdVideoStop, 74)
PENDING(CmdVideoInfo, 75)
PENDING(CmdRegistryRead, 78)
PENDING(CmdSound, 89)
PENDING(CmdSoundDelete, 90)
PENDING(CmdSoundInfo, 91)
PENDING(CmdTrayIcon, 100)
PENDING(CmdFrameSequence, 109)
PENDING(CmdFrameSequenceRelease, 110)
PENDING(CmdFrameSequenceQuery, 111)
