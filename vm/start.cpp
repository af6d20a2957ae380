// Start of the virtual machine: start-up tables, the project files in their order, and SYSTEM
// placed at its start label.
#include "core/engine.h"
#include "core/error.h"
#include "platform/platform.h"
#include "vm/commands.h"
#include "vm/labels.h"
#include "vm/sched.h"
#include "vm/script.h"
#include "vm/sysvals.h"
#include "vm/vars.h"

namespace {

constexpr std::string_view kStartLabel = "SYSTEM_START";
constexpr std::string_view kSystemThread = "SYSTEM";

}  // namespace

void SeedRandomGenerators(Engine& engine) {
  engine.vm.random.seed(engine.platform.NowMs());
}

void BuildExpressionTables(Engine& engine) {
  // The opcode tables are constant; what start-up sets is the command switch bytes.
  engine.vm.command_switches.fill(1);
}

int StartVirtualMachine(Engine& engine) {
  if (LoadErrorCatalogue(engine) != 0 || LoadCommandDefinitions(engine) != 0 ||
      LoadProjectHeader(engine) != 0 || LoadScriptList(engine) != 0 ||
      LoadVariableFile(engine) != 0 || InitialiseVariables(engine, -1) != 0 ||
      LoadLabels(engine) != 0) {
    return 1;
  }
  engine.vm.start_time = LocalTimeFields(engine.platform);
  int32_t label = FindLabel(engine, kStartLabel);
  if (label < 0) {
    ReportError(engine, 108180, 1, {kStartLabel});
    return 1;
  }
  TreeNode* node = FindNode(engine.vm.threads.root, kSystemThread, NodeKind::kPlain);
  if (node == nullptr || node->record == nullptr) {
    ReportError(engine, 101400, 1, {std::string_view(), kSystemThread});
    return 1;
  }
  ThreadRecord& system = *static_cast<ThreadRecord*>(node->record);
  const LabelEntry& entry = engine.vm.labels.labels[static_cast<size_t>(label)];
  system.pc = entry.target;
  system.cond_depth = entry.cond_depth;
  system.loop_depth = entry.loop_depth;
  return EnterScript(engine, system, entry.script) ? 0 : 1;
}
