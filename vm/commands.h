// The command definitions file kqbin\kqc.kbn and the 121-entry command table that maps each
// command code to its handler.
#pragma once

#include <cstdint>

#include "vm/state.h"

struct Engine;

// Reads kqbin\kqc.kbn: names, parameter kinds and checks, the 37 system error texts and the input
// key map; fills the command table. 0, or -1 after reporting.
int LoadCommandDefinitions(Engine& engine);

// Parses a definitions image into defs. False for a malformed image.
bool ParseCommandDefinitions(CommandDefinitions& defs, std::vector<uint8_t> image);

// The handler of a command code; codes without one (and codes above 120) get the
// undefined-command handler.
CommandHandler CommandHandlerFor(const Engine& engine, uint8_t code);

// --- handlers of this subsystem ------------------------------------------------------------

int8_t CmdNoOp(Engine& engine);             // nothing
int8_t CmdBindOnly(Engine& engine);         // binds its arguments and does nothing else
int8_t CmdUndefined(Engine& engine);        // 900050
int8_t CmdCommandSwitches(Engine& engine);  // strictness switches of commands 1-121

// --- handlers of the other subsystems ------------------------------------------------------
//
// Defined in the folders that own them; vm/pending_handlers.cpp holds a binding-only stand-in for
// each one until its subsystem provides it.

int8_t CmdLayer(Engine& engine);
int8_t CmdLayerImageOp(Engine& engine);
int8_t CmdLayerDelete(Engine& engine);
int8_t CmdLayerQuery(Engine& engine);
int8_t CmdClipboardWrite(Engine& engine);
int8_t CmdClipboardRead(Engine& engine);
int8_t CmdFileToVariable(Engine& engine);
int8_t CmdFileInfo(Engine& engine);
int8_t CmdInputDialog(Engine& engine);
int8_t CmdEmoteControl(Engine& engine);
int8_t CmdFileOp(Engine& engine);
int8_t CmdFileFind(Engine& engine);
int8_t CmdFlashWindowCreate(Engine& engine);
int8_t CmdFlashWindowDestroy(Engine& engine);
int8_t CmdFlashInfo(Engine& engine);
int8_t CmdTextStyle(Engine& engine);
int8_t CmdTextStyleQuery(Engine& engine);
int8_t CmdInputSwitches(Engine& engine);
int8_t CmdLoad(Engine& engine);
int8_t CmdMenuItem(Engine& engine);
int8_t CmdMenuPopup(Engine& engine);
int8_t CmdMenuDelete(Engine& engine);
int8_t CmdMenuQuery(Engine& engine);
int8_t CmdCursor(Engine& engine);
int8_t CmdMovieWindow(Engine& engine);
int8_t CmdMovieClose(Engine& engine);
int8_t CmdMovieInfo(Engine& engine);
int8_t CmdVideoPlay(Engine& engine);
int8_t CmdVideoStop(Engine& engine);
int8_t CmdVideoInfo(Engine& engine);
int8_t CmdRegistryRead(Engine& engine);
int8_t CmdSave(Engine& engine);
int8_t CmdSaveDiscard(Engine& engine);
int8_t CmdSound(Engine& engine);
int8_t CmdSoundDelete(Engine& engine);
int8_t CmdSoundInfo(Engine& engine);
int8_t CmdTrayIcon(Engine& engine);
int8_t CmdWindow(Engine& engine);
int8_t CmdWindowHide(Engine& engine);
int8_t CmdWindowQuery(Engine& engine);
int8_t CmdFrameSequence(Engine& engine);
int8_t CmdFrameSequenceRelease(Engine& engine);
int8_t CmdFrameSequenceQuery(Engine& engine);
