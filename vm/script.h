// Script files: the project header, the script list, and script bodies loaded the first time a
// thread enters them, unscrambled and bound to their handlers once (threaded code), with constant
// label names of jumps and calls resolved at load.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vm/state.h"

struct Engine;

// A jump's label length field at or above this value holds a label resolved at load.
constexpr int32_t kResolvedLabel = 0x10000000;

// XORs an area of a script body with the four key bytes (most significant first), starting at key
// byte 0. The same operation scrambles and unscrambles: the project writer uses it too.
void ApplyScriptKey(std::span<uint8_t> area, uint32_t key);

// Reads kqbin\kqt.kbn: checks the version (105000) and allocates the variable table. 0 or -1.
int LoadProjectHeader(Engine& engine);

// Reads kqbin\kqt_list.kbn: the script names and per-file values. 0, or 1 after reporting.
int LoadScriptList(Engine& engine);

// Loads and binds script number if it is not loaded yet. True when it is (now) loaded; false when
// the body could not be obtained or is malformed (reported where the failure was found).
bool EnsureScriptLoaded(Engine& engine, int32_t number);

// The source file name of a script, empty outside the list.
std::string_view ScriptFileName(const Engine& engine, int32_t number);

// The script number whose name equals name ignoring ASCII case, or -1.
int32_t FindScriptByName(const Engine& engine, std::string_view name);

// The view of a loaded script.
const ScriptView* LoadedScriptView(const Engine& engine, int32_t number);

int8_t CmdScriptInfo(Engine& engine);
