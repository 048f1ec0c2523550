// platform/soft_present.cpp — the software present. Per output column and row a table says which
// source pixel (and, where two enlarged source pixels meet, how much of the next one) it shows.
// Each source row is widened once into a scratch row of the final width; output rows that show a
// single source row are copies of it, and only the rows on a seam are blends of two. So the work
// is little more than writing the output once.
#include "platform/soft_present.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MT_HAVE_AVX2_PATH 1
#endif

#include "platform/frame_convert.h"
#include "platform/vector_clones.h"

namespace platform {

// Eight output pixels of a widened row: the first source pixel they read (-1 when they read from
// further apart than eight), each one's offset from it, and the weights times 128 as 16-bit
// lanes in the order the byte unpacking leaves the channels (pixels 0, 1, 4, 5 and 2, 3, 6, 7).
struct alignas(32) SoftPresenter::WidenBlock {
  int32_t offset[8];
  int16_t w7_lo[16];
  int16_t w7_hi[16];
  int32_t base;
};
using WidenBlock = SoftPresenter::WidenBlock;

// Pictures at least this large are written with streaming stores (see MixLinesAvx2).
constexpr size_t kStreamBytes = 8u << 20;

namespace {

// a and b mixed byte by byte, w / 256 of b, rounded; equal bytes stay exactly as they are.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t iw = 256 - w;
  const uint32_t rb = (((a & 0xFF00FFu) * iw + (b & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
  const uint32_t ag = (((a >> 8) & 0xFF00FFu) * iw + ((b >> 8) & 0xFF00FFu) * w + 0x800080u) & 0xFF00FF00u;
  return rb | ag;
}

// Per output pixel along one axis of n source pixels enlarged k times, then smoothly to m: the
// source pixel it shows and the weight (of 256) of the next one. The linear step samples the
// enlarged picture at the output pixels' centres, clamped at the edges.
void AxisTable(int n, int k, int m, std::vector<int32_t>& src, std::vector<uint16_t>& weight) {
  src.assign(static_cast<size_t>(m), 0);
  weight.assign(static_cast<size_t>(m), 0);
  const int64_t enlarged = int64_t{n} * k;
  for (int x = 0; x < m; ++x) {
    int64_t u = ((2 * int64_t{x} + 1) * enlarged << 16) / (2 * int64_t{m}) - 32768;  // 16.16
    if (u < 0) u = 0;
    int64_t i = u >> 16;
    int64_t f = u & 0xFFFF;
    if (i >= enlarged - 1) i = enlarged - 1, f = 0;
    const int left = static_cast<int>(i / k), right = static_cast<int>((i + 1) / k);
    const int w = static_cast<int>((f + 128) >> 8);
    int s = left, wt = 0;
    if (right != left && w >= 256) {
      s = right;
    } else if (right != left && w > 0) {
      wt = w;
    }
    src[static_cast<size_t>(x)] = s;
    weight[static_cast<size_t>(x)] = static_cast<uint16_t>(wt);
  }
}

MT_VECTOR_CLONES
void ConvertLine(const uint16_t* s, uint32_t* d, int n, int rs, int gs, int bs, uint32_t fill) {
  for (int x = 0; x < n; ++x) {
    const uint32_t p = s[x];
    const uint32_t r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
    const uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
    d[x] = (r << rs) | (g << gs) | (b << bs) | fill;
  }
}

MT_VECTOR_CLONES
void WidenLine(const uint32_t* line, const int32_t* src, const uint16_t* weight, uint32_t* out,
               int m) {
  for (int x = 0; x < m; ++x) {
    const int32_t s = src[x];
    out[x] = Mix(line[s], line[s + 1], weight[x]);
  }
}

MT_VECTOR_CLONES
void MixLines(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, int m) {
  for (int x = 0; x < m; ++x) out[x] = Mix(a[x], b[x], w);
}

#ifdef MT_HAVE_AVX2_PATH
// The same mix eight pixels at a time, in 16-bit lanes: a + round((b - a) * w / 256) is exactly
// Mix's rounding, so both paths write the same bytes. w7 holds the weights times 128.
__attribute__((target("avx2"))) inline __m256i Mix8(__m256i a, __m256i b, __m256i w7_lo,
                                                     __m256i w7_hi) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a_lo = _mm256_unpacklo_epi8(a, zero), a_hi = _mm256_unpackhi_epi8(a, zero);
  const __m256i b_lo = _mm256_unpacklo_epi8(b, zero), b_hi = _mm256_unpackhi_epi8(b, zero);
  const __m256i lo = _mm256_add_epi16(a_lo, _mm256_mulhrs_epi16(_mm256_sub_epi16(b_lo, a_lo), w7_lo));
  const __m256i hi = _mm256_add_epi16(a_hi, _mm256_mulhrs_epi16(_mm256_sub_epi16(b_hi, a_hi), w7_hi));
  return _mm256_packus_epi16(lo, hi);
}

// Output rows of a big picture are written past the caches (streaming stores): the picture is
// larger than they are, and nothing of ours reads it back.
__attribute__((target("avx2"))) void MixLinesAvx2(const uint32_t* a, const uint32_t* b, uint32_t w,
                                                  uint32_t* out, int m, bool stream) {
  const __m256i w7 = _mm256_set1_epi16(static_cast<int16_t>(w << 7));
  int x = 0;
  if (stream)
    for (; x < m && (reinterpret_cast<uintptr_t>(out + x) & 31) != 0; ++x) out[x] = Mix(a[x], b[x], w);
  for (; x + 8 <= m; x += 8) {
    const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    const __m256i mixed = Mix8(pa, pb, w7, w7);
    if (stream) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x), mixed);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), mixed);
    }
  }
  for (; x < m; ++x) out[x] = Mix(a[x], b[x], w);
}

__attribute__((target("avx2"))) void StreamCopy(const uint32_t* in, uint32_t* out, int m) {
  int x = 0;
  for (; x < m && (reinterpret_cast<uintptr_t>(out + x) & 31) != 0; ++x) out[x] = in[x];
  for (; x + 8 <= m; x += 8)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x)));
  for (; x < m; ++x) out[x] = in[x];
}

// Eight output pixels take their two neighbours from at most eight source pixels from `base`:
// two permutes of one load give all the left and all the right neighbours.
__attribute__((target("avx2"))) void WidenLineAvx2(const uint32_t* line, const WidenBlock* blocks,
                                                   const int32_t* src, const uint16_t* weight,
                                                   uint32_t* out, int m) {
  const __m256i one = _mm256_set1_epi32(1);
  int x = 0;
  for (const WidenBlock* blk = blocks; x + 8 <= m; x += 8, ++blk) {
    if (blk->base < 0) {
      for (int i = x; i < x + 8; ++i) out[i] = Mix(line[src[i]], line[src[i] + 1], weight[i]);
      continue;
    }
    const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + blk->base));
    const __m256i offset = _mm256_load_si256(reinterpret_cast<const __m256i*>(blk->offset));
    const __m256i left = _mm256_permutevar8x32_epi32(from, offset);
    const __m256i right = _mm256_permutevar8x32_epi32(from, _mm256_add_epi32(offset, one));
    const __m256i w_lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(blk->w7_lo));
    const __m256i w_hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(blk->w7_hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), Mix8(left, right, w_lo, w_hi));
  }
  for (; x < m; ++x) out[x] = Mix(line[src[x]], line[src[x] + 1], weight[x]);
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

uint32_t FillBits(const PixelLayout& l) {
  return ~((0xFFu << l.r_shift) | (0xFFu << l.g_shift) | (0xFFu << l.b_shift));
}

}  // namespace

PictureRect FitPicture(int out_w, int out_h) {
  PictureRect r;
  if (out_w <= 0 || out_h <= 0) return r;
  if (int64_t{out_w} * 3 >= int64_t{out_h} * 4) {
    r.h = out_h;
    r.w = static_cast<int>(int64_t{out_h} * 4 / 3);
  } else {
    r.w = out_w;
    r.h = static_cast<int>(int64_t{out_w} * 3 / 4);
  }
  r.x = (out_w - r.w) / 2;
  r.y = (out_h - r.h) / 2;
  return r;
}

int WholeFactor(int src_w, int src_h, int w, int h) {
  if (src_w <= 0 || src_h <= 0) return 1;
  return std::max(1, std::min(w / src_w, h / src_h));
}

uint32_t Rgb565To(uint16_t p, const PixelLayout& layout) {
  uint32_t d = 0;
  ConvertLine(&p, &d, 1, layout.r_shift, layout.g_shift, layout.b_shift, FillBits(layout));
  return d;
}

bool IsSoftwareGlRenderer(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe"})
    if (lower.find(soft) != std::string::npos) return true;
  return false;
}

bool IsDisplayOnlyDrmDriver(std::string_view driver) {
  for (const char* plain : {"simpledrm", "simple-framebuffer", "efifb", "vesafb", "bochs-drm", "bochs",
                            "cirrus", "cirrus-qemu", "vkms", "hyperv_drm", "udl", "gm12u320", "ast",
                            "mgag200"})
    if (driver == plain) return true;
  return false;
}

int SoftPresenter::ThreadsFor(int w, int h) {
  const int64_t pixels = int64_t{w} * h;
  if (pixels < 3'000'000) return 1;
  return static_cast<int>(std::min<int64_t>(4, pixels / 1'500'000));
}

SoftPresenter::SoftPresenter() = default;
SoftPresenter::~SoftPresenter() { StopWorkers(); }

void SoftPresenter::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  stop_ = false;
}

bool SoftPresenter::Configure(int src_w, int src_h, int w, int h, const PixelLayout& layout,
                              int threads) {
  if (src_w <= 0 || src_h <= 0 || w <= 0 || h <= 0) {
    w_ = h_ = 0;
    return false;
  }
  if (threads <= 0) threads = ThreadsFor(w, h);
  threads = std::clamp(threads, 1, std::max(1, h));
  if (src_w == src_w_ && src_h == src_h_ && w == w_ && h == h_ && threads == bands_ &&
      layout.r_shift == layout_.r_shift && layout.g_shift == layout_.g_shift &&
      layout.b_shift == layout_.b_shift)
    return true;
  StopWorkers();
  src_w_ = src_w, src_h_ = src_h, w_ = w, h_ = h, layout_ = layout, bands_ = threads;
  factor_ = WholeFactor(src_w, src_h, w, h);
  AxisTable(src_w, factor_, w, col_src_, col_wt_);
  AxisTable(src_h, factor_, h, row_src_, row_wt_);
  blocks_.assign(static_cast<size_t>(w / 8), WidenBlock{});
  for (size_t b = 0; b < blocks_.size(); ++b) {
    WidenBlock& blk = blocks_[b];
    const size_t x0 = 8 * b;
    blk.base = col_src_[x0];
    for (int i = 0; i < 8; ++i) {
      blk.offset[i] = col_src_[x0 + static_cast<size_t>(i)] - blk.base;
      if (blk.offset[i] > 6) blk.base = -1;
      const auto w7 = static_cast<int16_t>(col_wt_[x0 + static_cast<size_t>(i)] << 7);
      int16_t* lanes = (i & 2) ? blk.w7_hi : blk.w7_lo;
      const int slot = (i & 1) + ((i & 4) ? 2 : 0);
      for (int c = 0; c < 4; ++c) lanes[slot * 4 + c] = w7;
    }
  }
  band_.assign(static_cast<size_t>(bands_), Band{});
  for (Band& b : band_) {
    b.row[0].assign(static_cast<size_t>(w), 0);
    b.row[1].assign(static_cast<size_t>(w), 0);
    b.line.assign(static_cast<size_t>(src_w) + 8, 0);  // room for an eight-pixel load at the end
  }
  for (int i = 1; i < bands_; ++i) workers_.emplace_back(&SoftPresenter::WorkerLoop, this, i, generation_);
  return true;
}

const uint32_t* SoftPresenter::ScaledRow(Band& band, int s) {
  const int slot = s & 1;
  uint32_t* row = band.row[slot].data();
  if (band.tag[slot] == s) return row;
  const uint16_t* in = src_ + static_cast<size_t>(s) * static_cast<size_t>(src_w_);
  uint32_t* line = band.line.data();
  if (layout_.r_shift == 16 && layout_.g_shift == 8 && layout_.b_shift == 0)
    ConvertRgb565ToArgb(in, src_w_, 1, line, src_w_ * 4);
  else
    ConvertLine(in, line, src_w_, layout_.r_shift, layout_.g_shift, layout_.b_shift,
                FillBits(layout_));
  line[src_w_] = line[src_w_ - 1];
#ifdef MT_HAVE_AVX2_PATH
  if (HaveAvx2()) {
    WidenLineAvx2(line, blocks_.data(), col_src_.data(), col_wt_.data(), row, w_);
    band.tag[slot] = s;
    return row;
  }
#endif
  WidenLine(line, col_src_.data(), col_wt_.data(), row, w_);
  band.tag[slot] = s;
  return row;
}

void SoftPresenter::RunBand(int index) {
  Band& band = band_[static_cast<size_t>(index)];
  band.tag[0] = band.tag[1] = -1;
  const int y0 = static_cast<int>(int64_t{h_} * index / bands_);
  const int y1 = static_cast<int>(int64_t{h_} * (index + 1) / bands_);
  const size_t bytes = static_cast<size_t>(w_) * 4;
#ifdef MT_HAVE_AVX2_PATH
  const bool avx2 = HaveAvx2();
  const bool stream = avx2 && bytes * static_cast<size_t>(h_) >= kStreamBytes;
#endif
  for (int y = y0; y < y1; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(dest_ + static_cast<ptrdiff_t>(y) * pitch_);
    const int s = row_src_[static_cast<size_t>(y)];
    const uint32_t w = row_wt_[static_cast<size_t>(y)];
    const uint32_t* upper = ScaledRow(band, s);
    if (w == 0) {
#ifdef MT_HAVE_AVX2_PATH
      if (stream) {
        StreamCopy(upper, out, w_);
        continue;
      }
#endif
      std::memcpy(out, upper, bytes);
    } else {
      const uint32_t* lower = ScaledRow(band, s + 1);
#ifdef MT_HAVE_AVX2_PATH
      if (avx2) {
        MixLinesAvx2(upper, lower, w, out, w_, stream);
        continue;
      }
#endif
      MixLines(upper, lower, w, out, w_);
    }
  }
#ifdef MT_HAVE_AVX2_PATH
  if (stream) _mm_sfence();
#endif
}

// `seen` is the frame count when the worker was made: it waits for the next frame after it.
void SoftPresenter::WorkerLoop(int index, uint64_t seen) {
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    RunBand(index);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--pending_ == 0) done_.notify_one();
  }
}

void SoftPresenter::Present(const uint16_t* src, void* dest, int pitch) {
  if (w_ <= 0 || !src || !dest) return;
  src_ = src;
  dest_ = static_cast<uint8_t*>(dest);
  pitch_ = pitch;
  if (bands_ == 1) {
    RunBand(0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    pending_ = bands_ - 1;
  }
  start_.notify_all();
  RunBand(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return pending_ == 0; });
}

}  // namespace platform
