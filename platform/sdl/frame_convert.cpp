// platform/sdl/frame_convert.cpp — the RGB565 to ARGB8888 conversion of every presented frame. It
// is done sixteen pixels at a time in 16-bit lanes (the low and high halves of each output pixel),
// then interleaved: about four times faster than a 65536-entry lookup table, which spends its
// time on loads scattered over 256 KiB.
#include "platform/sdl/internal/frame_convert.h"
#include "platform/gfx/vector_clones.h"

#include <cstddef>
#include <cstring>

namespace platform {
namespace {

typedef uint16_t Lanes16 __attribute__((vector_size(32)));

// Lanes of two vectors picked by constant indices (0 ... 15 the first, 16 ... 31 the second).
#if defined(__clang__)
#define MT_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define MT_SHUFFLE(a, b, ...) __builtin_shuffle(a, b, Lanes16{__VA_ARGS__})
#endif

MT_VECTOR_CLONES
void ConvertRow(const uint16_t* s, uint32_t* d, int width) {
  int x = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; x + 16 <= width; x += 16) {
    Lanes16 p;
    std::memcpy(&p, s + x, sizeof p);
    const Lanes16 b = p & 31, g = (p >> 5) & 63, r = p >> 11;
    const Lanes16 low = static_cast<Lanes16>((((g << 2) | (g >> 4)) << 8) | (b << 3) | (b >> 2));
    const Lanes16 high = static_cast<Lanes16>((r << 3) | (r >> 2) | 0xFF00);
    const Lanes16 first =
        MT_SHUFFLE(low, high, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const Lanes16 second =
        MT_SHUFFLE(low, high, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    std::memcpy(d + x, &first, sizeof first);
    std::memcpy(d + x + 8, &second, sizeof second);
  }
#endif
  for (; x < width; ++x) d[x] = Rgb565ToArgb(s[x]);
}

}  // namespace

void ConvertRgb565ToArgb(const uint16_t* src, int width, int height, void* dest, int dest_pitch) {
  for (int y = 0; y < height; ++y)
    ConvertRow(src + static_cast<ptrdiff_t>(y) * width,
               reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dest) +
                                           static_cast<ptrdiff_t>(y) * dest_pitch),
               width);
}

}  // namespace platform
