// Script threads: order of the scheduler pass, waits, ending threads, the re-run with a resume
// key, queries, the thread state text, start parameters, the inactivity pause and the play-time
// timers.
#include <gtest/gtest.h>

#include <thread>

#include "support/vm_project.h"
#include "vm/sched.h"

using namespace vmtest;
using kbn::Expr;

namespace {

constexpr uint16_t kLog = 1000;  // text the threads append to
constexpr uint16_t kOut = 1001;  // integer [32]
constexpr uint16_t kState = 1002;
constexpr uint16_t kText = 1003;  // text [8]

TestProject Project() {
  TestProject p;
  p.String(kLog);
  p.Int(kOut, 0, {32});
  p.String(kState);
  p.String(kText, "", {8});
  p.Script(0).Label("SYSTEM_START");
  return p;
}

Expr Out(int i) {
  return Elem(kOut, I(i));
}

// Appends a letter to the log.
ScriptWriter& Note(ScriptWriter& s, const std::string& letter) {
  return s.Assign(V(kLog), S(letter), 1, 3);
}

// A thread body at label that notes its letter once per frame forever.
void Ticker(TestProject& p, const std::string& label, const std::string& letter) {
  ScriptWriter& s = p.Script(0).Label(label);
  Note(s, letter).Wait(1).Jump(label);
}

std::vector<Slot> Start(const std::string& name, const std::string& label) {
  return {{0, S(name), 3}, {34, S(label), 3}};
}

ThreadRecord* Thread(VmRun& run, const std::string& name) {
  TreeNode* node = FindNode(run.engine().vm.threads.root, name, NodeKind::kPlain);
  return node != nullptr ? static_cast<ThreadRecord*>(node->record) : nullptr;
}

// Runs one frame and returns what it added to the log.
std::string Frame(VmRun& run) {
  size_t before = run.Text(kLog).size();
  run.Frames(1);
  return run.Text(kLog).substr(before);
}

TEST(Scheduler, GreaterOrderKeysFirstAndLaterThreadsFirstAmongEqualKeys) {
  TestProject p = Project();
  ScriptWriter& s = p.Script(0);
  std::vector<Slot> a = Start("A", "ta"), b = Start("B", "tb"), c = Start("C", "tc");
  a.push_back({3, I(10)});
  b.push_back({3, I(10)});
  c.push_back({3, I(20)});
  s.Cmd(kThreadStart, a).Cmd(kThreadStart, b).Cmd(kThreadStart, c).Label("sys");
  Note(s, "S").Wait(1).Jump("sys");
  Ticker(p, "ta", "A");
  Ticker(p, "tb", "B");
  Ticker(p, "tc", "C");
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  Frame(run);
  EXPECT_EQ(Frame(run), "SCBA");
  EXPECT_EQ(Frame(run), "SCBA");
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
}

TEST(Scheduler, WaitsInFramesAndMilliseconds) {
  TestProject p = Project();
  ScriptWriter& s = p.Script(0);
  Note(s, "1").Wait(1);
  Note(s, "2").Cmd(kWait, {{0, I(2)}, {1, I(1000)}});  // only the frames count
  Note(s, "3").Cmd(kWait, {{1, I(40)}});               // 16 ms frames: runs again 3 frames on
  Note(s, "4").Cmd(kWait, {{0, I(0)}});                // nothing to wait for
  Note(s, "5").Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  const char* frames[] = {"1", "2", "", "3", "", "", "45"};
  for (const char* expected : frames) EXPECT_EQ(Frame(run), expected);
}

TEST(Scheduler, EndingTheCurrentThreadLetsThePassContinue) {
  TestProject p = Project();
  std::vector<Slot> a = Start("A", "ta"), b = Start("B", "tb");
  a.push_back({3, I(20)});
  b.push_back({3, I(10)});
  ScriptWriter& s = p.Script(0).Cmd(kThreadStart, a).Cmd(kThreadStart, b).Wait(1);
  Note(s, "S").Wait(1);
  Note(s, "s").Wait(1).Quit();
  Note(p.Script(0).Label("ta"), "A").Cmd(kThreadEnd);
  Ticker(p, "tb", "B");
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  Frame(run);
  EXPECT_EQ(Frame(run), "SAB");
  EXPECT_EQ(Thread(run, "A"), nullptr);
  EXPECT_EQ(Frame(run), "sB");
}

TEST(Scheduler, RerunWithAResumeKeySkipsTheThreadsAboveIt) {
  TestProject p = Project();
  std::vector<Slot> t60 = Start("T60", "t60"), t40 = Start("T40", "t40");
  t60.push_back({3, I(60)});
  t40.push_back({3, I(40)});
  std::vector<Slot> now = Start("R", "tr");
  now.push_back({3, I(50)});
  now.push_back({37, I(1)});
  ScriptWriter& s = p.Script(0).Cmd(kThreadStart, t60).Cmd(kThreadStart, t40).Wait(1);
  Note(s, "S").Cmd(kThreadStart, now).Label("idle");
  Note(s, "S").Wait(1).Jump("idle");
  Ticker(p, "t60", "6");
  Ticker(p, "t40", "4");
  Ticker(p, "tr", "R");
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  Frame(run);
  // The first pass runs everything (the new thread too, at the bottom); the second pass starts at
  // the first thread whose key is 50 or less.
  EXPECT_EQ(Frame(run), "SS64R4R");
  EXPECT_EQ(FindNode(run.engine().vm.threads.root, "R", NodeKind::kPlain)->order_key, 1);
  EXPECT_EQ(Frame(run), "S64R");
}

TEST(Threads, StartParametersQueriesAndErrors) {
  TestProject p = Project();
  std::vector<Slot> a = Start("A", "ta");
  a.push_back({4, I(11)});
  a.push_back({5, I(12)});
  a.push_back({14, I(3)});
  a.push_back({3, I(5)});
  p.Script(0)
      .Cmd(kThreadStart, a)
      .Cmd(kThreadStart, {{0, S("A"), 3}, {3, I(4), 1, 1}})  // priority 5 + 4
      .Cmd(kThreadQuery, {{0, S("A"), 3}, {1, Out(0)}, {2, I(1)}})
      .Cmd(kThreadQuery, {{0, S("none"), 3}, {1, Out(1)}, {2, I(1)}})
      .Cmd(kThreadQuery, {{0, S("A"), 3}, {1, Out(2)}, {5, I(1)}})
      .Cmd(kThreadQuery, {{1, Elem(kText, I(0))}, {6, I(1)}})  // SYSTEM's script name
      .Cmd(kThreadQuery, {{1, Out(3)}, {8, I(1)}})             // its current line
      .Cmd(kThreadQuery, {{1, Elem(kText, I(1))}, {9, I(1)}})
      .Assign(Elem(kText, I(2)), V(125), 0, 3)  // current thread's name
      .Wait(1)
      .Quit()
      .Label("ta")
      .Assign(Out(10), Elem(67, I(1)))
      .Assign(Out(11), Elem(67, I(2)))
      .Assign(Out(12), Elem(68, I(1)), 0, 2)
      .Assign(Out(13), V(126))
      .Return();  // ends the thread silently
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(3);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  const int64_t expected[] = {1, 0, 9, 7};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(run.Int(kOut, i), expected[i]) << i;
  EXPECT_EQ(run.Text(kText, 0), "script0.txt");
  EXPECT_EQ(run.Text(kText, 1), "script0.txt");
  EXPECT_EQ(run.Text(kText, 2), "SYSTEM");
  EXPECT_EQ(run.Int(kOut, 10), 11);
  EXPECT_EQ(run.Int(kOut, 11), 12);
  EXPECT_EQ(run.Int(kOut, 12), 3);
  EXPECT_EQ(run.Int(kOut, 13), 3);  // the group, SYSTEM and A
  EXPECT_EQ(Thread(run, "A"), nullptr);

  struct Case {
    std::vector<Slot> slots;
    CommandCode code;
    const char* text;
  };
  const Case errors[] = {
      {{{0, S("SYSTEM"), 3}}, kThreadEnd, "E101420 ThreadEnd"},
      {{}, kThreadEnd, "E101420 ThreadEnd"},
      {{{0, S("ghost"), 3}}, kThreadEnd, "E101400 ThreadEnd ghost"},
      {{{0, S("ghost"), 3}, {1, I(1)}}, kThreadStart, "E101400 ThreadStart ghost"},
      {{{0, S("grp/"), 3}, {34, S("ta"), 3}}, kThreadStart, "E101293 ThreadStart grp"},
      {{{0, S("A"), 3}, {34, S("nolabel"), 3}}, kThreadStart, "E108180 nolabel"},
      {{{1, Elem(kText, I(0))}, {2, I(1)}}, kThreadQuery, "E101140 ThreadQuery"},
  };
  for (const Case& c : errors) {
    TestProject q = Project();
    q.Script(0).Cmd(c.code, c.slots).Quit().Label("ta").Return();
    VmRun bad(q);
    ASSERT_TRUE(bad.Start());
    bad.Frames(1);
    EXPECT_EQ(bad.ErrorText(), c.text);
  }
}

TEST(ThreadState, TextRoundTripResumesWhereTheThreadWas) {
  TestProject p = Project();
  ThreadStateRoundTrip(p, kOut, kState, kText, [](ScriptWriter& s) { s.Quit(); });
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(4);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  EXPECT_EQ(run.Int(kOut, 0), 2);  // two blocks, one call, one loop
  EXPECT_EQ(run.Int(kOut, 1), 1);
  EXPECT_EQ(run.Int(kOut, 2), 1);
  EXPECT_EQ(run.Text(kText, 1), "B");
  EXPECT_EQ(run.Int(kOut, 3), 2);
  EXPECT_EQ(run.Int(kOut, 4), 3);  // A's first round, then B's second and third
  // Written again from the restored thread, the text is the same.
  EXPECT_EQ(run.Text(kText, 0), run.Text(kState));
  EXPECT_EQ(run.Text(kState).substr(0, 8), std::string("\1\2\3\4\5\6\7\10"));
}

TEST(ThreadState, ARestoredThreadCallsFurther) {
  // B is restored one call level down, where A wrote its text; its own calls from there need the
  // frame of that level.
  TestProject p = Project();
  std::vector<Slot> b = Start("B", "idle");
  b.push_back({35, V(kState), 3});
  p.Script(0).Cmd(kThreadStart, Start("A", "ta")).Wait(1).Cmd(kThreadStart, b).Wait(3).Quit();
  p.Script(0).Label("ta").Call("sub").Label("idle").Wait(1).Jump("idle");
  p.Script(0)
      .Label("sub")
      .Cmd(kThreadQuery, {{1, V(kState)}, {19, I(1)}})
      .If(Bin(V(125), S("A"), ExprOp::kEqual))
      .Cmd(kThreadEnd)
      .EndIf()
      .Call("leaf", {I(7)})
      .Assign(Out(1), Elem(60, I(1)))
      .Return();
  p.Script(0)
      .Label("leaf")
      .Assign(Out(0), Elem(53, I(1)))
      .Return({Bin(Elem(53, I(1)), I(1), ExprOp::kAdd)});
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(4);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
  EXPECT_EQ(run.Int(kOut, 0), 7);  // the parameter reached the callee
  EXPECT_EQ(run.Int(kOut, 1), 8);  // and its result came back
}

TEST(ThreadState, BadTextsAreReported) {
  std::string good;
  {
    TestProject p = Project();
    p.Script(0).Cmd(kThreadQuery, {{1, V(kState)}, {19, I(1)}}).Quit();
    VmRun run(p);
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    good = run.Text(kState);
  }
  std::string renamed = good.substr(0, good.size() - 11) + "missing.txt";
  std::string deep = good;
  deep[8] = 'e';  // condition depth 0x40
  deep[9] = 'a';
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"12345678aa", "E900000"},
      {good.substr(0, good.size() - 3), "E900000"},
      {deep, "E900000"},
      {renamed, "E102130 ThreadStart missing.txt"},
  };
  for (const Case& c : cases) {
    TestProject p = Project();
    p.String(1010, c.text);
    p.Script(0).Cmd(kThreadStart, {{35, V(1010), 3}}).Quit();
    VmRun run(p);
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    EXPECT_EQ(run.ErrorText(), c.error);
  }
}

// A platform on which the main window becomes active again after a few sleeps.
class ReactivatingPlatform : public HeadlessPlatform {
 public:
  void SleepMs(uint32_t ms) override {
    HeadlessPlatform::SleepMs(ms);
    if (++sleeps == 5) SetMainWindowActive(*engine, true);
  }
  Engine* engine = nullptr;
  int sleeps = 0;
};

TEST(InactivityPause, HoldsThreadsAndLeavesPausedTimeOutOfTheTimers) {
  TestProject p = Project();
  ScriptWriter& s = p.Script(0).Cmd(kSystemSettings, {{1, I(0)}, {5, I(0)}});  // timer 2 off
  Note(s, "a").Wait(1);
  Note(s, "b").Assign(Out(0), Elem(1, I(1))).Assign(Out(1), Elem(1, I(2))).Quit();
  auto platform = std::make_unique<ReactivatingPlatform>();
  ReactivatingPlatform* reactivating = platform.get();
  VmRun run(p, std::move(platform));
  reactivating->engine = &run.engine();
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(Frame(run), "a");
  SetMainWindowActive(run.engine(), false);
  UpdateInactivityPause(run.engine());
  EXPECT_TRUE(run.engine().vm.dispatch.inactive_pause);
  // The next instruction waits in the pause gate: 5 sleeps of 10 ms, then the window is active.
  EXPECT_EQ(Frame(run), "b");
  EXPECT_EQ(reactivating->sleeps, 5);
  // Timer 1 ran for the two frames only (the 50 ms paused are left out); timer 2 is stopped.
  EXPECT_EQ(run.Int(kOut, 0), 16);
  EXPECT_EQ(run.Int(kOut, 1), 0);
}

// The whole engine in its main loop, on the main thread or with a frame worker: the timeline
// deactivates window 0 at frame 3, and the script, which no longer runs while it is inactive,
// waits in the pause gate of tick 3. Each turn of the gate is a frame of the timeline (10 ms), and
// only the main thread pumps the events that can end the wait.
TEST(InactivityPause, TheGateWaitsForTheMainThreadsPump) {
  struct Case {
    const char* timeline;
    uint64_t ticks;    // ticks run before the frame limit (12 frames)
    int64_t resumed;   // the script went on after the pause
    int64_t timer_ms;  // play-time timer 1 as the script read it then
  };
  const Case cases[] = {
      // Frames 4-8 are gate turns (the activation comes with the fifth, at 83 ms; the 50 ms
      // paused do not count); ticks 4-7 make frames 9-12.
      {"3 deactivate 0\n8 activate 0\n", 7, 1, 33},
      // Never active again: the turns run up to the frame limit inside tick 3.
      {"3 deactivate 0\n", 3, 0, 0},
  };
  for (bool worker : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(worker ? "frame worker, " : "main thread, ") + c.timeline);
      TestProject p = Project();
      p.Script(0)
          .Cmd(kSystemSettings, {{1, I(0)}})  // threads stop while the main window is inactive
          .Wait(2)
          .Assign(Out(0), Elem(1, I(1)))
          .Assign(Out(1), I(1))
          .Wait(1000);
      HeadlessOptions options;
      std::string error;
      ASSERT_TRUE(ParseInputTimeline(c.timeline, options.timeline, error)) << error;
      VmRun run(p, std::make_unique<HeadlessPlatform>(options));
      Engine& engine = run.engine();
      ASSERT_TRUE(StartDisplay(engine, 64, 48, "pause"));
      ASSERT_TRUE(run.Start());
      engine.core.exit.frame_limit = 12;
      if (worker) StartFrameWorker(engine);
      RunMainLoop(engine);
      StopFrameWorker(engine);
      EXPECT_EQ(engine.core.timing.tick_count, c.ticks);
      EXPECT_EQ(engine.core.timing.input_frames, 12u);
      EXPECT_EQ(run.Int(kOut, 1), c.resumed);
      EXPECT_EQ(run.Int(kOut, 0), c.timer_ms);
      EXPECT_EQ(run.platform().off_thread_pumps(), 0u);
    }
  }
  // The check itself: a pump from another thread is counted.
  HeadlessPlatform platform;
  std::thread([&] {
    PlatformEvent event;
    platform.PollEvent(event);
  }).join();
  EXPECT_EQ(platform.off_thread_pumps(), 1u);
}

TEST(InactivityPause, NothingPausesWhileThreadsMayRunInactive) {
  TestProject p = Project();
  ScriptWriter& s = p.Script(0);
  Note(s, "a").Wait(1);
  Note(s, "b").Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  SetMainWindowActive(run.engine(), false);
  UpdateInactivityPause(run.engine());
  EXPECT_FALSE(run.engine().vm.dispatch.inactive_pause);
  EXPECT_EQ(Frame(run), "a");
  EXPECT_EQ(Frame(run), "b");
}

TEST(PlayTimers, SwitchingOffExcludesTheStoppedTime) {
  TestProject p = Project();
  p.Script(0)
      .Cmd(kSystemSettings, {{4, I(0)}})  // timer 1 off at 0 ms
      .Wait(3)
      .Cmd(kSystemSettings, {{4, I(1)}})    // on again at 48 ms
      .Cmd(kDebugConsole, {{1, I(20013)}})  // the pause clock: timers 2-4 stop counting
      .Wait(2)
      .Cmd(kDebugConsole, {{1, I(20014)}})
      .Wait(1)
      .Assign(Out(0), Elem(1, I(1)))
      .Assign(Out(1), Elem(1, I(2)))
      .Assign(Out(2), V(111))
      .Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start());
  run.Frames(8);
  // At 96 ms: timer 1 was off from 0 to 48 and paused from 48 to 80 -> 16; timer 2 paused 32.
  EXPECT_EQ(run.Int(kOut, 0), 16);
  EXPECT_EQ(run.Int(kOut, 1), 64);
  EXPECT_EQ(run.Int(kOut, 2), 16);
}

TEST(CornerExit, TheCursorInAllFourCornersAsksToEndInDeveloperMode) {
  // (x, y) per frame on a 1920 x 1080 screen: the four corners, the last one 9 pixels in.
  const int32_t corners[4][2] = {{0, 0}, {8, 1071}, {1911, 3}, {1911, 1071}};
  for (uint8_t developer : {0, 1}) {
    TestProject p = Project();
    p.Script(0).Label("spin").Loop(I(1200)).Cmd(kNoOp).EndLoop().Wait(1).Jump("spin");
    HeadlessOptions options;
    options.dialog_answer = kDialogYes;
    VmRun run(p, std::make_unique<HeadlessPlatform>(options));
    run.engine().core.project.debug_mode = developer;
    run.engine().core.system.desktop_width = 1920;
    run.engine().core.system.desktop_height = 1080;
    ASSERT_TRUE(run.Start());
    for (int k = 0; k < 4; ++k) {
      EXPECT_FALSE(run.ended()) << k;
      run.platform().SetScreenCursor(corners[k][0], corners[k][1]);
      run.Frames(1);
    }
    // 2400 steps a frame reach at least two checks every frame.
    EXPECT_EQ(run.ended(), developer != 0);
    EXPECT_EQ(run.last_error(), 0);
    const auto& dialogs = run.platform().shown_dialogs();
    ASSERT_EQ(dialogs.size(), developer != 0 ? 1u : 0u);
    if (developer != 0) {
      EXPECT_EQ(dialogs[0].caption, Utf8ToSjis("[デバッグ機能]"));
      EXPECT_EQ(dialogs[0].text, Utf8ToSjis("マウスによる画面四隅への移動を検出しました。\n\n"
                                            "強制的に終了します。よろしいですか？"));
    }
  }
}

}  // namespace
