// tests/record_film_test.cpp — the film's picture conversion: studio-range values of known
// colours in both matrices, whole-pixel enlargement, and the chroma of 2 x 2 blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/record/film_convert.h"

namespace {

constexpr int kW = 640, kH = 480;

struct Converted {
  int w, h;
  std::vector<uint8_t> y, u, v;
  uint8_t Y(int x, int yy) const { return y[static_cast<size_t>(yy) * w + x]; }
  uint8_t U(int x, int yy) const { return u[static_cast<size_t>(yy) * (w / 2) + x]; }
  uint8_t V(int x, int yy) const { return v[static_cast<size_t>(yy) * (w / 2) + x]; }
};

Converted Convert(const std::vector<uint16_t>& picture, int scale, record::Matrix matrix) {
  Converted c{kW * scale, kH * scale, {}, {}, {}};
  c.y.assign(static_cast<size_t>(c.w) * c.h, 0);
  c.u.assign(c.y.size() / 4, 0);
  c.v.assign(c.y.size() / 4, 0);
  record::ConvertFrame(picture.data(), scale, matrix,
                       record::Planes{c.y.data(), c.u.data(), c.v.data(), c.w, c.w / 2, c.w / 2});
  return c;
}

// The expected values are the exact formulas rounded; the conversion's 8-bit fixed point may be
// one step off, except for white, black and greys, which it hits exactly.
TEST(FilmConvert, KnownColoursInBothMatrices) {
  struct Case {
    uint16_t rgb565;
    record::Matrix matrix;
    int y, u, v;
    int tolerance;
  };
  using record::Matrix;
  for (const Case& c : std::vector<Case>{
           {0xFFFF, Matrix::Bt601, 235, 128, 128, 0},  // white
           {0x0000, Matrix::Bt601, 16, 128, 128, 0},   // black
           {0x8410, Matrix::Bt601, 128, 129, 129, 1},  // 132/130/132, grey on the 565 grid
           {0xF800, Matrix::Bt601, 81, 90, 240, 1},    // red
           {0x07E0, Matrix::Bt601, 145, 54, 34, 1},    // green
           {0x001F, Matrix::Bt601, 41, 240, 110, 1},   // blue
           {0xFFFF, Matrix::Bt709, 235, 128, 128, 0},
           {0x0000, Matrix::Bt709, 16, 128, 128, 0},
           {0x8410, Matrix::Bt709, 128, 129, 129, 1},
           {0xF800, Matrix::Bt709, 63, 102, 240, 1},
           {0x07E0, Matrix::Bt709, 173, 42, 26, 1},
           {0x001F, Matrix::Bt709, 32, 240, 118, 1},
       }) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << c.rgb565 << " matrix " << static_cast<int>(c.matrix));
    const Converted out = Convert(std::vector<uint16_t>(kW * kH, c.rgb565), 1, c.matrix);
    EXPECT_NEAR(out.Y(5, 7), c.y, c.tolerance);
    EXPECT_NEAR(out.U(3, 2), c.u, c.tolerance);
    EXPECT_NEAR(out.V(3, 2), c.v, c.tolerance);
  }
}

TEST(FilmConvert, EnlargesByWholePixelsAndKeepsEachPixelsColourAtEvenFactors) {
  // A checkerboard of single pixels, white and red: the hardest case for 4:2:0.
  std::vector<uint16_t> picture(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) picture[y * kW + x] = (x + y) % 2 ? 0xF800 : 0xFFFF;
  const Converted one = Convert(picture, 1, record::Matrix::Bt601);
  const Converted white = Convert(std::vector<uint16_t>(kW * kH, 0xFFFF), 1, record::Matrix::Bt601);
  const Converted red = Convert(std::vector<uint16_t>(kW * kH, 0xF800), 1, record::Matrix::Bt601);
  for (int scale : {2, 3, 4, 6}) {
    SCOPED_TRACE(scale);
    const Converted big = Convert(picture, scale, record::Matrix::Bt601);
    // Luma: every output pixel is its source pixel's.
    for (int y = 0; y < big.h; y += 7)
      for (int x = 0; x < big.w; x += 5) ASSERT_EQ(big.Y(x, y), one.Y(x / scale, y / scale));
    if (scale % 2 == 0) {
      // Each chroma sample lies over one source pixel: white or red exactly, never their mean.
      for (int y = 0; y < big.h / 2; y += 3)
        for (int x = 0; x < big.w / 2; x += 3) {
          const int sx = 2 * x / scale, sy = 2 * y / scale;
          const Converted& pure = (sx + sy) % 2 ? red : white;
          ASSERT_EQ(big.V(x, y), pure.V(0, 0)) << x << "," << y;
          ASSERT_EQ(big.U(x, y), pure.U(0, 0)) << x << "," << y;
        }
    }
  }
  // At the source size each chroma sample is the mean of its 2 x 2 block: two white, two red.
  EXPECT_NEAR(one.V(10, 10), (red.V(0, 0) + white.V(0, 0)) / 2.0, 0.5);
  EXPECT_NEAR(one.U(10, 10), (red.U(0, 0) + white.U(0, 0)) / 2.0, 0.5);
}

}  // namespace
