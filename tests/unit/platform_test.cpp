// The platform layer: the input timeline, the headless windows, events and calendar,
// presentation clipping, instance locks with the activation channel, and the SDL key table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "platform/calendar.h"
#include "platform/headless/headless.h"
#include "platform/posix.h"
#include "platform/sdl/sdl.h"

namespace {

// Each timeline line reads as a frame number, an event kind and its arguments; a "#" starts a
// comment, whether on a line of its own or after the arguments, as the "down left" line shows.
TEST(InputTimeline, ParsesEveryEventKind) {
  std::vector<ScriptedEvent> events;
  std::string error;
  ASSERT_TRUE(
      ParseInputTimeline("# a comment\n"
                         "3 move 1 10 -20\n"
                         "3 down left   # after the move: window 1 at 10, -20\n"
                         "4 up right\n"
                         "5 wheel -120\n"
                         "6 key-down 0x0d\n"
                         "6 key-up 13\n"
                         "7 text こんにちは world\n"
                         "8 activate 2\n"
                         "8 key-down 65\n"
                         "9 deactivate 2\n"
                         "9 close 0\n"
                         "10 drop a.png b.png\n"
                         "11 pad 1 axis 0 65535\n"
                         "12 pad 0 button 32 down\n",
                         events, error))
      << error;
  // Fourteen events come from the fourteen lines that are not comments, so activate and deactivate
  // are events in their own right.
  ASSERT_EQ(events.size(), 14u);
  EXPECT_EQ(events[0].event.kind, EventKind::kMouseMove);
  // Mouse events go to the window named by the latest move: the "down" line names no window, yet
  // it gets window 1 and x 10 from the move before it.
  EXPECT_EQ(events[0].window_tag, 1);
  EXPECT_EQ(events[0].event.y, -20);
  EXPECT_EQ(events[1].event.kind, EventKind::kMouseDown);
  EXPECT_EQ(events[1].window_tag, 1);
  EXPECT_EQ(events[1].event.x, 10);
  EXPECT_EQ(events[2].event.code, kMouseRight);
  EXPECT_EQ(events[3].event.code, -120);
  // A key code may be written in hex (0x0d) or in decimal (13).
  EXPECT_EQ(events[4].event.code, 0x0d);
  EXPECT_EQ(events[4].window_tag, 0) << "keys go to the window last activated (0 at first)";
  // Text takes the rest of the line, spaces included, and is kept as Shift-JIS converted from the
  // UTF-8 source.
  EXPECT_EQ(events[6].event.text, Utf8ToSjis("こんにちは world"));
  // Index 8 is "8 key-down 65", the first key after "activate 2", so key events now go to window 2
  // instead of 0.
  EXPECT_EQ(events[8].window_tag, 2);
  EXPECT_EQ(events[10].event.kind, EventKind::kClose);
  EXPECT_EQ(events[11].event.paths, (std::vector<std::string>{"a.png", "b.png"}));
  // "pad 1 axis 0 65535" keeps the axis value 65535 in y.
  EXPECT_EQ(events[12].event.y, 65535);
  EXPECT_EQ(events[13].event.detail, 32);
  // "pad 0 button 32 down" keeps the button number in detail and 1 for "down" in x, along with its
  // frame, 12.
  EXPECT_EQ(events[13].event.x, 1);
  EXPECT_EQ(events[13].frame, 12u);
}

TEST(InputTimeline, RejectsMalformedLinesByNumber) {
  const char* bad[] = {"0 close 0",
                       "x close 0",
                       "1",
                       "1 move 4 0 0",
                       "1 down sideways",
                       "1 key-down 256",
                       "1 pad 1 axis 0",
                       "1 pad 0 button 33 down",
                       "1 jump",
                       "1 text"};
  for (const char* line : bad) {
    std::vector<ScriptedEvent> events;
    std::string error;
    EXPECT_FALSE(ParseInputTimeline(std::string("# ok\n") + line, events, error)) << line;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }
}

// The lines are out of frame order; events are released by frame, not by line.
TEST(HeadlessPlatform, ReleasesTimelineEventsByFrameToTheTaggedWindow) {
  HeadlessOptions options;
  std::string error;
  ASSERT_TRUE(ParseInputTimeline("2 close 0\n1 move 0 5 6\n3 close 3\n", options.timeline, error));
  HeadlessPlatform platform(options);
  WindowOptions window;
  window.tag = 0;
  WindowHandle main = platform.CreateWindow(window);
  PlatformEvent event;
  // No input frame has begun, so even frame 1's move is held back.
  EXPECT_FALSE(platform.PollEvent(event));
  platform.BeginInputFrame(1);
  ASSERT_TRUE(platform.PollEvent(event));
  EXPECT_EQ(event.kind, EventKind::kMouseMove);
  // Tag 0 resolves to the handle of the window created with tag 0.
  EXPECT_EQ(event.window, main);
  EXPECT_FALSE(platform.PollEvent(event));
  // The call jumps from frame 1 to 3 and releases both the frame-2 and frame-3 closes, so a
  // skipped frame loses no events.
  platform.BeginInputFrame(3);
  ASSERT_TRUE(platform.PollEvent(event));
  EXPECT_EQ(event.kind, EventKind::kClose);
  ASSERT_TRUE(platform.PollEvent(event));
  // An event whose tag has no window is still delivered, with kNoWindow as its window.
  EXPECT_EQ(event.window, kNoWindow) << "window 3 does not exist";
}

TEST(HeadlessPlatform, MemoryWindowsKeepPresentedPixels) {
  HeadlessPlatform platform;
  WindowOptions window;
  window.tag = 0;
  window.caption = "cap";
  window.client_width = 4;
  window.client_height = 3;
  WindowHandle w = platform.CreateWindow(window);
  ASSERT_NE(w, kNoWindow);
  // A 2 x 2 picture of 4-byte pixels holding bytes 1 to 16, passed below with a row stride of 8
  // bytes.
  std::vector<uint8_t> picture(2 * 2 * 4);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i + 1);
  PresentRect rect{0, 0, 2, 2, 3, 2};  // only the top-left pixel fits at (3, 2)
  ASSERT_TRUE(platform.Present(w, PixelView{picture.data(), 2, 2, 8}, {&rect, 1}));
  const std::vector<uint8_t>& pixels = platform.FindWindowByTag(0)->pixels;
  // The client is 4 x 3 pixels of 4 bytes, 48 bytes in all. Pixel (3, 2) starts at (2 * 4 + 3) * 4
  // = 44, so the last four bytes must be the picture's first pixel, 1 2 3 4.
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + (2 * 4 + 3) * 4, pixels.end()),
            (std::vector<uint8_t>{1, 2, 3, 4}));
  platform.ResizeWindow(w, 5, 5);
  WindowState state;
  ASSERT_TRUE(platform.GetWindowState(w, state));
  EXPECT_EQ(state.client_width, 5);
  // The headless screen is taken as 1920 wide, so x is (1920 - 4) / 2 = 958. It stays centred for
  // the width the window was created with, even after the resize to 5.
  EXPECT_EQ(state.x, (1920 - 4) / 2) << "a centred window";
  platform.DestroyWindow(w);
  // A destroyed handle has no state to report.
  EXPECT_FALSE(platform.GetWindowState(w, state));
}

TEST(PresentClip, MovesSourceAndDestinationTogether) {
  struct Case {
    PresentRect in;
    bool visible;
    PresentRect out;
  };
  // In the second case the destination starts 3 columns left of the client, so src_x moves to 3,
  // width drops to 7 and dst_x becomes 0. Starting at dst_y 2 leaves 8 of the 10 client rows.
  const Case cases[] = {
      {{0, 0, 10, 10, 0, 0}, true, {0, 0, 10, 10, 0, 0}},
      {{0, 0, 10, 10, -3, 2}, true, {3, 0, 7, 8, 0, 2}},       // off the client's left edge
      {{5, 5, 10, 10, 0, 0}, true, {5, 5, 5, 5, 0, 0}},        // past the picture
      {{0, 0, 10, 10, 8, 8}, true, {0, 0, 2, 2, 8, 8}},        // past the client
      {{0, 0, 10, 10, 10, 0}, false, {}},                      // wholly outside
      {{-2147483647 - 1, 0, 2147483647, 1, 0, 0}, false, {}},  // extreme values
  };
  for (const Case& c : cases) {
    PresentRect r = c.in;
    // All four sizes are 10, so the picture and the client bound the rect in the same way.
    ASSERT_EQ(ClipPresentRect(r, 10, 10, 10, 10), c.visible);
    // Only visible rects have their clipped values compared.
    if (!c.visible) continue;
    EXPECT_EQ(r.src_x, c.out.src_x);
    EXPECT_EQ(r.src_y, c.out.src_y);
    EXPECT_EQ(r.width, c.out.width);
    EXPECT_EQ(r.height, c.out.height);
    EXPECT_EQ(r.dst_x, c.out.dst_x);
    EXPECT_EQ(r.dst_y, c.out.dst_y);
  }
}

// Milliseconds from 1970-01-01 and weekdays (0 = Sunday) worked out with an independent
// calendar; the leap rules show in 2000 (a leap century), 1900 (none) and 1600.
TEST(HeadlessCalendar, DatesReadAndConvertByTheGregorianRules) {
  struct Case {
    const char* text;
    int64_t ms;
    int32_t weekday;
  };
  const Case cases[] = {
      {"2031-05-17T08:09:10", 1936771750000, 6},   {"2000-01-01T00:00:00", 946684800000, 6},
      {"2000-02-29T23:59:59", 951868799000, 2},    {"1969-12-31T23:59:59", -1000, 3},
      {"2100-03-01T12:00:00", 4107585600000, 1},   {"0001-01-01T00:00:00", -62135596800000, 1},
      {"9999-12-31T23:59:59", 253402300799000, 5}, {"1600-02-29T06:30:00", -11670975000000, 2},
  };
  for (const Case& c : cases) {
    int64_t ms = 0;
    ASSERT_TRUE(ParseDateTime(c.text, ms)) << c.text;
    EXPECT_EQ(ms, c.ms) << c.text;
    // Adding 999 ms must keep each time within its own second. For 1969-12-31T23:59:59, -1000 +
    // 999 = -1 ms, which must still read 23:59:59 with millisecond 999, so times before 1970 round
    // down rather than toward zero.
    LocalDateTime t = CalendarOfMs(c.ms + 999);
    char back[32];
    std::snprintf(back, sizeof back, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    EXPECT_EQ(std::string(back), c.text);
    EXPECT_EQ(t.weekday, c.weekday) << c.text;
    EXPECT_EQ(t.millisecond, 999) << c.text;
  }
  // The headless start date equals the 2000-01-01 case above.
  EXPECT_EQ(kHeadlessStartDateMs, 946684800000) << "2000-01-01T00:00:00";
}

// Each entry fails on a single point: an impossible day, a field out of range, year 0, a missing
// or extra part, another separator or letter case, or a sign.
TEST(HeadlessCalendar, RefusesWhatIsNoDate) {
  const char* bad[] = {
      "2023-02-29T00:00:00",  // not a leap year
      "1900-02-29T00:00:00",  // a century that is not a leap year
      "2000-04-31T00:00:00",  // April has 30 days
      "2000-13-01T00:00:00",  "2000-00-10T00:00:00",
      "2000-01-00T00:00:00",  "0000-01-01T00:00:00",
      "2000-01-01T24:00:00",  "2000-01-01T00:60:00",
      "2000-01-01T00:00:60",  "2000-01-01T00:00",
      "2000-01-01T00:00:00Z", "2000-01-01 00:00:00",
      "2000/01/01T00:00:00",  "+200-01-01T00:00:00",
      "2000-01-01t00:00:00",  "",
  };
  for (const char* text : bad) {
    int64_t ms = 0;
    EXPECT_FALSE(ParseDateTime(text, ms)) << text;
  }
}

TEST(HeadlessPlatform, CalendarMovesWithTheVirtualClock) {
  HeadlessPlatform plain;
  LocalDateTime start = plain.LocalTime();
  // With no options the calendar starts at the headless start date, a Saturday (weekday 6).
  EXPECT_EQ(start.year, 2000);
  EXPECT_EQ(start.month, 1);
  EXPECT_EQ(start.day, 1);
  EXPECT_EQ(start.weekday, 6);

  // The millisecond timer wraps at 2^32; the calendar goes on across midnight and into a leap day.
  HeadlessOptions options;
  // 0xffffff00 is 4294967040, 256 ms short of 2^32.
  options.start_ms = 0xffffff00u;
  ASSERT_TRUE(ParseDateTime("2000-02-28T23:59:59", options.start_date_ms));
  HeadlessPlatform platform(options);
  platform.SleepMs(1500);
  // 4294967040 + 1500 = 4294968540; taking away 2^32 leaves 1244.
  EXPECT_EQ(platform.NowMs(), 1244u) << "1500 ms after 256 ms before the wrap";
  LocalDateTime t = platform.LocalTime();
  // 23:59:59 plus 1.5 s is 00:00:00.500 on 29 February 2000, a Tuesday, even though the
  // millisecond timer wrapped along the way.
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.weekday, 2);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.millisecond, 500);
}

TEST(PosixInstances, SecondHolderIsRefusedAndReachesTheFirst) {
  // The process id and a random number keep runs going on at the same time from sharing a lock
  // name.
  std::string name =
      "vornik-test:" + std::to_string(getpid()) + ":" + std::to_string(std::random_device{}());
  PosixInstances first, second;
  LockHandle a = kNoLock, b = kNoLock;
  ASSERT_EQ(first.Acquire(name, a), LockResult::kTaken);
  EXPECT_EQ(second.Acquire(name, b), LockResult::kHeldElsewhere);
  // The refused holder's handle is left as kNoLock.
  EXPECT_EQ(b, kNoLock);
  // Activation reaches a holder only after it has called Listen.
  EXPECT_FALSE(PosixInstances::Activate(name)) << "nobody listens yet";
  first.Listen(name);
  // Listening by itself queues no request.
  EXPECT_FALSE(first.TakeActivationRequests());
  EXPECT_TRUE(PosixInstances::Activate(name));
  EXPECT_TRUE(first.TakeActivationRequests());
  EXPECT_FALSE(first.TakeActivationRequests()) << "requests are taken once";
  // Once the first lock is released, the second object can take the same name.
  first.Release(a);
  EXPECT_EQ(second.Acquire(name, b), LockResult::kTaken);
  second.Release(b);
}

TEST(HeadlessPlatform, InstanceLocksInsideTheProcess) {
  HeadlessOptions options;
  // Names listed here behave as if another instance holds them.
  options.locks_held_elsewhere = {"other"};
  HeadlessPlatform platform(options);
  LockHandle a, b;
  EXPECT_EQ(platform.AcquireInstanceLock("mine", a), LockResult::kTaken);
  // Within one platform object, a name already taken is refused just like one held elsewhere.
  EXPECT_EQ(platform.AcquireInstanceLock("mine", b), LockResult::kHeldElsewhere);
  EXPECT_EQ(platform.AcquireInstanceLock("other", b), LockResult::kHeldElsewhere);
  // Activation succeeds for a name held elsewhere and fails for a name nobody holds.
  EXPECT_TRUE(platform.ActivateOtherInstance("other"));
  EXPECT_FALSE(platform.ActivateOtherInstance("nobody"));
  platform.ReleaseInstanceLock(a);
  EXPECT_EQ(platform.AcquireInstanceLock("mine", b), LockResult::kTaken);
}

TEST(SdlKeys, ScancodesBecomeVirtualKeys) {
  struct Case {
    int scancode;
    int32_t vk;
  };
  // SDL scancodes follow the USB usage table: A = 4, 1 = 30, 0 = 39, Return = 40, F1 = 58,
  // Right = 79, keypad 1 = 89, keypad 0 = 98, left shift = 225.
  const Case cases[] = {{4, 0x41},  {29, 0x5A}, {30, 0x31}, {39, 0x30},  {40, 0x0D}, {58, 0x70},
                        {79, 0x27}, {89, 0x61}, {98, 0x60}, {225, 0x10}, {0, 0}};
  // Letters and digits map to their ASCII codes (A to 0x41, 1 to 0x31), the keypad digits map to
  // 0x60 upward, and scancode 0 maps to 0.
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyOfScancode(c.scancode), c.vk) << c.scancode;
}

}  // namespace
