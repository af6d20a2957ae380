// The utility command's file and log operations, the debug log, and instruction tracing.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/test_engine.h"
#include "support/vm_project.h"

using namespace vmtest;
using kbn::Expr;

namespace {

// Checks through the headless test VM that each run replaces the debug log with a dashed banner
// and that run's entries. It also covers the utility command's listing, copying, text measuring
// and directory change, the error for reading past the file list, and tracing, which prints one
// stderr line per executed instruction in the order they ran. Console builds a utility-command
// call by appending slot 1 with the operation number to the given slots, so callers pass only the
// operation's own arguments.
ScriptWriter& Console(ScriptWriter& s, int64_t op, std::vector<Slot> more = {}) {
  more.push_back({1, I(op)});
  return s.Cmd(kDebugConsole, more);
}

TEST(DebugLog, EachRunStartsAFreshLogWithABanner) {
  ScratchDir dir;
  CurrentDirGuard cwd(dir.path());
  for (const char* entry : {"first run", "second run"}) {
    TestProject p;
    p.Script(0).Label("SYSTEM_START").Log(S(entry)).Log(S("more")).Quit();
    VmRun run(p);
    ASSERT_TRUE(run.Start());
    run.Frames(1);
  }
  std::string log = SjisToUtf8(ReadFileText(dir.path() / "debuglog.txt"));
  const std::string dashes =
      "//----------------------------------------------------------------------------\n";
  ASSERT_EQ(log.substr(0, dashes.size()), dashes);
  // The banner opens with two slashes and a square mark, which take five bytes once the Shift-JIS
  // log is converted to UTF-8.
  EXPECT_EQ(log.substr(dashes.size(), 5), "//■");
  size_t time = log.find(" time=");
  ASSERT_NE(time, std::string::npos);
  // Six characters of " time=" plus eight of hh:mm:ss put the newline at offset 14.
  EXPECT_EQ(log.substr(time + 14, 1), "\n");  // time=hh:mm:ss
  EXPECT_NE(log.find("\n" + dashes + "second run\nmore\n"), std::string::npos);
  // The first run's entries are gone, so each run truncates the log rather than appending to it.
  EXPECT_EQ(log.find("first run"), std::string::npos);
}

TEST(DebugConsole, FileOperations) {
  ScratchDir dir;
  CurrentDirGuard cwd(dir.path());
  dir.Write("list/b.txt", "");
  dir.Write("list/a.TXT", "");
  dir.Write("list/c.png", "");
  dir.Write("list/sub/d.txt", "");
  dir.Write("project.dat", "payload");
  TestProject p;
  p.Int(1000, 0, {8});
  p.String(1001, "", {8});
  p.String(1002, "", {5});
  p.Float(1003);
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  s.WriteFile("out.txt", S("written"));
  // Lists "list" for extension "txt" into array 14 with the count in variable 15; the results show
  // the match ignores case, skips c.png, does not descend into sub, lists sub itself with a
  // trailing slash, and sorts by name.
  Console(s, 21, {{23, S("list"), 3}, {24, S("txt"), 3}, {3, I(1)}});
  s.Assign(Elem(1000, I(0)), V(15));
  for (int i = 0; i < 3; ++i) s.Assign(Elem(1001, I(i)), Elem(14, I(i)), 0, 3);
  Console(s, 1, {{2, Elem(1000, I(1))}});
  Console(s, 1, {{2, V(1003)}});
  Console(s, 5);  // no operation
  // The source name differs in case from project.dat on disk, yet the copy still succeeds.
  Console(s, 12, {{23, S("PROJECT.dat"), 3}, {24, S("copy.dat"), 3}});
  s.Assign(Elem(1002, I(0)), S("ab"), 0, 3).Assign(Elem(1002, I(1)), S("cde"), 0, 3);
  // The count of texts before the first empty one goes to 1000[2], and each text's length goes
  // into 1000 from index 3 on: 2 and 3 for "ab" and "cde", then 0 for the empty third.
  Console(s, 23, {{6, Elem(1002, I(0))}, {3, Elem(1000, I(3))}, {2, Elem(1000, I(2))}});
  Console(s, 32, {{23, S("list/sub"), 3}});
  // After the change to list/sub, this relative write lands in that directory.
  s.WriteFile("here.txt", S("x")).Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  EXPECT_EQ(ReadFileText(dir.path() / "out.txt"), "written\r\n");
  EXPECT_EQ(run.Int(1000, 0), 3);
  EXPECT_EQ(run.Text(1001, 0), "a.TXT");
  EXPECT_EQ(run.Text(1001, 1), "b.txt");
  EXPECT_EQ(run.Text(1001, 2), "sub/");
  EXPECT_EQ(run.Int(1000, 1), 502);
  EXPECT_DOUBLE_EQ(run.Float(1003), 502.0);
  EXPECT_EQ(ReadFileText(dir.path() / "copy.dat"), "payload");
  EXPECT_EQ(run.Int(1000, 2), 2);  // two texts before the first empty one
  EXPECT_EQ(run.Int(1000, 3), 2);
  EXPECT_EQ(run.Int(1000, 4), 3);
  EXPECT_EQ(run.Int(1000, 5), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "list/sub/here.txt"));
}

TEST(DebugConsole, FileListBeyondItsCountIsAnError) {
  TestProject p;
  p.String(1001);
  p.Script(0).Label("SYSTEM_START").Assign(V(1001), Elem(14, I(0)), 0, 3).Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.ErrorText(), "E107010 14 0 0");
}

TEST(Trace, OneLinePerExecutedInstruction) {
  TestProject p;
  p.Int(1000);
  p.Script(0).Label("SYSTEM_START").Assign(V(1000), I(1)).Call("sub").Quit().Label("sub").Return();
  VmRun run(p);
  run.engine().vm.trace = true;
  ASSERT_TRUE(run.Start());
  testing::internal::CaptureStderr();
  run.Frames(1);
  std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(trace,
            "trace: script0.txt:1 Assign\n"
            "trace: script0.txt:2 Call\n"
            "trace: script0.txt:4 Return\n"
            "trace: script0.txt:3 Quit\n");
}

}  // namespace
