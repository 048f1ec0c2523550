// platform/web/fnt_reader.cpp — the .fon / .fnt reader (see fnt_reader.h).
#include "platform/web/fnt_reader.h"

namespace platform::web {
namespace {

// Turns a bare font resource, or the font resources in an NE executable, into strikes with
// row-ordered bitmaps. ReadRasterFonts finds each resource and passes ReadFnt a view of that
// resource alone, so offsets inside it count from its own start. The readers in Bytes do no
// checking, so a Has test must come before them.
constexpr uint16_t kFontResource = 0x8008;

struct Bytes {
  const uint8_t* data;
  size_t size;
  // Subtracting instead of adding at + n keeps a huge offset from wrapping round and passing.
  bool Has(size_t at, size_t n) const { return at <= size && n <= size - at; }
  unsigned U8(size_t at) const { return data[at]; }
  unsigned U16(size_t at) const { return data[at] | (data[at + 1] << 8); }
  uint32_t U32(size_t at) const {
    return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
           (static_cast<uint32_t>(data[at + 3]) << 24);
  }
};

// One FNT resource (version 2 or 3) into a strike; false when it is damaged.
bool ReadFnt(Bytes f, FntStrike& s) {
  // Covers every fixed header field read below, the last ending at 0x6D.
  if (!f.Has(0, 0x76)) return false;
  const unsigned version = f.U16(0);
  if (version != 0x200 && version != 0x300) return false;
  const unsigned ascent = f.U16(0x4A);
  const unsigned pixel_height = f.U16(0x58);
  const unsigned first = f.U8(0x5F), last = f.U8(0x60), default_char = f.U8(0x61);
  const uint32_t face_at = f.U32(0x69);
  if (last < first || pixel_height == 0) return false;
  // Version 3 has a longer header and 32-bit bitmap offsets, hence 6-byte entries against 4.
  const size_t table = version == 0x300 ? 0x94 : 0x76;
  const size_t entry = version == 0x300 ? 6 : 4;
  const unsigned count = last - first + 1;
  if (!f.Has(table, entry * count)) return false;
  if (face_at >= f.size) return false;
  for (size_t i = face_at; i < f.size && f.data[i] != 0; ++i)
    s.face += static_cast<char>(f.data[i]);
  if (s.face.empty()) return false;
  s.height = static_cast<int>(pixel_height);
  s.ascent = static_cast<int>(ascent);
  for (int code = 0; code < 256; ++code) {
    // The font's own glyphs; every other code shows the default character.
    unsigned index = (static_cast<unsigned>(code) >= first && static_cast<unsigned>(code) <= last)
                         ? code - first
                         : default_char;
    // A default character beyond the table leaves the glyph zeroed, with no advance and no pixels.
    if (index >= count) continue;
    const size_t at = table + index * entry;
    const unsigned width = f.U16(at);
    const uint32_t bits_at = version == 0x300 ? f.U32(at + 2) : f.U16(at + 2);
    // Rounds up to whole bytes: width 10 gives pitch 2, so at height 13 the glyph takes 26 bytes
    // and its second column starts at byte 13.
    const unsigned pitch = (width + 7) / 8;
    if (!f.Has(bits_at, static_cast<size_t>(pitch) * pixel_height)) continue;
    FntGlyph& g = s.glyphs[code];
    g.advance = static_cast<int>(width);
    g.width = static_cast<int>(width);
    g.height = static_cast<int>(pixel_height);
    g.pitch = static_cast<int>(pitch);
    g.left = 0;
    g.top = 0;  // the cell's top: the glyph's top row is the ascent above the baseline
    // Taken before the rows are appended. Codes that fall back to the default each append their
    // own copy of its bits.
    g.offset = s.bits.size();
    // The file keeps each 8-pixel column whole, top to bottom; rows are wanted.
    for (unsigned y = 0; y < pixel_height; ++y)
      for (unsigned col = 0; col < pitch; ++col)
        s.bits.push_back(static_cast<uint8_t>(f.U8(bits_at + col * pixel_height + y)));
  }
  return true;
}

}  // namespace

std::vector<FntStrike> ReadRasterFonts(const uint8_t* data, size_t size) {
  std::vector<FntStrike> strikes;
  const Bytes file{data, size};
  if (!data || !file.Has(0, 2)) return strikes;
  if (file.U16(0) != 0x5A4D) {  // not an executable: a bare .fnt
    FntStrike s;
    if (ReadFnt(file, s)) strikes.push_back(std::move(s));
    return strikes;
  }
  if (!file.Has(0x3C, 4)) return strikes;
  const uint32_t ne = file.U32(0x3C);
  if (!file.Has(ne, 0x40) || file.U16(ne) != 0x454E) return strikes;  // "NE"
  // The resource table's offset counts from the NE header, not from the file's start.
  size_t at = ne + file.U16(ne + 0x24);
  if (!file.Has(at, 2)) return strikes;
  const unsigned shift = file.U16(at);
  // Up to 16, a shifted 16-bit value still fits in 32 bits.
  if (shift > 16) return strikes;
  at += 2;
  while (file.Has(at, 2)) {
    const unsigned type = file.U16(at);
    if (type == 0) break;
    if (!file.Has(at, 8)) break;
    const unsigned count = file.U16(at + 2);
    at += 8;
    // A truncated block ends the walk, but strikes already read are kept.
    if (!file.Has(at, size_t{12} * count)) break;
    for (unsigned i = 0; i < count; ++i, at += 12) {
      if (type != kFontResource) continue;
      // Stored in units of 1 << shift: with shift 4, 0x20 means byte 0x200.
      const size_t offset = static_cast<size_t>(file.U16(at)) << shift;
      const size_t length = static_cast<size_t>(file.U16(at + 2)) << shift;
      if (!file.Has(offset, length)) continue;
      // Fresh for each resource, since a failed ReadFnt may leave it partly filled.
      FntStrike s;
      if (ReadFnt(Bytes{data + offset, length}, s)) strikes.push_back(std::move(s));
    }
  }
  return strikes;
}

}  // namespace platform::web
