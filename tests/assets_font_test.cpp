// Tests of the embedded "Topaz" font file: what FreeType reads from it (one fixed-pitch 8 x 8
// raster face with the header the system expects), and the glyphs the program draws with it.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_WINFONTS_H
#include FT_FONT_FORMATS_H
#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "assets/embedded.h"
#include "platform/components/builtin_font.h"
#include "platform/components/font_reader.h"
#include "platform/components/fonts.h"
#include "platform/components/system.h"

namespace {

using Rows = std::array<uint8_t, 8>;

// The embedded bytes written to a file of their own, as start-up does; removed at exit.
struct TempFontFile {
  std::filesystem::path dir;
  std::string path;
  TempFontFile() {
    auto bytes = assets::FindEmbedded("topaz.fon");
    // The process id in the name keeps two test runs going at the same time from sharing, and
    // deleting, one directory.
    dir = std::filesystem::temp_directory_path() / ("mt-font-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    path = (dir / "topaz.fon").string();
    // A failed open is not reported here: path is still set, and the tests that open the file fail
    // on it instead.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  ~TempFontFile() {
    // With an error code remove_all reports failure without throwing; an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The file is written on the first call, and later calls share that one copy. The returned
// reference stays valid until static objects are destroyed.
const std::string& FontFile() {
  static const TempFontFile file;
  return file.path;
}

// Packs a drawn glyph into one byte per row with the leftmost pixel in the top bit, so x = 2 sets
// 0x20. A pixel outside the 8 x 8 cell only raises *outside, which is never cleared here: the
// caller must start it at false.
Rows FromPixels(const fonts::Strike& s, uint8_t ch, bool* outside) {
  Rows rows{};
  s.ForEachPixel(ch, [&](int x, int y) {
    if (x < 0 || x > 7 || y < 0 || y > 7)
      *outside = true;
    else
      rows[static_cast<size_t>(y)] |= static_cast<uint8_t>(0x80 >> x);
  });
  return rows;
}

// Packs a drawing in the same bit order as FromPixels, so the two compare directly: "..###..."
// becomes 0x20 | 0x10 | 0x08 = 0x38. Each string must have at least eight characters.
Rows Art(const std::array<const char*, 8>& art) {
  Rows rows{};
  for (size_t y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (art[y][x] == '#') rows[y] |= static_cast<uint8_t>(0x80 >> x);
  return rows;
}

// Owns a FreeType library and one face opened from a file. Failure leaves face null rather than
// throwing, so a test must check it before use.
struct FreeTypeFace {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FreeTypeFace(const std::string& path, FT_Long index) {
    if (FT_Init_FreeType(&lib) == 0) FT_New_Face(lib, path.c_str(), index, &face);
  }
  ~FreeTypeFace() {
    // The face goes first, because FT_Done_FreeType also destroys the faces still open in its
    // library and would leave this pointer dangling.
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

// Reads a little-endian 16-bit value, or 0 where it would run past the end. A truncated file
// therefore fails an expectation or ends the resource walk instead of reading out of bounds.
unsigned U16(std::span<const uint8_t> b, size_t at) {
  return at + 1 < b.size() ? b[at] | (b[at + 1] << 8) : 0;
}

// The executable around the font: module name "TOPAZ", one font directory and one font.
TEST(TopazFont, IsAnExecutableWithOneFontDirectoryAndOneFont) {
  const auto b = assets::FindEmbedded("topaz.fon");
  ASSERT_GE(b.size(), 0x40u);
  ASSERT_EQ(b[0], 'M');
  ASSERT_EQ(b[1], 'Z');
  // The 32-bit offset of the NE header, put together from its low and high halves.
  const size_t ne = U16(b, 0x3C) | (U16(b, 0x3E) << 16);
  // Direct indexing of b is unchecked, so the header must be known to lie inside the file before
  // its signature is read.
  ASSERT_LT(ne + 0x40, b.size());
  ASSERT_EQ(b[ne], 'N');
  ASSERT_EQ(b[ne + 1], 'E');

  const size_t names = ne + U16(b, ne + 0x26);  // resident names: the module name comes first
  ASSERT_LT(names + 6, b.size());
  // The name is stored as a length byte followed by its characters without a terminator, hence the
  // explicit length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[names + 1]), b[names]), "TOPAZ");

  size_t at = ne + U16(b, ne + 0x24);  // resource table
  // Offsets and lengths in this table count units of 1 << shift bytes: with a shift of 4, a stored
  // 3 means 48 bytes.
  const unsigned shift = U16(b, at);
  at += 2;
  int fontdirs = 0, fonts_found = 0;
  // A type of 0 ends the table. Each type block is an 8-byte head followed by count entries of 12
  // bytes, so the inner loop leaves at on the next block's head.
  while (at + 8 <= b.size() && U16(b, at) != 0) {
    const unsigned type = U16(b, at), count = U16(b, at + 2);
    at += 8;
    for (unsigned i = 0; i < count; ++i, at += 12) {
      const size_t offset = static_cast<size_t>(U16(b, at)) << shift;
      const size_t length = static_cast<size_t>(U16(b, at + 2)) << shift;
      EXPECT_LE(offset + length, b.size()) << "resource beyond the file";
      // The top bit marks a numeric type rather than a named one: 7 is a font directory, 8 a font.
      if (type == 0x8007) {
        ++fontdirs;
        EXPECT_EQ(U16(b, offset), 1u) << "one entry in the font directory";
      }
      if (type == 0x8008) {
        ++fonts_found;
        EXPECT_EQ(U16(b, offset), 0x200u) << "font version";
      }
    }
  }
  EXPECT_EQ(fontdirs, 1);
  EXPECT_EQ(fonts_found, 1);
}

TEST(TopazFont, IsOneRasterFaceOfEightByEightWithTheExpectedHeader) {
  ASSERT_EQ(assets::FindEmbedded("topaz.fon").size(), 3248u);
  FreeTypeFace ft(FontFile(), 0);
  ASSERT_NE(ft.face, nullptr) << "FreeType cannot open the font file";
  FT_Face f = ft.face;
  EXPECT_EQ(f->num_faces, 1);
  EXPECT_STREQ(f->family_name, "Topaz");
  EXPECT_STREQ(FT_Get_Font_Format(f), "Windows FNT");
  EXPECT_TRUE(FT_IS_FIXED_WIDTH(f));
  EXPECT_FALSE(FT_IS_SCALABLE(f));
  // Must hold before available_sizes[0] is read below.
  ASSERT_EQ(f->num_fixed_sizes, 1);
  EXPECT_EQ(f->available_sizes[0].width, 8);
  EXPECT_EQ(f->available_sizes[0].height, 8);

  FT_WinFNT_HeaderRec h{};
  ASSERT_EQ(FT_Get_WinFNT_Header(f, &h), 0);
  const struct {
    const char* field;
    // A common type lets header fields of different widths share one table, and the loop below
    // names each field that differs instead of stopping at the first.
    long actual, expected;
  } fields[] = {
      {"version", h.version, 0x200},
      {"points", h.nominal_point_size, 6},
      {"vertical dpi", h.vertical_resolution, 96},
      {"horizontal dpi", h.horizontal_resolution, 96},
      {"ascent", h.ascent, 7},
      {"internal leading", h.internal_leading, 0},
      {"weight", h.weight, 400},
      {"italic", h.italic, 0},
      {"underline", h.underline, 0},
      {"strike-out", h.strike_out, 0},
      {"charset", h.charset, 0},
      {"pixel width", h.pixel_width, 8},
      {"pixel height", h.pixel_height, 8},
      {"variable pitch bit", h.pitch_and_family & 1, 0},
      {"average width", h.avg_width, 8},
      {"maximum width", h.max_width, 8},
      {"first char", h.first_char, 32},
      {"last char", h.last_char, 255},
      {"default char (from first)", h.default_char, 0},
      {"break char (from first)", h.break_char, 0},
  };
  for (const auto& c : fields) EXPECT_EQ(c.actual, c.expected) << c.field;
}

// Every glyph in the file is a full 8 x 8 cell, and the same as the program's built-in face.
TEST(TopazFont, EveryGlyphIsAnEightPixelCellAndMatchesTheBuiltInFace) {
  FreeTypeFace ft(FontFile(), 0);
  ASSERT_NE(ft.face, nullptr);
  FT_Face f = ft.face;
  // FreeType selects a charmap by itself only if it finds a Unicode one, so the face's first
  // charmap is chosen explicitly before codes are looked up.
  ASSERT_EQ(FT_Set_Charmap(f, f->charmaps[0]), 0);
  // A face with only bitmaps needs one of its fixed sizes selected before a glyph can be loaded.
  ASSERT_EQ(FT_Select_Size(f, 0), 0);
  for (int code = 32; code <= 255; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    // Index 0 is FreeType's missing glyph, so every code from 32 to 255 must have one of its own.
    ASSERT_NE(FT_Get_Char_Index(f, static_cast<FT_ULong>(code)), 0u);
    ASSERT_EQ(FT_Load_Char(f, static_cast<FT_ULong>(code), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO),
              0);
    const FT_GlyphSlot g = f->glyph;
    // Advances are in 26.6 fixed point, 64 units to a pixel.
    EXPECT_EQ(g->advance.x, 8 * 64);
    ASSERT_EQ(g->bitmap.pixel_mode, FT_PIXEL_MODE_MONO);
    ASSERT_EQ(g->bitmap.width, 8u);
    ASSERT_EQ(g->bitmap.rows, 8u);
    EXPECT_EQ(g->bitmap_left, 0);
    // The top row lies 7 pixels above the baseline, in line with the ascent of 7, which leaves one
    // of the eight rows below it.
    EXPECT_EQ(g->bitmap_top, 7);
    Rows rows{};
    // Eight one-bit pixels fill exactly one byte, but rows are pitch bytes apart in the buffer,
    // which need not be 1.
    for (size_t y = 0; y < 8; ++y)
      rows[y] = g->bitmap.buffer[static_cast<int>(y) * g->bitmap.pitch];
    // The built-in table starts at the space, so 'A' (65) is entry 33.
    for (size_t y = 0; y < 8; ++y) EXPECT_EQ(rows[y], kBuiltinFont8x8[code - 32][y]) << "row " << y;
  }
}

// The font as the program reaches it: registered from the file, selected by name at size 10.
TEST(TopazFont, RegisteredFaceDrawsTheDesignedGlyphs) {
  // Registration outlasts this call, so the test removes the font again at its end and checks that
  // the name is gone.
  ASSERT_EQ(AddFontResourceA(FontFile().c_str()), 1);
  ASSERT_TRUE(fonts::IsRegistered("Topaz"));
  const fonts::Strike& s = fonts::Select("Topaz", 10);
  EXPECT_EQ(s.Height(), 8);
  EXPECT_EQ(s.Ascent(), 7);

  const struct {
    uint8_t code;
    std::array<const char*, 8> art;
  } cases[] = {
      {' ',
       {"........", "........", "........", "........", "........", "........", "........",
        "........"}},
      {'A',
       {"..###...", ".##.##..", "##...##.", "##...##.", "#######.", "##...##.", "##...##.",
        "........"}},
      {'g',
       {"........", "........", ".######.", "##...##.", "##...##.", ".######.", ".....##.",
        ".#####.."}},
      {'0',
       {"..###...", ".##.##..", "##...##.", "##.#.##.", "##...##.", ".##.##..", "..###...",
        "........"}},
      {0xB7,
       {"........", "........", "........", "...##...", "...##...", "........", "........",
        "........"}},
      {0xA7,
       {"..####..", ".##.....", ".####...", ".##.##..", "..####..", "....##..", ".####...",
        "........"}},
      {0xE9,
       {"....#...", "...#....", ".#####..", "##...##.", "#######.", "##......", ".#####..",
        "........"}},
      {0xC4,
       {".##.##..", "..###...", ".##.##..", "##...##.", "#######.", "##...##.", "##...##.",
        "........"}},
      // Codes below the first character draw the default character, the blank space cell.
      {0,
       {"........", "........", "........", "........", "........", "........", "........",
        "........"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    EXPECT_EQ(s.Advance(c.code), 8);
    // Starts afresh for each glyph, since FromPixels only ever sets it.
    bool outside = false;
    EXPECT_EQ(FromPixels(s, c.code, &outside), Art(c.art));
    EXPECT_FALSE(outside);
  }
  EXPECT_TRUE(RemoveFontResourceA(FontFile().c_str()));
  EXPECT_FALSE(fonts::IsRegistered("Topaz"));
}

// The kB of the process's memory that map files (/proc/self/status), or -1.
long ResidentFileKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long kb = -1;
  while (status >> key) {
    if (key == "RssFile:") status >> kb;
    status.ignore(256, '\n');
  }
  return kb;
}

TEST(TopazFont, FreeTypeIsGivenBackOnceReadAndReadsTheFontAgainTheSame) {
  const auto file = assets::FindEmbedded("topaz.fon");
  // The reference reading, taken before the library's pages are released, for the comparison at
  // the end.
  const std::vector<fonts::FaceData> first = fonts::ReadRasterFaces(file.data(), file.size());
  ASSERT_FALSE(first.empty());
  // FreeType's code in memory again, as any use brings it back; then given back.
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(lib, file.data(), static_cast<FT_Long>(file.size()), 0, &face), 0);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  // Measured after the face and library are closed, so that the release below is the only step
  // between the two readings.
  const long before = ResidentFileKb();
  if (before < 0) GTEST_SKIP() << "no /proc/self/status";
  // The address of one FreeType function serves to tell which library's pages to release.
  platform::ReleaseLibraryPages(reinterpret_cast<const void*>(&FT_Init_FreeType));
  // The figure covers the whole process, so a clear drop is asked for: from 9000 kB it must fall
  // below 8936.
  EXPECT_LT(ResidentFileKb(), before - 64) << "kB before: " << before;

  // Calling FreeType again makes the system bring its released pages back, and the result must not
  // differ.
  const std::vector<fonts::FaceData> again = fonts::ReadRasterFaces(file.data(), file.size());
  // The sizes are asserted here and for the strikes below because the loops index again by the
  // counts of first.
  ASSERT_EQ(again.size(), first.size());
  for (size_t f = 0; f < first.size(); ++f) {
    EXPECT_EQ(again[f].name, first[f].name);
    ASSERT_EQ(again[f].strikes.size(), first[f].strikes.size());
    for (size_t k = 0; k < first[f].strikes.size(); ++k)
      EXPECT_EQ(again[f].strikes[k].bits, first[f].strikes[k].bits) << f << " " << k;
  }
}

}  // namespace
