// platform/web/font_reader_web.cpp — the browser build's raster font reader: our own reader of
// the .fon file (fnt_reader) in place of FreeType, one face per strike as the file holds them.
// Called by the font table (platform/components/fonts.cpp) when a file is registered.
#include <utility>

#include "platform/components/font_reader.h"
#include "platform/web/fnt_reader.h"

namespace fonts {

std::vector<FaceData> ReadRasterFaces(const uint8_t* data, size_t size) {
  std::vector<FaceData> faces;
  for (platform::web::FntStrike& read : platform::web::ReadRasterFonts(data, size)) {
    StrikeData strike;
    strike.height = read.height;
    strike.ascent = read.ascent;
    for (int code = 0; code < 256; ++code) {
      const platform::web::FntGlyph& g = read.glyphs[code];
      strike.glyphs[code] = {g.advance, g.width, g.height, g.pitch, g.left, g.top, g.offset};
    }
    strike.bits = std::move(read.bits);
    FaceData f;
    f.name = std::move(read.face);
    f.strikes.push_back(std::move(strike));
    faces.push_back(std::move(f));
  }
  return faces;
}

}  // namespace fonts
