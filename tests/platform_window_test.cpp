// The window mode's starting size and place on desktops of many sizes, with and without panels.
#include <gtest/gtest.h>

#include "platform/sdl/internal/window_geometry.h"

namespace {

using platform::WindowedRect;
using platform::WindowRect;

TEST(WindowedRect, LargestWholeMultipleInNinetyPercentOfTheUsableArea) {
  struct Case {
    WindowRect usable, want;
  };
  const Case cases[] = {
      {{0, 0, 1024, 768}, {192, 144, 640, 480}},
      {{0, 0, 1600, 900}, {480, 210, 640, 480}},    // 1280 x 960 would be cut off
      {{0, 0, 1920, 1080}, {320, 60, 1280, 960}},   // 960 fits in 972
      {{0, 27, 1920, 1053}, {640, 313, 640, 480}},  // a panel: 960 no longer fits in 947
      {{0, 0, 2560, 1440}, {640, 240, 1280, 960}},
      {{0, 0, 3840, 2160}, {640, 120, 2560, 1920}},
      {{0, 0, 5120, 1440}, {1920, 240, 1280, 960}},    // wide: the height decides
      {{0, 0, 1400, 2560}, {380, 1040, 640, 480}},     // tall: the width decides
      {{1920, 0, 1280, 1024}, {2240, 272, 640, 480}},  // a second monitor to the right
      {{0, 0, 712, 534}, {36, 27, 640, 480}},          // just enough for 640 x 480
      {{0, 0, 640, 480}, {32, 24, 576, 432}},          // too small: the largest 4:3 that fits
      {{0, 0, 800, 400}, {160, 20, 480, 360}},
      {{0, 0, 300, 900}, {15, 349, 270, 202}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "usable " << c.usable.x << "," << c.usable.y << " "
                                    << c.usable.w << "x" << c.usable.h);
    const WindowRect got = WindowedRect(c.usable);
    EXPECT_EQ(got, c.want) << got.x << "," << got.y << " " << got.w << "x" << got.h;
  }
}

}  // namespace
