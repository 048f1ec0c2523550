// bench/film_bench.cpp — the record tool's film conversion (a 640 x 480 RGB565 frame to Y'CbCr
// 4:2:0, enlarged 1 … 3 times by whole pixels) beside, in the same run:
//   the floor: a memcpy of the bytes the conversion writes (the three planes, once);
//   libswscale doing the same job at its best for this input: RGB565 to YUV420P with point
//   sampling (nearest neighbour) straight to the output size, the same matrix and studio range.
// And the look-up of --at frame numbers: the constant-time selection beside a search of the list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "tools/record/film_convert.h"
#include "tools/record/outputs.h"

namespace {

constexpr int kW = 640, kH = 480;

// Blocks of random colours the size of the show's pixel art, so neither side sees a flat frame.
const std::vector<uint16_t>& Picture() {
  static const std::vector<uint16_t> picture = [] {
    std::vector<uint16_t> p(kW * kH);
    std::mt19937 random(7);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        p[y * kW + x] = static_cast<uint16_t>(((x / 3) * 7919 + (y / 2) * 104729) ^ random() % 64);
    return p;
  }();
  return picture;
}

struct Output {
  explicit Output(int scale)
      : w(kW * scale),
        h(kH * scale),
        y(static_cast<size_t>(w) * h),
        u(y.size() / 4),
        v(y.size() / 4) {}
  size_t Bytes() const { return y.size() + u.size() + v.size(); }
  int w, h;
  std::vector<uint8_t> y, u, v;
};

record::Matrix MatrixFor(int scale) {
  return kH * scale >= 720 ? record::Matrix::Bt709 : record::Matrix::Bt601;
}

void Ours(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  Output out(scale);
  const record::Planes planes{out.y.data(), out.u.data(), out.v.data(),
                              out.w,        out.w / 2,    out.w / 2};
  for (auto _ : state) {
    record::ConvertFrame(Picture().data(), scale, MatrixFor(scale), planes);
    benchmark::DoNotOptimize(out.y.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.Bytes()));
}

void Swscale(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  Output out(scale);
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_RGB565LE, out.w, out.h, AV_PIX_FMT_YUV420P,
                                   SWS_POINT, nullptr, nullptr, nullptr);
  const int cs = MatrixFor(scale) == record::Matrix::Bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  sws_setColorspaceDetails(sws, sws_getCoefficients(cs), 1, sws_getCoefficients(cs), 0, 0, 1 << 16,
                           1 << 16);
  const uint8_t* src[] = {reinterpret_cast<const uint8_t*>(Picture().data())};
  const int src_stride[] = {kW * 2};
  uint8_t* dst[] = {out.y.data(), out.u.data(), out.v.data()};
  const int dst_stride[] = {out.w, out.w / 2, out.w / 2};
  for (auto _ : state) {
    sws_scale(sws, src, src_stride, 0, kH, dst, dst_stride);
    benchmark::DoNotOptimize(out.y.data());
  }
  sws_freeContext(sws);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.Bytes()));
}

void Floor(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  Output out(scale);
  const std::vector<uint8_t> from(out.Bytes(), 1);
  for (auto _ : state) {
    std::memcpy(out.y.data(), from.data(), out.y.size());
    std::memcpy(out.u.data(), from.data() + out.y.size(), out.u.size());
    std::memcpy(out.v.data(), from.data() + out.y.size() + out.u.size(), out.v.size());
    benchmark::DoNotOptimize(out.y.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.Bytes()));
}

BENCHMARK(Ours)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(Swscale)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(Floor)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

// Every film frame of a minute asks whether it is wanted; range(0) frame numbers are listed.
void AtSelection(benchmark::State& state) {
  std::vector<std::pair<long, long>> ranges;
  for (long i = 0; i < state.range(0); ++i) ranges.emplace_back(1 + i * 3, 1 + i * 3);
  const record::FrameSelection selection(ranges);
  long wanted = 0;
  for (auto _ : state)
    for (long frame = 1; frame <= 3600; ++frame) wanted += selection.Contains(frame);
  benchmark::DoNotOptimize(wanted);
}
void AtListSearch(benchmark::State& state) {
  std::vector<long> list;
  for (long i = 0; i < state.range(0); ++i) list.push_back(1 + i * 3);
  long wanted = 0;
  for (auto _ : state)
    for (long frame = 1; frame <= 3600; ++frame)
      wanted += std::find(list.begin(), list.end(), frame) != list.end();
  benchmark::DoNotOptimize(wanted);
}
BENCHMARK(AtSelection)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(AtListSearch)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
