// platform/web/fonts_web.cpp — the font table of the browser version: the same table, lookup and
// fallback as the native one, with the .fon files read by our own raster-font reader in place of
// FreeType.
#include "platform/components/fonts.h"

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
#include "platform/web/fnt_reader.h"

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

// A font file is small: anything larger than this is not one.
constexpr size_t kMaxFontFile = size_t{4} << 20;

// Every face of the file, one per strike as the file holds them; empty when it cannot be read.
std::vector<std::shared_ptr<Face>> LoadFile(const char* file_name) {
  std::vector<std::shared_ptr<Face>> faces;
  std::vector<uint8_t> bytes;
  if (!platform::ReadFileBack(file_name, bytes, kMaxFontFile) || bytes.empty()) return faces;
  for (platform::web::FntStrike& read :
       platform::web::ReadRasterFonts(bytes.data(), bytes.size())) {
    auto strike = std::make_unique<BitmapStrike>();
    strike->height_ = read.height;
    strike->ascent_ = read.ascent;
    for (int code = 0; code < 256; ++code) {
      const platform::web::FntGlyph& g = read.glyphs[code];
      strike->glyphs_[code] = {g.advance, g.width, g.height, g.pitch, g.left, g.top, g.offset};
    }
    strike->bits_ = std::move(read.bits);
    auto f = std::make_shared<Face>();
    f->name = read.face;
    f->strikes.push_back(std::move(strike));
    faces.push_back(std::move(f));
  }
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
