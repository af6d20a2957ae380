// The window commands run by scripts on the headless backend: sub-window creation and its
// errors, window numbers outside the table, hiding, stacking, opacity, queries, the logical size
// from the window command and from the system settings, the screen-saver switch, the maximise
// box, the layer set shown, and the window values scripts read and clear.
#include <gtest/gtest.h>

#include "display/display.h"
#include "display/window.h"
#include "graphics/graphics.h"
#include "support/test_engine.h"
#include "support/vm_project.h"

using namespace vmtest;
using kbn::Expr;

namespace {

// Runs the window, window-query and system-settings commands on a headless platform and checks the
// results in three places. Those are the engine's window records, the platform's in-memory windows
// and the compositor's view. Project registers the error formats and the variables the commands
// write. WindowRun starts a 640 x 480 main display before the VM starts. Each of its frames
// advances the input tick and handles window events on both sides of one script frame, so tests
// can inspect records and platform windows after any number of frames.
constexpr uint16_t kOut = 1000;   // integer [16]
constexpr uint16_t kText = 1001;  // string
constexpr uint16_t kReal = 1002;  // floating

// Variables 117 to 120 and 132 are single integers and 133 to 143 are four-element arrays, the
// shapes the window values are read through below.
TestProject Project() {
  TestProject p;
  p.errors.push_back({101310, "E101310 %s %s %s"});
  p.errors.push_back({101320, "E101320 %s"});
  p.errors.push_back({101330, "E101330 %s %s %s"});
  p.errors.push_back({101250, "E101250 %s %s"});
  p.Int(kOut, 0, {16});
  p.String(kText);
  p.Float(kReal);
  for (uint16_t n : {117, 118, 119, 120, 132}) p.Int(n);
  for (uint16_t n = 133; n <= 143; ++n) p.Int(n, 0, {4});
  return p;
}

Expr Out(int i) {
  return Elem(kOut, I(i));
}

Slot Text(uint8_t slot, std::string_view text) {
  return Slot{slot, S(text), 3};
}

// A headless engine with a 640 x 480 main window showing W0, running the project.
class WindowRun {
 public:
  // window_option_a goes to StartDisplay, and options lets a test script platform events on its
  // timeline.
  explicit WindowRun(const TestProject& project, uint8_t window_option_a = 0,
                     HeadlessOptions options = {})
      : run_(project, std::make_unique<HeadlessPlatform>(options)) {
    EXPECT_TRUE(StartDisplay(run_.engine(), 640, 480, "main", window_option_a));
    EXPECT_TRUE(run_.Start());
  }
  // Runs frames: the timeline's events of the frame and the window events, then the scripts.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      run_.platform().BeginInputFrame(++tick_);
      HandleWindowEvents(run_.engine());
      run_.Frames(1);
      HandleWindowEvents(run_.engine());
    }
  }
  Engine& engine() { return run_.engine(); }
  VmRun& vm() { return run_; }
  const GameWindow& Record(int32_t number) {
    // The number is not range-checked here, so callers pass only numbers inside the window table.
    return engine().display.windows[static_cast<size_t>(number)];
  }
  const HeadlessPlatform::MemoryWindow& Memory(int32_t number) {
    // at() throws when the record's handle has no platform window, so this is only for windows
    // that were created.
    return run_.platform().windows().at(Record(number).handle);
  }

 private:
  VmRun run_;
  uint64_t tick_ = 0;
};

TEST(WindowCommand, ASubWindowNeedsACaptionAndStartsAt128x128AtTheOrigin) {
  TestProject p = Project();
  // No caption slot is given, so creation is refused with 101320 naming command 105, and the
  // record stays uncreated.
  p.Script(0).Label("SYSTEM_START").Cmd(kWindow, {{0, I(1)}, {3, I(1)}});
  WindowRun refused(p);
  refused.Frames(1);
  EXPECT_EQ(refused.vm().last_error(), 101320);
  EXPECT_EQ(refused.vm().ErrorText(), "E101320 cmd105");
  EXPECT_FALSE(refused.Record(1).created);

  TestProject q = Project();
  // The Wait keeps the script from finishing, so the new window can be inspected after the frame.
  q.Script(0).Label("SYSTEM_START").Cmd(kWindow, {{0, I(2)}, Text(1, "")}).Wait(100);
  WindowRun created(q);
  created.Frames(1);
  EXPECT_EQ(created.vm().last_error(), 0);
  const GameWindow& w = created.Record(2);
  ASSERT_TRUE(w.created);
  EXPECT_EQ(w.caption, " ");  // an empty caption is kept as one space
  EXPECT_EQ(created.Memory(2).state.client_width, 128);
  EXPECT_EQ(created.Memory(2).state.client_height, 128);
  EXPECT_EQ(created.Memory(2).state.x, 0);
  EXPECT_EQ(created.Memory(2).state.y, 0);
  EXPECT_TRUE(created.Memory(2).state.visible);
}

TEST(WindowCommand, WindowNumbersOutsideTheTableAreRefused) {
  struct Case {
    CommandCode code;
    int64_t number;
  };
  // Window 4 is already outside the table and -1 is below it; each refusal reports the command
  // index, the slot p0 and the number given.
  for (Case c :
       {Case{kWindow, 4}, Case{kWindow, -1}, Case{kWindowHide, 4}, Case{kWindowQuery, 9}}) {
    TestProject p = Project();
    p.Script(0).Label("SYSTEM_START").Cmd(c.code, {{0, I(c.number)}, Text(1, "x"), {2, I(1)}});
    WindowRun run(p);
    run.Frames(1);
    EXPECT_EQ(run.vm().last_error(), 101310) << CodeIndex(c.code) << " " << c.number;
    EXPECT_EQ(run.vm().ErrorText(), "E101310 cmd" + std::to_string(CodeIndex(c.code)) + " p0 " +
                                        std::to_string(c.number));
  }
}

TEST(WindowCommand, TheMainWindowCannotBeHiddenOrPutBehindItself) {
  TestProject p = Project();
  p.Script(0).Label("SYSTEM_START").Cmd(kWindowHide, {{0, I(0)}});
  WindowRun hide(p);
  hide.Frames(1);
  EXPECT_EQ(hide.vm().ErrorText(), "E101330 cmd106 p0 0");
  EXPECT_TRUE(hide.Record(0).visible);

  TestProject q = Project();
  // Slot 6 value 3 puts a window behind the main window, as the sub-window test shows, so on
  // window 0 itself it is refused.
  q.Script(0).Label("SYSTEM_START").Cmd(kWindow, {{0, I(0)}, {6, I(3)}});
  WindowRun behind(q);
  behind.Frames(1);
  EXPECT_EQ(behind.vm().ErrorText(), "E101310 cmd105 p6 3");

  TestProject r = Project();
  // Value 3 in slot 18 is likewise refused for the main window.
  r.Script(0).Label("SYSTEM_START").Cmd(kWindow, {{0, I(0)}, {18, I(3)}});
  WindowRun close_only(r);
  close_only.Frames(1);
  EXPECT_EQ(close_only.vm().ErrorText(), "E101310 cmd105 p18 3");
}

TEST(WindowCommand, SubWindowSlotsApplyInOrder) {
  TestProject p = Project();
  p.Script(0)
      .Label("SYSTEM_START")
      .Cmd(kWindow, {{0, I(1)},
                     Text(1, "sub"),
                     {2, I(300)},
                     {4, I(50)},
                     {5, I(60)},
                     {6, I(3)},
                     {7, I(200)},
                     {8, I(100)},
                     {19, I(3)},
                     {20, I(250)}})
      .Cmd(kWindowHide, {{0, I(1)}})
      .Wait(100);
  // The opacity in slot 2 is checked with kOptionTranslucent given as window option a.
  WindowRun run(p, kOptionTranslucent);
  run.Frames(1);
  EXPECT_EQ(run.vm().last_error(), 0);
  const auto& m = run.Memory(1);
  EXPECT_EQ(m.caption, "sub");
  EXPECT_EQ(m.opacity, 255);  // 300 acts as 255
  EXPECT_EQ(run.Record(1).opacity, 255);
  EXPECT_EQ(m.state.x, 50);
  EXPECT_EQ(m.state.y, 60);
  EXPECT_EQ(m.state.client_width, 200);
  EXPECT_EQ(m.state.client_height, 100);
  EXPECT_EQ(m.order, WindowOrder::kBehindWindow);
  EXPECT_EQ(m.behind, run.Record(0).handle);
  // Slots 19 and 20 set the flash count and the flash interval.
  EXPECT_EQ(m.flash_count, 3);
  EXPECT_EQ(m.flash_interval, 250);
  EXPECT_FALSE(m.state.visible);  // hidden by the second command
  // The hidden window is also left out of the compositor's view.
  EXPECT_FALSE(CompositorView(run.engine())[1].shown);
}

TEST(WindowQuery, AnswersByTheSelectorAndZeroForAWindowThatDoesNotExist) {
  TestProject p = Project();
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  s.Cmd(kWindow, {{0, I(3)}, Text(1, "third"), {7, I(300)}, {8, I(200)}});
  // The selector slot picks the answer: 2 gives existence, 10 the width, 13 the height, 6 the
  // caption, 4 on the main window a float of 1.0, and 15 full screen.
  s.Cmd(kWindowQuery, {{0, I(3)}, {1, Out(0)}, {2, I(1)}});
  s.Cmd(kWindowQuery, {{0, I(3)}, {1, Out(1)}, {10, I(1)}});
  s.Cmd(kWindowQuery, {{0, I(3)}, {1, Out(2)}, {13, I(1)}});
  s.Cmd(kWindowQuery, {{0, I(3)}, {1, V(kText)}, {6, I(1)}});
  s.Cmd(kWindowQuery, {{0, I(0)}, {1, V(kReal)}, {4, I(1)}});
  // Out(3) is set to 7 first, so reading 0 proves the query wrote the answer for the missing
  // window.
  s.Assign(Out(3), I(7)).Cmd(kWindowQuery, {{0, I(2)}, {1, Out(3)}, {10, I(1)}});
  s.Cmd(kWindowQuery, {{0, I(0)}, {1, Out(4)}, {15, I(1)}});
  s.Wait(100);
  WindowRun run(p);
  run.Frames(1);
  EXPECT_EQ(run.vm().last_error(), 0);
  EXPECT_EQ(run.vm().Int(kOut, 0), 1);
  EXPECT_EQ(run.vm().Int(kOut, 1), 300);
  EXPECT_EQ(run.vm().Int(kOut, 2), 200);
  EXPECT_EQ(run.vm().Text(kText), "third");
  EXPECT_EQ(run.vm().Float(kReal), 1.0);
  EXPECT_EQ(run.vm().Int(kOut, 3), 0);  // window 2 does not exist
  EXPECT_EQ(run.vm().Int(kOut, 4), 0);  // not full screen
}

TEST(WindowCommand, TheLogicalSizeGrowsTheClientAreaByTheDifference) {
  TestProject p = Project();
  // Going from 640 x 480 to 800 x 600 grows the client area by 160 x 120, which leaves it equal to
  // the new logical size.
  p.Script(0).Label("SYSTEM_START").Cmd(kWindow, {{0, I(0)}, {7, I(800)}, {8, I(600)}}).Wait(100);
  WindowRun run(p);
  run.Frames(2);
  EXPECT_EQ(run.Record(0).width, 800);
  EXPECT_EQ(run.Record(0).height, 600);
  EXPECT_EQ(run.Memory(0).state.client_width, 800);
  EXPECT_EQ(run.Memory(0).state.client_height, 600);
}

TEST(SystemSettings, SlotsTwoAndThreeSetTheMainWindowsLogicalSize) {
  TestProject p = Project();
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  s.Cmd(kSystemSettings, {{2, I(0)}, {3, I(300)}});  // not both positive: ignored
  s.Cmd(kSystemSettings, {{2, I(320)}, {3, I(240)}}).Wait(100);
  WindowRun run(p);
  run.Frames(2);
  EXPECT_EQ(run.Record(0).width, 320);
  EXPECT_EQ(run.Record(0).height, 240);
  // The screen's shown picture size follows the new logical size as well.
  EXPECT_EQ(run.engine().display.screen.shown, (PictureSize{320, 240}));
  EXPECT_EQ(run.Memory(0).state.client_width, 320);
  EXPECT_EQ(run.Memory(0).state.client_height, 240);
}

TEST(SystemSettings, SlotZeroHoldsTheScreenSaverOff) {
  TestProject p = Project();
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  // Slot 0 value 1 holds the screen saver off, and after the wait slot 0 value 0 releases it
  // within the next five frames.
  s.Cmd(kSystemSettings, {{0, I(1)}}).Wait(3);
  s.Cmd(kSystemSettings, {{0, I(0)}}).Wait(100);
  WindowRun run(p);
  EXPECT_TRUE(run.vm().platform().screen_saver_allowed());
  run.Frames(1);
  EXPECT_TRUE(run.engine().display.screen_saver_suppressed);
  EXPECT_FALSE(run.vm().platform().screen_saver_allowed());
  run.Frames(5);
  EXPECT_FALSE(run.engine().display.screen_saver_suppressed);
  EXPECT_TRUE(run.vm().platform().screen_saver_allowed());

  // A program running as the screen saver keeps the switch but never holds itself off.
  WindowRun saver(p);
  // The flag is set before the first frame, so the run already counts as a screen saver when the
  // first command runs.
  saver.engine().core.appended_screensaver = true;
  saver.Frames(1);
  EXPECT_TRUE(saver.engine().display.screen_saver_suppressed);
  EXPECT_TRUE(saver.vm().platform().screen_saver_allowed());
}

TEST(WindowCommand, WithoutAMaximiseBoxOnlyTheGameMaximises) {
  TestProject p = Project();
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  // Slot 12 value 0 removes the maximise box; the wait leaves time for the outside maximise before
  // the toggle in slot 15 runs.
  s.Cmd(kWindow, {{0, I(0)}, {12, I(0)}, {16, I(1)}}).Wait(3);
  s.Cmd(kWindow, {{0, I(0)}, {15, I(1)}}).Wait(100);
  WindowRun run(p);
  run.Frames(1);
  EXPECT_EQ(run.Record(0).maximise_box, 0);
  // The player's maximise (through the window manager) is undone and not reported.
  run.vm().platform().MaximiseWindow(run.Record(0).handle);
  // Events are handled without running a frame, so the undo is seen apart from any script.
  HandleWindowEvents(run.engine());
  EXPECT_FALSE(run.Memory(0).state.maximised);
  EXPECT_EQ(run.engine().display.screen.maximised, 0);
  EXPECT_EQ(run.engine().display.requests.maximise, 0);
  // The script's toggle maximises.
  run.Frames(5);
  EXPECT_EQ(run.vm().last_error(), 0);
  EXPECT_TRUE(run.Memory(0).state.maximised);
  EXPECT_EQ(run.engine().display.screen.maximised, 1);
  EXPECT_EQ(run.engine().display.requests.maximise, 1);
}

TEST(WindowCommand, TheShownLayerSetMustExistAndHaveASize) {
  TestProject p = Project();
  // A layer set that does not exist is reported with 101250, giving the command and the name.
  p.Script(0).Label("SYSTEM_START").Cmd(kWindow, {{0, I(0)}, Text(21, "nowhere")});
  WindowRun missing(p);
  missing.Frames(1);
  EXPECT_EQ(missing.vm().ErrorText(), "E101250 cmd105 nowhere");

  TestProject q = Project();
  q.Script(0)
      .Label("SYSTEM_START")
      .Cmd(kWindow, {{0, I(1)}, Text(1, "s"), Text(21, ":/W0/")})
      .Wait(100);
  WindowRun shown(q);
  shown.Frames(1);
  EXPECT_EQ(shown.vm().last_error(), 0);
  std::array<WindowView, kGameWindows> view = CompositorView(shown.engine());
  // Naming W0's set makes window 1 composite the same set as the main window.
  EXPECT_EQ(view[1].set, view[0].set);
  EXPECT_NE(view[1].set, nullptr);
  EXPECT_TRUE(view[1].shown);
}

TEST(WindowValues, RequestsAreReportedAndClearedByScripts) {
  TestProject p = Project();
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  // Slot 18 value 0 makes a close only report through the window value, so the window stays.
  s.Cmd(kWindow, {{0, I(1)}, Text(1, "sub"), {18, I(0)}});
  // The loop polls variable 120 once per frame until a close is reported.
  s.Label("WAIT").If(Bin(V(120), I(0), ExprOp::kEqual), 1).Wait(1).Jump("WAIT").EndIf();
  s.Assign(Out(0), V(120)).Assign(V(120), I(0)).Assign(Out(1), V(120));
  s.Assign(Out(2), Elem(133, I(1))).Assign(Out(3), Elem(140, I(1))).Assign(Out(4), Elem(133, I(2)));
  s.Wait(100);
  HeadlessOptions options;
  PlatformEvent close;
  close.kind = EventKind::kClose;
  options.timeline.push_back(ScriptedEvent{3, 1, close});  // the close button of window 1
  WindowRun run(p, 0, options);
  run.Frames(2);
  EXPECT_EQ(run.vm().Int(kOut, 0), 0);  // nothing reported yet
  run.Frames(3);
  EXPECT_EQ(run.vm().last_error(), 0);
  EXPECT_TRUE(run.Record(1).created);   // mode 0 only tells the script
  EXPECT_EQ(run.vm().Int(kOut, 0), 2);  // window 1 + 1
  EXPECT_EQ(run.vm().Int(kOut, 1), 0);  // cleared by the script
  EXPECT_EQ(run.vm().Int(kOut, 2), 1);  // window 1 exists
  // Since no size was given, this 128 matches the sub-window's default size.
  EXPECT_EQ(run.vm().Int(kOut, 3), 128);
  // Element 2 of variable 133 is 0 because window 2 was never created.
  EXPECT_EQ(run.vm().Int(kOut, 4), 0);
}

}  // namespace
