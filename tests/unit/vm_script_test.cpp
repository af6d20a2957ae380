// Script files: the script key, the project header and list, lazy loading, damaged files, and
// the script-info command.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "storage/files.h"
#include "support/vm_project.h"

using namespace vmtest;
using kbn::Expr;

namespace {

// Replaces one project file of a run before it starts.
void Replace(VmRun& run, const std::string& name, std::vector<uint8_t> bytes) {
  // The argument is normalised before it is compared with the stored name as it stands. Every
  // matching entry takes the bytes, and a name with no match leaves the run's files as they were.
  for (HeldFile& file : run.engine().storage.files.compiler_files) {
    if (file.name == NormaliseName(name)) file.bytes = std::move(bytes);
  }
}

// Drops every held compiler file whose name equals the normalised argument, so the next Start
// finds that file absent.
void Remove(VmRun& run, const std::string& name) {
  std::vector<HeldFile>& files = run.engine().storage.files.compiler_files;
  std::erase_if(files, [&](const HeldFile& f) { return f.name == NormaliseName(name); });
}

// The assignment stores the comparison of "abc" with "de", which is 0. Operator 1 then adds 42, so
// 42 shows that both the comparison and the call ran under the nonzero key.
TEST(Scripts, RunWithANonzeroScriptKey) {
  TestProject p;
  p.script_key = 0x5A3C96E1;
  p.Int(1000);
  // Areas of odd lengths: each starts again at key byte 0.
  p.Script(0)
      .Label("SYSTEM_START")
      .Assign(V(1000), Bin(S("abc"), S("de"), ExprOp::kEqual))
      .Call("x")
      .Quit();
  p.Script(0).Label("x").Assign(V(1000), I(42), 1).Return();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  EXPECT_EQ(run.Int(1000), 42);
  // The same files read with another key are nonsense, reported rather than run.
  VmRun wrong(p);
  // Only the lowest key bit differs, and the files were already written with the right key. The
  // error may come from Start or from the first frame, and the test accepts either.
  wrong.engine().core.settings.script_key = 0x5A3C96E0;
  if (wrong.Start()) wrong.Frames(1);
  EXPECT_NE(wrong.last_error(), 0);
}

TEST(Scripts, LoadingFailures) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<uint8_t> bytes;  // empty: the file is missing
    std::string error;
  };
  // Version 554 is refused, and that number is carried into the error text.
  kbn::ProjectHeader old;
  old.version = 554;
  // The entry numbered 3 lies outside the list written with 2, and the error text names 3.
  std::vector<kbn::ScriptListEntry> bad_list = {{0, "a.txt", 0}, {3, "b.txt", 0}};
  // A one-entry body written with key 0, shortened by one byte so the loader reports it as
  // unreadable.
  std::vector<uint8_t> cut_body = kbn::WriteScriptBody(kbn::ScriptBody{{{53, 0, 1, {}}}}, 0);
  cut_body.resize(cut_body.size() - 1);
  const Case cases[] = {
      {"no definitions",
       "kqbin\\kqc.kbn",
       {},
       Utf8ToSjis("[kqbin\\kqc.kbn]ファイルが\n存在しません。")},
      {"damaged definitions",
       "kqbin\\kqc.kbn",
       {1, 2, 3},
       Utf8ToSjis("[kqbin\\kqc.kbn]ファイルを\n読み込めませんでした。")},
      {"wrong version", "kqbin\\kqt.kbn", kbn::WriteProjectHeader(old), "E105000 554"},
      {"list number out of range", "kqbin\\kqt_list.kbn", kbn::WriteScriptList(bad_list, 2),
       "E901030 3"},
      {"damaged body", "kqbin\\kqt00000.kbn", cut_body,
       Utf8ToSjis("[kqbin\\kqt00000.kbn]ファイルを\n読み込めませんでした。")},
      {"no start label", "kqbin\\kql.kbn", kbn::WriteLabelFile({}), "E108180 SYSTEM_START"},
  };
  for (const Case& c : cases) {
    TestProject p;
    p.Script(0).Label("SYSTEM_START").Quit();
    VmRun run(p);
    // Empty bytes stand for a missing file: the file is removed instead of being left with zero
    // bytes.
    if (c.bytes.empty()) {
      Remove(run, c.file);
    } else {
      Replace(run, c.file, c.bytes);
    }
    EXPECT_FALSE(run.Start()) << c.what;
    EXPECT_EQ(run.ErrorText(), c.error) << c.what;
  }
}

// Two script names, the second one empty, and file values 7 and 9. The queries below must give 2,
// then 9, then 0, then "main.txt", and an empty text for the empty name rather than an error.
TEST(Scripts, ScriptInfoAndEmptyNames) {
  TestProject p;
  p.Int(1000, 0, {4});
  p.String(1001, "", {3});
  p.script_names = {"main.txt", ""};
  p.file_values = {7, 9};
  p.Script(0)
      .Label("SYSTEM_START")
      .Cmd(kScriptInfo, {{0, Elem(1000, I(0))}})
      .Cmd(kScriptInfo, {{0, Elem(1000, I(1))}, {1, I(2)}})
      .Cmd(kScriptInfo, {{0, Elem(1000, I(2))}, {1, I(3)}})
      .Cmd(kScriptInfo, {{0, Elem(1001, I(0))}, {1, I(1)}})
      .Cmd(kScriptInfo, {{0, Elem(1001, I(1))}, {1, I(2)}})
      .Quit();
  // The second script needs a body so that the project really holds two scripts for the queries to
  // read.
  p.Script(1).Cmd(kNoOp);
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.Int(1000, 0), 2);
  EXPECT_EQ(run.Int(1000, 1), 9);
  EXPECT_EQ(run.Int(1000, 2), 0);
  EXPECT_EQ(run.Text(1001, 0), "main.txt");
  EXPECT_EQ(run.Text(1001, 1), "");
}

// The jump crosses into the second script. The error raised at the loop end is attributed to
// second.txt, not to first.txt where the jump was made.
TEST(Scripts, ErrorsNameTheScriptAndLine) {
  TestProject p;
  p.script_names = {"first.txt", "second.txt"};
  p.Script(0).Label("SYSTEM_START").Cmd(kNoOp).Jump("far");
  p.Script(1).Cmd(kNoOp).Cmd(kNoOp).Label("far").Cmd(kNoOp).Cmd(kLoopEnd);
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(1);
  EXPECT_EQ(run.engine().core.error.position_file, "second.txt");
  EXPECT_EQ(run.engine().core.error.position_line, 4);
  EXPECT_EQ(run.last_error(), 108120);
}

}  // namespace
