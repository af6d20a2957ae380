// vornik.cfg: the project settings that stand in for the original's built-in constants.
#pragma once

#include <string>
#include <string_view>

#include "core/core.h"

// Applies the "key = value" lines of text to settings, for keys not yet in settings.keys_set
// (the first source to give a key wins). Returns false with a message naming the line on the
// first malformed value; unknown keys are skipped so that newer files still load.
bool ParseProjectSettings(std::string_view text, ProjectSettings& settings, std::string& error);

// Reads vornik.cfg from the game folder (before the packs are opened). 0, or nonzero after
// showing the message.
int ReadProjectSettingsFromFolder(Engine& engine);

// Reads vornik.cfg through the file sources for the keys still unset. 0, or nonzero after
// showing the message.
int ReadProjectSettingsFromSources(Engine& engine);
