// Compiled projects run by the vornik program on the headless backend: what the scripts write
// with the utility command and the debug log, the exit status, the reported error text, and the
// script key from the project settings and the command line.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "platform/platform.h"
#include "support/project_files.h"
#include "support/vm_project.h"

using namespace vmtest;
using kbn::Expr;

namespace {

#ifdef LINKSTUB_BIN

ProgramRun RunGame(const ScratchDir& dir, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {VORNIK_BIN, "--headless", "--frames", "30"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(dir.path().string());
  return RunProgram(argv);
}

// The debug log's entries after its three banner lines.
std::string LogEntries(const ScratchDir& dir) {
  std::string log = ReadFileText(dir.path() / "debuglog.txt");
  size_t at = 0;
  for (int line = 0; line < 3 && at != std::string::npos; ++line) {
    at = log.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? std::string() : log.substr(at);
}

Expr Text(Expr number) {
  return number.Op(ExprOp::kToText);
}

TEST(VmProgram, ScriptsComputeAndLogThenQuit) {
  TestProject p;
  p.Int(1000, 0, {4});
  p.String(1001, "");
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  s.Log(Text(Bin(I(-7), I(2), ExprOp::kDiv)))                          // -3
      .Log(Text(Bin(I(-7), I(2), ExprOp::kRem)))                       // -1
      .Log(Bin(S("AB"), S("CD"), ExprOp::kAdd))                        // ABCD
      .Assign(V(1001), Text(Bin(F(7.0), F(2.0), ExprOp::kDiv)), 0, 4)  // floating arithmetic
      .Log(V(1001))                                                    // 3.500000
      .Loop(I(3))
      .Assign(Elem(1000, V(48)), Bin(V(48), I(10), ExprOp::kMul))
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
      .Return({Bin(Elem(53, I(1)), I(2), ExprOp::kMul)});
  ScratchDir dir;
  WriteGame(dir, p);
  ProgramRun run = RunGame(dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(LogEntries(dir), "-3\n-1\nABCD\n3.500000\n30\n42\n20\n11\n");
  EXPECT_EQ(ReadFileText(dir.path() / "result.txt"), "done\r\n");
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

// Variables of the larger scenarios.
constexpr uint16_t kX = 1000;
constexpr uint16_t kN = 1001;
constexpr uint16_t kLog = 1002;  // text the threads append to
constexpr uint16_t kOut = 1003;  // integer [8]
constexpr uint16_t kState = 1004;
constexpr uint16_t kTexts = 1005;  // text [4]

TestProject ScenarioProject() {
  TestProject p;
  p.Int(kX);
  p.Int(kN);
  p.String(kLog);
  p.Int(kOut, 0, {8});
  p.String(kState);
  p.String(kTexts, "", {4});
  return p;
}

Expr Out(int i) {
  return Elem(kOut, I(i));
}

TEST(VmProgram, EvaluatorOperatorsBlocksAndCalls) {
  TestProject p = ScenarioProject();
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  // Evaluator edge cases: zero divisors, wrapping, truncation, texts compared.
  s.Log(Text(Bin(I(7), I(0), ExprOp::kDiv)))
      .Log(Text(Bin(I(7), I(0), ExprOp::kRem)))
      .Log(Text(Bin(I(INT64_MAX), I(1), ExprOp::kAdd)))
      .Log(Text(Bin(F(-2.9), I(0), ExprOp::kAdd)))
      .Log(Text(Bin(S("ab"), S("ab"), ExprOp::kEqual)));
  // The assignment operators 1-8 in turn on 10.
  s.Assign(V(kX), I(10));
  const int64_t operands[] = {3, 3, 3, 4, 4, 6, 5, 3};
  for (uint8_t op = 1; op <= 8; ++op) s.Assign(V(kX), I(operands[op - 1]), op).Log(Text(V(kX)));
  // Loop counts 3, 0 and endless (left by a break in the seventh round).
  for (int64_t count : {3, 0, -1}) {
    s.Assign(V(kN), I(0))
        .Loop(I(count))
        .Assign(V(kN), I(1), 1)
        .If(Bin(V(kN), I(7), ExprOp::kEqual))
        .Break()
        .EndIf()
        .EndLoop()
        .Log(Text(V(kN)));
  }
  // Nested blocks: even rounds continue the outer loop, the third leaves both from inside.
  s.Assign(V(kX), I(0))
      .Assign(V(kN), I(0))
      .Loop(I(4))
      .Assign(V(kX), I(1), 1)
      .If(Bin(Bin(V(kX), I(2), ExprOp::kRem), I(0), ExprOp::kEqual))
      .Continue()
      .EndIf()
      .Loop(I(-1))
      .Assign(V(kN), I(1), 1)
      .If(Bin(V(kN), I(2), ExprOp::kEqual))
      .Break(2)
      .EndIf()
      .Break()
      .EndLoop()
      .EndLoop()
      .Log(Text(V(kX)))
      .Log(Text(V(kN)));
  // 63 nested calls, each adding one on the way down.
  s.Assign(V(kN), I(0)).Call("down").Log(Text(V(kN)));
  // The message accumulator: texts and marks, then emptied when the thread runs after the end.
  s.Cmd(kMessageAppend, {{0, S("ab"), 3}})
      .Cmd(kMessageAppend, {{0, I(5), 1}})
      .Log(V(122))
      .Log(V(123))
      .Cmd(kMessageEnd)
      .Log(Bin(Bin(S("["), V(122), ExprOp::kAdd), S("]"), ExprOp::kAdd))
      .Quit();
  p.Script(0)
      .Label("down")
      .Assign(V(kN), I(1), 1)
      .If(Bin(V(kN), I(63), ExprOp::kLess))
      .Call("down")
      .EndIf()
      .Return();
  ScratchDir dir;
  WriteGame(dir, p);
  ProgramRun run = RunGame(dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(LogEntries(dir),
            "0\n0\n-9223372036854775808\n-2\n1\n"  // evaluator
            "13\n10\n30\n7\n3\n2\n7\n4\n"          // operators
            "3\n0\n7\n"                            // loop counts
            "3\n2\n"                               // nested blocks
            "63\n"                                 // calls
            "ab5\n111\n[]\n");                     // message
}

// A thread body at label that appends its letter once per frame forever.
void Ticker(TestProject& p, const std::string& label, const std::string& letter) {
  p.Script(0).Label(label).Assign(V(kLog), S(letter), 1, 3).Wait(1).Jump(label);
}

std::vector<Slot> Start(const std::string& name, const std::string& label, int64_t key) {
  return {{0, S(name), 3}, {34, S(label), 3}, {3, I(key)}};
}

TEST(VmProgram, ARerunWithAResumeKeySkipsTheThreadsAboveIt) {
  TestProject p = ScenarioProject();
  std::vector<Slot> rerun = Start("R", "tr", 50);
  rerun.push_back({37, I(1)});
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  s.Cmd(kThreadStart, Start("T60", "t60", 60)).Cmd(kThreadStart, Start("T40", "t40", 40)).Wait(1);
  s.Assign(V(kLog), S("S"), 0, 3)
      .Cmd(kThreadStart, rerun)
      .Assign(V(kLog), S("S"), 1, 3)
      .Wait(1)
      .Assign(V(kLog), S("S"), 1, 3)
      .Wait(1)
      .Log(V(kLog))
      .Quit();
  Ticker(p, "t60", "6");
  Ticker(p, "t40", "4");
  Ticker(p, "tr", "R");
  ScratchDir dir;
  WriteGame(dir, p);
  ProgramRun run = RunGame(dir);
  EXPECT_EQ(run.status, 0) << run.err;
  // Second frame: every thread, the new one last, then a second pass from the first key of 50
  // or less; third frame: one pass.
  EXPECT_EQ(LogEntries(dir), "SS64R4RS64R\n");
}

TEST(VmProgram, AThreadStateTextRestoredResumesWhereTheThreadWas) {
  TestProject p = ScenarioProject();
  p.Script(0).Label("SYSTEM_START");
  ThreadStateRoundTrip(p, kOut, kState, kTexts, [](ScriptWriter& s) {
    for (int i = 0; i <= 4; ++i) s.Log(Text(Out(i)));
    s.Log(Elem(kTexts, I(1))).Log(Text(Bin(Elem(kTexts, I(0)), V(kState), ExprOp::kEqual))).Quit();
  });
  ScratchDir dir;
  WriteGame(dir, p);
  ProgramRun run = RunGame(dir);
  EXPECT_EQ(run.status, 0) << run.err;
  // A saved two open blocks, one call and one loop in the loop's second round; B, restored from
  // that text, ends the round and the third one; the text B writes of itself is the same.
  EXPECT_EQ(LogEntries(dir), "2\n1\n1\n2\n3\nB\n1\n");
}

#endif

}  // namespace
