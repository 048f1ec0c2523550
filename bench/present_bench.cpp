// bench/present_bench.cpp — what presenting one frame without a GPU costs at three screen sizes
// (1024 x 768, 1920 x 1080, 3840 x 2160; the picture is the 4:3 area in them). Side by side in one
// run:
//   Floor       writing the picture once and nothing else: non-temporal stores of one value over
//               it (nothing read, the caches passed by), the least any present can cost;
//   Ours        our scaler from the RGB565 back buffer straight to the final-size XRGB8888
//               picture, on one thread (its CPU cost) and on the threads it uses by itself (its
//               wall time);
//   OursChanges the same for a frame that changed as the main show's do (a band of big letters,
//               three balls, the two ticker strips: about half the rows), written only there;
//   SdlNearest  SDL's cheapest scaled copy, one call: our conversion to XRGB8888, then SDL's
//               nearest stretch to the final size (a blockier look: uneven pixel widths);
//   SdlSharp    SDL's own scaled copy with our look: the conversion, SDL's nearest stretch to the
//               whole multiple, then its linear stretch to the final size.
// Before timing, our picture is checked against SDL's sharp one (largest channel difference).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sdl/internal/frame_convert.h"
#include "platform/sdl/internal/soft_present.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr int kSizes[3][2] = {{1024, 768}, {1920, 1080}, {3840, 2160}};

// A frame like the show's: broad areas of colour with hard edges and some detail.
const std::vector<uint16_t>& Frame() {
  static const std::vector<uint16_t> frame = [] {
    std::vector<uint16_t> f(640 * 480);
    uint32_t seed = 99;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const bool detail = ((x / 8) ^ (y / 8)) & 1;
        f[static_cast<size_t>(y) * 640 + x] = detail
                                                  ? static_cast<uint16_t>(seed >> 16)
                                                  : static_cast<uint16_t>((y / 16) * 2113 + x / 20);
      }
    return f;
  }();
  return frame;
}

platform::PictureRect Picture(const benchmark::State& state) {
  return platform::FitPicture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

void Label(benchmark::State& state, const platform::PictureRect& r) {
  state.SetLabel(std::to_string(r.w) + "x" + std::to_string(r.h) + " picture");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * r.w * r.h * 4);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void StreamFill(uint32_t* out, size_t n, uint32_t value) {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(value));
  size_t i = 0;
  for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 31) != 0; ++i) out[i] = value;
  for (; i + 8 <= n; i += 8) _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), v);
  for (; i < n; ++i) out[i] = value;
  _mm_sfence();
}
#else
void StreamFill(uint32_t* out, size_t n, uint32_t value) { std::fill_n(out, n, value); }
#endif

void BM_Floor_WriteOnly(benchmark::State& state) {
  const platform::PictureRect r = Picture(state);
  std::vector<uint32_t> to(static_cast<size_t>(r.w) * r.h);
  uint32_t value = 0;
  for (auto _ : state) {
    StreamFill(to.data(), to.size(), value++);
    benchmark::ClobberMemory();
  }
  Label(state, r);
}

void Ours(benchmark::State& state, int threads) {
  const platform::PictureRect r = Picture(state);
  platform::SoftPresenter presenter;
  presenter.Configure(640, 480, r.w, r.h, platform::PixelLayout{}, threads);
  std::vector<uint32_t> out(static_cast<size_t>(r.w) * r.h);
  for (auto _ : state) {
    presenter.Present(Frame().data(), out.data(), r.w * 4);
    benchmark::ClobberMemory();
  }
  Label(state, r);
  state.counters["threads"] = presenter.Threads();
}
void BM_Ours_OneThread(benchmark::State& state) { Ours(state, 1); }
void BM_Ours_Threads(benchmark::State& state) { Ours(state, 0); }

// Two frames that differ as the main show's frames do, in turn: a band of big letters on a sine
// (200 rows), three balls, the two ticker strips.
void BM_OursChanges_OneThread(benchmark::State& state) {
  const platform::PictureRect r = Picture(state);
  platform::SoftPresenter presenter;
  presenter.Configure(640, 480, r.w, r.h, platform::PixelLayout{}, 1);
  std::vector<uint16_t> frames[2] = {Frame(), Frame()};
  auto change = [&](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) frames[1][static_cast<size_t>(y) * 640 + x] ^= 0x18E3;
  };
  change(0, 150, 640, 200);
  change(40, 20, 114, 114);
  change(400, 60, 114, 114);
  change(260, 352, 114, 90);
  change(0, 457, 640, 8);
  change(0, 466, 640, 8);
  std::vector<uint16_t> kept = frames[0];
  std::vector<platform::RowChange> changes(480);
  std::vector<platform::PictureRect> written;
  std::vector<uint32_t> out(static_cast<size_t>(r.w) * r.h);
  presenter.Present(kept.data(), out.data(), r.w * 4);
  size_t rows = 0, n = 0;
  for (auto _ : state) {
    const std::vector<uint16_t>& frame = frames[++n & 1];
    platform::TrackChanges(frame.data(), kept.data(), 640, 480, changes.data());
    presenter.PresentChanges(frame.data(), changes.data(), out.data(), r.w * 4, written);
    benchmark::ClobberMemory();
    for (const platform::PictureRect& area : written) rows += static_cast<size_t>(area.h);
  }
  Label(state, r);
  state.counters["rows_written"] =
      static_cast<double>(rows) / static_cast<double>(std::max<size_t>(n, 1)) / r.h;
}

// SDL's scaled copies, on surfaces of the window's own format.
struct SdlCopy {
  platform::PictureRect r;
  int factor = 1;
  SDL_Surface* small = nullptr;  // 640 x 480 XRGB8888
  SDL_Surface* whole = nullptr;  // the whole multiple
  SDL_Surface* out = nullptr;    // the final picture

  explicit SdlCopy(const platform::PictureRect& rect) : r(rect) {
    factor = platform::WholeFactor(640, 480, r.w, r.h);
    small = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_RGB888);
    whole =
        SDL_CreateRGBSurfaceWithFormat(0, 640 * factor, 480 * factor, 32, SDL_PIXELFORMAT_RGB888);
    out = SDL_CreateRGBSurfaceWithFormat(0, r.w, r.h, 32, SDL_PIXELFORMAT_RGB888);
    if (!small || !whole || !out) {
      std::fprintf(stderr, "present bench: SDL surface: %s\n", SDL_GetError());
      std::exit(1);
    }
  }
  ~SdlCopy() {
    SDL_FreeSurface(small);
    SDL_FreeSurface(whole);
    SDL_FreeSurface(out);
  }
  void Convert() {
    platform::ConvertRgb565ToArgb(Frame().data(), 640, 480, small->pixels, small->pitch);
  }
  void Sharp() {
    Convert();
    SDL_Surface* from = small;
    if (factor > 1) {
      SDL_SoftStretch(small, nullptr, whole, nullptr);
      from = whole;
    }
    SDL_SoftStretchLinear(from, nullptr, out, nullptr);
  }
  void Nearest() {
    Convert();
    SDL_SoftStretch(small, nullptr, out, nullptr);
  }
};

void BM_SdlSharp(benchmark::State& state) {
  SdlCopy sdl(Picture(state));
  for (auto _ : state) {
    sdl.Sharp();
    benchmark::ClobberMemory();
  }
  Label(state, sdl.r);
}

void BM_SdlNearest(benchmark::State& state) {
  SdlCopy sdl(Picture(state));
  for (auto _ : state) {
    sdl.Nearest();
    benchmark::ClobberMemory();
  }
  Label(state, sdl.r);
}

// Our picture beside SDL's sharp one: the largest difference of a channel, and how many pixels
// differ at all. SDL's linear stretch weighs with 7 bits, ours with 8, so seams may differ a
// little.
bool Compare() {
  bool ok = true;
  for (const auto& size : kSizes) {
    const platform::PictureRect r = platform::FitPicture(size[0], size[1]);
    SdlCopy sdl(r);
    sdl.Sharp();
    platform::SoftPresenter presenter;
    presenter.Configure(640, 480, r.w, r.h, platform::PixelLayout{});
    std::vector<uint32_t> ours(static_cast<size_t>(r.w) * r.h);
    presenter.Present(Frame().data(), ours.data(), r.w * 4);
    int worst = 0;
    long differ = 0;
    for (int y = 0; y < r.h; ++y) {
      const auto* theirs = reinterpret_cast<const uint32_t*>(
          static_cast<const uint8_t*>(sdl.out->pixels) + static_cast<size_t>(y) * sdl.out->pitch);
      for (int x = 0; x < r.w; ++x) {
        const uint32_t a = ours[static_cast<size_t>(y) * r.w + x], b = theirs[x];
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8)
          most = std::max(most, std::abs(static_cast<int>((a >> shift) & 255) -
                                         static_cast<int>((b >> shift) & 255)));
        worst = std::max(worst, most);
        differ += most != 0;
      }
    }
    std::fprintf(stderr,
                 "present bench: %dx%d picture (x%d then linear): %.2f %% of pixels differ from "
                 "SDL's, by at most %d\n",
                 r.w, r.h, sdl.factor,
                 100.0 * static_cast<double>(differ) / (static_cast<double>(r.w) * r.h), worst);
    if (worst > 8) ok = false;
  }
  return ok;
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const auto& size : kSizes) b->Args({size[0], size[1]});
  b->ArgNames({"w", "h"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Floor_WriteOnly)->Apply(Sizes);
BENCHMARK(BM_Ours_OneThread)->Apply(Sizes);
BENCHMARK(BM_Ours_Threads)->Apply(Sizes)->UseRealTime();
BENCHMARK(BM_OursChanges_OneThread)->Apply(Sizes);
BENCHMARK(BM_SdlNearest)->Apply(Sizes);
BENCHMARK(BM_SdlSharp)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  if (!Compare()) {
    std::fprintf(stderr, "present bench: our picture is not SDL's\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
