// The current script position for error reports. No script runs in this build yet.
#include "vm/vm.h"

bool CurrentScriptPosition(const Engine&, std::string_view*, int32_t*) {
  return false;
}
