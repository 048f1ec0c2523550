// tests/asset_files.h — the shipped assets in tests: the one table of the pictures' sizes and
// grids and of the waves' formats and lengths, reading the embedded files (little-endian fields,
// the bytes of a file by name), and the header checks every 8-bit palettised picture must pass.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "assets/catalogue.h"
#include "assets/embedded.h"

// The shipped pictures, in catalogue order.
struct ShippedPicture {
  const char* name;
  const char* file;
  int width, height;   // of the whole picture
  int item_w, item_h;  // of one pattern
  int patterns;
  bool transparent;
};
inline constexpr ShippedPicture kShippedPictures[assets::kPictureCount] = {
    {"Ballanim", "Ballanim.bmp", 798, 114, 114, 114, 7, true},
    {"Biglogo", "Biglogo.bmp", 624, 185, 624, 185, 1, true},
    {"Background", "Background.bmp", 640, 480, 640, 480, 1, false},
    {"Ballshrink", "Ballshrink.bmp", 798, 114, 114, 114, 7, true},
    {"Bigfont", "Bigfont.bmp", 2520, 81, 60, 81, 42, true},
    {"C64Rules", "C64Rules.bmp", 640, 480, 640, 480, 1, false},
    {"sc_Logo", "sc_Logo.bmp", 240, 81, 240, 81, 1, true},
    {"sc_Dildo", "sc_Dildo.bmp", 180, 81, 180, 81, 1, true},
    {"sc_Popeye", "sc_Popeye.bmp", 120, 81, 120, 81, 1, true},
};

// The shipped sound effects, in catalogue order: mono PCM of these rates, sample sizes and lengths.
struct ShippedWave {
  const char* name;
  const char* file;
  uint32_t rate;
  uint32_t bits;
  size_t samples;
};
inline constexpr ShippedWave kShippedWaves[assets::kWaveCount] = {
    {"Commodore", "Commodore.wav", 22050, 16, 133076},
    {"Woosh", "Woosh.wav", 11025, 8, 51954},
    {"Plop", "Plop.wav", 11025, 8, 595},
    {"Decrunch", "Decrunch.wav", 11025, 8, 39552},
};

inline uint32_t Le16(std::span<const uint8_t> b, size_t at) { return b[at] | (b[at + 1] << 8); }
inline uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}

inline std::span<const uint8_t> File(const char* name) {
  auto bytes = assets::FindEmbedded(name);
  EXPECT_FALSE(bytes.empty()) << name << " is not embedded";
  return bytes;
}

// An uncompressed, bottom-up, 8-bit BMP of the given size with a 256-entry palette.
inline void ExpectPaletted8BitBmp(std::span<const uint8_t> f, int width, int height) {
  ASSERT_GE(f.size(), 14u + 40 + 1024);
  const uint32_t stride = (uint32_t(width) + 3) & ~3u;
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(Le32(f, 2), f.size());
  EXPECT_EQ(Le32(f, 10), 14u + 40 + 1024);  // headers, then the palette, then the rows
  EXPECT_EQ(Le32(f, 14), 40u);              // BITMAPINFOHEADER
  EXPECT_EQ(int32_t(Le32(f, 18)), width);
  EXPECT_EQ(int32_t(Le32(f, 22)), height);              // positive: bottom row first
  EXPECT_EQ(Le16(f, 26), 1u);                           // planes
  EXPECT_EQ(Le16(f, 28), 8u);                           // bits per pixel
  EXPECT_EQ(Le32(f, 30), 0u);                           // BI_RGB
  EXPECT_TRUE(Le32(f, 46) == 256 || Le32(f, 46) == 0);  // colours used: all 256
  EXPECT_EQ(f.size(), 14u + 40 + 1024 + stride * uint32_t(height));
}
