// platform/frame_convert.h — turns the 640 x 480 RGB565 back buffer into the 32-bit ARGB pixels
// the SDL host uploads each frame (the GPU renderers have no 16-bit texture format of their own).
#pragma once
#include <cstdint>
#include <memory>

namespace platform {

class Rgb565ToArgb {
 public:
  Rgb565ToArgb();
  // One pixel: 5 and 6 bit channels widened by repeating their top bits, alpha opaque.
  uint32_t operator()(uint16_t p) const { return table_[p]; }
  // Converts width x height pixels, rows packed in src; dest rows are dest_pitch bytes apart.
  void Convert(const uint16_t* src, int width, int height, void* dest, int dest_pitch) const;

 private:
  std::unique_ptr<uint32_t[]> table_;
};

}  // namespace platform
