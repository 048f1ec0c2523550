// tools/record/film_convert.h — the film's picture conversion: a 640 x 480 RGB565 frame to planar
// 8-bit Y'CbCr 4:2:0 in studio range (16–235, 16–240), enlarged by a whole factor with nearest
// neighbour so pixel edges stay sharp. The chroma of each 2 x 2 block of output pixels is the mean
// of the source pixels under it: one pixel at even factors, so 4:2:0 loses no colour there.
#pragma once
#include <cstdint>

namespace record {

// The colour matrix of the conversion (and the tag the film carries).
enum class Matrix { Bt601, Bt709 };

struct Planes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int y_stride, u_stride, v_stride;
};

inline constexpr int kMaxScale = 6;

// Converts one frame into out, which holds 640*scale x 480*scale luma samples and half that in
// each direction of chroma. scale is 1 … kMaxScale.
void ConvertFrame(const uint16_t* rgb565, int scale, Matrix matrix, const Planes& out);

}  // namespace record
