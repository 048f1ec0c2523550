// platform/gfx/dib.cpp — our reader for the palettised bitmaps the pictures are stored as, their
// conversion to RGB565, and the icon reader. Every size is checked against the bytes given before
// anything is read, so a broken file is an EInvalidGraphic, never a read out of bounds.
#include "platform/gfx/dib.h"

#include <cstdint>
#include <string>

namespace {

// Largest picture side we accept; anything larger is a corrupt header, not a picture.
constexpr int64_t kMaxSide = 16384;

// Never returns, so the checks that call it need no else branch: the code after each check may
// rely on its condition having been ruled out.
[[noreturn]] void Fail(const char* kind, const std::string& what) {
  throw EInvalidGraphic(std::string("Invalid ") + kind + ": " + what);
}
[[noreturn]] void Fail(const std::string& what) { Fail("bitmap", what); }
[[noreturn]] void FailIcon(const std::string& what) { Fail("icon", what); }

// Does no range check: the caller must already know that at + 2 bytes exist. Building the value
// from bytes works at odd offsets and on hosts of either byte order; 28 00 in the file gives
// 0x0028, which is 40.
uint16_t U16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted left by 24 as an
  // int would run into the sign bit.
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
int32_t I32(std::span<const uint8_t> b, size_t at) { return static_cast<int32_t>(U32(b, at)); }

// A BITMAPINFOHEADER (or a larger version of it) at the start of `info`.
struct InfoHeader {
  // 64 bits wide, so that negating the most negative stored height or doing stride arithmetic on a
  // width cannot overflow.
  int64_t width = 0, height = 0;  // height as stored, sign included
  int bits = 0;
  uint32_t header_size = 0, colours = 0;
};

// Shared by bitmaps and icons: `info` must start at the header and may run on past it. On return
// the width is 1 to 16384, bits is 4 or 8, and colours is 1 to 256. The height is only roughly
// bounded, so both callers narrow it further.
InfoHeader ReadInfoHeader(std::span<const uint8_t> info, const char* kind) {
  auto fail = [kind](const std::string& what) { Fail(kind, what); };
  if (info.size() < 4) fail("the file ends inside the bitmap header");
  InfoHeader h;
  h.header_size = U32(info, 0);
  if (h.header_size == 12) fail("old-style (OS/2) bitmap headers are not supported");
  if (h.header_size < 40)
    fail("bitmap header size " + std::to_string(h.header_size) + " is not valid");
  // With at least 40 bytes declared and present, the fixed reads below, the last ending at byte
  // 36, stay inside the span.
  if (h.header_size > info.size()) fail("the file ends inside the bitmap header");
  h.width = I32(info, 4);
  h.height = I32(info, 8);
  const uint16_t planes = U16(info, 12);
  h.bits = U16(info, 14);
  const uint32_t compression = U32(info, 16);
  const uint32_t used = U32(info, 32);
  if (planes != 1) fail("plane count " + std::to_string(planes) + " is not 1");
  if (compression != 0)
    fail("compressed bitmaps (compression " + std::to_string(compression) + ") are not supported");
  if (h.bits != 4 && h.bits != 8)
    fail(std::to_string(h.bits) + "-bit pictures are not supported (only 4 and 8 bits)");
  if (h.width <= 0 || h.width > kMaxSide)
    fail("width " + std::to_string(h.width) + " is out of range");
  // Twice the side limit is let through because an icon stores double its visible height; a
  // negative height means the rows run top to bottom.
  if (h.height == 0 || h.height > 2 * kMaxSide || h.height < -kMaxSide)
    fail("height " + std::to_string(h.height) + " is out of range");
  const uint32_t max_colours = 1u << h.bits;
  if (used > max_colours)
    fail("palette of " + std::to_string(used) + " colours for a " + std::to_string(h.bits) +
         "-bit picture");
  // Zero stands for a full palette: 16 entries at 4 bits, 256 at 8 bits.
  h.colours = used == 0 ? max_colours : used;
  return h;
}

size_t Stride(int64_t width, int bits) {
  // Rows are padded to whole 4-byte units. A 4-bit row of 9 pixels has 36 bits, (36 + 31) / 32 = 2
  // units, so 8 bytes.
  return static_cast<size_t>(((width * bits + 31) / 32) * 4);
}

uint8_t IndexAt(const uint8_t* row, int64_t x, int bits) {
  if (bits == 8) return row[x];
  const uint8_t b = row[x / 2];
  // The left pixel of a pair sits in the high half of the byte: 0x3A gives 3 for even x and 10 for
  // odd x.
  return (x & 1) ? (b & 0x0F) : (b >> 4);
}

}  // namespace

namespace {

// Where a checked bitmap file keeps its rows.
struct DibRows {
  size_t data_offset = 0, stride = 0;
  int bits = 8;
  bool top_down = false;
  // The stored row of picture row y (top row first).
  const uint8_t* Row(std::span<const uint8_t> file, int64_t y, int64_t height) const {
    // With 3 rows stored bottom first, picture row 0 is stored row 2.
    const int64_t stored = top_down ? y : height - 1 - y;
    return file.data() + data_offset + stride * static_cast<size_t>(stored);
  }
};

// Checks the file and reads its size and palette (dib.indices stays empty).
DibRows ReadDibLayout(std::span<const uint8_t> bmp_file, Dib& dib) {
  constexpr size_t kFileHeader = 14;
  if (bmp_file.size() < kFileHeader + 40)
    Fail("the file is " + std::to_string(bmp_file.size()) + " bytes, too short for a bitmap");
  if (bmp_file[0] != 'B' || bmp_file[1] != 'M') Fail("the file does not start with \"BM\"");
  const uint32_t data_offset = U32(bmp_file, 10);
  const InfoHeader h = ReadInfoHeader(bmp_file.subspan(kFileHeader), "bitmap");
  // The shared header check allows double height for icons; a plain bitmap gets the single limit
  // here.
  if (h.height > kMaxSide) Fail("height " + std::to_string(h.height) + " is out of range");

  // The palette follows the header at its declared size, so longer header versions work too. A
  // 40-byte header with 16 colours puts the palette at 54 and its end at 118.
  const size_t palette_at = kFileHeader + h.header_size;
  const size_t palette_end = palette_at + static_cast<size_t>(h.colours) * 4;
  if (palette_end > bmp_file.size()) Fail("the file ends inside the palette");
  // A gap between palette and pixels is accepted, an overlap is not.
  if (data_offset < palette_end || data_offset > bmp_file.size())
    Fail("pixel data offset " + std::to_string(data_offset) + " is not valid");

  DibRows rows;
  rows.top_down = h.height < 0;
  const int64_t height = rows.top_down ? -h.height : h.height;
  rows.stride = Stride(h.width, h.bits);
  rows.data_offset = data_offset;
  rows.bits = h.bits;
  // Counts every row with its padding, the last one included. Row() does no checks of its own and
  // depends on this one.
  const size_t needed =
      static_cast<size_t>(data_offset) + rows.stride * static_cast<size_t>(height);
  if (needed > bmp_file.size())
    Fail("the file is truncated (" + std::to_string(bmp_file.size()) + " of " +
         std::to_string(needed) + " bytes)");

  dib.width = static_cast<int>(h.width);
  dib.height = static_cast<int>(height);
  // Entries beyond the stored colours stay 0, so a pixel index past a short palette comes out
  // black.
  dib.palette = {};
  for (uint32_t i = 0; i < h.colours; ++i) {
    const size_t at = palette_at + i * 4;  // blue, green, red, reserved
    dib.palette[i] = (static_cast<uint32_t>(bmp_file[at + 2]) << 16) |
                     (static_cast<uint32_t>(bmp_file[at + 1]) << 8) | bmp_file[at];
  }
  return rows;
}

std::array<uint16_t, 256> Rgb565Table(const Dib& dib) {
  std::array<uint16_t, 256> lut;
  for (int i = 0; i < 256; ++i) {
    const uint32_t p = dib.palette[i];
    const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // Keeps the top 5, 6 and 5 bits: 0x00FF8040 becomes 0xF800 | 0x0400 | 0x0008 = 0xFC08.
    lut[i] = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
  }
  return lut;
}

}  // namespace

Dib ReadDib(std::span<const uint8_t> bmp_file) {
  Dib dib;
  const DibRows rows = ReadDibLayout(bmp_file, dib);
  dib.indices.resize(static_cast<size_t>(dib.width) * dib.height);
  for (int64_t y = 0; y < dib.height; ++y) {
    const uint8_t* row = rows.Row(bmp_file, y, dib.height);
    uint8_t* out = dib.indices.data() + static_cast<size_t>(y) * dib.width;
    for (int64_t x = 0; x < dib.width; ++x) out[x] = IndexAt(row, x, rows.bits);
  }
  return dib;
}

Dib ReadDibHeader(std::span<const uint8_t> bmp_file) {
  Dib dib;
  // The row layout is dropped, but a file with truncated pixels is still rejected.
  ReadDibLayout(bmp_file, dib);
  return dib;
}

Surface ReadDibSurface(std::span<const uint8_t> bmp_file, bool every_frame) {
  Dib dib;
  const DibRows rows = ReadDibLayout(bmp_file, dib);
  const std::array<uint16_t, 256> lut = Rgb565Table(dib);
  Surface s;
  s.Resize(dib.width, dib.height, every_frame);
  // Taken after Resize, which may replace the pixel storage.
  uint16_t* d = s.Pixels();
  for (int64_t y = 0; y < dib.height; ++y) {
    const uint8_t* row = rows.Row(bmp_file, y, dib.height);
    uint16_t* out = d + static_cast<size_t>(y) * dib.width;
    for (int64_t x = 0; x < dib.width; ++x) out[x] = lut[IndexAt(row, x, rows.bits)];
  }
  return s;
}

Surface DibToSurface(const Dib& dib, bool every_frame) {
  const std::array<uint16_t, 256> lut = Rgb565Table(dib);
  Surface s;
  s.Resize(dib.width, dib.height, every_frame);
  const size_t n = static_cast<size_t>(dib.width) * static_cast<size_t>(dib.height);
  // A Dib from ReadDibHeader has no indices; it yields a surface of the right size filled with 0.
  if (dib.indices.size() < n) return s;
  uint16_t* d = s.Pixels();
  for (size_t i = 0; i < n; ++i) d[i] = lut[dib.indices[i]];
  return s;
}

platform::IconImage ReadIcon(std::span<const uint8_t> ico_file) {
  if (ico_file.size() < 6 + 16) FailIcon("the file is too short for an icon");
  if (U16(ico_file, 0) != 0 || U16(ico_file, 2) != 1) FailIcon("the file is not an icon");
  if (U16(ico_file, 4) == 0) FailIcon("the icon holds no image");
  // Size and offset come from the first directory entry, which starts right after the 6-byte file
  // header; further entries are ignored.
  const uint32_t size = U32(ico_file, 6 + 8);
  const uint32_t offset = U32(ico_file, 6 + 12);
  // The offset is tested first so the subtraction cannot wrap; adding offset and size in 32 bits
  // could.
  if (offset > ico_file.size() || size > ico_file.size() - offset)
    FailIcon("the image lies outside the file");
  const auto image = ico_file.subspan(offset, size);
  // Tested before the header is parsed, as the PNG signature would otherwise be taken for a huge
  // header size and reported as a truncated file.
  if (image.size() >= 4 && image[0] == 0x89 && image[1] == 'P')
    FailIcon("PNG-compressed icons are not supported");
  const InfoHeader h = ReadInfoHeader(image, "icon");
  // The stored height covers the colour rows and the mask rows.
  if (h.height <= 0 || h.height % 2 != 0)
    FailIcon("height " + std::to_string(h.height) + " is not valid");
  const int64_t width = h.width, height = h.height / 2;
  if (width > 256 || height > 256) FailIcon("the image is larger than 256 x 256");

  const size_t palette_at = h.header_size;
  const size_t pixels_at = palette_at + static_cast<size_t>(h.colours) * 4;
  // The mask has one bit per pixel and the same 4-byte padding: at width 32 and 4 bits, colour
  // rows take 16 bytes and mask rows 4.
  const size_t stride = Stride(width, h.bits), mask_stride = Stride(width, 1);
  const size_t mask_at = pixels_at + stride * static_cast<size_t>(height);
  const size_t end = mask_at + mask_stride * static_cast<size_t>(height);
  // This one check covers palette, colour rows and mask. A 32 x 32 icon with 16 colours and a
  // 40-byte header needs 40 + 64 + 512 + 128 = 744 bytes.
  if (end > image.size()) FailIcon("the image is truncated");

  platform::IconImage icon;
  icon.width = static_cast<int>(width);
  icon.height = static_cast<int>(height);
  icon.argb.resize(static_cast<size_t>(width * height));
  for (int64_t y = 0; y < height; ++y) {
    const int64_t stored = height - 1 - y;  // bottom row first
    const uint8_t* row = image.data() + pixels_at + stride * static_cast<size_t>(stored);
    const uint8_t* mask = image.data() + mask_at + mask_stride * static_cast<size_t>(stored);
    for (int64_t x = 0; x < width; ++x) {
      // The leftmost pixel is the top bit: x = 10 tests 0x20 in byte 1.
      const bool clear = mask[x / 8] & (0x80 >> (x % 8));
      const uint8_t index = IndexAt(row, x, h.bits);
      uint32_t rgb = 0;
      // Past a short palette the bytes belong to the pixel rows, so such an index is drawn black
      // instead of being looked up.
      if (index < h.colours) {
        const size_t at = palette_at + static_cast<size_t>(index) * 4;
        rgb = (static_cast<uint32_t>(image[at + 2]) << 16) |
              (static_cast<uint32_t>(image[at + 1]) << 8) | image[at];
      }
      // A set mask bit makes the pixel fully transparent and discards its colour; otherwise alpha
      // is 255.
      icon.argb[static_cast<size_t>(y * width + x)] = clear ? 0u : (0xFF000000u | rgb);
    }
  }
  return icon;
}
