// tests/asset_files.h — reading the embedded asset files in tests: little-endian fields, the
// bytes of a file by name, and the header checks every 8-bit palettised picture must pass.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include "assets/embedded.h"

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
  EXPECT_EQ(Le32(f, 10), 14u + 40 + 1024);   // headers, then the palette, then the rows
  EXPECT_EQ(Le32(f, 14), 40u);               // BITMAPINFOHEADER
  EXPECT_EQ(int32_t(Le32(f, 18)), width);
  EXPECT_EQ(int32_t(Le32(f, 22)), height);   // positive: bottom row first
  EXPECT_EQ(Le16(f, 26), 1u);                // planes
  EXPECT_EQ(Le16(f, 28), 8u);                // bits per pixel
  EXPECT_EQ(Le32(f, 30), 0u);                // BI_RGB
  EXPECT_TRUE(Le32(f, 46) == 256 || Le32(f, 46) == 0);  // colours used: all 256
  EXPECT_EQ(f.size(), 14u + 40 + 1024 + stride * uint32_t(height));
}
