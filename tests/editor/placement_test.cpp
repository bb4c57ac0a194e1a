// Where the window opens and at which scale: centred on the screen, kept
// inside the work area.
#include <gtest/gtest.h>

#include "ui/layout.hpp"

namespace quorvane {
namespace {

// A window's frame at 96 and at 192 dpi, as Windows 10 draws a fixed-size
// captioned one: 3 px sides and a 23 px caption, doubled at 200 %.
constexpr int kFrameWidth100 = 6, kFrameHeight100 = 29;
constexpr int kFrameWidth200 = 12, kFrameHeight200 = 58;

TEST(WindowPlacement, CentredOnTheScreenAndKeptInTheWorkArea) {
  struct Case {
    ScreenArea screen, work;
    int width, height;
    WindowPlace expected;
    const char* name;
  };
  const Case cases[] = {
      {{0, 0, 1024, 768}, {0, 0, 1024, 768}, 646, 509, {189, 129}, "no taskbar"},
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 646, 509, {637, 285}, "taskbar below"},
      {{0, 0, 800, 600}, {0, 0, 800, 560}, 646, 532, {77, 28}, "centred under the taskbar"},
      {{0, 0, 800, 600}, {100, 0, 700, 600}, 646, 509, {100, 45}, "wide taskbar at the left"},
      {{0, 0, 800, 600}, {0, 60, 800, 540}, 646, 509, {77, 60}, "taskbar on top"},
      {{0, 0, 1280, 1024}, {0, 0, 1280, 984}, 1292, 1018, {0, 0}, "200 % at scale 2"},
      {{0, 0, 1280, 1024}, {0, 0, 1280, 984}, 652, 538, {314, 243}, "200 % at scale 1"},
      {{0, 0, 640, 480}, {0, 0, 640, 440}, 646, 509, {0, 0}, "larger than the screen"},
      {{-1280, 0, 1280, 1024}, {-1280, 0, 1280, 984}, 646, 509, {-963, 257}, "monitor at left"},
      {{0, -900, 1440, 900}, {0, -900, 1340, 900}, 1292, 1018, {48, -900}, "monitor above"},
  };
  for (const Case& c : cases) {
    const WindowPlace got = PlaceWindow(c.screen, c.work, c.width, c.height);
    EXPECT_EQ(got.left, c.expected.left) << c.name;
    EXPECT_EQ(got.top, c.expected.top) << c.name;
  }
}

TEST(WindowPlacement, ScaleDropsUntilTheWindowFitsTheWorkArea) {
  struct Case {
    const char* name;
    int wanted;
    ScreenArea work;
    int frame_width, frame_height;
    int expected;
  };
  const Case cases[] = {
      {"100 %", 1, {0, 0, 1024, 728}, kFrameWidth100, kFrameHeight100, 1},
      {"200 % on 3840 x 2160", 2, {0, 0, 3840, 2080}, kFrameWidth200, kFrameHeight200, 2},
      {"200 % on 1280 x 1024", 2, {0, 0, 1280, 944}, kFrameWidth200, kFrameHeight200, 1},
      {"200 % on 1920 x 1080", 2, {0, 0, 1920, 1000}, kFrameWidth200, kFrameHeight200, 1},
      {"exactly fits", 2, {0, 0, 1292, 1018}, kFrameWidth200, kFrameHeight200, 2},
      {"one pixel short", 2, {0, 0, 1292, 1017}, kFrameWidth200, kFrameHeight200, 1},
      {"400 % on 3840 x 2160", 4, {0, 0, 3840, 2080}, 24, 116, 4},
      {"400 % on 2560 x 1440", 4, {0, 0, 2560, 1360}, 24, 116, 2},
      {"nothing fits: the smallest", 3, {0, 0, 600, 400}, kFrameWidth200, kFrameHeight200, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FittingScale(c.wanted, c.work, c.frame_width, c.frame_height), c.expected) << c.name;
}

// The page's scale and corner at the sizes of phones, tablets, desktops and
// browser zoom (200 % halves the CSS viewport and doubles the ratio).
TEST(PagePlacement, LargestCrispScaleThatFitsCentredInTheViewport) {
  struct Case {
    const char* name;
    double width, height, ratio;
    PagePlace expected;
  };
  const Case cases[] = {
      {"1920 x 1080", 1920, 1080, 1, {2, 320, 60}},
      {"1280 x 720", 1280, 720, 1, {1, 320, 120}},
      {"exactly twice", 1280, 960, 1, {2, 0, 0}},
      {"a pixel short of twice", 1279, 960, 1, {1, 319, 240}},
      {"three times, from a ratio's rounding", 1920, 1440, 1, {3, 0, 0}},
      {"tablet 820 x 1180", 820, 1180, 2, {1, 90, 350}},
      {"150 %: whole device pixels, 4/3 CSS", 1280, 720, 1.5, {4.0 / 3, 640.0 / 3, 40}},
      {"phone 390 x 844, the width fits exactly", 390, 844, 3, {0.609375, 0, 827.0 / 3}},
      {"phone turned, 844 x 390", 844, 390, 3, {0.8125, 162, 0}},
      {"200 % on 1280 x 720", 640, 360, 2, {0.75, 80, 0}},
      {"200 % on 1920 x 1080", 960, 540, 2, {1, 160, 30}},
      {"zoomed out to 50 %", 960, 720, 0.5, {1, 160, 120}},
      {"no ratio reads as 1", 1280, 720, 0, {1, 320, 120}},
      {"no viewport: as laid out", 0, 0, 1, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    const PagePlace got = PlacePage(c.width, c.height, c.ratio);
    EXPECT_DOUBLE_EQ(got.scale, c.expected.scale) << c.name;
    EXPECT_NEAR(got.left, c.expected.left, 1e-9) << c.name;
    EXPECT_NEAR(got.top, c.expected.top, 1e-9) << c.name;
    // Whole on screen, wherever there is a screen.
    if (c.width > 0) {
      EXPECT_LE(got.left + kClientWidth * got.scale, c.width + 1e-9) << c.name;
      EXPECT_LE(got.top + kClientHeight * got.scale, c.height + 1e-9) << c.name;
    }
  }
}

TEST(WindowPlacement, ClientGrowsWhereTheBarsWouldCoverTheSwatches) {
  struct Case {
    int scale, menu, status, expected;
    const char* name;
  };
  // Menu and status bar heights as Windows draws them at each dpi.
  const Case cases[] = {
      // clang-format off
      {1, 19, 22, 480, "100 %: 20 px to spare"},
      {1, 28, 33, 480, "150 %: exactly enough"},
      {1, 29, 33, 481, "150 %, a pixel short"},
      {1, 34, 38, 491, "175 %: 11 px more"},
      {1, 38, 44, 501, "200 % kept at scale 1"},
      {2, 38, 44, 960, "200 % at scale 2"},
      // clang-format on
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClientHeightFor(c.scale, c.menu, c.status), c.expected) << c.name;
}

}  // namespace
}  // namespace quorvane
