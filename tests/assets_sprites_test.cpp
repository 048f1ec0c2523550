// The embedded sprite pictures (the two ball strips, the big font) and the icon: their file
// headers, that black is kept for transparency alone, the shapes inside the cells, and the icon.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "asset_files.h"
#include "assets/embedded.h"
#include "platform/gfx/dib.h"

namespace {

bool BlackAt16(uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) < 8 && ((rgb >> 8) & 0xFF) < 4 && (rgb & 0xFF) < 8;
}

struct Sheet {
  const char* file;
  int width, height, cell_w;
};
Sheet SheetOf(assets::PictureIndex i) {
  const ShippedPicture& p = kShippedPictures[i];
  return {p.file, p.width, p.height, p.item_w};
}
const Sheet kSheets[] = {SheetOf(assets::Ballanim), SheetOf(assets::Ballshrink),
                         SheetOf(assets::Bigfont)};

// The bounding box of the visible (non-zero) pixels of one cell, in cell coordinates.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};
Box VisibleBox(const Dib& d, int cell, int cell_w) {
  Box b;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < cell_w; ++x)
      if (d.indices[size_t(y) * d.width + cell * cell_w + x] != 0) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

TEST(SpritePictures, AreUncompressedBottomUp8BitBitmapsWith256Colours) {
  for (const Sheet& s : kSheets) {
    SCOPED_TRACE(s.file);
    auto f = File(s.file);
    ASSERT_NO_FATAL_FAILURE(ExpectPaletted8BitBmp(f, s.width, s.height));
  }
}

TEST(SpritePictures, KeepBlackForTransparentPixelsOnly) {
  for (const Sheet& s : kSheets) {
    SCOPED_TRACE(s.file);
    const Dib d = ReadDib(File(s.file));
    ASSERT_EQ(d.width, s.width);
    ASSERT_EQ(d.height, s.height);
    EXPECT_EQ(d.palette[0], 0u);
    std::vector<bool> used(256, false);
    for (uint8_t i : d.indices) used[i] = true;
    for (int i = 1; i < 256; ++i)
      if (used[size_t(i)]) {
        EXPECT_FALSE(BlackAt16(d.palette[size_t(i)]))
            << "index " << i << " = " << std::hex << d.palette[size_t(i)] << " is black at 16 bits";
      }
    EXPECT_TRUE(used[0]) << "no transparent pixel at all";
  }
}

TEST(SpritePictures, EveryTurnOfTheRollingBallFillsItsCellAndTheTurnsDiffer) {
  const Dib d = ReadDib(File("Ballanim.bmp"));
  auto pixel = [&](int cell, int x, int y) {
    const uint8_t i = d.indices[size_t(y) * d.width + cell * 114 + x];
    return i == 0 ? ~0u : d.palette[i];
  };
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE("pattern " + std::to_string(k));
    const Box b = VisibleBox(d, k, 114);
    EXPECT_LE(b.left, 1);
    EXPECT_LE(b.top, 1);
    EXPECT_GE(b.right, 112);
    EXPECT_GE(b.bottom, 112);
    // Same silhouette as the first turn, but the checker has moved on from the turn before
    // (and from the last turn to the first).
    const int before = (k + 6) % 7;
    int changed = 0;
    for (int y = 0; y < 114; ++y)
      for (int x = 0; x < 114; ++x) {
        ASSERT_EQ(pixel(k, x, y) == ~0u, pixel(0, x, y) == ~0u) << x << "," << y;
        changed += pixel(k, x, y) != pixel(before, x, y);
      }
    EXPECT_GT(changed, 114 * 114 / 10);
  }
}

TEST(SpritePictures, ShrinkingBallsRestOnTheBottomEdgeCentredAcross) {
  const Dib d = ReadDib(File("Ballshrink.bmp"));
  const int diameters[] = {114, 98, 82, 66, 50, 34, 18};
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE("pattern " + std::to_string(k));
    const Box b = VisibleBox(d, k, 114);
    ASSERT_FALSE(b.Empty());
    EXPECT_EQ(b.bottom, 113);
    EXPECT_NEAR(b.Width(), diameters[k], 2);
    EXPECT_NEAR(b.Height(), diameters[k], 2);
    EXPECT_LE(std::abs(b.left - (113 - b.right)), 1) << "left " << b.left << " right " << b.right;
  }
  // The full-grown ball is the first turn of the rolling ball, so the hand-over does not jump.
  const Dib anim = ReadDib(File("Ballanim.bmp"));
  for (int y = 0; y < 114; ++y)
    for (int x = 0; x < 114; ++x) {
      const size_t i = size_t(y) * d.width + x;
      ASSERT_EQ(d.palette[d.indices[i]], anim.palette[anim.indices[i]]) << x << "," << y;
    }
}

TEST(SpritePictures, BigFontCellsHoldGlyphsExceptTheTwoBlankOnes) {
  const Dib d = ReadDib(File("Bigfont.bmp"));
  for (int k = 0; k < 42; ++k) {
    SCOPED_TRACE("cell " + std::to_string(k));
    const Box b = VisibleBox(d, k, 60);
    if (k >= 40) {
      EXPECT_TRUE(b.Empty());
      continue;
    }
    ASSERT_FALSE(b.Empty());
    // Glyphs stay off the cell's side columns, so letters running edge to edge never touch.
    EXPECT_GE(b.left, 1);
    EXPECT_LE(b.right, 58);
    if (k != 38 && k != 39) {  // all but "." and "-" are full-height
      EXPECT_GE(b.Height(), 60);
    }
  }
}

// Narrow characters are drawn to hold their 60-pixel cell, so words built from them do not
// gape: the I and the 1 stand on slabs as wide as a round letter, the brackets have a heavy
// stroke and the full stop is a block, not a speck.
TEST(SpritePictures, BigFontNarrowGlyphsHoldTheirCell) {
  const Dib d = ReadDib(File("Bigfont.bmp"));
  const std::string set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ().- ";
  const int round = VisibleBox(d, int(set.find('O')), 60).Width();
  const struct {
    char c;
    double share;  // of the O's width, at least
  } cases[] = {{'I', 0.95}, {'1', 0.95}, {'(', 0.65}, {')', 0.65}, {'.', 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.c));
    const Box b = VisibleBox(d, int(set.find(c.c)), 60);
    EXPECT_GE(b.Width(), c.share * round) << "width " << b.Width() << " beside the O's " << round;
  }
  const Box stop = VisibleBox(d, int(set.find('.')), 60);
  EXPECT_GE(stop.Height(), 20);
}

// The zero and the letter O must not be taken for each other: the zero is barred across its
// counter, the O's counter is open, and the zero is the narrower of the two.
TEST(SpritePictures, BigFontZeroAndOAreDistinct) {
  const Dib d = ReadDib(File("Bigfont.bmp"));
  const int zero = 0, oh = 10 + ('O' - 'A');
  auto inked = [&](int cell, int x, int y) {
    return d.indices[size_t(y) * d.width + cell * 60 + x] != 0;
  };
  int zero_middle = 0, oh_middle = 0;
  for (int y = 37; y <= 43; ++y)
    for (int x = 27; x <= 33; ++x) zero_middle += inked(zero, x, y), oh_middle += inked(oh, x, y);
  EXPECT_GT(zero_middle, 40) << "the zero's bar";
  EXPECT_EQ(oh_middle, 0) << "the O's open counter";
  EXPECT_LT(VisibleBox(d, zero, 60).Width() + 4, VisibleBox(d, oh, 60).Width());
}

TEST(SpriteIcon, IsOne32By32SixteenColourImageOfABallOnTransparency) {
  auto f = File("marrowtune1.ico");
  ASSERT_GE(f.size(), 22u + 40);
  EXPECT_EQ(Le16(f, 0), 0u);
  EXPECT_EQ(Le16(f, 2), 1u);  // icon
  EXPECT_EQ(Le16(f, 4), 1u);  // one image
  EXPECT_EQ(f[6], 32);
  EXPECT_EQ(f[7], 32);
  EXPECT_EQ(f[8], 16);  // colours
  EXPECT_EQ(Le16(f, 10), 1u);
  EXPECT_EQ(Le16(f, 12), 4u);
  EXPECT_EQ(Le32(f, 18), 22u);
  EXPECT_EQ(Le32(f, 14), f.size() - 22);
  const size_t h = 22;
  EXPECT_EQ(Le32(f, h), 40u);
  EXPECT_EQ(int32_t(Le32(f, h + 4)), 32);
  EXPECT_EQ(int32_t(Le32(f, h + 8)), 64);  // colour rows and mask rows
  EXPECT_EQ(Le16(f, h + 12), 1u);
  EXPECT_EQ(Le16(f, h + 14), 4u);
  EXPECT_EQ(Le32(f, h + 16), 0u);
  EXPECT_EQ(f.size(), 22u + 40 + 16 * 4 + 32 * 16 + 32 * 4);

  const platform::IconImage icon = ReadIcon(f);
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  auto at = [&](int x, int y) { return icon.argb[size_t(y) * 32 + x]; };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
    EXPECT_EQ(at(x, y), 0u) << "corner " << x << "," << y << " is transparent";
  int red = 0, white = 0;
  for (uint32_t p : icon.argb) {
    if (p == 0) continue;
    EXPECT_FALSE(BlackAt16(p & 0xFFFFFF));
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    red += r > 120 && g < 80 && b < 80;
    white += r > 150 && g > 150 && b > 150;
  }
  EXPECT_EQ(at(16, 16) >> 24, 0xFFu);
  EXPECT_GT(red, 60);
  EXPECT_GT(white, 60);
}

// The desktop icons beside the program (not embedded): every size a square RGBA picture of the
// ball, transparent round it, opaque in the middle, with both check colours showing.
TEST(SpriteIcon, DesktopIconsAreTheBallAtEverySize) {
  for (int n : {16, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE("size " + std::to_string(n));
    const std::string path =
        std::string(MT_SOURCE_DIR) + "/assets/icons/marrowtune1-" + std::to_string(n) + ".png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
    ASSERT_EQ(int(image.width), n);
    ASSERT_EQ(int(image.height), n);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    auto alpha = [&](int x, int y) { return rgba[(size_t(y) * n + x) * 4 + 3]; };
    for (auto [x, y] : {std::pair{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}})
      EXPECT_EQ(alpha(x, y), 0);
    EXPECT_EQ(alpha(n / 2, n / 2), 255);
    int red = 0, white = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) {
      if (rgba[i + 3] < 255) continue;
      red += rgba[i] > 120 && rgba[i + 1] < 80 && rgba[i + 2] < 80;
      white += rgba[i] > 150 && rgba[i + 1] > 150 && rgba[i + 2] > 150;
    }
    EXPECT_GT(red, n * n / 8);
    EXPECT_GT(white, n * n / 8);
  }
}

}  // namespace
