// tests/png_read.h — reads a PNG file back as 8-bit RGB for the picture tests.
#pragma once
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

// Reads an 8-bit RGB PNG; empty on failure.
inline std::vector<uint8_t> ReadRgbPng(const std::string& path, int& w, int& h) {
  std::vector<uint8_t> rgb;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  return rgb;
}
