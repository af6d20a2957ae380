// Public interface of the script virtual machine: command table, scripts, variables, threads.
#pragma once

#include <cstdint>
#include <string_view>

struct Engine;

// State of the script virtual machine: command table, scripts, variables, threads (frame-tick
// thread).
struct VmState {};

// The script position of the instruction being executed: the current script's source file name
// and line. False when no script thread is running.
bool CurrentScriptPosition(const Engine& engine, std::string_view* file, int32_t* line);
