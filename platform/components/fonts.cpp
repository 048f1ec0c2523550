// platform/components/fonts.cpp — the process-wide font table. A registered Windows raster font
// file (.fon) is opened with FreeType, every face and strike of it rendered once into 1-bit glyph
// bitmaps indexed by code-page byte, and kept under its face name until the file is removed again.
#include "platform/components/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_WINFONTS_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/components/builtin_font.h"
#include "platform/components/own_files.h"

namespace fonts {
namespace {

// One strike held in our own memory: 256 glyphs, each a 1-bit bitmap.
class BitmapStrike final : public Strike {
 public:
  struct GlyphData {
    int advance = 0, width = 0, height = 0, pitch = 0, left = 0, top = 0;
    size_t offset = 0;  // into bits_
  };

  int Height() const override { return height_; }
  int Ascent() const override { return ascent_; }
  int Advance(uint8_t ch) const override { return glyphs_[ch].advance; }
  Bits Glyph(uint8_t ch) const override {
    const GlyphData& g = glyphs_[ch];
    return Bits{bits_.data() + g.offset, g.width, g.height, g.pitch, g.left, g.top};
  }
  void ForEachPixel(uint8_t ch, const std::function<void(int, int)>& plot) const override {
    const GlyphData& g = glyphs_[ch];
    const uint8_t* rows = bits_.data() + g.offset;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        if (rows[y * g.pitch + x / 8] & (0x80 >> (x % 8))) plot(g.left + x, g.top + y);
  }

  int height_ = 0, ascent_ = 0;
  std::array<GlyphData, 256> glyphs_{};
  std::vector<uint8_t> bits_;
};

std::unique_ptr<BitmapStrike> MakeBuiltin() {
  auto s = std::make_unique<BitmapStrike>();
  s->height_ = 8;
  s->ascent_ = 7;
  s->bits_.reserve(224 * 8);
  for (int code = 32; code < 256; ++code)
    s->bits_.insert(s->bits_.end(), kBuiltinFont8x8[code - 32], kBuiltinFont8x8[code - 32] + 8);
  for (int code = 0; code < 256; ++code) {
    const int source = code < 32 ? 32 : code;  // the blank cell is the default character
    s->glyphs_[code] = {8, 8, 8, 1, 0, 0, static_cast<size_t>(source - 32) * 8};
  }
  return s;
}

struct Face {
  std::string name;
  std::vector<std::unique_ptr<BitmapStrike>> strikes;
};

struct Registration {
  std::string file;
  std::vector<std::shared_ptr<Face>> faces;
};

struct Table {
  std::mutex mutex;
  std::vector<Registration> registrations;
  // Faces stay alive after removal: a Strike reference handed out by Select never dangles.
  std::vector<std::shared_ptr<Face>> retired;
  std::unique_ptr<BitmapStrike> builtin = MakeBuiltin();
};

Table& GetTable() {
  static Table table;
  return table;
}

std::atomic<int> g_broadcasts{0};

// Registrations remember the file by its absolute path, so "x.fon" and "./x.fon" are one file.
std::string FileKey(const char* file_name) {
  std::error_code ec;
  const auto path = std::filesystem::absolute(file_name, ec);
  return ec ? std::string(file_name) : path.lexically_normal().string();
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Renders every code 0 ... 255 of the face's selected size. Codes the font lacks get glyph 0,
// which FreeType's raster-font driver maps to the font's default character.
std::unique_ptr<BitmapStrike> RenderStrike(FT_Face face, int size_index) {
  if (FT_Select_Size(face, size_index) != 0) return nullptr;
  auto s = std::make_unique<BitmapStrike>();
  s->height_ = face->available_sizes[size_index].height;
  FT_WinFNT_HeaderRec header;
  if (FT_Get_WinFNT_Header(face, &header) == 0)
    s->ascent_ = header.ascent;
  else
    s->ascent_ = static_cast<int>(face->size->metrics.ascender >> 6);
  for (int code = 0; code < 256; ++code) {
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    BitmapStrike::GlyphData& g = s->glyphs_[code];
    g.advance = static_cast<int>(slot->advance.x >> 6);
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO || bm.buffer == nullptr) continue;
    g.width = static_cast<int>(bm.width);
    g.height = static_cast<int>(bm.rows);
    g.pitch = (g.width + 7) / 8;
    g.left = slot->bitmap_left;
    g.top = s->ascent_ - slot->bitmap_top;
    g.offset = s->bits_.size();
    for (int y = 0; y < g.height; ++y) {
      const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      if (bm.pitch < 0) row = bm.buffer + static_cast<ptrdiff_t>(g.height - 1 - y) * -bm.pitch;
      s->bits_.insert(s->bits_.end(), row, row + g.pitch);
    }
  }
  return s;
}

// A font file is small: anything larger than this is not one.
constexpr size_t kMaxFontFile = size_t{4} << 20;

// Every face of the file that carries bitmap strikes; empty when the file cannot be read.
std::vector<std::shared_ptr<Face>> LoadFile(const char* file_name) {
  std::vector<std::shared_ptr<Face>> faces;
  // Read once, without following links or waiting on anything that is not a regular file; the
  // faces are rendered from memory.
  std::vector<uint8_t> bytes;
  if (!platform::ReadFileBack(file_name, bytes, kMaxFontFile) || bytes.empty()) return faces;
  const auto* data = reinterpret_cast<const FT_Byte*>(bytes.data());
  const auto size = static_cast<FT_Long>(bytes.size());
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
      auto f = std::make_shared<Face>();
      f->name = face->family_name;
      for (int k = 0; k < face->num_fixed_sizes; ++k)
        if (auto strike = RenderStrike(face, k)) f->strikes.push_back(std::move(strike));
      FT_Done_Face(face);
      if (!f->strikes.empty()) faces.push_back(std::move(f));
    }
  }
  FT_Done_FreeType(lib);
  return faces;
}

}  // namespace

int FontChangeBroadcasts() { return g_broadcasts.load(); }

bool IsRegistered(const std::string& face_name) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (const Registration& r : t.registrations)
    for (const auto& f : r.faces)
      if (SameName(f->name, face_name)) return true;
  return false;
}

const Strike& Select(const std::string& face_name, int size_points) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  // The requested size in pixels at 96 dots per inch.
  const int wanted = static_cast<int>(std::lround(std::abs(size_points) * 96.0 / 72.0));
  const Strike* best_fit = nullptr;  // largest not above wanted
  const Strike* smallest = nullptr;
  for (const Registration& r : t.registrations)
    for (const auto& f : r.faces) {
      if (!SameName(f->name, face_name)) continue;
      for (const auto& s : f->strikes) {
        if (s->Height() <= wanted && (!best_fit || s->Height() > best_fit->Height()))
          best_fit = s.get();
        if (!smallest || s->Height() < smallest->Height()) smallest = s.get();
      }
    }
  if (best_fit) return *best_fit;
  if (smallest) return *smallest;
  return *t.builtin;
}

const Strike& Builtin() { return *GetTable().builtin; }

}  // namespace fonts

int AddFontResourceA(const char* file_name) {
  if (file_name == nullptr || *file_name == '\0') return 0;
  auto faces = fonts::LoadFile(file_name);
  if (faces.empty()) return 0;
  const int added = static_cast<int>(faces.size());
  fonts::Table& t = fonts::GetTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.registrations.push_back({fonts::FileKey(file_name), std::move(faces)});
  return added;
}

bool RemoveFontResourceA(const char* file_name) {
  if (file_name == nullptr) return false;
  const std::string key = fonts::FileKey(file_name);
  fonts::Table& t = fonts::GetTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  // The most recent registration of that file goes; each addition needs its own removal.
  for (auto it = t.registrations.rbegin(); it != t.registrations.rend(); ++it) {
    if (it->file != key) continue;
    for (auto& f : it->faces) t.retired.push_back(std::move(f));
    t.registrations.erase(std::next(it).base());
    return true;
  }
  return false;
}

intptr_t SendMessageA(HWND wnd, unsigned msg, uintptr_t /*wparam*/, intptr_t /*lparam*/) {
  if (wnd == HWND_BROADCAST && msg == WM_FONTCHANGE) ++fonts::g_broadcasts;
  return 0;
}
