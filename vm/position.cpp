// The current script position for error reports: the current thread's script file and the line
// of the instruction being executed.
#include "core/engine.h"
#include "vm/script.h"
#include "vm/vm.h"

bool CurrentScriptPosition(const Engine& engine, std::string_view* file, int32_t* line) {
  const ThreadRecord* thread = engine.vm.dispatch.thread;
  if (!engine.vm.scripts.listed || thread == nullptr || thread->view.lines == nullptr) return false;
  int32_t at = engine.vm.dispatch.instruction;
  if (at < 0 || at >= thread->view.count) return false;
  *file = ScriptFileName(engine, thread->script);
  *line = thread->view.lines[at];
  return true;
}
