// The embedded scene pictures (logo, background, ink drawing and the scroller's three small
// pictures): their file headers, that black stays reserved for see-through pixels, and a few
// broad looks each picture must keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <span>

#include "asset_files.h"
#include "assets/embedded.h"
#include "platform/gfx/dib.h"
#include "platform/sdl/internal/frame_convert.h"

namespace {

struct Picture {
  const char* file;
  int width, height;
  bool transparent;
};
Picture Scene(assets::PictureIndex i) {
  const ShippedPicture& p = kShippedPictures[i];
  return {p.file, p.width, p.height, p.transparent};
}
const Picture kPictures[] = {
    Scene(assets::Biglogo), Scene(assets::Background), Scene(assets::C64Rules),
    Scene(assets::sc_Logo), Scene(assets::sc_Dildo),   Scene(assets::sc_Popeye),
};

int R(uint32_t c) { return (c >> 16) & 0xFF; }
int G(uint32_t c) { return (c >> 8) & 0xFF; }
int B(uint32_t c) { return c & 0xFF; }

// Mean red, green and blue over the pixels of rows [top, bottom).
struct Mean {
  double r = 0, g = 0, b = 0;
  double Light() const { return (r + g + b) / 3; }
};
Mean MeanOf(const Dib& d, int top, int bottom) {
  Mean m;
  double n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < d.width; ++x) {
      const uint32_t c = d.palette[d.indices[size_t(y) * d.width + x]];
      m.r += R(c), m.g += G(c), m.b += B(c), n += 1;
    }
  m.r /= n, m.g /= n, m.b /= n;
  return m;
}

TEST(ScenePictures, AreUncompressedBottomUp8BitBitmapsWith256Colours) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.file);
    auto f = File(p.file);
    ASSERT_NO_FATAL_FAILURE(ExpectPaletted8BitBmp(f, p.width, p.height));
    EXPECT_EQ(Le32(f, 46), 256u);  // colours used, written out
    const Dib d = ReadDib(f);
    EXPECT_EQ(d.width, p.width);
    EXPECT_EQ(d.height, p.height);
  }
}

// At 16 bits the colour key is RGB565 black: a visible pixel that darkens to it would vanish.
// Each transparent picture keeps exact black for its see-through pixels, shows a real shape that
// spans most of the picture, and has see-through corners.
TEST(ScenePictures, TransparentOnesKeepBlackForSeeThroughPixelsOnly) {
  for (const Picture& p : kPictures) {
    if (!p.transparent) continue;
    SCOPED_TRACE(p.file);
    const Dib d = ReadDib(File(p.file));
    const Surface s = DibToSurface(d);
    EXPECT_EQ(d.palette[0], 0u);
    size_t visible = 0, wrong = 0;
    int left = d.width, right = -1, top = d.height, bottom = -1;
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        const uint32_t rgb = d.palette[d.indices[size_t(y) * d.width + x]];
        const bool keyed = s.At(x, y) == 0;
        if (keyed != (rgb == 0)) ++wrong;
        if (!keyed) {
          ++visible;
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
      }
    EXPECT_EQ(wrong, 0u) << "pixels whose colour turns black at 16 bits without being black";
    const double share = double(visible) / (double(d.width) * d.height);
    EXPECT_GT(share, 0.2);
    EXPECT_LT(share, 0.95);
    EXPECT_GE(right - left + 1, d.width * 8 / 10);
    EXPECT_GE(bottom - top + 1, d.height * 7 / 10);
    for (auto [x, y] :
         {std::pair{0, 0}, {d.width - 1, 0}, {0, d.height - 1}, {d.width - 1, d.height - 1}})
      EXPECT_EQ(s.At(x, y), 0) << "corner " << x << "," << y;
  }
}

// Rich pictures, not flat fills: every picture uses most of its palette.
TEST(ScenePictures, UseMostOfTheirPalette) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.file);
    const Dib d = ReadDib(File(p.file));
    const std::set<uint8_t> used(d.indices.begin(), d.indices.end());
    EXPECT_GE(used.size(), 128u);
  }
}

TEST(ScenePictures, BackgroundIsADarkBlueGreenRoomWithALighterFloorBand) {
  const Dib d = ReadDib(File("Background.bmp"));
  const Mean all = MeanOf(d, 0, 480), band = MeanOf(d, 460, 480), above = MeanOf(d, 400, 440);
  EXPECT_LT(all.Light(), 80);
  EXPECT_GT(all.g, all.r + 10);
  EXPECT_GT(all.b, all.r + 10);
  EXPECT_GT(band.Light(), above.Light() + 8);
}

// What the screen shows of the background is the picture itself: converted to 16 bits and shown,
// every pixel keeps its palette colour exactly, so the conversion adds no banding of its own.
TEST(ScenePictures, BackgroundShowsUnchangedAt16Bits) {
  const Dib d = ReadDib(File("Background.bmp"));
  const Surface s = DibToSurface(d);
  size_t changed = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      changed += (platform::Rgb565ToArgb(s.At(x, y)) & 0xFFFFFF) !=
                 d.palette[d.indices[size_t(y) * d.width + x]];
  EXPECT_EQ(changed, 0u);
}

// Relative luminance of an sRGB colour.
double Luminance(uint32_t rgb) {
  auto lin = [](int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(R(rgb)) + 0.7152 * lin(G(rgb)) + 0.0722 * lin(B(rgb));
}

// The status lines are pure blue at the top left; the background under their box (the three
// lines, 33 rows, as wide as the longest line can be) must give them at least 3 : 1 contrast
// against its median, as the screen shows it.
TEST(ScenePictures, StatusLinesReadOnTheBackground) {
  const Dib d = ReadDib(File("Background.bmp"));
  const Surface s = DibToSurface(d);
  std::vector<double> lum;
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 624; ++x)
      lum.push_back(Luminance(platform::Rgb565ToArgb(s.At(x, y)) & 0xFFFFFF));
  std::nth_element(lum.begin(), lum.begin() + lum.size() / 2, lum.end());
  const double median = lum[lum.size() / 2];
  const double blue = Luminance(0x0000FF);
  const double contrast = (std::max(median, blue) + 0.05) / (std::min(median, blue) + 0.05);
  EXPECT_GE(contrast, 3.0) << "median luminance " << median;
  RecordProperty("status_contrast", std::to_string(contrast));
}

// How busy a box of the picture is, as the screen shows it: the mean step of brightness
// between neighbouring 4 x 4 blocks (blocks, so the dither's fine grain does not count), across
// and down, or only across (so a smooth top-to-bottom gradient does not count either).
double Busyness(const Surface& s, int left, int top, int right, int bottom,
                bool across_only = false) {
  auto block = [&](int bx, int by) {
    double sum = 0;
    for (int y = by; y < by + 4; ++y)
      for (int x = bx; x < bx + 4; ++x) {
        const uint32_t c = platform::Rgb565ToArgb(s.At(x, y));
        sum += (R(c) + G(c) + B(c)) / 3.0;
      }
    return sum / 16;
  };
  double sum = 0, n = 0;
  for (int y = top; y + 8 <= bottom; y += 4)
    for (int x = left; x + 8 <= right; x += 4)
      sum += std::abs(block(x + 4, y) - block(x, y)) +
             (across_only ? 0 : std::abs(block(x, y + 4) - block(x, y))),
          n += 1;
  return sum / n;
}

// The room rewards a look: its side walls below the scroller carry detail (insets, grilles,
// a conduit, lamps), quieter where the scroller runs, while the lit strip the status lines are
// written on stays plain across.
TEST(ScenePictures, BackgroundWallsHaveDetailAndTheStatusStripStaysPlain) {
  const Surface s = DibToSurface(ReadDib(File("Background.bmp")));
  const double walls = (Busyness(s, 0, 210, 140, 440) + Busyness(s, 500, 210, 640, 440)) / 2;
  const double strip = Busyness(s, 0, 0, 624, 33, true);
  const double behind_scroller =
      (Busyness(s, 0, 40, 140, 200) + Busyness(s, 500, 40, 640, 200)) / 2;
  RecordProperty("wall_busyness", std::to_string(walls));
  RecordProperty("scroller_wall_busyness", std::to_string(behind_scroller));
  RecordProperty("strip_busyness", std::to_string(strip));
  EXPECT_GT(walls, 7.0) << "walls " << walls;
  EXPECT_LT(behind_scroller, walls) << "behind the scroller " << behind_scroller;
  EXPECT_LT(strip, 2.5) << "strip " << strip;
}

TEST(ScenePictures, InkDrawingIsBlackAndWhiteWithAFewColouredAccents) {
  const Dib d = ReadDib(File("C64Rules.bmp"));
  size_t grey = 0, coloured = 0, dark = 0, light = 0;
  for (uint8_t i : d.indices) {
    const uint32_t c = d.palette[i];
    const int hi = std::max({R(c), G(c), B(c)}), lo = std::min({R(c), G(c), B(c)});
    if (hi - lo < 40) ++grey;
    if (hi - lo > 100) ++coloured;
    if (hi < 70) ++dark;
    if (lo > 190) ++light;
  }
  const double n = double(d.indices.size());
  EXPECT_GT(grey / n, 0.75);
  EXPECT_GT(coloured / n, 0.01);
  EXPECT_GT(dark / n, 0.2);
  EXPECT_GT(light / n, 0.2);
}

// The ink drawing keeps to one ink on one paper: light comes from bare paper between strokes,
// not from tinted glows, so nearly no light pixel carries a colour cast; the coloured accents
// are flat fills.
TEST(ScenePictures, InkDrawingHasNoTintedGlows) {
  const Dib d = ReadDib(File("C64Rules.bmp"));
  size_t tinted = 0;
  for (uint8_t i : d.indices) {
    const uint32_t c = d.palette[i];
    if (std::min({R(c), G(c), B(c)}) > 150 &&
        std::max({R(c), G(c), B(c)}) - std::min({R(c), G(c), B(c)}) > 40)
      ++tinted;
  }
  EXPECT_LT(double(tinted) / double(d.indices.size()), 0.003) << tinted << " tinted light pixels";
}

// The toy lies on its side and travels tip first, the way the scroller carries it: the columns
// just in from its left end are short beside the shaft in the middle, and its flared base on
// the right stands taller than the shaft.
TEST(ScenePictures, ToyLiesOnItsSideTipToTheLeft) {
  const Dib d = ReadDib(File("sc_Dildo.bmp"));
  auto column_height = [&](int x) {
    int n = 0;
    for (int y = 0; y < d.height; ++y) n += d.indices[size_t(y) * d.width + x] != 0;
    return n;
  };
  int left = 0;
  while (left < d.width && column_height(left) == 0) ++left;
  ASSERT_LT(left, d.width / 4);
  const int shaft = column_height(d.width / 2);
  EXPECT_GT(shaft, 36);
  EXPECT_LT(column_height(left + 4), shaft * 6 / 10);
  int base = 0;
  for (int x = d.width * 3 / 4; x < d.width; ++x) base = std::max(base, column_height(x));
  EXPECT_GT(base, shaft + 10);
}

// Skin, as the sailor's face and the toy show it: warm, red above green above blue, and neither
// pale nor dark.
bool Skin(uint32_t c) {
  return R(c) > G(c) + 20 && G(c) > B(c) + 10 && R(c) > 150 && R(c) - B(c) < 150;
}

// The two small pictures are drawn in the small logo's hand: the same navy outline round them,
// and the toy in flesh tones, the sailor with a face of skin under a cap of the chrome's blue.
TEST(ScenePictures, SmallPicturesShareTheNavyOutlineAndTheirTones) {
  struct Case {
    const char* file;
    double skin_at_least;
  };
  for (const Case c : {Case{"sc_Dildo.bmp", 0.6}, Case{"sc_Popeye.bmp", 0.25}}) {
    SCOPED_TRACE(c.file);
    const Dib d = ReadDib(File(c.file));
    // The first visible pixel met from each side along every row is the outline: navy.
    double edges = 0, navy = 0, visible = 0, skin = 0;
    for (int y = 0; y < d.height; ++y) {
      const uint8_t* row = d.indices.data() + size_t(y) * d.width;
      for (int x = 0; x < d.width; ++x)
        if (row[x] != 0) visible += 1, skin += Skin(d.palette[row[x]]);
      for (int dir : {1, -1})
        for (int k = 0; k < d.width; ++k) {
          const int x = dir == 1 ? k : d.width - 1 - k;
          if (row[x] == 0) continue;
          // One pixel in: the edge pixel itself is blended with the black of the key.
          const int in = std::clamp(x + dir, 0, d.width - 1);
          const uint32_t p = d.palette[row[in] != 0 ? row[in] : row[x]];
          edges += 1;
          navy += B(p) > R(p) + 16 && std::max({R(p), G(p), B(p)}) < 120;
          break;
        }
    }
    ASSERT_GT(edges, 40);
    EXPECT_GT(navy / edges, 0.6) << "outline share " << navy / edges;
    EXPECT_GT(skin / visible, c.skin_at_least) << "skin share " << skin / visible;
  }
}

// Mean red and blue of the visible pixels in rows [top, bottom) and columns [left, right).
struct RedBlue {
  double r = 0, b = 0, n = 0;
};
RedBlue VisibleRedBlue(const Dib& d, int top, int bottom, int left, int right) {
  RedBlue m;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (const uint8_t i = d.indices[size_t(y) * d.width + x]; i != 0)
        m.r += R(d.palette[i]), m.b += B(d.palette[i]), m.n += 1;
  if (m.n > 0) m.r /= m.n, m.b /= m.n;
  return m;
}

// The big logo wears the big font's chrome: in each of its two rows of letters the upper part
// is blue and the part below the horizon gold, and gold takes a real share of its lit pixels
// as it does in the font.
TEST(ScenePictures, BiglogoIsBlueOverGoldLikeTheFont) {
  const Dib d = ReadDib(File("Biglogo.bmp"));
  struct Band {
    int top, bottom, left, right;
    bool blue;
  };
  for (const Band band : {Band{10, 30, 40, 580, true}, Band{50, 64, 40, 580, false},
                          Band{100, 120, 170, 450, true}, Band{140, 154, 170, 450, false}}) {
    SCOPED_TRACE(band.top);
    const RedBlue m = VisibleRedBlue(d, band.top, band.bottom, band.left, band.right);
    ASSERT_GT(m.n, 1000);
    if (band.blue)
      EXPECT_GT(m.b, m.r + 60);
    else
      EXPECT_GT(m.r, m.b + 40);
  }
  auto gold_share = [](const Dib& pic) {
    double lit = 0, gold = 0;
    for (uint8_t i : pic.indices) {
      const uint32_t c = pic.palette[i];
      if (i == 0 || std::max({R(c), G(c), B(c)}) < 96) continue;
      lit += 1;
      gold += R(c) > B(c) + 40;
    }
    return gold / lit;
  };
  const double logo = gold_share(d), font = gold_share(ReadDib(File("Bigfont.bmp")));
  RecordProperty("gold_share_logo", std::to_string(logo));
  RecordProperty("gold_share_font", std::to_string(font));
  EXPECT_GT(logo, 0.6 * font) << "logo " << logo << ", font " << font;
}

// The small logo's lettering wears the big font's chrome: blue over the middle of each row of
// letters, gold under it. Columns from 70 on hold only letters, no hammer.
TEST(ScenePictures, SmallLogoLetteringIsBlueOverGold) {
  const Dib d = ReadDib(File("sc_Logo.bmp"));
  struct Band {
    int top, bottom;
    bool blue;
  };
  for (const Band band :
       {Band{6, 17, true}, Band{24, 35, false}, Band{46, 56, true}, Band{64, 74, false}}) {
    SCOPED_TRACE(band.top);
    double r = 0, b = 0, n = 0;
    for (int y = band.top; y < band.bottom; ++y)
      for (int x = 70; x < d.width - 10; ++x)
        if (const uint8_t i = d.indices[size_t(y) * d.width + x]; i != 0)
          r += R(d.palette[i]), b += B(d.palette[i]), n += 1;
    ASSERT_GT(n, 500);
    if (band.blue)
      EXPECT_GT(b / n, r / n + 60);
    else
      EXPECT_GT(r / n, b / n + 60);
  }
}

}  // namespace
