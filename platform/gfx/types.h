// platform/gfx/types.h — the small value types every room shares: colours, rectangles, events.
#pragma once
#include <cstdint>
#include <functional>

// A canvas colour: bits 0-7 red, 8-15 green, 16-23 blue. Only the low 24 bits are shown.
using TColor = int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clRed = 0x0000FF;

// Left and Top inclusive, Right and Bottom exclusive.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }

struct TPoint {
  int X = 0, Y = 0;
};
struct TSize {
  int cx = 0, cy = 0;
};

using TNotifyEvent = std::function<void()>;

// RGB565 of a canvas colour (low 24 bits).
inline constexpr uint16_t ColorToRGB565(TColor c) {
  const uint32_t v = static_cast<uint32_t>(c);
  const uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF;
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
