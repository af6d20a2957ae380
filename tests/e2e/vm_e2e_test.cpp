// Compiled projects run by the vornik program on the headless backend: what the scripts write
// with the utility command and the debug log, the exit status, the reported error text, and the
// script key from the project settings and the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "support/project_files.h"
#include "support/vm_project.h"

using namespace vmtest;
using kbn::Expr;

namespace {

#ifdef LINKSTUB_BIN

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ProgramRun RunGame(const ScratchDir& dir, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {VORNIK_BIN, "--headless", "--frames", "30"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(dir.path().string());
  return RunProgram(argv);
}

// The debug log's entries after its three banner lines.
std::string LogEntries(const ScratchDir& dir) {
  std::string log = ReadFile(dir.path() / "debuglog.txt");
  size_t at = 0;
  for (int line = 0; line < 3 && at != std::string::npos; ++line) {
    at = log.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? std::string() : log.substr(at);
}

Expr Text(Expr number) {
  return number.Op('s');
}

TEST(VmProgram, ScriptsComputeAndLogThenQuit) {
  TestProject p;
  p.Int(1000, 0, {4});
  p.String(1001, "");
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  s.Log(Text(Bin(I(-7), I(2), '/')))                          // -3
      .Log(Text(Bin(I(-7), I(2), '%')))                       // -1
      .Log(Bin(S("AB"), S("CD"), '+'))                        // ABCD
      .Assign(V(1001), Text(Bin(F(7.0), F(2.0), '/')), 0, 4)  // floating arithmetic
      .Log(V(1001))                                           // 3.500000
      .Loop(I(3))
      .Assign(Elem(1000, V(48)), Bin(V(48), I(10), '*'))
      .EndLoop()
      .Log(Text(Elem(1000, I(3))))  // 30
      .Call("twice", {I(21)})
      .Log(Text(Elem(60, I(1))))  // 42
      .Cmd(kMath, {{0, Elem(1000, I(0))}, {3, S("(2+3)*4"), 3}, {22, I(1)}})
      .Log(Text(Elem(1000, I(0))))  // 20
      .Cmd(kMessageAppend, {{0, S("hi"), 3}})
      .Log(V(123))  // 11
      .WriteFile("result.txt", S("done"))
      .Quit()
      .Label("twice")
      .Return({Bin(Elem(53, I(1)), I(2), '*')});
  ScratchDir dir;
  WriteGame(dir, p);
  ProgramRun run = RunGame(dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(LogEntries(dir), "-3\n-1\nABCD\n3.500000\n30\n42\n20\n11\n");
  EXPECT_EQ(ReadFile(dir.path() / "result.txt"), "done\r\n");
}

TEST(VmProgram, ThreadsRunInOrderAcrossFrames) {
  TestProject p;
  p.String(1000);
  std::vector<Slot> a = {{0, S("A"), 3}, {34, S("ta"), 3}, {3, I(10)}};
  std::vector<Slot> b = {{0, S("B"), 3}, {34, S("tb"), 3}, {3, I(20)}};
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  s.Cmd(kThreadStart, a).Cmd(kThreadStart, b).Wait(1).Loop(I(3)).Log(S("S")).Wait(1).EndLoop();
  s.Quit();
  for (const char* t : {"a", "b"}) {
    std::string label = std::string("t") + t;
    p.Script(0)
        .Label(label)
        .Log(S(std::string(1, static_cast<char>(t[0] - 32))))
        .Wait(1)
        .Jump(label);
  }
  ScratchDir dir;
  WriteGame(dir, p);
  ProgramRun run = RunGame(dir);
  EXPECT_EQ(run.status, 0) << run.err;
  // In the first frame only A runs after SYSTEM (it took SYSTEM's place in the list); then each
  // frame runs the greater order key first.
  EXPECT_EQ(LogEntries(dir), "A\nS\nB\nA\nS\nB\nA\nS\nB\nA\n");
}

TEST(VmProgram, AnErrorEndsTheRunWithItsPositionAndText) {
  TestProject p;
  p.script_names = {"main.txt"};
  p.Int(1000, 0, {3});
  p.Script(0).Label("SYSTEM_START").Log(S("before")).Assign(Elem(1000, I(3)), I(1)).Log(S("after"));
  ScratchDir dir;
  WriteGame(dir, p);
  ProgramRun run = RunGame(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(
      run.err.find("[対象ファイル]\nmain.txt\n\n[場所]\n2 行目\n\n[内容]\n\nE107010 1000 3 3"),
      std::string::npos)
      << run.err;
  EXPECT_EQ(LogEntries(dir), "before\n");
}

TEST(VmProgram, ScriptKeyFromTheSettingsOrTheCommandLine) {
  TestProject p;
  p.script_key = 0xC0FFEE11;
  p.Script(0).Label("SYSTEM_START").Log(S("keyed")).Quit();
  {
    ScratchDir dir;
    WriteGame(dir, p);
    dir.Write("vornik.cfg", "script_key = 0xC0FFEE11\n");
    ProgramRun run = RunGame(dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LogEntries(dir), "keyed\n");
  }
  {
    ScratchDir dir;
    WriteGame(dir, p);
    dir.Write("vornik.cfg", "script_key = 0x12345678\n");
    ProgramRun run = RunGame(dir, {"--script-key", "c0ffee11"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LogEntries(dir), "keyed\n");
  }
  {
    ScratchDir dir;
    WriteGame(dir, p);  // no key: the bodies do not decode
    ProgramRun run = RunGame(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(LogEntries(dir), "");
  }
}

TEST(VmProgram, TraceNamesEveryExecutedInstruction) {
  TestProject p;
  p.Script(0).Label("SYSTEM_START").Cmd(kNoOp).Quit();
  ScratchDir dir;
  WriteGame(dir, p);
  ProgramRun run = RunGame(dir, {"--trace"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("trace: script0.txt:1 NoOp\ntrace: script0.txt:2 Quit\n"),
            std::string::npos)
      << run.err;
}

#endif

}  // namespace
