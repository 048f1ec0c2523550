// platform/gfx/dib.h — readers for the picture formats the program carries: uncompressed palettised
// device-independent bitmaps (BMP files, 4 or 8 bits, bottom row first) and the 32 x 32 icon.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gfx/surface.h"
#include "platform/host/host.h"

class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Dib {
  int width = 0, height = 0;
  std::array<uint32_t, 256> palette{};  // 0x00RRGGBB
  std::vector<uint8_t> indices;         // width * height, top row first
};

// Throws EInvalidGraphic with a clear message for anything but a well-formed uncompressed
// 4- or 8-bit BMP file; never reads outside the bytes given.
Dib ReadDib(std::span<const uint8_t> bmp_file);
// The same checks, reading only the size and the palette (indices stays empty).
Dib ReadDibHeader(std::span<const uint8_t> bmp_file);
// The same checks, the pixels converted through the palette to RGB565 straight from the file:
// what DibToSurface(ReadDib(bmp_file)) gives, without the indices in between. With every_frame
// the surface takes its pixels from the frame pages (Surface::Resize).
Surface ReadDibSurface(std::span<const uint8_t> bmp_file, bool every_frame = false);
// Converts through the palette to RGB565.
Surface DibToSurface(const Dib& dib, bool every_frame = false);
// Reads a .ico file's first image (4 or 8 bits with its AND mask) as ARGB.
platform::IconImage ReadIcon(std::span<const uint8_t> ico_file);
