// The frame pacer on the virtual clock, the frame tick's drawing rules, per-second counts and the
// frame-rate and quit commands.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "platform/headless/headless.h"

namespace {

// Runs the pacer n times with no work between calls and returns the interval each one slept to.
std::vector<uint32_t> PaceIntervals(Engine& engine, HeadlessPlatform& platform, int n) {
  std::vector<uint32_t> intervals;
  uint32_t before = platform.NowMs();
  for (int i = 0; i < n; ++i) {
    EXPECT_FALSE(RunFramePacer(engine));
    intervals.push_back(platform.NowMs() - before);
    before = platform.NowMs();
  }
  return intervals;
}

TEST(FramePacer, SixtyFramesAlternateSixteenAndSeventeen) {
  // 65 536 000 / 60 = 1 092 266 (16.666 ms in 16.16); the carried fraction gives, from a zero
  // accumulator: 1 092 266 -> 16, 1 135 956 -> 17, 1 114 110 -> 16, 1 157 800 -> 17,
  // 1 135 954 -> 17, 1 114 108 -> 16, ...
  for (uint32_t start : {0u, 0xfffffff0u}) {  // the second run crosses the 32-bit wrap
    HeadlessOptions options;
    options.start_ms = start;
    HeadlessPlatform platform(options);
    Engine engine(platform);
    engine.core.timing.last_frame = start;
    std::vector<uint32_t> intervals = PaceIntervals(engine, platform, 9);
    EXPECT_EQ(intervals, (std::vector<uint32_t>{16, 17, 16, 17, 17, 16, 17, 17, 16}));
    // 60 frames take 60 x 1 092 266 = 65 535 960 / 65 536 -> 999 ms in all.
    PaceIntervals(engine, platform, 51);
    EXPECT_EQ(static_cast<uint32_t>(platform.NowMs() - start), 999u);
  }
}

TEST(FramePacer, WorkInsideTheFrameShortensTheSleep) {
  HeadlessPlatform platform;
  Engine engine(platform);
  RunFramePacer(engine);  // 16 ms: the clock reads 16
  platform.AdvanceClock(5);
  RunFramePacer(engine);  // 17 ms interval, 5 ms spent
  EXPECT_EQ(platform.NowMs(), 33u);
  EXPECT_EQ(engine.core.timing.last_frame, 33u);
  EXPECT_EQ(engine.core.timing.frame_start, 33u);
}

TEST(FramePacer, LateFrameRules) {
  struct Case {
    int fps;
    uint32_t late_by;  // ms past the interval
    uint8_t frame_skip;
    bool late;
    uint32_t reference_ahead;  // last_frame - now afterwards
  };
  // At 30 fps the second interval is 33 ms (2 184 533 -> 33, then 21 845 + 2 184 533 -> 33).
  const Case cases[] = {
      {30, 100, 1, true, 100},                           // 100 >= 3 x 33
      {30, 100, 0, false, 100},                          // frame skipping off
      {30, 98, 1, false, 98},                            // below 3 x 33
      {30, 99, 1, true, 99},    {60, 300, 1, false, 0},  // 250 ms or more counts as not late at all
      {60, 250, 1, false, 0},   {60, 249, 1, true, 249},
  };
  for (const Case& c : cases) {
    HeadlessPlatform platform;
    Engine engine(platform);
    SetFrameRate(engine, c.fps);
    SetFrameSkip(engine, c.frame_skip);
    RunFramePacer(engine);
    uint32_t interval = c.fps == 30 ? 33 : 17;
    platform.AdvanceClock(interval + c.late_by);
    uint32_t now = platform.NowMs();
    EXPECT_EQ(RunFramePacer(engine), c.late) << c.fps << " fps, " << c.late_by << " ms late";
    EXPECT_EQ(platform.NowMs(), now) << "a late frame does not sleep";
    EXPECT_EQ(engine.core.timing.last_frame - now, c.reference_ahead);
    EXPECT_EQ(engine.core.timing.frame_start - now, c.reference_ahead);
  }
}

TEST(FrameTick, LateFrameRunsScriptsButDoesNotDraw) {
  HeadlessPlatform platform;
  Engine engine(platform);
  FrameTiming& t = engine.core.timing;
  ASSERT_EQ(FrameTick(engine), 0);
  EXPECT_EQ(t.pass_count, 1u);
  EXPECT_EQ(t.drawn_this_second, 1);
  // A late pacer result: the next tick steps the scheduler but neither composes nor presents.
  SetFrameRate(engine, 30);
  platform.AdvanceClock(33 + 100);
  ASSERT_EQ(FrameTick(engine), 0);
  EXPECT_TRUE(t.previous_late);
  int drawn = t.drawn_this_second;
  ASSERT_EQ(FrameTick(engine), 0);
  EXPECT_EQ(t.pass_count, 3u);
  EXPECT_EQ(t.drawn_this_second, drawn);
  EXPECT_FALSE(t.previous_late);
  ASSERT_EQ(FrameTick(engine), 0);
  EXPECT_EQ(t.drawn_this_second, drawn + 1);
}

TEST(FrameTick, CountsTicksAndDrawnFramesPerSecond) {
  HeadlessPlatform platform;
  Engine engine(platform);
  // Frames end at 16, 33, ..., 999 ms (60 in the first second); the 61st ends at 1016.
  for (int i = 0; i < 60; ++i) ASSERT_EQ(FrameTick(engine), 0);
  EXPECT_EQ(engine.core.timing.ticks_this_second, 60);
  ASSERT_EQ(FrameTick(engine), 0);
  EXPECT_EQ(engine.core.timing.ticks_last_second, 60);
  EXPECT_EQ(engine.core.timing.drawn_last_second, 60);
  EXPECT_EQ(engine.core.timing.ticks_this_second, 1);
  EXPECT_EQ(engine.core.timing.drawn_this_second, 1);
  EXPECT_EQ(engine.core.timing.tick_count, 61u);
}

TEST(FrameTick, EndRequestEndsTheTickBeforeTheScheduler) {
  HeadlessPlatform platform;
  Engine engine(platform);
  RequestQuit(engine, true, 0x101);
  EXPECT_EQ(FrameTick(engine), 1);
  EXPECT_EQ(engine.core.timing.pass_count, 0u);
  EXPECT_EQ(engine.core.timing.tick_count, 1u);
  EXPECT_EQ(engine.core.exit.restart, 1) << "the low byte of the restart argument";
  EXPECT_FALSE(engine.core.error.stop_reported) << "a quit is not an error";
}

TEST(FrameRate, RestartsTheCountingAndNeverReachesZero) {
  HeadlessOptions options;
  options.start_ms = 5000;
  HeadlessPlatform platform(options);
  Engine engine(platform);
  FrameTiming& t = engine.core.timing;
  t.ticks_this_second = 7;
  t.drawn_this_second = 5;
  SetFrameRate(engine, 0);
  EXPECT_EQ(t.fps, 1);
  EXPECT_EQ(t.ticks_last_second, 7);
  EXPECT_EQ(t.drawn_last_second, 5);
  EXPECT_EQ(t.ticks_this_second, 0);
  EXPECT_EQ(t.second_start, 5000u);
  SetFrameRate(engine, -5);
  EXPECT_EQ(t.fps, 1);
  t.last_frame = 5000;
  RunFramePacer(engine);  // one frame a second: no division by zero, a 1000 ms step
  EXPECT_EQ(platform.NowMs(), 5000u + 1000u);
}

}  // namespace

namespace {

// An engine whose window 0 exists, ready for the main loop.
struct LoopFixture {
  explicit LoopFixture(const std::string& timeline = "") {
    std::string error;
    EXPECT_TRUE(ParseInputTimeline(timeline, options.timeline, error)) << error;
    platform = std::make_unique<HeadlessPlatform>(options);
    engine = std::make_unique<Engine>(*platform);
    engine->core.project.width = 64;
    engine->core.project.height = 48;
    EXPECT_EQ(CreateMainWindow(*engine), 0);
  }
  HeadlessOptions options;
  std::unique_ptr<HeadlessPlatform> platform;
  std::unique_ptr<Engine> engine;
};

TEST(MainLoop, TimelineEventsArriveBeforeTheirTick) {
  // Closing window 0 at frame 5 ends the run before tick 5.
  LoopFixture f("5 close 0\n");
  RunMainLoop(*f.engine);
  EXPECT_EQ(f.engine->core.timing.tick_count, 4u);
  EXPECT_EQ(f.engine->core.exit.exit_code, 0);
  EXPECT_TRUE(f.platform->windows().empty());
}

TEST(MainLoop, FrameLimitAndEndRequest) {
  LoopFixture limited;
  limited.engine->core.exit.frame_limit = 60;
  RunMainLoop(*limited.engine);
  EXPECT_EQ(limited.engine->core.timing.tick_count, 60u);
  EXPECT_EQ(limited.platform->NowMs(), 999u);

  // An end request (a quit command, an error) closes window 0, which ends the loop at once.
  LoopFixture ending;
  RequestQuit(*ending.engine, false, 0);
  RunMainLoop(*ending.engine);
  EXPECT_EQ(ending.engine->core.timing.tick_count, 0u);
  EXPECT_TRUE(ending.platform->windows().empty());
}

TEST(MainLoop, FrameWorkerModeIsDeterministicOnTheVirtualClock) {
  for (int run = 0; run < 3; ++run) {
    LoopFixture f;
    f.engine->core.exit.frame_limit = 30;
    StartFrameWorker(*f.engine);
    RunMainLoop(*f.engine);
    StopFrameWorker(*f.engine);
    EXPECT_EQ(f.engine->core.timing.tick_count, 30u);
    // 30 x 1 092 266 = 32 767 980 -> 499 ms: only the worker's pacer moved the clock.
    EXPECT_EQ(f.platform->NowMs(), 499u);
    EXPECT_EQ(f.engine->core.worker.state, 9);
    EXPECT_GE(f.engine->core.worker.pump_serial, 30u) << "one pump at least per hand-over";
  }
}

}  // namespace
