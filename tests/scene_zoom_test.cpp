// The zoom's logo sizes: the product of the frame counter and the double step, rounded from the
// exact product, halves to even.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/frame_loop.h"

namespace {

constexpr int kZoomFrames = 270;

TEST(ZoomRounding, HalvesGoToEvenAndAHairAboveAHalfGoesUp) {
  struct Case {
    int counter;
    double step;
    int expected;
  };
  const Case cases[] = {
      {0, 0.75, 0},
      {1, 0.5, 0},
      {3, 0.5, 2},
      {5, 0.5, 2},
      {1, 2.5, 2},
      {1, 3.5, 4},
      {-3, 0.5, -2},
      {3, -0.5, -2},
      {7, 0.25, 2},
      {270, 1.0, 270},
      {1, 1e-300, 0},
      {270, 4.0, 1080},
      // 185 / 270 as a double lies just above the exact ratio: frame 27 of a 185-line logo is
      // 18.5 and a hair, 19 lines high.
      {27, 185 / 270.0, 19},
      // The last frame of the zoom is the whole logo.
      {270, 640 / 270.0, 640},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RoundProduct(c.counter, c.step), c.expected) << c.counter << " * " << c.step;
}

// Every logo size the screen can hold, over every counter the zoom reaches, against a multiply in
// a type wide enough to hold the product exactly (x87's 64 bits natively, 113 elsewhere).
TEST(ZoomRounding, EveryCounterOfEveryLogoSizeMatchesTheExactProduct) {
  if (std::numeric_limits<long double>::digits < 62) GTEST_SKIP() << "no wide long double here";
  int mismatches = 0;
  for (int size = 1; size <= 640; ++size) {
    const double step = size / static_cast<double>(kZoomFrames);
    for (int counter = 0; counter <= kZoomFrames; ++counter) {
      const int exact = static_cast<int>(std::nearbyintl(static_cast<long double>(counter) * step));
      if (RoundProduct(counter, step) != exact && ++mismatches <= 5)
        ADD_FAILURE() << "size " << size << " counter " << counter;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
