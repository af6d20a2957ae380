// Control flow: jumps and calls to labels (possibly in another script), returns with results,
// conditional blocks and counted loops, over the three block stacks of the current thread.
#pragma once

#include <cstdint>

struct Engine;

int8_t CmdJump(Engine& engine);
int8_t CmdCall(Engine& engine);
int8_t CmdReturn(Engine& engine);
int8_t CmdCondBegin(Engine& engine);
int8_t CmdCondElse(Engine& engine);
int8_t CmdCondExit(Engine& engine);
int8_t CmdCondBreak(Engine& engine);
int8_t CmdCondContinue(Engine& engine);
int8_t CmdCondEnd(Engine& engine);
int8_t CmdLoopBegin(Engine& engine);
int8_t CmdLoopBreak(Engine& engine);
int8_t CmdLoopContinue(Engine& engine);
int8_t CmdLoopEnd(Engine& engine);
