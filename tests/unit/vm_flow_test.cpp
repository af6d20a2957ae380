// Control flow: conditional blocks, counted loops, break and continue across nested blocks,
// jumps and calls with their depth rules, parameters and results.
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "support/vm_project.h"
#include "vm/labels.h"

using namespace vmtest;
using kbn::Expr;

namespace {

// Variable numbers shared by every test. Project() declares x and n as plain integers and out as a
// 32-element integer array. Each case builds a fresh project, so values nobody writes read as 0.
constexpr uint16_t kX = 1000;
constexpr uint16_t kOut = 1001;  // integer [32]
constexpr uint16_t kN = 1002;

// A project whose SYSTEM_START is the given writer's start, with x, out[32] and n.
TestProject Project() {
  TestProject p;
  p.Int(kX);
  p.Int(kOut, 0, {32});
  p.Int(kN);
  // Every command a test appends to Script(0) follows this label, so the test's own commands are
  // what SYSTEM_START runs.
  p.Script(0).Label("SYSTEM_START");
  return p;
}

// Shorthand for out[i] with a constant index, used both as an assignment target and as a read.
Expr Out(int i) {
  return Elem(kOut, I(i));
}

// Fails the test when the engine refuses to start, then runs five frames. Each test using it
// expects its script to reach Quit or its error within those frames, and no caller checks the
// returned value.
int RunToEnd(VmRun& run) {
  EXPECT_TRUE(run.Start()) << run.ErrorText();
  return run.Frames(5);
}

TEST(Blocks, BranchesPickTheFirstTrueCondition) {
  // x = 0, 1, 2, 3 select the if, the first else-if, the second else-if and the else.
  for (int x = 0; x < 4; ++x) {
    TestProject p = Project();
    // Trace for x = 2: the tests for 0 and 1 fail and the test for 2 holds, so n = 12 and the else
    // is skipped. x = 99 afterwards shows execution resumes after EndIf whichever branch ran.
    p.Script(0)
        .Assign(V(kX), I(x))
        .If(Bin(V(kX), I(0), ExprOp::kEqual))
        .Assign(V(kN), I(10))
        .ElseIf(Bin(V(kX), I(1), ExprOp::kEqual))
        .Assign(V(kN), I(11))
        .ElseIf(Bin(V(kX), I(2), ExprOp::kEqual))
        .Assign(V(kN), I(12))
        .Else()
        .Assign(V(kN), I(13))
        .EndIf()
        .Assign(V(kX), I(99))
        .Quit();
    VmRun run(p);
    RunToEnd(run);
    EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
    EXPECT_EQ(run.Int(kN), 10 + x);
    EXPECT_EQ(run.Int(kX), 99);
    EXPECT_EQ(run.engine().vm.threads.root.child_count, 2);
  }
}

TEST(Blocks, ContinueRetestsTheConditionLikeAWhileLoop) {
  TestProject p = Project();
  // Assign with a trailing 1 adds instead of storing, as the expected sums show. x goes 1 to 5
  // while n collects 1, 3, 6, 10, 15. When x is 5 the retested condition 5 < 5 fails and the block
  // ends.
  p.Script(0)
      .If(Bin(V(kX), I(5), ExprOp::kLess))
      .Assign(V(kX), I(1), 1)
      .Assign(V(kN), Bin(V(kN), V(kX), ExprOp::kAdd))
      .CondContinue()
      .EndIf()
      .Quit();
  VmRun run(p);
  RunToEnd(run);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  EXPECT_EQ(run.Int(kX), 5);
  EXPECT_EQ(run.Int(kN), 1 + 2 + 3 + 4 + 5);
}

TEST(Blocks, BreakLeavesSeveralBlocks) {
  TestProject p = Project();
  // CondBreak(2) in the inner block leaves both If blocks at once. Neither out[0] nor out[1] is
  // written; only the assignment after the outer EndIf runs.
  p.Script(0)
      .If(I(1))
      .If(I(1))
      .CondBreak(2)
      .Assign(Out(0), I(1))
      .EndIf()
      .Assign(Out(1), I(1))
      .EndIf()
      .Assign(Out(2), I(1))
      .Quit();
  VmRun run(p);
  RunToEnd(run);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  EXPECT_EQ(run.Int(kOut, 0), 0);
  EXPECT_EQ(run.Int(kOut, 1), 0);
  EXPECT_EQ(run.Int(kOut, 2), 1);
}

TEST(Loops, CountsThreeZeroAndEndless) {
  struct Case {
    int64_t count;
    int64_t runs;
  };
  // Each case pairs a loop count with the rounds expected. 3 runs three times, 0 skips the body,
  // and -1 repeats until the Break when n reaches 7.
  for (Case c : {Case{3, 3}, Case{0, 0}, Case{-1, 7}}) {
    TestProject p = Project();
    p.Script(0)
        .Loop(I(c.count))
        .Assign(V(kN), I(1), 1)
        .Assign(Elem(kOut, V(kN)), V(48))  // the iteration counter
        .If(Bin(V(kN), I(7), ExprOp::kEqual))
        .Break()
        .EndIf()
        .EndLoop()
        .Assign(V(kX), V(48))  // no loop open: 0
        .Quit();
    VmRun run(p);
    RunToEnd(run);
    EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
    EXPECT_EQ(run.Int(kN), c.runs) << c.count;
    // The counter read in the body equals n in each round, so it counts from 1 and out[1..runs]
    // hold 1..runs.
    for (int i = 1; i <= c.runs; ++i) EXPECT_EQ(run.Int(kOut, i), i);
    EXPECT_EQ(run.Int(kX), 0);
    EXPECT_EQ(run.engine().vm.dispatch.thread, nullptr);
  }
}

TEST(Loops, NestedBreakAndContinue) {
  TestProject p = Project();
  // The inner loop is endless, so only its Breaks end it. The plain Break ends it after one pass
  // with n = 1. Break(2), on the pass where n = 2, also ends the outer loop before its fourth
  // round.
  p.Script(0)
      .Loop(I(4))
      .Assign(V(kX), I(1), 1)
      .If(Bin(Bin(V(kX), I(2), ExprOp::kRem), I(0), ExprOp::kEqual))
      .Continue()  // even rounds skip the inner loop
      .EndIf()
      .Loop(I(-1))
      .Assign(V(kN), I(1), 1)
      .If(Bin(V(kN), I(2), ExprOp::kEqual))
      .Break(2)  // leaves both loops in the third round
      .EndIf()
      .Break()
      .EndLoop()
      .EndLoop()
      .Assign(Out(0), V(kX))
      .Quit();
  VmRun run(p);
  RunToEnd(run);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  // Round 1 runs the inner loop once, round 2 skips it, round 3 leaves both loops from inside.
  EXPECT_EQ(run.Int(kN), 2);
  EXPECT_EQ(run.Int(kOut, 0), 3);
}

TEST(Loops, BreakDeeperThanTheStackIsAnError) {
  TestProject p = Project();
  // Break(2) inside a single loop asks for one level more than is open. The engine reports this as
  // 101300 with the text checked below.
  p.Script(0).Loop(I(2)).Break(2).EndLoop().Quit();
  VmRun run(p);
  RunToEnd(run);
  EXPECT_EQ(run.last_error(), 101300);
  EXPECT_EQ(run.ErrorText(), "E101300 Break Break Loop");
  TestProject q = Project();
  // A bare loop-end command with no loop open is rejected with its own code, 108120.
  q.Script(0).Cmd(kLoopEnd).Quit();
  VmRun end(q);
  RunToEnd(end);
  EXPECT_EQ(end.last_error(), 108120);
}

TEST(Calls, SixtyThreeNestedCallsAndNoMore) {
  for (int depth : {63, 64}) {
    TestProject p = Project();
    // n counts entries into down. The first call comes from the main script, and each entry with n
    // below depth calls again. So depth 63 makes exactly 63 nested calls, and depth 64 asks for a
    // 64th at n = 63.
    p.Script(0)
        .Call("down")
        .Assign(V(kX), I(1))
        .Quit()
        .Label("down")
        .Assign(V(kN), I(1), 1)
        .If(Bin(V(kN), I(depth), ExprOp::kLess))
        .Call("down")
        .EndIf()
        .Return();
    VmRun run(p);
    RunToEnd(run);
    if (depth == 63) {
      EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
      // x = 1 shows all 63 calls returned and the main script went on to its assignment.
      EXPECT_EQ(run.Int(kX), 1);
    } else {
      EXPECT_EQ(run.last_error(), 101600);
      EXPECT_EQ(run.ErrorText(), "E101600 Call Call 64");
      EXPECT_EQ(run.Int(kN), 63);  // the 64th call was refused
    }
  }
}

TEST(Calls, ParametersAndResultsThroughSystemValues) {
  TestProject p = Project();
  p.String(1003, "", {4});
  p.Float(1004, 0, {4});
  ScriptWriter& s = p.Script(0);
  // The call passes integers 7 and 8, floating 0.5 and strings "a" and "b". After Return the
  // caller reads the callee's results 10, 2.5 and "r" from index 1 of the result arrays.
  s.Call("callee", {I(7), I(8)}, {F(0.5)}, {S("a"), S("b")})
      .Assign(Out(10), Elem(60, I(1)))  // integer result 1
      .Assign(Elem(1004, I(1)), Elem(61, I(1)), 0, 2)
      .Assign(Elem(1003, I(2)), Elem(62, I(1)), 0, 3)
      .Assign(Out(11), Elem(63, I(1)))
      .Assign(Out(12), Elem(64, I(2)))
      .Call("strings", {}, {}, {S("1"), S("2"), S("3"), S("4")})
      .Call("strings", {}, {}, {S("x"), S("y")})
      .Quit()
      .Label("callee")
      .Assign(Elem(53, I(1)), I(5), 1)  // parameters are writable
      .Assign(Out(0), Elem(53, I(1)))
      .Assign(Out(1), Elem(53, I(2)))
      .Assign(Out(2), Elem(53, I(0)))  // numbered from 1
      .Assign(Out(3), Elem(53, I(3)))  // beyond the count
      .Assign(Elem(1004, I(0)), Elem(54, I(1)), 0, 2)
      .Assign(Elem(1003, I(0)), Elem(55, I(2)), 0, 3)
      .Assign(Out(4), Elem(56, I(2)))
      .Assign(Out(5), Elem(57, I(2)))
      .Assign(Out(6), Elem(58, I(2)))
      .Assign(Out(7), Elem(59, I(2)))
      .Assign(Out(8), Elem(56, I(3)))
      .Return({I(10)}, {F(2.5)}, {S("r")})
      .Label("strings")
      .Assign(Out(20), Bin(V(kX), I(1), ExprOp::kAdd))
      .Assign(V(kX), I(1), 1)
      .Assign(Elem(kOut, Bin(I(20), V(kX), ExprOp::kAdd)), Elem(59, I(3)))
      .Return();
  VmRun run(p);
  RunToEnd(run);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  // Traced: out[0] is parameter 1 after adding 5, 7 + 5 = 12. out[1] is parameter 2, 8. Index 0
  // and index 3 both read 0.
  const int64_t expected[] = {12, 8, 0, 0, 1, 1, 0, 1, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(run.Int(kOut, i), expected[i]) << i;
  EXPECT_DOUBLE_EQ(run.Float(1004, 0), 0.5);
  EXPECT_EQ(run.Text(1003, 0), "b");
  EXPECT_EQ(run.Int(kOut, 10), 10);
  EXPECT_DOUBLE_EQ(run.Float(1004, 1), 2.5);
  EXPECT_EQ(run.Text(1003, 2), "r");
  EXPECT_EQ(run.Int(kOut, 11), 1);
  EXPECT_EQ(run.Int(kOut, 12), 0);
  // String parameter 3 was given to the first call and not to the second.
  EXPECT_EQ(run.Int(kOut, 21), 1);
  // strings adds 1 to x before choosing its slot, so the first call fills out[21] and the second
  // fills out[22].
  EXPECT_EQ(run.Int(kOut, 22), 0);
  // call_frames[1] is the frame both calls to strings used, so its third string survives from the
  // first call.
  TreeNode* system = FindNode(run.engine().vm.threads.root, "SYSTEM", NodeKind::kPlain);
  const ThreadRecord& thread = *static_cast<ThreadRecord*>(system->record);
  EXPECT_EQ(thread.call_frames[1]->string_params[2], "3");  // kept, but no longer given
}

TEST(Calls, ReturnWithoutACallEndsAThreadButIsAnErrorInSystem) {
  TestProject p = Project();
  // A Return with no open call in the SYSTEM script is reported as 101300 instead of ending the
  // thread.
  p.Script(0).Return();
  VmRun run(p);
  RunToEnd(run);
  EXPECT_EQ(run.last_error(), 101300);
  EXPECT_EQ(run.ErrorText(), "E101300 Return Return Call");
}

TEST(Jumps, AcrossScriptsLoadingOnFirstEntry) {
  TestProject p = Project();
  // A local integer owned by script 1 with value 41. It has no type until script 1 loads, and the
  // jump target adds 1 to it.
  kbn::VariableRecord local;
  local.scope = kqv::kLocal;
  local.owner = 1;
  local.number = 1010;
  local.type = VarType::kInt;
  local.int_value = 41;
  p.variables.push_back(local);
  p.String(1011, "there");
  p.Script(0).Jump(V(1011));  // not constant: resolved when it runs
  p.Script(1).Label("there").Assign(V(kX), Bin(V(1010), I(1), ExprOp::kAdd)).Jump("back");
  p.Script(0).Label("back").Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  // Script 1 stays unloaded after Start; the jump loads it the first time it enters.
  EXPECT_FALSE(run.engine().vm.scripts.bodies[1].loaded);
  EXPECT_EQ(run.engine().vm.vars.vars[1010].type, kTypeNone);  // locals wait for their script
  // Two frames carry the jump into script 1, the sum x = 41 + 1 = 42 and the jump back to Quit in
  // script 0.
  run.Frames(2);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  EXPECT_TRUE(run.engine().vm.scripts.bodies[1].loaded);
  EXPECT_EQ(run.Int(kX), 42);
}

TEST(Jumps, ConstantLabelsAreResolvedAtLoad) {
  TestProject p = Project();
  // Both label names are constants, so loading script 0 writes their resolved positions into the
  // command arguments instead of leaving names to look up at run time.
  p.Script(0).Jump("target").Label("target").Call("sub").Quit().Label("sub").Return();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  const ScriptBody& body = run.engine().vm.scripts.bodies[0];
  int32_t target = FindLabel(run.engine(), "target");
  // The jump stores the label index plus 0x10000000 as a little-endian 32-bit value four bytes in.
  // The call stores a 16-bit index two bytes in.
  EXPECT_EQ(LoadLe32(body.first_args[0] + 4), static_cast<uint32_t>(target + 0x10000000));
  int32_t sub = FindLabel(run.engine(), "sub");
  EXPECT_EQ(LoadLe16(body.first_args[1] + 2), sub == 0 ? 0 : sub);
  run.Frames(1);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
}

TEST(Jumps, IntoNestedBlocksTakesTheLabelsDepths) {
  TestProject p = Project();
  // The jump lands past the If and Loop commands, so neither the condition nor the count of 2 is
  // evaluated before x is incremented.
  p.Script(0)
      .Jump("inside")
      .If(I(1))
      .Loop(I(2))
      .Label("inside")
      .Assign(V(kX), I(1), 1)
      .EndLoop()
      .EndIf()
      .Quit();
  VmRun run(p);
  RunToEnd(run);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  // The jump entered with one loop open whose frame was never begun: its end leaves at once.
  EXPECT_EQ(run.Int(kX), 1);
}

TEST(Jumps, UnknownLabels) {
  TestProject p = Project();
  p.String(1011, "nowhere");
  // The label name comes from a variable, so it is looked up only when the jump runs. The failed
  // lookup reports 108180 with the name itself.
  p.Script(0).Jump(V(1011));
  VmRun run(p);
  RunToEnd(run);
  EXPECT_EQ(run.last_error(), 108180);
  EXPECT_EQ(run.ErrorText(), "E108180 nowhere");
}

TEST(Labels, ExistenceIntoAVariable) {
  TestProject p = Project();
  // Slot 0 is the label name as a string and slot 1 the integer target. The third command omits
  // slot 2, and out[2] reads 0 although the label exists.
  p.Script(0)
      .Cmd(kLabelExists, {{0, S("SYSTEM_START"), 3}, {1, Out(0)}, {2, I(1)}})
      .Cmd(kLabelExists, {{0, S("missing"), 3}, {1, Out(1)}, {2, I(1)}})
      .Cmd(kLabelExists, {{0, S("SYSTEM_START"), 3}, {1, Out(2)}})  // slot 2 missing
      .Quit();
  VmRun run(p);
  RunToEnd(run);
  EXPECT_EQ(run.Int(kOut, 0), 1);
  EXPECT_EQ(run.Int(kOut, 1), 0);
  EXPECT_EQ(run.Int(kOut, 2), 0);
}

}  // namespace
