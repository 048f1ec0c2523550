// tools/gen/gen_quantise.h — the colour reduction the picture generators share: libimagequant
// behind a small owner that frees what it creates, with each caller's settings spelled out.
//
// Used by gen_pictures and gen_sprites (the generators that link libimagequant). The quantiser
// runs on one thread, so its sums come in one order and every run gets the same palette.
#pragma once

#include <dlfcn.h>
#include <libimagequant.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace gen {

// The quantiser may spread work over threads; one thread keeps every machine and run equal.
inline void UseOneQuantiserThread() {
  using SetThreads = void (*)(int);
  if (void* f = dlsym(RTLD_DEFAULT, "omp_set_num_threads")) reinterpret_cast<SetThreads>(f)(1);
}

struct QuantiseSettings {
  int max_colours = 256;
  int speed = 4;              // 1 (slowest, best) ... 10
  bool set_quality = false;   // when set: the quality range below, else the library's default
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

}  // namespace gen
