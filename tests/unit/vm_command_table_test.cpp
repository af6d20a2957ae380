// The command table against the engine's handler table, and the stand-in that runs the commands
// whose subsystems are not built yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/test_engine.h"
#include "support/vm_project.h"
#include "tools/vornikc/output.h"
#include "vm/commands.h"

using namespace vmtest;

namespace {

using Rows = std::vector<CommandRow>;
using Bindings = std::vector<HandlerBinding>;

TEST(CommandTable, EveryCommandHasOneHandlerAndEveryHandlerACommand) {
  // Each edit breaks the pairing between rows and bindings in one way, and the check must name the
  // code that edit touched.
  struct Edit {
    const char* what;
    std::function<void(Rows&, Bindings&)> apply;
    int unmatched;  // the code the check names, -1 for none
  };
  const Edit edits[] = {
      {"as built", [](Rows&, Bindings&) {}, -1},
      {"a command added to the table without a handler",
       [](Rows& rows, Bindings&) {
         // The row of an undefined code becomes a defined command that no binding serves.
         rows[CodeIndex(kUndefined17)] = {
             kUndefined17, "new_command", CommandUse::kCommand, "does something new", {}, ""};
       },
       CodeIndex(kUndefined17)},
      {"a handler taken away",
       [](Rows&, Bindings& bindings) {
         std::erase_if(bindings, [](const HandlerBinding& b) { return b.code == kSound; });
       },
       CodeIndex(kSound)},
      {"a handler for a code the table leaves undefined",
       [](Rows&, Bindings& bindings) {
         bindings.push_back({kUndefined59, CmdNoOp});
       },
       CodeIndex(kUndefined59)},
      {"a second handler for a command",
       [](Rows&, Bindings& bindings) {
         bindings.push_back({kWait, CmdNoOp});
       },
       CodeIndex(kWait)},
  };
  for (const Edit& edit : edits) {
    // Each edit gets fresh copies, so no edit leaks into the next or into the engine's own tables.
    Rows rows(CommandTable().begin(), CommandTable().end());
    Bindings bindings(HandlerBindings().begin(), HandlerBindings().end());
    edit.apply(rows, bindings);
    EXPECT_EQ(FirstUnmatchedCode(rows, bindings), edit.unmatched) << edit.what;
  }
}

// The project's definitions as the compiler writes them, so that names and range checks are the
// real ones.
TestProject CompiledCommandsProject() {
  TestProject p;
  p.commands = vornikc::CommandDefinitions(false);
  return p;
}

TEST(NotBuilt, ACommandSaysOncePerRunThatItDoesNothingAndChangesNothing) {
  // Working in a scratch directory makes the debug log appear where the test reads it.
  ScratchDir dir;
  CurrentDirGuard cwd(dir.path());
  constexpr uint16_t kAnswer = 1000;
  TestProject p = CompiledCommandsProject();
  // kAnswer starts at 7 and is flash_info's output slot; the expected 8 after the final assignment
  // shows the calls left it alone.
  p.Int(kAnswer, 7);
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  // Each command is issued three times, yet each message appears once.
  for (int i = 0; i < 3; ++i) {
    s.Cmd(kFlashInfo,
          {{SlotOf(kFlashInfo, "playing"), I(1)}, {SlotOf(kFlashInfo, "out"), V(kAnswer)}});
    s.Cmd(kSave, {{SlotOf(kSave, "slot"), I(1)}, {SlotOf(kSave, "data"), I(1)}});
  }
  s.Assign(V(kAnswer), I(1), 1).Quit();
  testing::internal::CaptureStderr();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  std::string err = testing::internal::GetCapturedStderr();

  const std::string flash_info = "flash_info is not available in this build; it does nothing\n";
  const std::string save = "save is not available in this build; it does nothing\n";
  // Messages appear in the order of first use, each prefixed with "vornik: " on stderr.
  EXPECT_EQ(err, "vornik: " + flash_info + "vornik: " + save);
  // The debug log holds the same lines after its banner.
  std::string log = ReadFileText(dir.path() / "debuglog.txt");
  std::string tail = flash_info + save;
  // Only the log's tail is compared. std::min keeps substr from starting before the text when the
  // log is shorter than expected.
  EXPECT_EQ(log.substr(log.size() - std::min(log.size(), tail.size())), tail);
  // The run went on past them, and the answer variable was left as it was.
  EXPECT_EQ(run.last_error(), 0);
  EXPECT_TRUE(run.ended());
  EXPECT_EQ(run.Int(kAnswer), 8);
}

TEST(NotBuilt, ACommandStillChecksItsArguments) {
  ScratchDir dir;
  CurrentDirGuard cwd(dir.path());
  TestProject p = CompiledCommandsProject();
  p.Script(0)
      .Label("SYSTEM_START")
      .Cmd(kMovieWindow, {{SlotOf(kMovieWindow, "file"), S("op.mpg"), 3},
                          {SlotOf(kMovieWindow, "volume"), I(300)}})
      .Quit();
  testing::internal::CaptureStderr();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  // The range check fails first: no notice is printed and no debug log is created, so a failing
  // argument check stops the command before its not-built notice.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("not available"), std::string::npos);
  EXPECT_EQ(run.ErrorText(), "E101000 movie volume 300 0 256");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "debuglog.txt"));
}

TEST(NotBuilt, TheReadmeListsExactlyTheCommandsNotBuilt) {
  std::set<std::string> not_built;
  for (const HandlerBinding& binding : HandlerBindings()) {
    // The expected names are those of every binding whose handler is CmdNotBuilt.
    if (binding.handler == CmdNotBuilt) not_built.insert(std::string(RowOf(binding.code).name));
  }
  // The list under "Not built yet": its items up to the blank line that ends it, names in
  // backquotes.
  std::string readme = ReadFileText(std::filesystem::path(VORNIK_SOURCE_DIR) / "README.md");
  size_t heading = readme.find("Not built yet.");
  ASSERT_NE(heading, std::string::npos);
  size_t from = readme.find("\n- ", heading);
  ASSERT_NE(from, std::string::npos);
  // The list runs from the first item line after the heading to the first blank line. If there is
  // no blank line, find returns npos and substr takes the rest of the file.
  std::string list = readme.substr(from, readme.find("\n\n", from) - from);
  std::set<std::string> listed;
  // Each pair of backquotes yields one name, and an opening backquote without its partner fails
  // the test.
  for (size_t open = list.find('`'); open != std::string::npos;) {
    size_t close = list.find('`', open + 1);
    ASSERT_NE(close, std::string::npos);
    listed.insert(list.substr(open + 1, close - open - 1));
    open = list.find('`', close + 1);
  }
  EXPECT_EQ(listed, not_built);
}

}  // namespace
