// kqbin\kqcfg.kbn: the project configuration read at start-up.
#pragma once

#include <cstdint>
#include <span>

#include "core/core.h"

// Parses a configuration file image. Returns 0, or the error code to report: 901020 for a window
// size out of range, a worker mode other than 0 or 1, or a file too short for its fields; 901000
// for a title longer than 128 bytes or running past the end of the file. desktop_* size the
// texture hints when the window takes the desktop size.
int32_t ParseProjectConfig(std::span<const uint8_t> image, int32_t desktop_width,
                           int32_t desktop_height, ProjectConfig& out);

// Loads and parses kqbin\kqcfg.kbn through the file sources. 0, or nonzero after reporting.
int ReadProjectConfig(Engine& engine);
