// platform/components/font_reader_freetype.cpp — the native build's raster font reader: FreeType
// opens each face of the .fon file from memory and renders every code-page byte of each strike
// into 1-bit bitmaps. Called by the font table (fonts.cpp) when a file is registered.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_WINFONTS_H

#include <cstddef>
#include <optional>

#include "platform/components/font_reader.h"
#include "platform/components/system.h"

namespace fonts {
namespace {

// Renders every code 0 ... 255 of the face's selected size. Codes the font lacks get glyph 0,
// which FreeType's raster-font driver maps to the font's default character.
std::optional<StrikeData> RenderStrike(FT_Face face, int size_index) {
  if (FT_Select_Size(face, size_index) != 0) return std::nullopt;
  StrikeData s;
  s.height = face->available_sizes[size_index].height;
  FT_WinFNT_HeaderRec header;
  if (FT_Get_WinFNT_Header(face, &header) == 0)
    s.ascent = header.ascent;
  else
    s.ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  for (int code = 0; code < 256; ++code) {
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    StrikeData::Glyph& g = s.glyphs[code];
    g.advance = static_cast<int>(slot->advance.x >> 6);
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO || bm.buffer == nullptr) continue;
    g.width = static_cast<int>(bm.width);
    g.height = static_cast<int>(bm.rows);
    g.pitch = (g.width + 7) / 8;
    g.left = slot->bitmap_left;
    g.top = s.ascent - slot->bitmap_top;
    g.offset = s.bits.size();
    for (int y = 0; y < g.height; ++y) {
      const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      if (bm.pitch < 0) row = bm.buffer + static_cast<ptrdiff_t>(g.height - 1 - y) * -bm.pitch;
      s.bits.insert(s.bits.end(), row, row + g.pitch);
    }
  }
  return s;
}

}  // namespace

std::vector<FaceData> ReadRasterFaces(const uint8_t* bytes, size_t length) {
  std::vector<FaceData> faces;
  const auto* data = reinterpret_cast<const FT_Byte*>(bytes);
  const auto size = static_cast<FT_Long>(length);
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return faces;
  FT_Face probe = nullptr;
  if (FT_New_Memory_Face(lib, data, size, -1, &probe) == 0) {
    const FT_Long count = probe->num_faces;
    FT_Done_Face(probe);
    for (FT_Long i = 0; i < count; ++i) {
      FT_Face face = nullptr;
      if (FT_New_Memory_Face(lib, data, size, i, &face) != 0) continue;
      if (FT_IS_SCALABLE(face) || !FT_HAS_FIXED_SIZES(face) || face->num_charmaps < 1 ||
          face->family_name == nullptr) {
        FT_Done_Face(face);
        continue;
      }
      // Raster fonts come without a selected character map; their only one maps code-page
      // bytes to glyphs.
      FT_Set_Charmap(face, face->charmaps[0]);
      FaceData f;
      f.name = face->family_name;
      for (int k = 0; k < face->num_fixed_sizes; ++k)
        if (auto strike = RenderStrike(face, k)) f.strikes.push_back(std::move(*strike));
      FT_Done_Face(face);
      if (!f.strikes.empty()) faces.push_back(std::move(f));
    }
  }
  FT_Done_FreeType(lib);
  // FreeType is needed again only for another font file: until then its code and tables need
  // not stay in memory.
  platform::ReleaseLibraryPages(reinterpret_cast<const void*>(&FT_Init_FreeType));
  return faces;
}

}  // namespace fonts
