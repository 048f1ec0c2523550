// tools/gen/gen_quantise.h — the colour reduction the picture generators share: libimagequant
// behind a small owner that frees what it creates, with each caller's settings spelled out.
//
// Used by gen_pictures and gen_sprites (the generators that link libimagequant). The quantiser
// runs on one thread, so its sums come in one order and every run gets the same palette.
#pragma once

#include <dlfcn.h>
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "gen_common.h"

namespace gen {

// The quantiser may spread work over threads; one thread keeps every machine and run equal.
inline void UseOneQuantiserThread() {
  using SetThreads = void (*)(int);
  if (void* f = dlsym(RTLD_DEFAULT, "omp_set_num_threads")) reinterpret_cast<SetThreads>(f)(1);
}

struct QuantiseSettings {
  int max_colours = 256;
  int speed = 4;             // 1 (slowest, best) ... 10
  bool set_quality = false;  // when set: the quality range below, else the library's default
  int min_quality = 0, max_quality = 100;
};

// One quantisation: the settings, the image (RGBA, width x height, rows packed) and its result.
class Quantiser {
 public:
  Quantiser(const QuantiseSettings& s, const std::vector<uint8_t>& rgba, int width, int height)
      : width_(width), height_(height) {
    attr_ = liq_attr_create();
    if (!attr_) throw std::runtime_error("libimagequant: cannot create its settings");
    liq_set_max_colors(attr_, s.max_colours);
    liq_set_speed(attr_, s.speed);
    if (s.set_quality) liq_set_quality(attr_, s.min_quality, s.max_quality);
    image_ = liq_image_create_rgba(attr_, rgba.data(), width, height, 0);
    if (!image_) {
      liq_attr_destroy(attr_);
      throw std::runtime_error("libimagequant: cannot take the picture");
    }
    if (liq_image_quantize(image_, attr_, &result_) != LIQ_OK) {
      liq_image_destroy(image_);
      liq_attr_destroy(attr_);
      throw std::runtime_error("libimagequant: colour reduction failed");
    }
  }
  ~Quantiser() {
    liq_result_destroy(result_);
    liq_image_destroy(image_);
    liq_attr_destroy(attr_);
  }
  Quantiser(const Quantiser&) = delete;
  Quantiser& operator=(const Quantiser&) = delete;

  const liq_palette& Palette() const { return *liq_get_palette(result_); }

  // Every pixel's palette index, chosen by the library with error diffusion of `dither`
  // (0 none ... 1 full).
  std::vector<uint8_t> Remap(double dither) {
    liq_set_dithering_level(result_, static_cast<float>(dither));
    std::vector<uint8_t> out(static_cast<size_t>(width_) * height_);
    liq_write_remapped_image(result_, image_, out.data(), out.size());
    return out;
  }

 private:
  int width_, height_;
  liq_attr* attr_ = nullptr;
  liq_image* image_ = nullptr;
  liq_result* result_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The display's 16-bit grid (RGB565). The show converts a palette entry by keeping the top 5, 6
// and 5 bits; the screen then shows each channel with its top bits repeated below. A colour on
// the grid is one that comes back unchanged.

inline uint8_t Expand5(int v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
inline uint8_t Expand6(int v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

// The colour the screen shows for an 8-bit colour.
inline Rgb ShownAt16(Rgb c) { return {Expand5(c.r >> 3), Expand6(c.g >> 2), Expand5(c.b >> 3)}; }
inline bool On565Grid(Rgb c) { return ShownAt16(c) == c; }

// The nearest colour on the grid.
inline Rgb SnapTo565(Rgb c) {
  const auto q = [](int v, int levels) {
    return static_cast<int>(std::lround(v * levels / 255.0));
  };
  return {Expand5(q(c.r, 31)), Expand6(q(c.g, 63)), Expand5(q(c.b, 31))};
}

// Every pixel of an RGBA picture (rows packed) mapped onto `palette` with error diffusion
// (Floyd–Steinberg, rows run in alternate directions so no drift builds up sideways); `strength`
// is the share of each pixel's error passed on (0 nearest colour ... 1 full diffusion).
inline std::vector<uint8_t> DiffuseOnto(const std::vector<uint8_t>& rgba, int w, int h,
                                        const std::vector<Rgb>& palette, double strength) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h);
  // Errors carried into this row and the next, three channels per pixel, with a pixel of margin.
  std::vector<double> cur(static_cast<size_t>(w + 2) * 3, 0.0), next(cur.size(), 0.0);
  for (int y = 0; y < h; ++y) {
    const bool forward = (y % 2) == 0;
    std::fill(next.begin(), next.end(), 0.0);
    for (int k = 0; k < w; ++k) {
      const int x = forward ? k : w - 1 - k;
      const size_t i = static_cast<size_t>(y) * w + x;
      double want[3];
      for (int c = 0; c < 3; ++c)
        want[c] = std::clamp(rgba[i * 4 + c] + cur[static_cast<size_t>(x + 1) * 3 + c], 0.0, 255.0);
      int best = 0;
      double best_d = -1;
      for (size_t p = 0; p < palette.size(); ++p) {
        const double dr = palette[p].r - want[0], dg = palette[p].g - want[1],
                     db = palette[p].b - want[2];
        const double d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (best_d < 0 || d < best_d) best_d = d, best = static_cast<int>(p);
      }
      out[i] = static_cast<uint8_t>(best);
      const double got[3] = {double(palette[best].r), double(palette[best].g),
                             double(palette[best].b)};
      const int ahead = forward ? 1 : -1;
      for (int c = 0; c < 3; ++c) {
        const double e = (want[c] - got[c]) * strength;
        cur[static_cast<size_t>(x + 1 + ahead) * 3 + c] += e * 7 / 16;
        next[static_cast<size_t>(x + 1 - ahead) * 3 + c] += e * 3 / 16;
        next[static_cast<size_t>(x + 1) * 3 + c] += e * 5 / 16;
        next[static_cast<size_t>(x + 1 + ahead) * 3 + c] += e * 1 / 16;
      }
    }
    std::swap(cur, next);
  }
  return out;
}

}  // namespace gen
