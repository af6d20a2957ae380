// The kqbin files of a compiled project: command definitions, project header, script list,
// scrambled script bodies, variables, labels, error catalogue and project configuration.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/kbnwrite/kbnwrite.h"
#include "tools/vornikc/compiled.h"
#include "tools/vornikc/settings.h"

namespace vornikc {

// The command definitions file made from the command table (with the system error texts and
// the input key map).
kbn::CommandFile CommandDefinitions(bool japanese);

// The catalogue of error texts in one language, as Shift-JIS.
std::vector<kbn::ErrorText> ErrorTexts(bool japanese);

// Every kqbin file of the project, named "kqbin\...".
kbn::ProjectFiles ProjectOutput(const CompiledProject& project, const ProjectSettings& settings,
                                uint32_t script_key, bool japanese);

}  // namespace vornikc
