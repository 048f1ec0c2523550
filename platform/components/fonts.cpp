// platform/components/fonts.cpp — the process-wide font table. A registered Windows raster font
// file (.fon) is read once (font_reader.h), every face and strike of it as 1-bit glyph bitmaps
// indexed by code-page byte, and kept under its face name until the file is removed again.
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
#include "platform/components/font_reader.h"
#include "platform/components/own_files.h"

namespace fonts {
namespace {

// One strike held in our own memory: 256 glyphs, each a 1-bit bitmap.
class BitmapStrike final : public Strike {
 public:
  explicit BitmapStrike(StrikeData data) : d_(std::move(data)) {}

  int Height() const override { return d_.height; }
  int Ascent() const override { return d_.ascent; }
  int Advance(uint8_t ch) const override { return d_.glyphs[ch].advance; }
  Bits Glyph(uint8_t ch) const override {
    const StrikeData::Glyph& g = d_.glyphs[ch];
    return Bits{d_.bits.data() + g.offset, g.width, g.height, g.pitch, g.left, g.top};
  }
  void ForEachPixel(uint8_t ch, const std::function<void(int, int)>& plot) const override {
    const StrikeData::Glyph& g = d_.glyphs[ch];
    const uint8_t* rows = d_.bits.data() + g.offset;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        if (rows[y * g.pitch + x / 8] & (0x80 >> (x % 8))) plot(g.left + x, g.top + y);
  }

 private:
  StrikeData d_;
};

std::unique_ptr<BitmapStrike> MakeBuiltin() {
  StrikeData s;
  s.height = 8;
  s.ascent = 7;
  s.bits.reserve(224 * 8);
  for (int code = 32; code < 256; ++code)
    s.bits.insert(s.bits.end(), kBuiltinFont8x8[code - 32], kBuiltinFont8x8[code - 32] + 8);
  for (int code = 0; code < 256; ++code) {
    const int source = code < 32 ? 32 : code;  // the blank cell is the default character
    s.glyphs[code] = {8, 8, 8, 1, 0, 0, static_cast<size_t>(source - 32) * 8};
  }
  return std::make_unique<BitmapStrike>(std::move(s));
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

// Every face of the file that carries bitmap strikes; empty when the file cannot be read.
std::vector<std::shared_ptr<Face>> LoadFile(const char* file_name) {
  std::vector<std::shared_ptr<Face>> faces;
  // Read once, without following links or waiting on anything that is not a regular file; the
  // faces are read from memory.
  std::vector<uint8_t> bytes;
  if (!platform::ReadFileBack(file_name, bytes, kMaxFontFile) || bytes.empty()) return faces;
  for (FaceData& read : ReadRasterFaces(bytes.data(), bytes.size())) {
    auto f = std::make_shared<Face>();
    f->name = std::move(read.name);
    for (StrikeData& strike : read.strikes)
      f->strikes.push_back(std::make_unique<BitmapStrike>(std::move(strike)));
    if (!f->strikes.empty()) faces.push_back(std::move(f));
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
