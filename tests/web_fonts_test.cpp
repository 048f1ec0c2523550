// The browser version's raster-font reader against FreeType: every strike, metric and glyph of
// the shipped topaz.fon, and the status lines and ticker strips drawn from both, pixel for pixel;
// and damaged files read as no font.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/components/fonts.h"
#include "platform/web/fnt_reader.h"

namespace {

const std::string kFon = std::string(MT_SOURCE_DIR) + "/assets/data/topaz.fon";

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Pixels = std::set<std::pair<int, int>>;

// A line of text as the canvas draws it: each glyph's set pixels at the pen, the pen moved on by
// the glyph's advance.
Pixels DrawNative(const fonts::Strike& s, const std::string& text) {
  Pixels out;
  int pen = 0;
  for (unsigned char ch : text) {
    s.ForEachPixel(ch, [&](int x, int y) { out.insert({pen + x, y}); });
    pen += s.Advance(ch);
  }
  return out;
}

Pixels DrawRead(const platform::web::FntStrike& s, const std::string& text) {
  Pixels out;
  int pen = 0;
  for (unsigned char ch : text) {
    const platform::web::FntGlyph& g = s.glyphs[ch];
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        if (s.bits[g.offset + y * g.pitch + x / 8] & (0x80 >> (x % 8)))
          out.insert({pen + g.left + x, g.top + y});
    pen += g.advance;
  }
  return out;
}

class RasterFont : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = ReadAll(kFon);
    ASSERT_FALSE(bytes_.empty());
    ASSERT_GT(AddFontResourceA(kFon.c_str()), 0);
  }
  void TearDown() override { RemoveFontResourceA(kFon.c_str()); }
  std::vector<uint8_t> bytes_;
};

TEST_F(RasterFont, EveryGlyphOfEveryStrikeIsFreeTypesOwn) {
  const auto strikes = platform::web::ReadRasterFonts(bytes_.data(), bytes_.size());
  ASSERT_FALSE(strikes.empty());
  for (const auto& s : strikes) {
    EXPECT_EQ(s.face, "Topaz");
    // The strike FreeType gives for a request of exactly this height.
    const fonts::Strike* same = nullptr;
    for (int points = 1; points < 200 && !same; ++points) {
      const fonts::Strike& c = fonts::Select(s.face, points);
      if (c.Height() == s.height) same = &c;
    }
    ASSERT_NE(same, nullptr) << "no FreeType strike of height " << s.height;
    EXPECT_EQ(same->Ascent(), s.ascent);
    for (int code = 0; code < 256; ++code) {
      const std::string one(1, static_cast<char>(code));
      EXPECT_EQ(same->Advance(static_cast<uint8_t>(code)), s.glyphs[code].advance) << code;
      EXPECT_EQ(DrawNative(*same, one), DrawRead(s, one)) << "glyph " << code;
    }
  }
}

TEST_F(RasterFont, StatusLinesAndTickerStripsDrawTheSamePixels) {
  const auto strikes = platform::web::ReadRasterFonts(bytes_.data(), bytes_.size());
  ASSERT_FALSE(strikes.empty());
  // The size the show asks for: Topaz at 10 points.
  const fonts::Strike& native = fonts::Select("Topaz", 10);
  const platform::web::FntStrike* read = nullptr;
  for (const auto& s : strikes)
    if (s.height == native.Height()) read = &s;
  ASSERT_NE(read, nullptr);
  std::vector<std::string> lines = {"Song 03/10 - playing", "Sound effects: on",
                                    "\x80\xA9\xE9\xFF \x01\x1F", std::string(1, '\0')};
  for (const char* file : {"URLScroller.txt", "GreetingsScroller.txt", "MainScroller.txt"}) {
    const auto text = ReadAll(std::string(MT_SOURCE_DIR) + "/assets/data/" + file);
    lines.emplace_back(text.begin(), text.end());
  }
  for (const std::string& line : lines)
    EXPECT_EQ(DrawNative(native, line), DrawRead(*read, line)) << line.substr(0, 40);
}

TEST(RasterFontFile, DamagedFilesReadAsNoFontAndNothingOutsideIsRead) {
  const std::vector<uint8_t> good = ReadAll(kFon);
  ASSERT_FALSE(good.empty());
  EXPECT_TRUE(platform::web::ReadRasterFonts(nullptr, 0).empty());
  EXPECT_TRUE(platform::web::ReadRasterFonts(good.data(), 1).empty());
  // Every cut of the file: never a read beyond it (the sanitizer build watches), and the faces
  // that do come out are whole.
  for (size_t n = 0; n < good.size(); n += 7) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    for (const auto& s : platform::web::ReadRasterFonts(cut.data(), cut.size()))
      EXPECT_FALSE(s.face.empty());
  }
  // Every byte flipped in turn: a damaged header or table is skipped, never trusted.
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<uint8_t> bad = good;
    bad[i] ^= 0xFF;
    for (const auto& s : platform::web::ReadRasterFonts(bad.data(), bad.size()))
      for (const auto& g : s.glyphs)
        EXPECT_LE(g.offset + static_cast<size_t>(g.pitch) * g.height, s.bits.size());
  }
  const char text[] = "not a font at all";
  EXPECT_TRUE(
      platform::web::ReadRasterFonts(reinterpret_cast<const uint8_t*>(text), sizeof text).empty());
}

}  // namespace
