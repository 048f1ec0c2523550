// tests/platform_present_test.cpp — the frame conversion the SDL host uploads: every RGB565 value
// widens to the right ARGB pixel, through the vector rows and their scalar tails, into rows of
// any pitch.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/frame_convert.h"

namespace {

TEST(FrameConvert, ChannelsWidenByRepeatingTheirTopBits) {
  struct Case {
    uint16_t in;
    uint32_t out;
  } cases[] = {
      {0x0000, 0xFF000000}, {0xFFFF, 0xFFFFFFFF}, {0xF800, 0xFFFF0000}, {0x07E0, 0xFF00FF00},
      {0x001F, 0xFF0000FF}, {0x0821, 0xFF080408}, {0x8410, 0xFF848284}, {0x7BEF, 0xFF7B7D7B},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::Rgb565ToArgb(c.in), c.out) << std::hex << c.in;
}

// All 65536 values as one frame whose width is no multiple of the block size, written into rows
// with padding that must stay untouched.
TEST(FrameConvert, EveryValueInEveryColumnMatchesThePixelRule) {
  for (const int width : {1, 15, 16, 17, 640, 1000}) {
    const int height = (65536 + width - 1) / width;
    std::vector<uint16_t> src(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i * 40503u);
    const int pitch_words = width + 3;
    std::vector<uint32_t> dest(static_cast<size_t>(pitch_words) * height, 0x12345678u);
    platform::ConvertRgb565ToArgb(src.data(), width, height, dest.data(), pitch_words * 4);
    long wrong = 0, padding = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x)
        wrong += dest[static_cast<size_t>(y) * pitch_words + x] !=
                 platform::Rgb565ToArgb(src[static_cast<size_t>(y) * width + x]);
      for (int x = width; x < pitch_words; ++x)
        padding += dest[static_cast<size_t>(y) * pitch_words + x] != 0x12345678u;
    }
    EXPECT_EQ(wrong, 0) << "width " << width;
    EXPECT_EQ(padding, 0) << "width " << width;
  }
}

}  // namespace
