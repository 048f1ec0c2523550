// platform/sdl/internal/frame_convert.h — turns the 640 x 480 RGB565 back buffer into the 32-bit
// ARGB pixels the SDL host uploads each frame (the GPU renderers have no 16-bit texture format of
// their own).
#pragma once
#include <cstdint>

namespace platform {

// One pixel: the 5 and 6 bit channels widened to 8 bits by repeating their top bits, alpha opaque.
constexpr uint32_t Rgb565ToArgb(uint16_t p) {
  const uint32_t r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
  const uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Converts width x height pixels, rows packed in src; dest rows are dest_pitch bytes apart.
void ConvertRgb565ToArgb(const uint16_t* src, int width, int height, void* dest, int dest_pitch);

}  // namespace platform
