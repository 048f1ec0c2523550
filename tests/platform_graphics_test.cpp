// Tests of the drawing half of the platform layer: the bitmap and icon readers, the blitters, the
// canvas (fills, text, rectangle copies), the raster font table and the picture list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/components/builtin_font.h"
#include "platform/components/canvas.h"
#include "platform/components/fonts.h"
#include "platform/components/image_list.h"
#include "platform/gfx/dib.h"
#include "platform/gfx/frame_pages.h"
#include "platform/gfx/surface.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Fixtures: a small BMP writer, surfaces from literal rows, a reference blitter.

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Bytes go lowest first, the order BMP and ICO files use, so 24 is stored as 18 00 in hex.
  // Neither helper checks the index, so the buffer must already have its full size.
  b[at] = v & 0xFF;
  b[at + 1] = (v >> 8) & 0xFF;
}
// Negative numbers arrive here cast to unsigned and come out in two's complement: a height of -3
// is written as FD FF FF FF.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// Describes a picture for MakeBmp, which checks nothing: rows must hold height rows of width
// entries, and at 4 bits a value must stay within 0 to 15, because two of them are merged into one
// byte.
struct BmpLayout {
  int width = 0, height = 0, bits = 8;
  std::vector<uint32_t> palette;       // 0x00RRGGBB
  std::vector<std::vector<int>> rows;  // indices, top row first
  bool top_down = false;
  // Sizes above 40 push the palette and the pixels back and leave the extra header bytes zero.
  // MakeBmp writes header fields up to file offset 50, so the header must reach at least that far.
  uint32_t header_size = 40;
  // When false, the colour count field holds zero, which in a BMP stands for 2^bits entries. The
  // palette must then really have that many, or the pixels would not follow where a reader expects
  // them.
  bool write_clr_used = true;
};

// Lays the file out as a 14-byte file header, the info header, four bytes per palette entry and
// the pixel rows. Tests damage the result by fixed offsets: 10 pixel offset, 14 header size, 18
// width, 22 height, 26 planes, 28 bit depth, 30 compression, 46 colour count.
std::vector<uint8_t> MakeBmp(const BmpLayout& s) {
  // Rows are padded to a multiple of four bytes. Five pixels at 8 bits are 40 bits, (40 + 31) / 32
  // = 2 words, so 8 bytes; at 4 bits they are 20 bits, one word, so 4 bytes.
  const size_t stride = ((s.width * s.bits + 31) / 32) * 4;
  const size_t palette_at = 14 + s.header_size;
  const size_t data_at = palette_at + s.palette.size() * 4;
  // The zero fill does real work: it leaves the compression field at "none", clears the row
  // padding and the fourth byte of the palette entries, and gives the 4-bit rows a blank start to
  // be ORed into.
  std::vector<uint8_t> b(data_at + stride * s.height, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, static_cast<uint32_t>(data_at));
  Put32(b, 14, s.header_size);
  Put32(b, 18, static_cast<uint32_t>(s.width));
  // A negative height is how a BMP says that its top row is stored first.
  Put32(b, 22, static_cast<uint32_t>(s.top_down ? -s.height : s.height));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<uint32_t>(s.bits));
  Put32(b, 46, s.write_clr_used ? static_cast<uint32_t>(s.palette.size()) : 0);
  for (size_t i = 0; i < s.palette.size(); ++i) {
    // Palette entries are stored blue, green, red, unused, so 0xFF0000 becomes 00 00 FF 00.
    b[palette_at + 4 * i] = s.palette[i] & 0xFF;
    b[palette_at + 4 * i + 1] = (s.palette[i] >> 8) & 0xFF;
    b[palette_at + 4 * i + 2] = (s.palette[i] >> 16) & 0xFF;
  }
  for (int y = 0; y < s.height; ++y) {
    // Bottom-up files hold the last row first: with a height of 3, picture row 0 goes to stored
    // row 2.
    const int stored = s.top_down ? y : s.height - 1 - y;
    uint8_t* row = b.data() + data_at + stride * stored;
    for (int x = 0; x < s.width; ++x) {
      const int v = s.rows[y][x];
      // At 4 bits two pixels share a byte, the even column in the high half. The row 1, 2, 3, 4, 0
      // is packed as 12 34 00 in hex, the last low half being padding.
      if (s.bits == 8)
        row[x] = static_cast<uint8_t>(v);
      else
        row[x / 2] |= static_cast<uint8_t>((x & 1) ? v : v << 4);
    }
  }
  return b;
}

// A 5 x 3 picture: odd width, so rows carry padding at both depths.
BmpLayout SmallPicture(int bits) {
  BmpLayout s;
  s.width = 5;
  s.height = 3;
  s.bits = bits;
  // Five entries are fewer than either depth allows, so the colour count has to be written, unless
  // the caller first pads the palette to its full size.
  s.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
  s.rows = {{1, 2, 3, 4, 0}, {0, 0, 1, 1, 2}, {4, 3, 2, 1, 0}};
  return s;
}

// The width comes from the first row, so there must be at least one row and the others must be no
// shorter than it.
Surface FromRows(const std::vector<std::vector<uint16_t>>& rows) {
  Surface s(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) s.At(x, y) = rows[y][x];
  return s;
}

// Turns the pixels into nested vectors, which compare as a whole and which the test framework can
// print when two pictures differ.
std::vector<std::vector<uint16_t>> ToRows(const Surface& s) {
  std::vector<std::vector<uint16_t>> rows(s.Height(), std::vector<uint16_t>(s.Width()));
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) rows[y][x] = s.At(x, y);
  return rows;
}

// A surface whose every pixel is distinct (and none 0), so a wrong source pixel shows.
Surface Numbered(int w, int h, uint16_t base) {
  // Values run from base to base + w * h - 1. They stay distinct and nonzero while base is above 0
  // and the last one fits in 16 bits; beyond that the cast wraps round.
  Surface s(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.At(x, y) = static_cast<uint16_t>(base + y * w + x);
  return s;
}

// The obvious per-pixel copy the fast blitters must agree with.
void ReferenceCopy(Surface& d, int x, int y, const Surface& s, TRect r, int mode, uint16_t key) {
  // The mode picks the rule: 0 plain copy, 1 copy except where the source equals the key, 2 OR
  // into the destination. The key is ignored in modes 0 and 2.
  for (int sy = r.Top; sy < r.Bottom; ++sy)
    for (int sx = r.Left; sx < r.Right; ++sx) {
      // The position belongs to the rectangle's own corner, even when that corner lies outside the
      // source. With r.Left = -2, source column 0 lands at x + 2, so clipping drops pixels but
      // does not shift the remaining ones.
      const int dx = x + sx - r.Left, dy = y + sy - r.Top;
      if (sx < 0 || sy < 0 || sx >= s.Width() || sy >= s.Height()) continue;
      if (dx < 0 || dy < 0 || dx >= d.Width() || dy >= d.Height()) continue;
      const uint16_t c = s.At(sx, sy);
      if (mode == 0) d.At(dx, dy) = c;
      if (mode == 1 && c != key) d.At(dx, dy) = c;
      if (mode == 2) d.At(dx, dy) |= c;
    }
}

// ---------------------------------------------------------------------------------------------
// Bitmap reader

TEST(DibReader, ReadsEightAndFourBitPicturesBottomUpAndTopDown) {
  struct Case {
    int bits;
    bool top_down;
    uint32_t header;
    bool clr_used;
  };
  // The cases cross depth with row order, and add a zero colour count and a longer header. With a
  // 124-byte header the palette starts at 138; a reader that assumed 54 would find zeros there.
  const Case cases[] = {{8, false, 40, true},
                        {4, false, 40, true},
                        {8, true, 40, true},
                        {4, true, 40, false},
                        {8, false, 124, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.bits << " bits, top_down " << c.top_down << ", header " << c.header);
    BmpLayout layout = SmallPicture(c.bits);
    layout.top_down = c.top_down;
    layout.header_size = c.header;
    layout.write_clr_used = c.clr_used;
    if (!c.clr_used) layout.palette.resize(16, 0);  // 2^bits entries follow the header
    const std::vector<uint8_t> file = MakeBmp(layout);
    const Dib dib = ReadDib(file);
    // The sizes are asserted, not just expected, because the loop below indexes the pixels with a
    // fixed row length of 5.
    ASSERT_EQ(dib.width, 5);
    ASSERT_EQ(dib.height, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(dib.indices[y * 5 + x], layout.rows[y][x]) << x << "," << y;
    EXPECT_EQ(dib.palette[1], 0xFF0000u);
    EXPECT_EQ(dib.palette[4], 0x808080u);
    // Neither depth's file supplies entry 200, so the reader has to clear the palette entries it
    // does not load.
    EXPECT_EQ(dib.palette[200], 0u);
    // Read for size and palette only, or straight into RGB565: the same picture.
    const Dib header = ReadDibHeader(file);
    EXPECT_EQ(header.width, 5);
    EXPECT_EQ(header.height, 3);
    EXPECT_EQ(header.palette, dib.palette);
    // Reading the header alone yields the size and palette but leaves the index array empty.
    EXPECT_TRUE(header.indices.empty());
    EXPECT_EQ(ToRows(ReadDibSurface(file)), ToRows(DibToSurface(dib)));
  }
}

TEST(DibReader, ConvertsThroughThePaletteToRgb565) {
  // RGB565 keeps the top 5, 6 and 5 bits of red, green and blue. For grey 0x80 that is 16, 32 and
  // 16, and 16 << 11 | 32 << 5 | 16 = 0x8410.
  const Surface s = DibToSurface(ReadDib(MakeBmp(SmallPicture(8))));
  // 0xFF0000 red, 0x00FF00 green, 0x0000FF blue, 0x808080 grey.
  const std::vector<std::vector<uint16_t>> expected = {{0xF800, 0x07E0, 0x001F, 0x8410, 0x0000},
                                                       {0x0000, 0x0000, 0xF800, 0xF800, 0x07E0},
                                                       {0x8410, 0x001F, 0x07E0, 0xF800, 0x0000}};
  EXPECT_EQ(ToRows(s), expected);
}

TEST(DibReader, RejectsBrokenFilesWithAClearMessage) {
  const std::vector<uint8_t> good = MakeBmp(SmallPicture(8));
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  };
  // One field is spoiled per case, and the third member is a fragment that must occur in the
  // exception's text. The fragments tie a rejection to its own check, so a file refused for some
  // other reason still fails the test.
  const Case cases[] = {
      {"no magic", [](auto& b) { b[0] = 'X'; }, "BM"},
      {"RLE8", [](auto& b) { Put32(b, 30, 1); }, "compress"},
      {"24 bit", [](auto& b) { Put16(b, 28, 24); }, "24-bit"},
      {"1 bit", [](auto& b) { Put16(b, 28, 1); }, "1-bit"},
      {"absurd width", [](auto& b) { Put32(b, 18, 1000000); }, "width"},
      {"negative width", [](auto& b) { Put32(b, 18, static_cast<uint32_t>(-5)); }, "width"},
      {"zero height", [](auto& b) { Put32(b, 22, 0); }, "height"},
      {"most negative height", [](auto& b) { Put32(b, 22, 0x80000000u); }, "height"},
      {"huge picture",
       [](auto& b) {
         // Both sizes have to pass the range checks so that the missing data is what gets
         // reported: 16000 rows of 16000 bytes are 256,000,000 bytes, while the file has 98.
         Put32(b, 18, 16000);
         Put32(b, 22, 16000);
       },
       "truncated"},
      {"palette too big", [](auto& b) { Put32(b, 46, 257); }, "palette"},
      {"core header", [](auto& b) { Put32(b, 14, 12); }, "OS/2"},
      {"header too large", [](auto& b) { Put32(b, 14, 4000); }, "header"},
      {"data offset past end", [](auto& b) { Put32(b, 10, 100000); }, "offset"},
      {"data offset inside header", [](auto& b) { Put32(b, 10, 20); }, "offset"},
      {"two planes", [](auto& b) { Put16(b, 26, 2); }, "plane"},
      {"last byte missing", [](auto& b) { b.pop_back(); }, "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    // The damage is done to a fresh copy, so one case's fault cannot hide the next one's.
    c.damage(bad);
    try {
      ReadDib(bad);
      // Reached only when ReadDib returned without throwing. An exception of another type is not
      // caught here and fails the test by itself.
      ADD_FAILURE() << "accepted";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The file is 86 bytes long: 54 of headers, 20 of palette and 3 rows of 4. Cuts from 0 to 85 bytes
// therefore end in each of these parts, and the header-only reader must refuse a cut in the pixels
// too.
TEST(DibReader, EveryTruncationIsRejected) {
  const std::vector<uint8_t> good = MakeBmp(SmallPicture(4));
  for (size_t n = 0; n < good.size(); ++n) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_THROW(ReadDib(cut), EInvalidGraphic) << n << " bytes";
    EXPECT_THROW(ReadDibHeader(cut), EInvalidGraphic) << n << " bytes";
    EXPECT_THROW(ReadDibSurface(cut), EInvalidGraphic) << n << " bytes";
  }
  // The uncut file must still be read; otherwise a reader that refused everything would pass the
  // loop above.
  EXPECT_NO_THROW(ReadDib(good));
}

// A 32 x 32 icon: XOR rows at 4 or 8 bits, then the AND mask, both bottom row first.
std::vector<uint8_t> MakeIcon(int bits) {
  // The icon has a 6-byte directory header and one 16-byte entry, so its image begins at offset
  // 22. The image size at 4 bits is 40 header + 64 palette + 512 colour rows + 128 mask = 744
  // bytes.
  const int w = 32, h = 32, colours = 1 << bits;
  const size_t stride = ((w * bits + 31) / 32) * 4, mask_stride = 4;
  const size_t image = 40 + colours * 4 + stride * h + mask_stride * h;
  std::vector<uint8_t> b(6 + 16 + image, 0);
  // Type 1 marks an icon, and the next field counts the images.
  Put16(b, 2, 1);
  Put16(b, 4, 1);
  b[6] = w;
  b[7] = h;
  Put16(b, 6 + 4, 1);
  Put16(b, 6 + 6, static_cast<uint32_t>(bits));
  Put32(b, 6 + 8, static_cast<uint32_t>(image));
  Put32(b, 6 + 12, 22);
  const size_t at = 22;
  Put32(b, at, 40);
  Put32(b, at + 4, w);
  // An icon's header gives twice the visible height, because the colour rows and the mask rows are
  // counted together: 64 for 32 visible rows.
  Put32(b, at + 8, 2 * h);
  Put16(b, at + 12, 1);
  Put16(b, at + 14, static_cast<uint32_t>(bits));
  // Palette: index 1 red, index 2 white.
  b[at + 40 + 4 + 2] = 0xFF;
  // Entries are stored blue, green, red. Entry 1 above got its third byte alone, which makes it
  // red; entry 2 gets all three and becomes white. Entry 0 stays black and is used by no pixel.
  b[at + 40 + 8] = b[at + 40 + 9] = b[at + 40 + 10] = 0xFF;
  const size_t pixels = at + 40 + colours * 4, mask = pixels + stride * h;
  for (int y = 0; y < h; ++y) {
    const int stored = h - 1 - y;
    for (int x = 0; x < w; ++x) {
      // Even x + y gives index 1, red, and odd gives index 2, white. So (4,2) is red and (5,2) is
      // white, as the reader test expects.
      const int index = (x + y) % 2 + 1;  // checkered red and white
      if (bits == 8)
        b[pixels + stride * stored + x] = static_cast<uint8_t>(index);
      else
        b[pixels + stride * stored + x / 2] |= static_cast<uint8_t>((x & 1) ? index : index << 4);
      // A set mask bit means transparent, and the leftmost pixel is the highest bit: x = 3 sets
      // 0x80 >> 3 = 0x10, so a row below the top band starts with the mask byte 0xF0.
      if (x < 4 || y < 2)  // a transparent band along the left and top edges
        b[mask + mask_stride * stored + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return b;
}

// Both depths must give the same ARGB picture. Masked pixels become 0 altogether, colour included,
// and the others get alpha 0xFF.
TEST(IconReader, ReadsColoursAndMask) {
  for (int bits : {4, 8}) {
    SCOPED_TRACE(bits);
    const platform::IconImage icon = ReadIcon(MakeIcon(bits));
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    ASSERT_EQ(icon.argb.size(), 32u * 32u);
    EXPECT_EQ(icon.argb[0], 0u);                    // (0,0): masked
    EXPECT_EQ(icon.argb[2 * 32 + 3], 0u);           // (3,2): masked
    EXPECT_EQ(icon.argb[2 * 32 + 4], 0xFFFF0000u);  // (4,2): red, opaque
    EXPECT_EQ(icon.argb[2 * 32 + 5], 0xFFFFFFFFu);  // (5,2): white
    // The far corner guards against a flipped result: the transparent band is at the top and left,
    // so a picture turned over in either direction would have a masked pixel here.
    EXPECT_EQ(icon.argb[31 * 32 + 31], 0xFFFF0000u);
  }
}

TEST(IconReader, RejectsBrokenIcons) {
  const std::vector<uint8_t> good = MakeIcon(4);
  // The cuts end before any data, inside the directory header, inside the entry, inside the image
  // header (offsets 22 to 61), and one byte short of the full mask.
  for (size_t n : {size_t{0}, size_t{5}, size_t{21}, size_t{60}, good.size() - 1}) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_THROW(ReadIcon(cut), EInvalidGraphic) << n;
  }
  std::vector<uint8_t> cursor = good;
  cursor[2] = 2;  // a cursor file, not an icon
  EXPECT_THROW(ReadIcon(cursor), EInvalidGraphic);
  std::vector<uint8_t> deep = good;
  // Offset 14 of the image header is the bit depth. The directory entry still says 4, so the
  // reader has to judge the depth by the image itself.
  Put16(deep, 22 + 14, 24);
  EXPECT_THROW(ReadIcon(deep), EInvalidGraphic);
}

// ---------------------------------------------------------------------------------------------
// Blitters

// The frame pages hand out at most a few distinct, writable blocks, refuse what is too large,
// take back only their own, and hand a block given back out again. Surfaces asking for them keep
// their pixels when moved and work on as ordinary ones once none are left.
TEST(FramePages, FewBlocksGivenBackAndTakenAgainAndSurfacesBeyondThem) {
  EXPECT_EQ(platform::TakeFramePages(platform::kFramePagesBytes + 1), nullptr);
  EXPECT_EQ(platform::TakeFramePages(0), nullptr);
  std::vector<void*> taken;
  // Takes blocks until none is left. The number found may be zero, in which case the parts that
  // need a block are skipped or have nothing to check.
  while (void* p = platform::TakeFramePages(platform::kFramePagesBytes)) {
    ASSERT_LT(taken.size(), 8u) << "more blocks than one page holds";
    // Block i is filled with i + 1, and the bytes are checked only after the last block is filled.
    // If two blocks overlapped, the later fill would have overwritten the earlier number.
    std::memset(p, static_cast<int>(taken.size()) + 1, platform::kFramePagesBytes);
    taken.push_back(p);
  }
  for (size_t i = 0; i < taken.size(); ++i)
    EXPECT_EQ(static_cast<uint8_t*>(taken[i])[platform::kFramePagesBytes - 1], i + 1);
  int heap_value = 0;
  // An address that did not come from the frame pages must be refused, so a caller can tell from
  // the result which way its memory has to be freed.
  EXPECT_FALSE(platform::GiveBackFramePages(&heap_value));
  if (!taken.empty()) {
    EXPECT_TRUE(platform::GiveBackFramePages(taken.back()));
    // The last block is the only free one at this point, so even a request for 1000 bytes must be
    // answered with that same address.
    EXPECT_EQ(platform::TakeFramePages(1000), taken.back());
  }
  // The blocks go back before the surfaces are made, as these compete for the same supply.
  for (void* p : taken) EXPECT_TRUE(platform::GiveBackFramePages(p));

  // More frame-size surfaces than there are blocks; each keeps what was drawn on it.
  std::vector<Surface> surfaces(6);
  for (size_t i = 0; i < surfaces.size(); ++i) {
    Surface& s = surfaces[i];
    // The first call gives frame size, and the even surfaces then ask again with the flag set.
    // Pixels are written after both calls, so nothing here depends on what a second Resize does to
    // earlier contents.
    s.Resize(640, 480);
    if (i % 2 == 0) s.Resize(640, 480, true);  // asked for again, now from the pages
    s.At(639, 479) = static_cast<uint16_t>(i + 1);
    s.At(0, 0) = static_cast<uint16_t>(i + 100);
  }
  surfaces.erase(surfaces.begin());  // moves the others along
  for (size_t i = 0; i < surfaces.size(); ++i) {
    // With the first surface gone, index i holds what was made as i + 1. Its corners were set to
    // that number plus 1 and plus 100, hence i + 2 and i + 101.
    EXPECT_EQ(surfaces[i].At(639, 479), i + 2);
    EXPECT_EQ(surfaces[i].At(0, 0), i + 101);
  }
  const Surface copy = surfaces[0];
  EXPECT_EQ(copy.At(639, 479), 2);
  // The copy made above is still alive here. Since the full number of blocks must be available
  // below, a copied surface may not keep one for itself.
  surfaces.clear();
  // All given back: the page holds as many blocks as before.
  size_t again = 0;
  while (void* p = platform::TakeFramePages(platform::kFramePagesBytes)) {
    // The old slots are reused, and the loop stops once as many blocks came back as at the start.
    taken[again++] = p;
    if (again == taken.size()) break;
  }
  EXPECT_EQ(again, taken.size());
  // The supply is shared by the whole process, so the test leaves it as it found it.
  for (size_t i = 0; i < again; ++i) platform::GiveBackFramePages(taken[i]);
}

TEST(Blit, CopiesKeyedOpaqueAndOrAgreeWithThePlainLoopAtEveryPosition) {
  Surface src = Numbered(7, 5, 0x100);
  // Key pixels scattered over the source.
  src.At(0, 0) = src.At(3, 1) = src.At(6, 4) = src.At(2, 3) = 0x0000;
  // The rectangles are the whole source, an inner part, one reaching past all four sides, and one
  // starting inside but running out at the bottom right, where just columns 5 and 6 and rows 3 and
  // 4 exist.
  const TRect rects[] = {Rect(0, 0, 7, 5), Rect(1, 1, 5, 4), Rect(-2, -1, 9, 6), Rect(5, 3, 12, 9)};
  // Mode 3: the keyed copy through the rectangle's runs.
  for (int mode = 0; mode < 4; ++mode)
    for (const TRect& r : rects)
      for (int y = -7; y <= 12; ++y)
        for (int x = -9; x <= 14; ++x) {
          // Both destinations start from the same distinct values, so a pixel wrongly written or
          // wrongly skipped shows up. The positions run from wholly off one side to wholly off the
          // other, on both axes.
          Surface got = Numbered(11, 9, 0x4000), want = got;
          if (mode == 3)
            blit::CopyRuns(got, x, y, src, r, blit::BuildKeyedRuns(src, r, 0x0000));
          else if (mode == 2)
            blit::Or(got, x, y, src, r);
          else
            blit::Copy(got, x, y, src, r, mode == 1, 0x0000);
          // Runs are another way to do the keyed copy, so mode 3 is held against reference mode 1.
          ReferenceCopy(want, x, y, src, r, mode == 3 ? 1 : mode, 0x0000);
          ASSERT_EQ(ToRows(got), ToRows(want))
              << "mode " << mode << " at " << x << "," << y << " rect " << r.Left << "," << r.Top;
        }
}

// Runs of every length with gaps of every width (so some are copied whole, some merged through
// the key), a row with nothing to show and one all opaque, clipped at every edge.
TEST(Blit, KeyedRunsCopyWhatTheKeyedCopyDoes) {
  Surface src = Numbered(300, 6, 0x100);
  for (int y = 0; y < 5; ++y) {
    int x = 0, run = 1 + y, gap = 1;
    while (x < 300) {
      // Stepping over run leaves those pixels opaque, and the inner loop then keys out gap pixels.
      // The inner test of x stops a gap at the row's end.
      x += run;
      for (int g = 0; g < gap && x < 300; ++g, ++x) src.At(x, y) = 0x0000;
      // A simple recurrence scatters the lengths. Row 0 gets runs of 1, 4, 13, 40 and gaps of 1,
      // 8, 10, 24. The added 1 keeps both above zero, so x moves forward and the loop ends.
      run = run * 3 % 41 + 1;
      gap = gap * 7 % 47 + 1;
    }
  }
  for (int x = 0; x < 300; ++x) src.At(x, 4) = 0x0000;  // row 4 shows nothing; row 5 is opaque
  const TRect rects[] = {Rect(0, 0, 300, 6), Rect(17, 1, 250, 6), Rect(40, 0, 41, 6)};
  for (const TRect& r : rects) {
    // The runs are built once per rectangle and used at all positions, so clipping to the
    // destination has to happen in CopyRuns. They describe this source, rectangle and key, and the
    // same three must go with them.
    const blit::KeyedRuns runs = blit::BuildKeyedRuns(src, r, 0x0000);
    for (const int y : {-5, -1, 0, 2, 5})
      for (const int x : {-280, -33, -1, 0, 5, 77, 150, 299}) {
        Surface got = Numbered(320, 10, 0x4000), want = got;
        blit::CopyRuns(got, x, y, src, r, runs);
        // The keyed Copy serves as the reference here; it is itself held against the plain loop in
        // the neighbouring tests.
        blit::Copy(want, x, y, src, r, true, 0x0000);
        ASSERT_EQ(ToRows(got), ToRows(want)) << "at " << x << "," << y << " rect " << r.Left;
      }
  }
}

TEST(Blit, WideRowsAgreeWithThePlainLoopAtEveryWidthAndOffset) {
  // Rows of 16 pixels and more go sixteen at a time, with an overlapping last block.
  Surface src = Numbered(53, 3, 0x100);
  for (int x = 0; x < 53; x += 3) src.At(x, x % 3) = 0x0000;
  for (int mode = 0; mode < 3; ++mode)
    for (int w = 14; w <= 53; ++w)
      for (int x = -20; x <= 40; x += 3) {
        // The rectangle is anchored at the right edge, so its first column moves as the width
        // grows: width 14 starts at column 39 and width 53 at column 0. Widths 14 and 15 cover
        // rows too short for a block of sixteen.
        const TRect r = Rect(53 - w, 0, 53, 3);
        Surface got = Numbered(70, 3, 0x4000), want = got;
        if (mode == 2)
          blit::Or(got, x, 0, src, r);
        else
          blit::Copy(got, x, 0, src, r, mode == 1, 0x0000);
        ReferenceCopy(want, x, 0, src, r, mode, 0x0000);
        ASSERT_EQ(ToRows(got), ToRows(want)) << "mode " << mode << " width " << w << " at " << x;
      }
}

TEST(Blit, KeyedCopyAtNegativeCoordinatesLiteral) {
  const Surface src = FromRows({{1, 0, 2}, {0, 3, 0}, {4, 0, 5}});
  Surface dest = FromRows({{9, 9, 9}, {9, 9, 9}});
  // Moved up and left by one, source pixel (1,1) lands on (0,0) and (2,2) on (1,1), giving 3 and
  // 5. The zeros between them are the key, and the third column has no source pixel, so the nines
  // stay.
  blit::Copy(dest, -1, -1, src, Rect(0, 0, 3, 3), true, 0);
  EXPECT_EQ(ToRows(dest), (std::vector<std::vector<uint16_t>>{{3, 9, 9}, {9, 5, 9}}));
}

TEST(Blit, OrStripOverAPicture) {
  const Surface strip = FromRows({{0x0000, 0xFFFF, 0x0000, 0x0000}});
  Surface dest = FromRows({{0x0001, 0x0002, 0x0004, 0x0008}});
  blit::Or(dest, 0, 0, strip, Rect(1, 0, 5, 1));  // the last source column lies past the strip
  // ORing with zero changes nothing, so the strip's black pixels act as transparent, and a white
  // one forces 0xFFFF whatever lay beneath.
  EXPECT_EQ(ToRows(dest), (std::vector<std::vector<uint16_t>>{{0xFFFF, 0x0002, 0x0004, 0x0008}}));
}

TEST(Blit, FillIsClipped) {
  Surface dest(4, 3);
  // Clipping leaves columns 0 and 1 of rows 1 and 2. The right and bottom edges of a rectangle are
  // exclusive, which is why the next one, with equal left and right, paints nothing.
  blit::Fill(dest, Rect(-5, 1, 2, 99), 7);
  blit::Fill(dest, Rect(3, 0, 3, 3), 8);  // empty
  EXPECT_EQ(ToRows(dest),
            (std::vector<std::vector<uint16_t>>{{0, 0, 0, 0}, {7, 7, 0, 0}, {7, 7, 0, 0}}));
}

TEST(Blit, StretchSamplesNearestAtPixelCentres) {
  const Surface src = FromRows({{1, 2, 3, 4}, {5, 6, 7, 8}});
  struct Case {
    TRect dest;
    std::vector<std::vector<uint16_t>> want;
  };
  // The three-column case depends on 16.16 rounding: the step is 262144 / 3 = 87381 and half of it
  // 43690, so column 1 samples at 131071, just under 2 << 16. That yields source column 1, value
  // 2, where exact fractions would give column 2.
  const Case cases[] = {
      // Doubling: every source pixel becomes a 2 x 2 block.
      {Rect(0, 0, 8, 4),
       {{1, 1, 2, 2, 3, 3, 4, 4},
        {1, 1, 2, 2, 3, 3, 4, 4},
        {5, 5, 6, 6, 7, 7, 8, 8},
        {5, 5, 6, 6, 7, 7, 8, 8}}},
      // Halving takes the second of each pair (the sample at the destination pixel's centre).
      {Rect(0, 0, 2, 1), {{6, 8}}},
      // Three of four columns: steps of 4/3.
      {Rect(0, 0, 3, 2), {{1, 2, 4}, {5, 6, 8}}},
  };
  for (const Case& c : cases) {
    // The destination has exactly the target's size, so comparing the whole surface checks each
    // sample.
    Surface dest(c.dest.Width(), c.dest.Height());
    blit::Stretch(dest, c.dest, src, Rect(0, 0, 4, 2), false, 0);
    EXPECT_EQ(ToRows(dest), c.want) << c.dest.Right << "x" << c.dest.Bottom;
  }
}

TEST(Blit, StretchAgreesWithThePlainFormulaAtManySizes) {
  // Sampling: destination pixel i of a rectangle dw wide takes source column
  // (i * step + step / 2) >> 16 with step = (sw << 16) / dw; rows likewise.
  Surface src = Numbered(37, 11, 0x300);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x)
      if ((x * 7 + y * 3) % 5 == 0) src.At(x, y) = 0;  // keyed out
  // The source part is 32 x 9 and set in from the edges, so a sample outside it would bring in a
  // visibly different value. The widths lie around multiples of 16; width 32 and height 9 are the
  // unscaled cases.
  const TRect from = Rect(3, 1, 35, 10);
  for (bool keyed : {false, true})
    for (int dw : {1, 15, 16, 17, 31, 32, 33, 50, 64, 100})
      for (int dh : {1, 9, 20}) {
        Surface got = Numbered(dw, dh, 0x6000), want = got;
        blit::Stretch(got, Rect(0, 0, dw, dh), src, from, keyed, 0);
        // Width 64 gives a step of 32768 and a half step of 16384, so i = 3 samples at 114688 >>
        // 16 = 1, which is sheet column 4 once from.Left is added.
        const int64_t sx = (int64_t{from.Width()} << 16) / dw,
                      sy = (int64_t{from.Height()} << 16) / dh;
        for (int j = 0; j < dh; ++j)
          for (int i = 0; i < dw; ++i) {
            const uint16_t c = src.At(from.Left + static_cast<int>((i * sx + sx / 2) >> 16),
                                      from.Top + static_cast<int>((j * sy + sy / 2) >> 16));
            // Keyed-out samples leave the destination's own number in place, so want must begin as
            // a copy of got.
            if (!keyed || c != 0) want.At(i, j) = c;
          }
        ASSERT_EQ(ToRows(got), ToRows(want)) << "keyed " << keyed << " " << dw << "x" << dh;
      }
}

TEST(Blit, StretchClippedEqualsTheUnclippedStretchCropped) {
  Surface src = Numbered(13, 7, 0x200);
  src.At(4, 2) = src.At(0, 0) = src.At(12, 6) = 0;  // keyed out
  const TRect rects[] = {Rect(-9, -4, 20, 11), Rect(3, 5, 40, 30), Rect(-30, 2, 5, 6),
                         Rect(0, 0, 16, 9), Rect(10, -20, 14, 3)};
  for (bool keyed : {false, true})
    for (const TRect& r : rects) {
      // The whole stretch on a big surface, then the 16 x 9 window of it at the origin.
      Surface big = Numbered(r.Width(), r.Height(), 0x7000);
      Surface window = Numbered(16, 9, 0x7000);
      // The overlap gets the same background in both surfaces. Without that, keyed-out pixels
      // would differ although the stretch itself was right.
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 16; ++x) {
          const int bx = x - r.Left, by = y - r.Top;
          if (bx >= 0 && by >= 0 && bx < r.Width() && by < r.Height())
            window.At(x, y) = big.At(bx, by) = static_cast<uint16_t>(0x7000 + y * 16 + x);
        }
      // This stretch fits its surface exactly and is not clipped, so it can serve as the reference
      // for the clipped one.
      blit::Stretch(big, Rect(0, 0, r.Width(), r.Height()), src, Rect(0, 0, 13, 7), keyed, 0);
      Surface want = window;
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 16; ++x) {
          const int bx = x - r.Left, by = y - r.Top;
          if (bx >= 0 && by >= 0 && bx < r.Width() && by < r.Height())
            want.At(x, y) = big.At(bx, by);
        }
      // Clipping must keep the step and phase of the full rectangle. For the first one, 29 wide
      // and starting at -9, window column 0 is i = 9, with step 29378: (264402 + 14689) >> 16 = 4,
      // so it shows source column 4 and not 0.
      blit::Stretch(window, r, src, Rect(0, 0, 13, 7), keyed, 0);
      EXPECT_EQ(ToRows(window), ToRows(want)) << "keyed " << keyed << " rect " << r.Left << ","
                                              << r.Top << "," << r.Right << "," << r.Bottom;
    }
}

TEST(Blit, StretchOfASubRectangleNeverLeavesIt) {
  // A pattern in the middle of a sheet, framed by a colour that must never appear.
  Surface sheet(30, 10);
  blit::Fill(sheet, Rect(0, 0, 30, 10), 0xDEAD);
  blit::Fill(sheet, Rect(10, 0, 20, 10), 0x1234);
  for (int w : {1, 3, 7, 10, 11, 29, 300})
    for (int h : {1, 9, 10, 13, 90}) {
      Surface dest(w, h);
      // The last sample is the risky one. At width 7 the step is 93622, and i = 6 gives (561732 +
      // 46811) >> 16 = 9, the part's last column; rounding up anywhere could reach the
      // neighbouring colour.
      blit::Stretch(dest, Rect(0, 0, w, h), sheet, Rect(10, 0, 20, 10), false, 0);
      for (uint16_t p : std::vector<uint16_t>(dest.Pixels(), dest.Pixels() + w * h))
        ASSERT_EQ(p, 0x1234) << w << "x" << h;
    }
}

// ---------------------------------------------------------------------------------------------
// Canvas: fills, copies, text in the built-in face

TEST(Canvas, FillUsesTheLow24BitsAndAClearBrushFillsNothing) {
  Surface s(3, 2);
  TCanvas c(&s);
  // A canvas starts without a handle, gets one with its first drawing call and loses it in
  // ReleaseHandle. The checks in this test follow that cycle.
  EXPECT_FALSE(c.HandleAllocated());
  c.Brush.SetColor(0x7F00FF00);  // green, with bits above 24 set
  c.FillRect(Rect(0, 0, 2, 2));
  EXPECT_TRUE(c.HandleAllocated());
  // With a clear brush the call must leave column 2 at zero, even though the brush still holds
  // green.
  c.Brush.Style = bsClear;
  c.FillRect(Rect(2, 0, 3, 2));
  EXPECT_EQ(ToRows(s),
            (std::vector<std::vector<uint16_t>>{{0x07E0, 0x07E0, 0}, {0x07E0, 0x07E0, 0}}));
  c.Brush.SetColor(clRed);  // setting a colour makes the brush solid again
  EXPECT_EQ(c.Brush.Style, bsSolid);
  c.ReleaseHandle();
  EXPECT_FALSE(c.HandleAllocated());
}

TEST(Canvas, CopyRectCopiesOrOrsAndIgnoresSourceColumnsOutsideTheSource) {
  TBitmap strip;
  strip.SetSize(3, 1);
  strip.GetSurface().At(0, 0) = 0x0F00;
  strip.GetSurface().At(1, 0) = 0x00F0;
  strip.GetSurface().At(2, 0) = 0x000F;
  for (int mode : {SRCCOPY, SRCPAINT}) {
    Surface screen = FromRows({{0x1001, 0x1001, 0x1001, 0x1001}, {0x2002, 0x2002, 0x2002, 0x2002}});
    TCanvas c(&screen);
    c.CopyMode = mode;
    // The source rectangle spans columns 1 to 4 but the strip ends after column 2. Destination
    // columns 0 and 1 get 0x00F0 and 0x000F, or these ORed with 0x2002, and columns 2 and 3 must
    // stay as they were.
    c.CopyRect(Rect(0, 1, 4, 2), strip.Canvas, Rect(1, 0, 5, 1));
    EXPECT_TRUE(c.HandleAllocated());
    const std::vector<std::vector<uint16_t>> want =
        mode == SRCCOPY ? std::vector<std::vector<uint16_t>>{{0x1001, 0x1001, 0x1001, 0x1001},
                                                             {0x00F0, 0x000F, 0x2002, 0x2002}}
                        : std::vector<std::vector<uint16_t>>{{0x1001, 0x1001, 0x1001, 0x1001},
                                                             {0x20F2, 0x200F, 0x2002, 0x2002}};
    EXPECT_EQ(ToRows(screen), want) << mode;
  }
}

// The built-in glyph of a code as the set of pixels it draws, row strings of '#' and '.'.
std::vector<std::string> BuiltinGlyph(uint8_t code) {
  // The table starts at code 32. Lower codes have no entry and are drawn as a space, so the index
  // is raised to 32 first to keep it from going negative. In a row byte the highest bit is the
  // leftmost pixel.
  const uint8_t* rows = kBuiltinFont8x8[(code < 32 ? 32 : code) - 32];
  std::vector<std::string> out;
  for (int y = 0; y < 8; ++y) {
    std::string line;
    for (int x = 0; x < 8; ++x) line += (rows[y] & (0x80 >> x)) ? '#' : '.';
    out.push_back(line);
  }
  return out;
}

// Everything that is not exactly the ink colour becomes a dot, so this does not check the paper.
// The area must lie inside the surface.
std::vector<std::string> Cell(const Surface& s, int x0, int y0, int w, int h, uint16_t ink) {
  std::vector<std::string> out;
  for (int y = y0; y < y0 + h; ++y) {
    std::string line;
    for (int x = x0; x < x0 + w; ++x) line += s.At(x, y) == ink ? '#' : '.';
    out.push_back(line);
  }
  return out;
}

TEST(Canvas, TextInTheBuiltinFaceSolidAndClear) {
  // Joining the parts keeps the zero byte, which a plain literal would treat as its end. The
  // string has four characters: A, 0, 0xB7 and z, as z is no hex digit and ends the escape. Four
  // cells of 8 give the width of 32.
  const std::string text = std::string("A") + '\x00' + "\xB7z";
  for (TBrushStyle style : {bsSolid, bsClear}) {
    SCOPED_TRACE(style == bsSolid ? "solid" : "clear");
    Surface s(40, 12);
    blit::Fill(s, Rect(0, 0, 40, 12), 0x1111);
    TCanvas c(&s);
    // An unknown face name falls back to the built-in one, whose cells stay 8 x 8 whatever size is
    // asked for.
    c.Font.Name = "No Such Face";
    c.Font.Size = 10;
    c.Font.Color = clWhite;
    c.Brush.SetColor(clBlue);
    c.Brush.Style = style;
    EXPECT_EQ(c.TextExtent(text).cx, 32);
    EXPECT_EQ(c.TextExtent(text).cy, 8);
    c.TextOut(3, 2, text);
    EXPECT_TRUE(c.HandleAllocated());
    // A solid brush paints the cell in its own colour around the glyph, while a clear one lets the
    // earlier fill show through.
    const uint16_t paper = style == bsSolid ? 0x001F : 0x1111;
    for (int i = 0; i < 4; ++i) {
      const uint8_t code = static_cast<uint8_t>(text[i]);
      EXPECT_EQ(Cell(s, 3 + 8 * i, 2, 8, 8, 0xFFFF), BuiltinGlyph(code)) << "char " << i;
      for (int y = 2; y < 10; ++y)
        for (int x = 3 + 8 * i; x < 11 + 8 * i; ++x)
          if (s.At(x, y) != 0xFFFF) {
            ASSERT_EQ(s.At(x, y), paper) << x << "," << y;
          }
    }
    // Nothing outside the four cells.
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 40; ++x)
        if (x < 3 || x >= 35 || y < 2 || y >= 10) {
          ASSERT_EQ(s.At(x, y), 0x1111) << x << "," << y;
        }
  }
}

TEST(Canvas, TextIsClippedAtEveryEdge) {
  // Ink and paper alike, so the drawn area is exactly the clipped cells, whatever the glyphs.
  struct Case {
    int x, y;
  };
  // In turn: cut at the top left, cut at the bottom right, wholly left, wholly below, and the last
  // 4 of 24 columns visible with the lower rows cut off.
  const Case cases[] = {{-5, -3}, {7, 4}, {-100, 0}, {0, 100}, {-20, 2}};
  for (const Case& p : cases) {
    Surface s(10, 6);
    TCanvas c(&s);
    c.Font.Name = "No Such Face";
    c.Font.Color = clRed;
    c.Brush.SetColor(clRed);
    c.TextOut(p.x, p.y, "WWW");
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool inside = x >= p.x && x < p.x + 24 && y >= p.y && y < p.y + 8;
        ASSERT_EQ(s.At(x, y), inside ? 0xF800 : 0) << p.x << "," << p.y << ": " << x << "," << y;
      }
  }
}

TEST(Canvas, SynthesisedStylesWidenBoldCellsAndRuleUnderlines) {
  Surface s(40, 10);
  TCanvas c(&s);
  c.Font.Name = "No Such Face";
  c.Font.Color = clWhite;
  c.Brush.Style = bsClear;
  // The built-in face has no bold of its own, so the style is synthesised and each cell grows from
  // 8 to 9 pixels. Measuring must include that, or text laid out by TextExtent would overlap.
  c.Font.Style = fsBold;
  EXPECT_EQ(c.TextExtent("ab").cx, 18);  // one more pixel per cell
  c.Font.Style = fsUnderline;
  EXPECT_EQ(c.TextExtent("ab").cx, 16);
  // The cells cover rows 1 to 8, so the underline takes the last cell row, y = 8, and runs the
  // full width from x = 1 to 16 without making the cells taller.
  c.TextOut(1, 1, "ab");
  for (int x = 0; x < 40; ++x)
    EXPECT_EQ(s.At(x, 8), (x >= 1 && x < 17) ? 0xFFFF : 0) << x;  // bottom row
}

// ---------------------------------------------------------------------------------------------
// Raster font files

const char* kFontDir = "/usr/share/wine/fonts/";

std::string FontPath(const char* name) { return std::string(kFontDir) + name; }

// Tests that need a font file skip themselves when it cannot be opened, so the suite still passes
// on a machine without these fonts.
bool HaveFont(const char* name) { return std::ifstream(FontPath(name)).good(); }

// The pixels a string draws, as rows, in a given face and size.
std::vector<std::string> Render(const std::string& face, int size, const std::string& text) {
  TBitmap b;
  TCanvas& c = b.Canvas;
  c.Font.Name = face;
  c.Font.Size = size;
  // The text is measured before the bitmap has a size, since the size comes from the measurement.
  // The font must therefore be set first and must survive SetSize.
  const TSize e = c.TextExtent(text);
  b.SetSize(e.cx, e.cy);
  // Paper and ink must differ, because Cell marks whatever matches the white ink.
  c.Brush.SetColor(clBlack);
  c.Font.Color = clWhite;
  c.TextOut(0, 0, text);
  return Cell(b.GetSurface(), 0, 0, e.cx, e.cy, 0xFFFF);
}

TEST(Fonts, RegistersAFixedPitchFontAndDrawsItsGlyphsByCodePageByte) {
  if (!HaveFont("vgafix.fon")) GTEST_SKIP() << "fonts-wine not installed";
  const std::string path = FontPath("vgafix.fon");
  // Registrations are shared by the whole process. A test that left its font behind would fail
  // this check, which is why each font test removes what it added.
  ASSERT_FALSE(fonts::IsRegistered("Fixedsys"));
  // The result counts the strikes added, not the files: one here, three for the proportional font
  // used below.
  ASSERT_EQ(AddFontResourceA(path.c_str()), 1);
  EXPECT_TRUE(fonts::IsRegistered("Fixedsys"));
  EXPECT_TRUE(fonts::IsRegistered("FIXEDSYS"));  // face names ignore case

  const fonts::Strike& s = fonts::Select("Fixedsys", 10);
  EXPECT_EQ(s.Height(), 15);
  EXPECT_EQ(s.Ascent(), 12);
  EXPECT_EQ(s.Advance('A'), 8);

  TBitmap b;
  b.Canvas.Font.Name = "Fixedsys";
  b.Canvas.Font.Size = 10;
  EXPECT_EQ(b.Canvas.TextExtent("Hello").cx, 40);
  EXPECT_EQ(b.Canvas.TextExtent("Hello").cy, 15);

  // Glyphs are indexed by code: 'A', 'B' and '`' all differ, and 'A' is not empty.
  const auto a = Render("Fixedsys", 10, "A"), bb = Render("Fixedsys", 10, "B"),
             tick = Render("Fixedsys", 10, "`"), space = Render("Fixedsys", 10, " ");
  EXPECT_NE(a, bb);
  EXPECT_NE(a, tick);
  EXPECT_NE(a, space);
  // A capital A has ink in both halves of its cell.
  int left = 0, right = 0;
  // The comparison adds 1 per ink pixel to the half of the cell it falls in. More than 4 on both
  // sides rules out an empty glyph or one shifted half out of its cell.
  for (const std::string& row : a)
    for (int x = 0; x < 8; ++x) (x < 4 ? left : right) += row[x] == '#';
  EXPECT_GT(left, 4);
  EXPECT_GT(right, 4);

  // Codes below the font's first character draw its default character, all alike.
  EXPECT_EQ(Render("Fixedsys", 10, std::string(1, '\x01')),
            Render("Fixedsys", 10, std::string(1, '\x1F')));
  // The length is passed explicitly, so the string really holds one zero byte instead of being
  // empty.
  EXPECT_EQ(Render("Fixedsys", 10, std::string(1, '\x00')),
            Render("Fixedsys", 10, std::string(1, '\x01')));

  EXPECT_TRUE(RemoveFontResourceA(path.c_str()));
  EXPECT_FALSE(fonts::IsRegistered("Fixedsys"));
  EXPECT_FALSE(RemoveFontResourceA(path.c_str()));
  // Unregistered: the built-in face.
  EXPECT_EQ(&fonts::Select("Fixedsys", 10), &fonts::Builtin());
  // The canvas still names the removed face and now measures 8 instead of 15, so it must look the
  // face up again at use and not hold on to a strike.
  EXPECT_EQ(b.Canvas.TextExtent("Hello").cy, 8);
}

TEST(Fonts, PicksTheLargestStrikeNotAboveTheSizeElseTheSmallest) {
  if (!HaveFont("sserife.fon")) GTEST_SKIP() << "fonts-wine not installed";
  const std::string path = FontPath("sserife.fon");
  ASSERT_EQ(AddFontResourceA(path.c_str()), 3);  // strikes 13, 16 and 20 pixels high
  struct Case {
    int points, height;
  };
  // Pixels at 96 dpi: 6 -> 8, 8 -> 11, 10 -> 13, 11 -> 15, 12 -> 16, 14 -> 19, 15 -> 20, 30 -> 40.
  const Case cases[] = {{1, 13},  {6, 13},  {8, 13},  {10, 13}, {11, 13},
                        {12, 16}, {14, 16}, {15, 20}, {30, 20}};
  // Points become pixels at 96 / 72 and are rounded. 11 points are 15 pixels, and as 16 is already
  // too tall the 13 strike is taken. 1 point is below the smallest strike, which is then used
  // anyway.
  for (const Case& c : cases)
    EXPECT_EQ(fonts::Select("MS Sans Serif", c.points).Height(), c.height) << c.points;
  // A proportional face: advances differ between characters.
  const fonts::Strike& s = fonts::Select("MS Sans Serif", 10);
  EXPECT_LT(s.Advance('i'), s.Advance('W'));
  EXPECT_TRUE(RemoveFontResourceA(path.c_str()));
  EXPECT_FALSE(fonts::IsRegistered("MS Sans Serif"));
}

TEST(Fonts, EachRegistrationIsRemovedOnItsOwnAndOnlyItsFacesGo) {
  if (!HaveFont("sserife.fon") || !HaveFont("vgafix.fon"))
    GTEST_SKIP() << "fonts-wine not installed";
  const std::string sans = FontPath("sserife.fon"), fixed = FontPath("vgafix.fon");
  ASSERT_EQ(AddFontResourceA(sans.c_str()), 3);
  ASSERT_EQ(AddFontResourceA(fixed.c_str()), 1);
  // The same file is added twice on purpose: registrations are counted, and the face must survive
  // until the second removal.
  ASSERT_EQ(AddFontResourceA(fixed.c_str()), 1);
  EXPECT_TRUE(RemoveFontResourceA(fixed.c_str()));
  EXPECT_TRUE(fonts::IsRegistered("Fixedsys"));  // the second registration remains
  // The path is spelled differently but names the same file, so removal cannot depend on the exact
  // string given when it was added.
  EXPECT_TRUE(RemoveFontResourceA((std::string(kFontDir) + "./vgafix.fon").c_str()));
  EXPECT_FALSE(fonts::IsRegistered("Fixedsys"));
  EXPECT_TRUE(fonts::IsRegistered("MS Sans Serif"));
  EXPECT_TRUE(RemoveFontResourceA(sans.c_str()));
  EXPECT_FALSE(fonts::IsRegistered("MS Sans Serif"));
}

TEST(Fonts, FilesThatAreNoRasterFontAddNothing) {
  // The junk starts with MZ, as a real .fon file does, so the loader has to look past the first
  // two bytes to refuse it.
  const std::string junk = std::string(MT_BINARY_DIR) + "/not_a_font.fon";
  { std::ofstream(junk) << "MZ this is no font"; }
  const std::string bmp = std::string(MT_BINARY_DIR) + "/not_a_font.bmp";
  {
    const auto bytes = MakeBmp(SmallPicture(8));
    // The stream is a temporary that ends with the statement, so the bytes are flushed and the
    // file closed before the loader opens it.
    std::ofstream(bmp, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  for (const std::string& f : {junk, bmp, std::string("/no/such/file.fon"), std::string()})
    EXPECT_EQ(AddFontResourceA(f.c_str()), 0) << f;
  EXPECT_EQ(AddFontResourceA(nullptr), 0);
  // A file that added nothing has no registration to remove, so the answer is false although the
  // file exists.
  EXPECT_FALSE(RemoveFontResourceA(junk.c_str()));
  if (HaveFont("tahoma.ttf")) {  // scalable faces are not raster fonts
    EXPECT_EQ(AddFontResourceA(FontPath("tahoma.ttf").c_str()), 0);
  }
  std::remove(junk.c_str());
  std::remove(bmp.c_str());
}

TEST(Fonts, OnlyBroadcastFontChangesAreCounted) {
  // The counter belongs to the process and other tests may have raised it, so the test checks the
  // difference.
  const int before = fonts::FontChangeBroadcasts();
  SendMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
  // Neither a different message to the broadcast window nor a font change sent to a single window
  // may count; out of three calls the counter moves by one.
  SendMessageA(HWND_BROADCAST, 0x0010, 0, 0);
  SendMessageA(1234, WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(fonts::FontChangeBroadcasts(), before + 1);
}

TEST(Fonts, TheBuiltinFaceCoversEveryCodeWithEightByEightCells) {
  const fonts::Strike& s = fonts::Builtin();
  EXPECT_EQ(s.Height(), 8);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code < 256; ++code) {
    std::vector<std::string> drawn(8, std::string(8, '.'));
    s.ForEachPixel(static_cast<uint8_t>(code), [&](int x, int y) {
      // A failed assertion leaves the lambda, not the test, which is enough to keep the write
      // below inside the 8 x 8 grid.
      ASSERT_TRUE(x >= 0 && x < 8 && y >= 0 && y < 8);
      drawn[y][x] = '#';
    });
    ASSERT_EQ(s.Advance(static_cast<uint8_t>(code)), 8);
    ASSERT_EQ(drawn, BuiltinGlyph(static_cast<uint8_t>(code))) << code;
  }
}

// ---------------------------------------------------------------------------------------------
// Picture items

Dib Sheet(int w, int h) {
  Dib d;
  d.width = w;
  d.height = h;
  d.palette[1] = 0xFF0000;
  d.palette[2] = 0x0000FF;
  d.indices.assign(static_cast<size_t>(w) * h, 0);
  return d;
}

TEST(PictureItem, PatternGridRules) {
  struct Case {
    int pic_w, pic_h, pat_w, pat_h, width, height, total;
    TRect last;
  };
  const Case cases[] = {
      {798, 114, 114, 114, 114, 114, 7, Rect(684, 0, 798, 114)},
      {2520, 81, 60, 81, 60, 81, 42, Rect(2460, 0, 2520, 81)},
      {624, 185, 0, 0, 624, 185, 1, Rect(0, 0, 624, 185)},
      {640, 480, 640, 480, 640, 480, 1, Rect(0, 0, 640, 480)},
      {100, 50, 30, 20, 30, 20, 6, Rect(60, 20, 90, 40)},  // 3 columns, 2 rows, rounded down
      {100, 50, 0, 20, 100, 20, 2, Rect(0, 20, 100, 40)},
      {50, 50, 60, 60, 60, 60, 0, TRect{}},  // a cell larger than the picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.pic_w << "x" << c.pic_h << " at " << c.pat_w << "x" << c.pat_h);
    TPictureCollectionItem item;
    item.Picture = Sheet(c.pic_w, c.pic_h);
    item.PatternWidth = c.pat_w;
    item.PatternHeight = c.pat_h;
    // A pattern size of zero means the full picture in that direction. Counts are rounded down, so
    // 100 x 50 in cells of 30 x 20 gives 3 * 2 = 6. A cell larger than the picture keeps its size
    // but gives 0 patterns.
    EXPECT_EQ(item.Width(), c.width);
    EXPECT_EQ(item.Height(), c.height);
    EXPECT_EQ(item.PatternTotal(), c.total);
    // Without patterns there is no last one to check.
    if (c.total > 0) {
      EXPECT_EQ(item.PatternRect(c.total - 1), c.last);
    }
    // The index just past the end must give an empty rectangle, not one outside the picture.
    EXPECT_EQ(item.PatternRect(c.total), TRect{});
  }
  TPictureCollectionItem grid;
  grid.Picture = Sheet(100, 50);
  grid.PatternWidth = 30;
  grid.PatternHeight = 20;
  EXPECT_EQ(grid.PatternRect(1), Rect(30, 0, 60, 20));  // row by row
  // Three columns fit, so index 3 is the first cell of the second row. The 10 pixels left over at
  // the right and at the bottom belong to no pattern.
  EXPECT_EQ(grid.PatternRect(3), Rect(0, 20, 30, 40));
}

// Three 2 x 2 patterns side by side: pattern k has colour index k+1 in its top-left pixel and
// black (the key) elsewhere, except pattern 1 which is solid.
TPictureCollectionItem& ThreePatterns(TPictureCollectionItem& item) {
  item.Picture = Sheet(6, 2);
  item.Picture.palette[3] = 0x00FF00;
  // Returns a reference so the pixels can be assigned through it. The 6 is the sheet's width set
  // above, and the two must change together.
  auto at = [&](int x, int y) -> uint8_t& { return item.Picture.indices[y * 6 + x]; };
  at(0, 0) = 1;
  at(2, 0) = at(3, 0) = at(2, 1) = at(3, 1) = 2;
  at(4, 0) = 3;
  item.PatternWidth = 2;
  item.PatternHeight = 2;
  return item;
}

TEST(PictureItem, DrawIsKeyedClippedAndRecordsTheRectangle) {
  TPictureCollectionItem item;
  ThreePatterns(item).Transparent = true;
  Surface dest(3, 3);
  blit::Fill(dest, Rect(0, 0, 3, 3), 0x1111);
  item.Draw(dest, 0, 0, 0);  // no surface yet: nothing
  EXPECT_FALSE(item.LastDrawn.has_value());
  // Drawing needs the picture converted onto a surface first. Until then, and for a pattern out of
  // range, Draw must change neither the pixels nor LastDrawn.
  item.PlaceOnSurface();
  ASSERT_TRUE(item.HasSurface());
  item.Draw(dest, 0, 0, 3);   // out of range
  item.Draw(dest, 0, 0, -1);  // out of range
  EXPECT_FALSE(item.LastDrawn.has_value());
  EXPECT_EQ(dest.At(0, 0), 0x1111);

  item.Draw(dest, -1, -1, 1);  // solid blue, only its bottom-right pixel lands
  item.Draw(dest, 2, 2, 0);    // red top-left pixel at the bottom-right corner
  item.Draw(dest, 1, 1, 2);    // green at (1,1), black around it is keyed out
  EXPECT_EQ(ToRows(dest),
            (std::vector<std::vector<uint16_t>>{
                {0x001F, 0x1111, 0x1111}, {0x1111, 0x07E0, 0x1111}, {0x1111, 0x1111, 0xF800}}));
  // Three draws succeeded, and the record holds just the latest.
  EXPECT_EQ(item.LastDrawn, Rect(1, 1, 3, 3));

  item.Transparent = false;  // opaque: the black pixels are drawn too
  // Without the key the pattern overwrites its whole 2 x 2 area, so the red pixel drawn earlier at
  // (2,2) turns black.
  item.Draw(dest, 1, 1, 0);
  EXPECT_EQ(ToRows(dest),
            (std::vector<std::vector<uint16_t>>{
                {0x001F, 0x1111, 0x1111}, {0x1111, 0xF800, 0x0000}, {0x1111, 0x0000, 0x0000}}));

  item.DropSurface();
  EXPECT_FALSE(item.HasSurface());
  item.LastDrawn.reset();
  item.Draw(dest, 0, 0, 0);
  EXPECT_FALSE(item.LastDrawn.has_value());
}

TEST(PictureItem, StretchDrawScalesThePatternKeyed) {
  TPictureCollectionItem item;
  ThreePatterns(item).Transparent = true;
  item.PlaceOnSurface();
  Surface dest(5, 5);
  blit::Fill(dest, Rect(0, 0, 5, 5), 0x1111);
  item.StretchDraw(dest, Rect(1, 1, 1, 5), 0);  // empty
  item.StretchDraw(dest, Rect(3, 3, 2, 4), 0);  // empty
  item.StretchDraw(dest, Rect(0, 0, 4, 4), 3);  // out of range
  EXPECT_FALSE(item.LastDrawn.has_value());
  // Horizontally one source pixel covers 3 columns, vertically 2 rows. The red pixel spans columns
  // -2 to 0 and rows 0 and 1, so it shows at column 0 alone; the rest is black and keyed out.
  item.StretchDraw(dest, Rect(-2, 0, 4, 4), 0);  // 2 x 2 into 6 x 4, left third clipped
  // The recorded rectangle is the one asked for, before clipping.
  EXPECT_EQ(item.LastDrawn, Rect(-2, 0, 4, 4));
  const uint16_t R = 0xF800, o = 0x1111;
  EXPECT_EQ(
      ToRows(dest),
      (std::vector<std::vector<uint16_t>>{
          {R, o, o, o, o}, {R, o, o, o, o}, {o, o, o, o, o}, {o, o, o, o, o}, {o, o, o, o, o}}));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Picture list on a display

namespace {

// Just enough of a machine for the display to start and stop.
class QuietHost : public platform::Host {
 public:
  // The display counts as started once the window and fullscreen calls succeed, so both report
  // success without doing anything.
  bool CreateWindow(const std::string&, const platform::IconImage*) override { return true; }
  void DestroyWindow() override {}
  bool EnterFullscreen() override { return true; }
  void LeaveFullscreen() override {}
  void Present(const uint16_t*) override {}
  void SetCursorVisible(bool) override {}
  // Time stands still and Sleep returns at once, so a loop waiting for this clock to advance would
  // not end under this host.
  uint32_t Milliseconds() override { return 0; }
  void Sleep(uint32_t) override {}
  bool PollEvent(platform::HostEvent&) override { return false; }
  void WaitEvent(int) override {}
  bool OpenAudio(platform::AudioCallback*) override { return false; }
  void CloseAudio() override {}
  void LockAudio() override {}
  void UnlockAudio() override {}
  void ShowMessageBox(const std::string&, const std::string&, platform::MessageBoxIcon) override {}
  uint32_t RandomSeed() override { return 1; }
};

TEST(ImageList, PicturesArePlacedWhileTheDisplayRunsAndBadFilesAreRefused) {
  QuietHost host;
  // The host is registered before the display object exists, and the inner block destroys that
  // object before the host is taken away again.
  platform::SetHost(&host);
  {
    TDXDraw draw;
    // Held by pointer so that the test can destroy the list while the display is still running.
    auto list = std::make_unique<TDXImageList>(&draw);
    BmpLayout layout = SmallPicture(8);
    TPictureCollectionItem& item = list->Add("Small", MakeBmp(layout), 0, 0, true);
    EXPECT_EQ(item.Name, "Small");
    EXPECT_EQ(item.Width(), 5);
    EXPECT_TRUE(item.Transparent);
    // Before the display starts an item has its picture but no surface.
    EXPECT_FALSE(item.HasSurface());

    std::vector<uint8_t> broken = MakeBmp(layout);
    broken.resize(broken.size() - 3);
    EXPECT_THROW(list->Add("Broken", broken, 0, 0, false), EInvalidGraphic);
    // A refused file must leave no half-built item in the list; the indices used below rely on
    // that.
    EXPECT_EQ(list->Count(), 1);

    bool placed_before_initialize = false;
    // Start-up code may want to draw at once, so the list has to place its pictures before this
    // handler runs. The handler looks the list up through the pointer when called, so the list
    // must exist at each start.
    draw.OnInitialize = [&] { placed_before_initialize = (*list)[0].HasSurface(); };
    draw.StartDisplay();
    EXPECT_TRUE(placed_before_initialize);
    (*list)[0].Draw(draw.BackBuffer(), 0, 0, 0);
    EXPECT_EQ(draw.BackBuffer().At(0, 0), 0xF800);
    EXPECT_EQ(draw.BackBuffer().At(0, 2), 0x8410);
    // While the display runs, a new picture is placed as soon as it is added.
    EXPECT_EQ(list->Add("Late", MakeBmp(layout), 0, 0, false).HasSurface(), true);
    EXPECT_FALSE((*list)[0].ReleasePixels());  // its pixels are the picture: they stay
    EXPECT_TRUE((*list)[0].HoldsPixels());

    // Lasting bytes: checked at once, read when drawn, let go and read again.
    const std::vector<uint8_t> file = MakeBmp(layout);
    int readings = 0;
    EXPECT_THROW(list->AddLasting("Broken", broken, 0, 0, false, [&] { ++readings; }),
                 EInvalidGraphic);
    TPictureCollectionItem& lasting =
        list->AddLasting("Lasting", file, 0, 0, false, [&] { ++readings; });
    // The count covers both calls: the broken file is refused without a reading being reported,
    // and the good one is read once to check it.
    EXPECT_EQ(readings, 1);
    EXPECT_TRUE(lasting.HasSurface());
    // The item can be drawn but keeps no pixels after the check; they are read again at the first
    // draw, which raises the count to 2.
    EXPECT_FALSE(lasting.HoldsPixels());
    // Wiping the corner removes the earlier picture, so the colours found afterwards can only come
    // from the draw being tested.
    blit::Fill(draw.BackBuffer(), Rect(0, 0, 8, 8), 0);
    lasting.Draw(draw.BackBuffer(), 1, 0, 0);
    EXPECT_EQ(readings, 2);
    EXPECT_EQ(draw.BackBuffer().At(1, 0), 0xF800);
    // These pixels can be rebuilt from the file's bytes, so letting them go succeeds, unlike for
    // the first item. The next draw must fetch them again, and StretchDraw has to do so just as
    // Draw does.
    EXPECT_TRUE(lasting.ReleasePixels());
    EXPECT_FALSE(lasting.HoldsPixels());
    blit::Fill(draw.BackBuffer(), Rect(0, 0, 8, 8), 0);
    lasting.StretchDraw(draw.BackBuffer(), Rect(1, 0, 1 + lasting.Width(), lasting.Height()), 0);
    EXPECT_EQ(readings, 3);
    EXPECT_EQ(draw.BackBuffer().At(1, 0), 0xF800);
    EXPECT_EQ(draw.BackBuffer().At(1, 2), 0x8410);

    // Stopping the display takes the surfaces from all three items, the lasting one included,
    // while the items stay in the list.
    draw.Finalize();
    EXPECT_FALSE((*list)[0].HasSurface());
    EXPECT_FALSE((*list)[1].HasSurface());
    EXPECT_FALSE((*list)[2].HasSurface());
    // A list that goes before its display leaves nothing behind for the display to call.
    draw.StartDisplay();
    // The list goes while the display is running, so Finalize would call into freed memory if the
    // list had not signed off in its destructor.
    list.reset();
    draw.Finalize();
  }
  // The host is a local object, so the global pointer to it is cleared before it goes out of
  // scope.
  platform::SetHost(nullptr);
}

}  // namespace
