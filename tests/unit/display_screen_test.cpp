// Screen modes: displayed sizes for the scaling modes, the centring offset, the client size
// limits and the aspect kept while the frame is dragged, and the presentation buffer's limits.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "display/display.h"
#include "platform/headless/headless.h"

namespace {

TEST(ShownSize, EveryScalingMode) {
  struct Case {
    int32_t mode;
    PictureSize logical, target, expected;
  };
  const PictureSize screen{1920, 1080};
  const PictureSize previous{111, 222};
  const Case cases[] = {
      // 1080 <= 600 x 1920 / 800 = 1440: the height limits, width 800 x 1080 / 600.
      {kScaleFit, {800, 600}, {1920, 1080}, {1440, 1080}},
      // 1200 > 600 x 800 / 800: the width limits, height 600 x 800 / 800.
      {kScaleFit, {800, 600}, {800, 1200}, {800, 600}},
      // Filling takes the other side: the width covers, the height overflows (cropped).
      {kScaleFill, {800, 600}, {1920, 1080}, {1920, 1440}},
      {kScaleFill, {800, 600}, {800, 1200}, {1600, 1200}},
      {kScaleStretch, {800, 600}, {1920, 1080}, {1920, 1080}},
      {kScaleNone, {800, 600}, {1920, 1080}, {800, 600}},
      {7, {800, 600}, {1920, 1080}, previous},
      // Larger than the screen: half the screen (but not when filling).
      {kScaleNone, {2000, 1000}, {1920, 1080}, {960, 540}},
      {kScaleStretch, {640, 480}, {1920, 1200}, {960, 540}},
      {kScaleFill, {640, 480}, {1920, 1200}, {1920, 1440}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownSizeFor(c.mode, c.logical, c.target, screen, previous), c.expected)
        << "mode " << c.mode << " target " << c.target.width << "x" << c.target.height;
  }
}

TEST(ClientLimits, AGame640x480OnA1920x1080Screen) {
  // m = 480 / 4 = 120: (4/3 x 120, 120); M = min(1080, 1920 / (4/3)) = 1080: (1440, 1080).
  ClientLimits limits = ClientLimitsFor({640, 480}, {1920, 1080});
  EXPECT_EQ(limits.smallest, (PictureSize{160, 120}));
  EXPECT_EQ(limits.largest, (PictureSize{1440, 1080}));
  // A tall game on a wide screen is held by the screen height too; a wide one by its width.
  limits = ClientLimitsFor({400, 800}, {1920, 1080});
  EXPECT_EQ(limits.smallest, (PictureSize{50, 100}));
  EXPECT_EQ(limits.largest, (PictureSize{540, 1080}));
  limits = ClientLimitsFor({1000, 200}, {1920, 1080});
  EXPECT_EQ(limits.smallest, (PictureSize{250, 50}));
  EXPECT_EQ(limits.largest, (PictureSize{1920, 384}));
}

TEST(ClientLimits, DraggingAnEdgeKeepsTheAspect) {
  const PictureSize logical{640, 480};
  const PictureSize before{640, 480};
  // Width dragged: the height follows (800 x 3 / 4 = 600; 801 x 3 / 4 = 600.75 -> 601).
  EXPECT_EQ(AspectKeptSize(logical, before, {800, 480}), (PictureSize{800, 600}));
  EXPECT_EQ(AspectKeptSize(logical, before, {801, 480}), (PictureSize{801, 601}));
  // Height dragged: the width follows (601 x 4 / 3 = 801.33 -> 801).
  EXPECT_EQ(AspectKeptSize(logical, before, {640, 601}), (PictureSize{801, 601}));
  // A corner: the larger proposal, (900, 675) against (667, 500).
  EXPECT_EQ(AspectKeptSize(logical, before, {900, 500}), (PictureSize{900, 675}));
  EXPECT_EQ(AspectKeptSize(logical, before, {700, 900}), (PictureSize{1200, 900}));
}

TEST(ClientLimits, ShownWidthOrHeightSetTheClientWithTheAspect) {
  EXPECT_EQ(ClientSizeForShownWidth({640, 480}, 1280, {1920, 1080}), (PictureSize{1280, 960}));
  EXPECT_EQ(ClientSizeForShownWidth({640, 480}, 4000, {1920, 1080}), (PictureSize{1920, 1440}));
  EXPECT_EQ(ClientSizeForShownHeight({640, 480}, 600, {1920, 1080}), (PictureSize{800, 600}));
  EXPECT_EQ(ClientSizeForShownHeight({640, 480}, 2000, {1920, 1080}), (PictureSize{1440, 1080}));
}

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() : engine(platform) {
    engine.display.screen.width = 1920;
    engine.display.screen.height = 1080;
    engine.display.windows[0].width = 800;
    engine.display.windows[0].height = 600;
  }
  HeadlessPlatform platform;
  Engine engine;
};

TEST_F(ScreenTest, FullScreenFitIsCentred) {
  ScreenState& screen = engine.display.screen;
  screen.full_screen = 1;
  ASSERT_EQ(UpdateShownSize(engine, {1920, 1080}), 0);
  EXPECT_EQ(screen.shown, (PictureSize{1440, 1080}));
  EXPECT_EQ(screen.offset_x, 240);
  EXPECT_EQ(screen.offset_y, 0);
  EXPECT_GE(screen.present_buffer.size(), 4u * 1440 * 1081 + 4);
  // Windowed, the same picture in its client area sits at (0, 0).
  screen.full_screen = 0;
  ASSERT_EQ(UpdateShownSize(engine, {1000, 600}), 0);
  EXPECT_EQ(screen.shown, (PictureSize{800, 600}));
  EXPECT_EQ(screen.offset_x, 0);
}

TEST_F(ScreenTest, MaximisedFitsWhateverTheMode) {
  ScreenState& screen = engine.display.screen;
  engine.display.settings.scaling_mode = kScaleStretch;
  screen.maximised = 1;
  ASSERT_EQ(UpdateShownSize(engine, {1920, 1040}), 0);
  // 1040 <= 600 x 1920 / 800: height 1040, width 800 x 1040 / 600 = 1386.
  EXPECT_EQ(screen.shown, (PictureSize{1386, 1040}));
  EXPECT_EQ(screen.offset_x, (1920 - 1386) / 2);
  EXPECT_EQ(screen.client, (PictureSize{1920, 1040}));
}

TEST_F(ScreenTest, ADisplayedWidthAbove8192IsRefused) {
  ScreenState& screen = engine.display.screen;
  screen.width = 10000;
  screen.height = 10000;
  screen.full_screen = 1;
  engine.display.settings.scaling_mode = kScaleStretch;
  EXPECT_NE(UpdateShownSize(engine, {8200, 100}), 0);
  EXPECT_EQ(engine.core.error.last_code, 100010);
  EXPECT_EQ(screen.present_buffer.data(), nullptr);
  ASSERT_FALSE(platform.shown_dialogs().empty());
  EXPECT_EQ(platform.shown_dialogs().front().text,
            Utf8ToSjis("ＣＧサイズが大きすぎます。X=8200, Y=100"));
}

}  // namespace
