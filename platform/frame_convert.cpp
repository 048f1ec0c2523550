// platform/frame_convert.cpp — the RGB565 to ARGB8888 conversion of every presented frame, through
// a 65536-entry table built once.
#include "platform/frame_convert.h"

#include <cstddef>

namespace platform {

// One entry for each 16-bit value, so a lookup by uint16_t can't run past the table.
Rgb565ToArgb::Rgb565ToArgb() : table_(new uint32_t[65536]) {
  for (uint32_t p = 0; p < 65536; ++p) {
    const uint32_t r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
    // Full intensity reaches 255 and zero stays 0: r5 = 31 gives 248 | 7 = 255, where the shift
    // alone would stop at 248.
    const uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
    table_[p] = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
}

void Rgb565ToArgb::Convert(const uint16_t* src, int width, int height, void* dest,
                           int dest_pitch) const {
  const uint32_t* table = table_.get();
  for (int y = 0; y < height; ++y) {
    // The pitch counts bytes, so it is applied before the cast to 32-bit pixels.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dest) +
                                            static_cast<ptrdiff_t>(y) * dest_pitch);
    const uint16_t* s = src + static_cast<ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) row[x] = table[s[x]];
  }
}

}  // namespace platform
