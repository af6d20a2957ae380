// Fuzzes the font_alias setting and the settings file around it: any text is taken or refused
// with a message, and an alias taken has a face and a family.
#include <string>

#include "core/settings.h"
#include "platform/fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  FontAlias alias;
  std::string error;
  if (ParseFontAlias(text, alias, error) && (alias.face.empty() || alias.families.empty())) {
    __builtin_trap();
  }
  ProjectSettings settings;
  ParseProjectSettings("font_alias = " + std::string(text), settings, error);
  ParseProjectSettings(text, settings, error);
  return 0;
}
