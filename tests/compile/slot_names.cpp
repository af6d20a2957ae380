// Compiled, not run, by the tests in tests/CMakeLists.txt: as it stands it builds; with
// MISSPELT_SLOT or OTHER_COMMANDS_SLOT it must not, because SlotOf takes a parameter name only
// from its own command's row.
#include "vm/command_table.h"

constexpr int kWidth = SlotOf(CommandCode::kLayer, "width");
static_assert(kWidth == FindParam(RowOf(CommandCode::kLayer), "width")->slot);

#ifdef MISSPELT_SLOT
constexpr int kMisspelt = SlotOf(CommandCode::kLayer, "widht");
#endif
#ifdef OTHER_COMMANDS_SLOT
// "frames" belongs to the wait command, not to the layer command.
constexpr int kForeign = SlotOf(CommandCode::kLayer, "frames");
#endif
