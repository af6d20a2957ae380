// The command definitions file kqbin\kqc.kbn and the 121-entry command table that maps each
// command code to its handler.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vm/command_table.h"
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

// --- the handler table ------------------------------------------------------------------------

// A command's handler, as the handler table lists it.
struct HandlerBinding {
  CommandCode code;
  CommandHandler handler;
};

// The handler table's entries: one per code that the command table defines. Codes without an entry
// run the undefined-command handler.
std::span<const HandlerBinding> HandlerBindings();

// The first code at which the command table and the handler entries disagree: a command row
// without a handler, a handler for a code the table leaves undefined, or a code with two
// handlers. -1 when they agree. The engine's own tables are held to it at compile time.
constexpr int FirstUnmatchedCode(std::span<const CommandRow> rows,
                                 std::span<const HandlerBinding> bindings) {
  for (const CommandRow& row : rows) {
    int handlers = 0;
    for (const HandlerBinding& binding : bindings) {
      if (binding.code == row.code) ++handlers;
    }
    if (handlers != (row.use == CommandUse::kUndefined ? 0 : 1)) return CodeIndex(row.code);
  }
  return -1;
}

// --- handlers of this subsystem ------------------------------------------------------------

int8_t CmdNoOp(Engine& engine);             // nothing
int8_t CmdBindOnly(Engine& engine);         // binds its arguments and does nothing else
int8_t CmdUndefined(Engine& engine);        // 900050
int8_t CmdCommandSwitches(Engine& engine);  // strictness switches of commands 1-121
// The stand-in for a command whose subsystem is not built yet: binds its arguments (so range
// checks and expression errors show), says once per run on standard error and in the debug log
// that the command is not available in this build, and changes nothing else.
int8_t CmdNotBuilt(Engine& engine);
