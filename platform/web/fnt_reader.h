// platform/web/fnt_reader.h — reads the Windows raster fonts of a .fon file (the FONT resources of
// its NE executable, or a bare .fnt) into 1-bit glyph bitmaps: the browser version's text, where
// no FreeType is linked. Each glyph comes out as FreeType's raster-font driver gives it, so both
// builds draw the same pixels.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::web {

struct FntGlyph {
  int advance = 0, width = 0, height = 0, pitch = 0, left = 0, top = 0;
  size_t offset = 0;  // into FntStrike::bits; rows top first, bit 7 the leftmost pixel
};

struct FntStrike {
  std::string face;  // the face name
  int height = 0, ascent = 0;
  std::array<FntGlyph, 256> glyphs{};  // by code-page byte; codes the font lacks: its default
  std::vector<uint8_t> bits;
};

// One strike per FONT resource, in file order; empty when the data is not a raster font file.
// Damaged resources are skipped; nothing is read outside the data.
std::vector<FntStrike> ReadRasterFonts(const uint8_t* data, size_t size);

}  // namespace platform::web
