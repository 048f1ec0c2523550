// platform/components/font_reader.h — the one step of the font table that differs between builds:
// turning the bytes of a Windows raster font file (.fon) into 1-bit glyph bitmaps. The native
// build reads them with FreeType (font_reader_freetype.cpp), the browser build with its own
// reader (platform/web/font_reader_web.cpp); fonts.cpp keeps the table either way.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fonts {

// One strike: 256 glyphs indexed by code-page byte, their rows in one buffer.
struct StrikeData {
  struct Glyph {
    int advance = 0, width = 0, height = 0, pitch = 0, left = 0, top = 0;
    size_t offset = 0;  // into bits
  };
  int height = 0, ascent = 0;
  std::array<Glyph, 256> glyphs{};
  std::vector<uint8_t> bits;
};

struct FaceData {
  std::string name;
  std::vector<StrikeData> strikes;
};

// Every face of the file that carries bitmap strikes; empty when the bytes are not such a file.
std::vector<FaceData> ReadRasterFaces(const uint8_t* data, size_t size);

}  // namespace fonts
