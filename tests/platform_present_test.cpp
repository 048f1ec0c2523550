// tests/platform_present_test.cpp — the frame conversion the SDL host uploads: every RGB565 value
// widens to the right ARGB pixel, through the vector rows and their scalar tails, into rows of
// any pitch. The software present: the 4:3 fit, and the final-size picture against a plain model
// of the GPU path's two steps (an enlarged picture at the largest whole multiple, then sampled
// linearly at the output pixels' centres), in any channel order, on any number of threads; a
// frame written only where it changed gives the picture written whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/sdl/internal/frame_convert.h"
#include "platform/sdl/internal/soft_present.h"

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
      {1024, 768, 0, 0, 1024, 768},
      {3840, 2160, 480, 0, 2880, 2160},
      {1920, 1080, 240, 0, 1440, 1080},
      {1280, 1024, 0, 32, 1280, 960},
      {641, 480, 0, 0, 640, 480},
      {5, 100, 0, 48, 5, 3},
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
      {"simpledrm", true},  {"bochs-drm", true},   {"vkms", true},
      {"hyperv_drm", true}, {"i915", false},       {"amdgpu", false},
      {"nouveau", false},   {"virtio_gpu", false}, {"simple", false},
  };
  for (const Case& c : drivers)
    EXPECT_EQ(platform::IsDisplayOnlyDrmDriver(c.name), c.soft) << c.name;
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
      const uint32_t p[4] = {enlarged(x0, y0), enlarged(x1, y0), enlarged(x0, y1),
                             enlarged(x1, y1)};
      uint32_t pixel = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        auto c = [&](int i) { return static_cast<double>((p[i] >> shift) & 255); };
        const double v =
            (c(0) * (1 - fx) + c(1) * fx) * (1 - fy) + (c(2) * (1 - fx) + c(3) * fx) * fy;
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
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 255) -
                                   static_cast<int>((b >> shift) & 255)));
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
      {640, 480, 1, true},   {1280, 960, 2, true},   {1920, 1440, 3, true},
      {1024, 768, 1, false}, {1440, 1080, 2, false}, {2880, 2160, 4, false},
      {700, 525, 1, false},  {320, 240, 1, false},   {37, 28, 1, false},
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
      for (int x = c.w; x < pitch_words; ++x)
        padding += dest[static_cast<size_t>(y) * pitch_words + x] != 0x5A5A5A5Au;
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

// Where rows differ from the frame kept, and that the kept frame becomes the new one.
TEST(SoftPresent, ChangesAreFoundRowByRowAndKept) {
  const int w = 40, h = 6;
  std::vector<uint16_t> kept(static_cast<size_t>(w) * h, 7), frame = kept;
  std::vector<platform::RowChange> changes(h);
  EXPECT_FALSE(platform::TrackChanges(frame.data(), kept.data(), w, h, changes.data()));
  frame[1 * w + 0] = 1;                      // the first pixel of a row
  frame[2 * w + 39] = 1;                     // the last
  frame[3 * w + 5] = frame[3 * w + 21] = 1;  // two apart: one span
  for (int x = 0; x < w; ++x) frame[5 * w + x] = 9;
  EXPECT_TRUE(platform::TrackChanges(frame.data(), kept.data(), w, h, changes.data()));
  // first, end, and the blocks of 16 columns that changed
  const int want[6][3] = {{0, 0, 0}, {0, 1, 1}, {39, 40, 4}, {5, 22, 3}, {0, 0, 0}, {0, 40, 7}};
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(changes[y].first, want[y][0]) << "row " << y;
    EXPECT_EQ(changes[y].end, want[y][1]) << "row " << y;
    EXPECT_EQ(changes[y].blocks, static_cast<uint64_t>(want[y][2])) << "row " << y;
  }
  EXPECT_TRUE(kept == frame);
  EXPECT_FALSE(platform::TrackChanges(frame.data(), kept.data(), w, h, changes.data()));

  // Rows wider than 64 blocks of 16 get wider blocks, so the last column still has its bit.
  EXPECT_EQ(platform::ChangeBlockColumns(1024), 16);
  EXPECT_EQ(platform::ChangeBlockColumns(2000), 32);
  EXPECT_EQ(platform::ChangeBlockColumns(3000), 64);
  std::vector<uint16_t> wide(2000, 0), wide_kept = wide;
  wide[1999] = wide[31] = 1;
  platform::RowChange c;
  EXPECT_TRUE(platform::TrackChanges(wide.data(), wide_kept.data(), 2000, 1, &c));
  EXPECT_EQ(c.first, 31);
  EXPECT_EQ(c.end, 2000);
  EXPECT_EQ(c.blocks, (uint64_t{1} << 62) | 1u);
}

// Two places that changed far apart in the same rows are written apart: the output columns
// between them are not written at all (a mark put there stays), all else is as written whole,
// and the areas listed for those rows span both.
TEST(SoftPresent, PlacesFarApartInOneRowAreWrittenApart) {
  platform::SoftPresenter presenter;
  ASSERT_TRUE(presenter.Configure(640, 480, 1024, 768, platform::PixelLayout{}, 1));
  std::vector<uint16_t> frame = Noise(640, 480), kept = frame;
  std::vector<uint32_t> shown(1024 * 768), whole(shown.size());
  presenter.Present(frame.data(), shown.data(), 1024 * 4);
  for (int y = 100; y < 104; ++y)
    for (int x : {10, 11, 12, 600, 601}) frame[static_cast<size_t>(y) * 640 + x] ^= 0x5555;
  std::vector<platform::RowChange> changes(480);
  ASSERT_TRUE(platform::TrackChanges(frame.data(), kept.data(), 640, 480, changes.data()));
  constexpr uint32_t kMark = 0x12345678u;
  for (int y = 150; y < 170; ++y) shown[static_cast<size_t>(y) * 1024 + 512] = kMark;
  std::vector<platform::PictureRect> written;
  presenter.PresentChanges(frame.data(), changes.data(), shown.data(), 1024 * 4, written);
  presenter.Present(frame.data(), whole.data(), 1024 * 4);
  long marks = 0, wrong = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == kMark) {
      ++marks;
      continue;
    }
    wrong += shown[i] != whole[i];
  }
  EXPECT_EQ(marks, 20);
  EXPECT_EQ(wrong, 0);
  ASSERT_FALSE(written.empty());
  for (const platform::PictureRect& a : written) {
    EXPECT_TRUE(a.y >= 150 && a.y + a.h <= 170) << "rows " << a.y;
    EXPECT_LE(a.x, 16);
    EXPECT_GE(a.x + a.w, 962);
  }
}

// Frames that change in places (a few blocks, a row, a column, a corner pixel, nothing), each
// written only where it changed over the picture of the one before, give exactly the picture
// written whole, at enlargements with and without seams and on several threads; the areas listed
// as written lie inside the picture, top to bottom, and cover every pixel that was touched.
TEST(SoftPresent, ChangedPartsAloneGiveTheWholePicture) {
  struct Case {
    int w, h, threads;
  } cases[] = {{1024, 768, 1}, {1440, 1080, 2}, {2880, 2160, 3},
               {1280, 960, 1}, {700, 525, 1},   {37, 28, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    platform::SoftPresenter presenter;
    ASSERT_TRUE(presenter.Configure(640, 480, c.w, c.h, platform::PixelLayout{}, c.threads));
    std::vector<uint16_t> frame = Noise(640, 480), kept = frame;
    std::vector<platform::RowChange> changes(480);
    std::vector<uint32_t> shown(static_cast<size_t>(c.w) * c.h), whole(shown.size());
    presenter.Present(frame.data(), shown.data(), c.w * 4);
    std::vector<platform::PictureRect> written;
    uint32_t seed = 77;
    auto next = [&](int n) {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int step = 0; step < 8; ++step) {
      if (step == 1) {
        for (int x = 0; x < 640; ++x) frame[static_cast<size_t>(next(480)) * 640 + x] ^= 0x0821;
      } else if (step == 2) {
        for (int y = 0; y < 480; ++y) frame[static_cast<size_t>(y) * 640 + 639] ^= 0xFFFF;
      } else if (step == 3) {
        frame[0] ^= 0x1111;
        frame[479 * 640 + 639] ^= 0x1111;
      } else if (step != 4) {  // step 4 changes nothing
        for (int k = 0; k < 3; ++k) {
          const int bw = 1 + next(120), bh = 1 + next(90), bx = next(640 - bw), by = next(480 - bh);
          for (int y = by; y < by + bh; ++y)
            for (int x = bx; x < bx + bw; ++x)
              frame[static_cast<size_t>(y) * 640 + x] = static_cast<uint16_t>(next(65536));
        }
      }
      const bool any = platform::TrackChanges(frame.data(), kept.data(), 640, 480, changes.data());
      EXPECT_EQ(any, step != 4);
      const std::vector<uint32_t> before = shown;
      presenter.PresentChanges(frame.data(), changes.data(), shown.data(), c.w * 4, written);
      presenter.Present(frame.data(), whole.data(), c.w * 4);
      EXPECT_TRUE(shown == whole) << "step " << step;
      std::vector<bool> listed(shown.size(), false);
      int last_top = -1;
      for (const platform::PictureRect& a : written) {
        EXPECT_GT(a.y, last_top) << "areas top to bottom";
        last_top = a.y;
        ASSERT_TRUE(a.x >= 0 && a.y >= 0 && a.w > 0 && a.h > 0 && a.x + a.w <= c.w &&
                    a.y + a.h <= c.h);
        for (int y = a.y; y < a.y + a.h; ++y)
          for (int x = a.x; x < a.x + a.w; ++x) listed[static_cast<size_t>(y) * c.w + x] = true;
      }
      long unlisted_touched = 0;
      for (size_t i = 0; i < shown.size(); ++i)
        unlisted_touched += !listed[i] && shown[i] != before[i];
      EXPECT_EQ(unlisted_touched, 0) << "step " << step;
      if (step == 4) {
        EXPECT_TRUE(written.empty());
      }
    }
  }
}

// Written areas become window rectangles: wide ones the window's whole rows, narrow ones
// themselves (moved to the picture's place), touching areas of a kind as one.
TEST(SoftPresent, WrittenAreasGoToTheWindowAsWholeRowsWhenWide) {
  const platform::PictureRect picture{240, 0, 1440, 1080};  // in a 1920 x 1080 window
  using R = platform::PictureRect;
  struct Case {
    const char* what;
    std::vector<R> areas, want;
  } cases[] = {
      {"nothing", {}, {}},
      {"the whole picture", {{0, 0, 1440, 1080}}, {{0, 0, 1920, 1080}}},
      {"wide touching areas", {{0, 0, 1400, 10}, {0, 10, 1300, 20}}, {{0, 0, 1920, 30}}},
      {"a narrow area", {{100, 50, 300, 40}}, {{340, 50, 300, 40}}},
      {"narrow overlapping areas", {{100, 50, 300, 40}, {200, 90, 300, 10}}, {{340, 50, 400, 50}}},
      {"narrow areas apart in columns",
       {{0, 0, 100, 10}, {1000, 10, 100, 10}},
       {{240, 0, 100, 10}, {1240, 10, 100, 10}}},
      {"narrow areas apart in rows",
       {{0, 0, 100, 10}, {0, 20, 100, 10}},
       {{240, 0, 100, 10}, {240, 20, 100, 10}}},
      {"a narrow area after a wide one",
       {{0, 0, 1440, 10}, {0, 10, 100, 10}},
       {{0, 0, 1920, 10}, {240, 10, 100, 10}}},
      {"narrow areas whose union is wide",
       {{0, 0, 700, 10}, {400, 10, 700, 10}},
       {{240, 0, 700, 10}, {640, 10, 700, 10}}},
      {"an area just wide enough for whole rows", {{10, 0, 800, 10}}, {{0, 0, 1920, 10}}},
  };
  std::vector<R> rects;
  for (const Case& c : cases) {
    platform::WindowUpdates(c.areas, picture, 1920, rects);
    ASSERT_EQ(rects.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < rects.size(); ++i) {
      EXPECT_EQ(rects[i].x, c.want[i].x) << c.what << " " << i;
      EXPECT_EQ(rects[i].y, c.want[i].y) << c.what << " " << i;
      EXPECT_EQ(rects[i].w, c.want[i].w) << c.what << " " << i;
      EXPECT_EQ(rects[i].h, c.want[i].h) << c.what << " " << i;
    }
  }
}

}  // namespace
