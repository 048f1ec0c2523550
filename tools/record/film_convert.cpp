// tools/record/film_convert.cpp — RGB565 to Y'CbCr 4:2:0 at a whole enlargement factor.
// Each source row is converted once into luma bytes and unrounded chroma (plain loops over whole
// rows, which the compiler turns into vector code); the enlargement is then copying: luma samples
// repeated `scale` times (rows by memcpy), chroma the rounded mean of the four source values under
// each output chroma sample. The factor is a template parameter, so every index below is a
// division by a constant.
#include "tools/record/film_convert.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/host/host.h"

namespace record {

namespace {

constexpr int kW = platform::kScreenWidth;
constexpr int kH = platform::kScreenHeight;
constexpr int kShift = 8;  // fixed-point fraction bits of the coefficients

constexpr int Fixed(double v) {
  const double scaled = v * (1 << kShift);
  return static_cast<int>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}

// 16-bit coefficients, so every product and sum of a row fits the 16-bit lanes of the vector
// unit: luma at most 220 * 255 + 128, chroma within +-112 * 255.
struct Coefs {
  int16_t yr, yg, yb, ur, ug, ub, vr, vg, vb;
};

// Studio range from full-range R'G'B' for luma weights kr, kb. The green weights are what is
// left over, so that white is exactly 235 and every grey has chroma exactly 128.
constexpr Coefs MakeCoefs(double kr, double kb) {
  const double kg = 1.0 - kr - kb;
  const double cs = 224.0 / 255.0;
  const int yr = Fixed(kr * 219.0 / 255.0), yb = Fixed(kb * 219.0 / 255.0);
  const int ur = Fixed(-kr / (2 * (1 - kb)) * cs), ub = Fixed(0.5 * cs);
  const int vr = Fixed(0.5 * cs), vb = Fixed(-kb / (2 * (1 - kr)) * cs);
  (void)kg;
  const int luma_sum = Fixed(219.0 / 255.0);
  return Coefs{
      static_cast<int16_t>(yr), static_cast<int16_t>(luma_sum - yr - yb), static_cast<int16_t>(yb),
      static_cast<int16_t>(ur), static_cast<int16_t>(-ur - ub),           static_cast<int16_t>(ub),
      static_cast<int16_t>(vr), static_cast<int16_t>(-vr - vb),           static_cast<int16_t>(vb)};
}

constexpr Coefs kBt601 = MakeCoefs(0.299, 0.114);
constexpr Coefs kBt709 = MakeCoefs(0.2126, 0.0722);
static_assert(kBt601.yr == 66 && kBt601.yg == 129 && kBt601.yb == 25);

// One source row: luma bytes, and chroma as unrounded fixed-point differences from grey. All in
// 16-bit lanes (luma unsigned: its sum reaches 56228).
void ConvertRow(const uint16_t* __restrict src, const Coefs& k, uint8_t* __restrict y,
                int16_t* __restrict cb, int16_t* __restrict cr) {
  const uint16_t yr = static_cast<uint16_t>(k.yr), yg = static_cast<uint16_t>(k.yg),
                 yb = static_cast<uint16_t>(k.yb);
  const int16_t ur = k.ur, ug = k.ug, ub = k.ub, vr = k.vr, vg = k.vg, vb = k.vb;
  for (int x = 0; x < kW; ++x) {
    const uint16_t p = src[x];
    const uint16_t r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
    const uint16_t r = static_cast<uint16_t>((r5 << 3) | (r5 >> 2));
    const uint16_t g = static_cast<uint16_t>((g6 << 2) | (g6 >> 4));
    const uint16_t b = static_cast<uint16_t>((b5 << 3) | (b5 >> 2));
    const uint16_t luma =
        static_cast<uint16_t>(static_cast<uint16_t>(yr * r) + static_cast<uint16_t>(yg * g) +
                              static_cast<uint16_t>(yb * b) + (1 << (kShift - 1)));
    y[x] = static_cast<uint8_t>((luma >> kShift) + 16);
    const int16_t sr = static_cast<int16_t>(r), sg = static_cast<int16_t>(g),
                  sb = static_cast<int16_t>(b);
    cb[x] = static_cast<int16_t>(static_cast<int16_t>(ur * sr) + static_cast<int16_t>(ug * sg) +
                                 static_cast<int16_t>(ub * sb));
    cr[x] = static_cast<int16_t>(static_cast<int16_t>(vr * sr) + static_cast<int16_t>(vg * sg) +
                                 static_cast<int16_t>(vb * sb));
  }
}

struct Row {
  int index = -1;
  uint8_t y[kW];
  int16_t cb[kW], cr[kW];
};

// One luma row enlarged N times across.
template <int N>
void EnlargeLumaRow(const uint8_t* __restrict src, uint8_t* __restrict dst) {
  if constexpr (N == 1) {
    std::memcpy(dst, src, kW);
  } else if constexpr (N == 3 && std::endian::native == std::endian::little) {
    // Eight pixels make three 64-bit words: aaabbbcc cdddeeef ffggghhh.
    for (int x = 0; x < kW; x += 8) {
      const uint64_t a = src[x], b = src[x + 1], c = src[x + 2], d = src[x + 3], e = src[x + 4],
                     f = src[x + 5], g = src[x + 6], h = src[x + 7];
      constexpr uint64_t k3 = 0x010101;
      const uint64_t w0 = a * k3 | (b * k3) << 24 | (c * 0x0101) << 48;
      const uint64_t w1 = c | (d * k3) << 8 | (e * k3) << 32 | f << 56;
      const uint64_t w2 = f * 0x0101 | (g * k3) << 16 | (h * k3) << 40;
      std::memcpy(dst + 3 * x, &w0, 8);
      std::memcpy(dst + 3 * x + 8, &w1, 8);
      std::memcpy(dst + 3 * x + 16, &w2, 8);
    }
  } else {
    for (int x = 0; x < kW; ++x)
      for (int j = 0; j < N; ++j) dst[x * N + j] = src[x];
  }
}

// One row of each chroma plane from the vertical sums of its source rows: each output sample is
// the rounded mean of the two source columns under its two output pixels.
template <int N>
void ChromaRows(const int32_t* __restrict sum_b, const int32_t* __restrict sum_r,
                uint8_t* __restrict u, uint8_t* __restrict v) {
  constexpr int32_t kBias = (128 << (kShift + 2)) + (1 << (kShift + 1));
  auto put = [](int32_t value) { return static_cast<uint8_t>((value + kBias) >> (kShift + 2)); };
  if constexpr (N == 3) {
    // Three samples over each two source columns: left twice, the pair, right twice (a plane at
    // a time: the compiler vectorises the simpler loop).
    auto plane = [&](const int32_t* __restrict sum, uint8_t* __restrict out) {
      for (int k = 0; k < kW / 2; ++k) {
        const int32_t l = sum[2 * k], r = sum[2 * k + 1];
        out[3 * k] = put(2 * l);
        out[3 * k + 1] = put(l + r);
        out[3 * k + 2] = put(2 * r);
      }
    };
    plane(sum_b, u);
    plane(sum_r, v);
  } else {
    for (int cx = 0; cx < kW * N / 2; ++cx) {
      const int x0 = 2 * cx / N, x1 = (2 * cx + 1) / N;
      u[cx] = put(sum_b[x0] + sum_b[x1]);
      v[cx] = put(sum_r[x0] + sum_r[x1]);
    }
  }
}

template <int N>
void Enlarge(const uint16_t* src, const Coefs& k, const Planes& out) {
  // Two source rows at most feed one output chroma row; they are cached by row number.
  static thread_local Row rows[2];
  rows[0].index = rows[1].index = -1;
  auto row = [&](int index) -> const Row& {
    Row& slot = rows[index & 1];
    if (slot.index != index) {
      ConvertRow(src + static_cast<size_t>(index) * kW, k, slot.y, slot.cb, slot.cr);
      slot.index = index;
    }
    return slot;
  };
  constexpr int kOutW = kW * N;
  constexpr int kChromaH = kH * N / 2;
  int32_t sum_b[kW], sum_r[kW];
  // The last luma row written and its source row: a repeat is a copy of it.
  const uint8_t* last_luma = nullptr;
  int last_source = -1;
  for (int cy = 0; cy < kChromaH; ++cy) {
    const int oy0 = 2 * cy;
    const Row& a = row(oy0 / N);
    const Row& b = row((oy0 + 1) / N);
    // Luma: the two output rows of this chroma row.
    for (int i = 0; i < 2; ++i) {
      const Row& r = i == 0 ? a : b;
      uint8_t* dst = out.y + static_cast<std::ptrdiff_t>(oy0 + i) * out.y_stride;
      if (r.index == last_source) {
        std::memcpy(dst, last_luma, kOutW);
      } else {
        EnlargeLumaRow<N>(r.y, dst);
        last_source = r.index;
      }
      last_luma = dst;
    }
    // Chroma: the vertical pair, then the horizontal pair under each sample.
    for (int x = 0; x < kW; ++x) {
      sum_b[x] = a.cb[x] + b.cb[x];
      sum_r[x] = a.cr[x] + b.cr[x];
    }
    ChromaRows<N>(sum_b, sum_r, out.u + static_cast<std::ptrdiff_t>(cy) * out.u_stride,
                  out.v + static_cast<std::ptrdiff_t>(cy) * out.v_stride);
  }
}

}  // namespace

void ConvertFrame(const uint16_t* rgb565, int scale, Matrix matrix, const Planes& out) {
  const Coefs& k = matrix == Matrix::Bt709 ? kBt709 : kBt601;
  switch (scale) {
    case 1:
      return Enlarge<1>(rgb565, k, out);
    case 2:
      return Enlarge<2>(rgb565, k, out);
    case 3:
      return Enlarge<3>(rgb565, k, out);
    case 4:
      return Enlarge<4>(rgb565, k, out);
    case 5:
      return Enlarge<5>(rgb565, k, out);
    default:
      return Enlarge<6>(rgb565, k, out);
  }
}

}  // namespace record
