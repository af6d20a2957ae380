// Labels: kqbin\kql.kbn, sorted by the MurmurHash2 of their names with a bucket start table per
// top hash byte, and the lookup by name.
#pragma once

#include <cstdint>
#include <string_view>

struct Engine;

// Reads kqbin\kql.kbn. 0, or -1 after reporting.
int LoadLabels(Engine& engine);

// The label number of name, or -1.
int32_t FindLabel(const Engine& engine, std::string_view name);

int8_t CmdLabelExists(Engine& engine);
