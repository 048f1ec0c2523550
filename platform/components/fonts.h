// platform/components/fonts.h — the process-wide font table: Windows raster font files (.fon)
// read by the build's font reader (font_reader.h), registered and removed by file name, looked up
// by face name for text drawing.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Loads every face of the file and registers it under its face name. Returns the number of faces
// added (0 when the file cannot be read).
int AddFontResourceA(const char* file_name);
// Removes the faces that were added from that file. False when none were.
bool RemoveFontResourceA(const char* file_name);

using HWND = intptr_t;
inline constexpr HWND HWND_BROADCAST = 0xFFFF;
inline constexpr unsigned WM_FONTCHANGE = 0x001D;
// Only WM_FONTCHANGE to HWND_BROADCAST means anything here: it counts the font-list changes.
intptr_t SendMessageA(HWND wnd, unsigned msg, uintptr_t wparam, intptr_t lparam);

namespace fonts {

// How many WM_FONTCHANGE broadcasts were sent (tests read it).
int FontChangeBroadcasts();
// True when a face of that name is registered.
bool IsRegistered(const std::string& face_name);

// One chosen strike of a face, ready to draw code-page bytes.
class Strike {
 public:
  virtual ~Strike() = default;
  virtual int Height() const = 0;  // cell height in pixels
  virtual int Ascent() const = 0;
  virtual int Advance(uint8_t ch) const = 0;  // advance width in pixels
  // Calls plot(x, y) for every set pixel of the glyph, relative to the cell's top-left corner.
  virtual void ForEachPixel(uint8_t ch, const std::function<void(int, int)>& plot) const = 0;

  // The glyph as a 1-bit bitmap (bit 7 of each byte the leftmost pixel, rows top first) placed
  // at (left, top) relative to the cell's top-left corner; the fast path of text drawing.
  // Strikes without one return rows == nullptr and are drawn through ForEachPixel.
  struct Bits {
    const uint8_t* rows = nullptr;
    int width = 0, height = 0, pitch = 0, left = 0, top = 0;
  };
  virtual Bits Glyph(uint8_t /*ch*/) const { return {}; }
};

// The registered face of that name at the largest strike whose pixel height is not above the
// size in points (at 96 dpi), else its smallest; a built-in face when the name is not registered.
const Strike& Select(const std::string& face_name, int size_points);
// The built-in 8 x 8 face that unregistered names fall back to.
const Strike& Builtin();

}  // namespace fonts
