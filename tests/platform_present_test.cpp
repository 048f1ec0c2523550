// tests/platform_present_test.cpp — the frame conversion the SDL host uploads: every RGB565 value
// widens to the right ARGB pixel, through the vector rows and their scalar tails, into rows of
// any pitch. The software present: the 4:3 fit, and the final-size picture against a plain model
// of the GPU path's two steps (an enlarged picture at the largest whole multiple, then sampled
// linearly at the output pixels' centres), in any channel order, on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/frame_convert.h"
#include "platform/soft_present.h"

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

// ---- The software present -------------------------------------------------------------------

TEST(SoftPresent, PictureFitsFourByThreeCentred) {
  struct Case {
    int out_w, out_h, x, y, w, h;
  } cases[] = {
      {1024, 768, 0, 0, 1024, 768},   {3840, 2160, 480, 0, 2880, 2160},
      {1920, 1080, 240, 0, 1440, 1080}, {1280, 1024, 0, 32, 1280, 960},
      {641, 480, 0, 0, 640, 480},     {5, 100, 0, 48, 5, 3},
      {0, 768, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const platform::PictureRect r = platform::FitPicture(c.out_w, c.out_h);
    EXPECT_EQ(r.x, c.x) << c.out_w << "x" << c.out_h;
    EXPECT_EQ(r.y, c.y) << c.out_w << "x" << c.out_h;
    EXPECT_EQ(r.w, c.w) << c.out_w << "x" << c.out_h;
    EXPECT_EQ(r.h, c.h) << c.out_w << "x" << c.out_h;
  }
}

TEST(SoftPresent, SoftwareOpenGlIsRecognisedByNameAndByTheKernelDriver) {
  struct Case {
    const char* name;
    bool soft;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa X11 SWRAST", true},
      {"Software Rasterizer", true},
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::IsSoftwareGlRenderer(c.name), c.soft) << c.name;
  // Kernel drivers that only show a frame buffer, so OpenGL on them would be software too.
  const Case drivers[] = {
      {"simpledrm", true}, {"bochs-drm", true}, {"vkms", true}, {"hyperv_drm", true},
      {"i915", false},     {"amdgpu", false},   {"nouveau", false}, {"virtio_gpu", false},
      {"simple", false},
  };
  for (const Case& c : drivers) EXPECT_EQ(platform::IsDisplayOnlyDrmDriver(c.name), c.soft) << c.name;
}

std::vector<uint16_t> Noise(int w, int h) {
  std::vector<uint16_t> src(static_cast<size_t>(w) * h);
  uint32_t seed = 12345;
  for (uint16_t& p : src) {
    seed = seed * 1664525u + 1013904223u;
    p = static_cast<uint16_t>(seed >> 16);
  }
  return src;
}

// The GPU path's look, step by step: nearest to the whole multiple, then linear at pixel centres.
std::vector<uint32_t> TwoStepModel(const std::vector<uint16_t>& src, int sw, int sh, int w, int h) {
  const int k = platform::WholeFactor(sw, sh, w, h);
  const int ew = sw * k, eh = sh * k;
  auto enlarged = [&](int x, int y) {
    return platform::Rgb565ToArgb(src[static_cast<size_t>(y / k) * sw + x / k]);
  };
  auto axis = [](int out, int n, int size, int& i0, int& i1, double& f) {
    double u = (out + 0.5) * n / size - 0.5;
    u = std::clamp(u, 0.0, static_cast<double>(n - 1));
    i0 = static_cast<int>(std::floor(u));
    i1 = std::min(i0 + 1, n - 1);
    f = u - i0;
  };
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    int y0, y1, x0, x1;
    double fy, fx;
    axis(y, eh, h, y0, y1, fy);
    for (int x = 0; x < w; ++x) {
      axis(x, ew, w, x0, x1, fx);
      const uint32_t p[4] = {enlarged(x0, y0), enlarged(x1, y0), enlarged(x0, y1), enlarged(x1, y1)};
      uint32_t pixel = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        auto c = [&](int i) { return static_cast<double>((p[i] >> shift) & 255); };
        const double v = (c(0) * (1 - fx) + c(1) * fx) * (1 - fy) + (c(2) * (1 - fx) + c(3) * fx) * fy;
        pixel |= static_cast<uint32_t>(std::lround(v)) << shift;
      }
      out[static_cast<size_t>(y) * w + x] = pixel;
    }
  }
  return out;
}

int MaxChannelDifference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 32; shift += 8)
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
  return most;
}

// One presenter through every size in turn, so each new size also checks the tables rebuilt.
// Whole multiples are exact copies; the other sizes keep within rounding of the model, and away
// from the seams the pixels are the source colours themselves.
TEST(SoftPresent, FinalPictureMatchesTheTwoStepModelAtEverySize) {
  struct Case {
    int w, h, factor;
    bool exact;
  } cases[] = {
      {640, 480, 1, true},   {1280, 960, 2, true},  {1920, 1440, 3, true}, {1024, 768, 1, false},
      {1440, 1080, 2, false}, {2880, 2160, 4, false}, {700, 525, 1, false}, {320, 240, 1, false},
      {37, 28, 1, false},
  };
  const std::vector<uint16_t> src = Noise(640, 480);
  platform::SoftPresenter presenter;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    ASSERT_TRUE(presenter.Configure(640, 480, c.w, c.h, platform::PixelLayout{}));
    EXPECT_EQ(presenter.Factor(), c.factor);
    const int pitch_words = c.w + 5;
    std::vector<uint32_t> dest(static_cast<size_t>(pitch_words) * c.h, 0x5A5A5A5Au);
    presenter.Present(src.data(), dest.data(), pitch_words * 4);
    const std::vector<uint32_t> model = TwoStepModel(src, 640, 480, c.w, c.h);
    int worst = 0;
    long padding = 0, off = 0;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const uint32_t got = dest[static_cast<size_t>(y) * pitch_words + x];
        const uint32_t want = model[static_cast<size_t>(y) * c.w + x];
        worst = std::max(worst, MaxChannelDifference(got, want));
        off += got != want;
      }
      for (int x = c.w; x < pitch_words; ++x) padding += dest[static_cast<size_t>(y) * pitch_words + x] != 0x5A5A5A5Au;
    }
    EXPECT_EQ(padding, 0);
    EXPECT_LE(worst, c.exact ? 0 : 2);
    if (c.factor >= 4) {
      EXPECT_LT(off, static_cast<long>(c.w) * c.h / 2);  // sharp: seams only
    }
  }
}

// Bands on worker threads write exactly what one thread writes; another channel order moves the
// channels and nothing else, with the spare byte opaque.
TEST(SoftPresent, ThreadsAndChannelOrdersChangeNothingElse) {
  const std::vector<uint16_t> src = Noise(640, 480);
  const int w = 2880, h = 2160;
  std::vector<uint32_t> one(static_cast<size_t>(w) * h), many(one.size()), bgr(one.size());
  platform::SoftPresenter presenter;
  ASSERT_TRUE(presenter.Configure(640, 480, w, h, platform::PixelLayout{}, 1));
  presenter.Present(src.data(), one.data(), w * 4);
  for (const int threads : {2, 3, 4}) {
    ASSERT_TRUE(presenter.Configure(640, 480, w, h, platform::PixelLayout{}, threads));
    EXPECT_EQ(presenter.Threads(), threads);
    for (int frame = 0; frame < 3; ++frame) {
      std::fill(many.begin(), many.end(), 0u);
      presenter.Present(src.data(), many.data(), w * 4);
      EXPECT_TRUE(many == one) << threads << " threads, frame " << frame;
    }
  }
  const platform::PixelLayout xbgr{0, 8, 16};
  ASSERT_TRUE(presenter.Configure(640, 480, w, h, xbgr, 2));
  presenter.Present(src.data(), bgr.data(), w * 4);
  long wrong = 0;
  for (size_t i = 0; i < one.size(); ++i) {
    const uint32_t p = one[i];
    wrong += bgr[i] != (0xFF000000u | (p & 0xFF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16));
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(platform::Rgb565To(0xF800, xbgr), 0xFF0000FFu);
  EXPECT_EQ(platform::Rgb565To(0x001F, platform::PixelLayout{24, 16, 8}), 0x0000FFFFu);
  EXPECT_EQ(platform::Rgb565To(0x07E0, platform::PixelLayout{}), 0xFF00FF00u);
}

}  // namespace
