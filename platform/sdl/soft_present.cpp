// platform/sdl/soft_present.cpp — the software present. Per output column and row a table says
// which source pixel (and, where two enlarged source pixels meet, how much of the next one) it
// shows. Each source row is widened once into a scratch row of the final width; output rows that
// show a single source row are copies of it, and only the rows on a seam are blends of two. So the
// work is little more than writing the output once. The column table repeats with the scale's ratio
// (1024 / 640 = 8 / 5: every eight output columns show the next five source pixels the same way),
// so the vector path reads a pattern of a few blocks rather than a block per eight columns. A frame
// that changed only in part is written only there.
#include "platform/sdl/internal/soft_present.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MT_HAVE_AVX2_PATH 1
#endif

#include "platform/gfx/vector_clones.h"
#include "platform/sdl/internal/frame_convert.h"

namespace platform {

// Eight output pixels of a widened row: the first source pixel they read, each one's offset from
// it, and the weights times 128 as 16-bit lanes in the order the byte unpacking leaves the
// channels (pixels 0, 1, 4, 5 and 2, 3, 6, 7). Not `vector` when they read from further apart
// than eight.
struct alignas(32) SoftPresenter::WidenBlock {
  int32_t offset[8];
  int16_t w7_lo[16];
  int16_t w7_hi[16];
  int32_t base;
  bool vector;
};
using WidenBlock = SoftPresenter::WidenBlock;

// Source rows are tracked for changes in groups of this many.
constexpr int kGroupRows = 4;
// The longest repeat of the column table looked for, in output columns.
constexpr int kMaxPeriod = 128;
constexpr int kMinPatternBlocks = 16;
// Two places that changed in one group of rows are written as one when no more than this many
// output columns lie between them: a gap that narrow costs less to write than a second run.
constexpr int kJoinColumns = 16;

namespace {

// a and b mixed byte by byte, w / 256 of b, rounded; equal bytes stay exactly as they are.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t iw = 256 - w;
  const uint32_t rb = (((a & 0xFF00FFu) * iw + (b & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
  const uint32_t ag =
      (((a >> 8) & 0xFF00FFu) * iw + ((b >> 8) & 0xFF00FFu) * w + 0x800080u) & 0xFF00FF00u;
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
void WidenPixels(const uint32_t* line, const int32_t* src, const uint16_t* weight, uint32_t* out,
                 int x0, int x1) {
  for (int x = x0; x < x1; ++x) {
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
  const __m256i lo =
      _mm256_add_epi16(a_lo, _mm256_mulhrs_epi16(_mm256_sub_epi16(b_lo, a_lo), w7_lo));
  const __m256i hi =
      _mm256_add_epi16(a_hi, _mm256_mulhrs_epi16(_mm256_sub_epi16(b_hi, a_hi), w7_hi));
  return _mm256_packus_epi16(lo, hi);
}

// Output rows are written past the caches (streaming stores): nothing of ours reads them back,
// and the X server reads them from another core. Even where the picture would fit the caches,
// this costs less than plain stores, which must first read each line they write.
__attribute__((target("avx2"))) void MixLinesAvx2(const uint32_t* a, const uint32_t* b, uint32_t w,
                                                  uint32_t* out, int m) {
  const __m256i w7 = _mm256_set1_epi16(static_cast<int16_t>(w << 7));
  int x = 0;
  for (; x < m && (reinterpret_cast<uintptr_t>(out + x) & 31) != 0; ++x)
    out[x] = Mix(a[x], b[x], w);
  for (; x + 8 <= m; x += 8) {
    const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x), Mix8(pa, pb, w7, w7));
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
__attribute__((target("avx2"), always_inline)) inline void WidenBlockAvx2(const uint32_t* line,
                                                                          const WidenBlock& blk,
                                                                          int base, uint32_t* out) {
  const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + base));
  const __m256i offset = _mm256_load_si256(reinterpret_cast<const __m256i*>(blk.offset));
  const __m256i left = _mm256_permutevar8x32_epi32(from, offset);
  const __m256i right =
      _mm256_permutevar8x32_epi32(from, _mm256_add_epi32(offset, _mm256_set1_epi32(1)));
  const __m256i w_lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(blk.w7_lo));
  const __m256i w_hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(blk.w7_hi));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Mix8(left, right, w_lo, w_hi));
}

// Blocks of eight from x (a multiple of eight, at least 8) while they follow the pattern: block b
// is pattern[(b - 1) % count] moved by `step` for each repeat before it. Returns where it stopped.
__attribute__((target("avx2"))) int WidenPatternAvx2(const uint32_t* line,
                                                     const WidenBlock* pattern, int count, int step,
                                                     int end, const int32_t* src,
                                                     const uint16_t* weight, uint32_t* out, int x,
                                                     int x1) {
  int b = x / 8;
  if (b < 1 || b >= end) return x;
  int j = (b - 1) % count;
  int moved = ((b - 1) / count) * step;
  while (x + 8 <= x1 && b < end) {
    // A run of the pattern's blocks with the same move.
    const int n = std::min({count - j, (x1 - x) / 8, end - b});
    const WidenBlock* blk = pattern + j;
    for (const WidenBlock* last = blk + n; blk < last; ++blk, x += 8) {
      if (blk->vector) {
        WidenBlockAvx2(line, *blk, blk->base + moved, out + x);
      } else {
        for (int i = x; i < x + 8; ++i) out[i] = Mix(line[src[i]], line[src[i] + 1], weight[i]);
      }
    }
    b += n;
    j += n;
    if (j == count) j = 0, moved += step;
  }
  return x;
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
  for (const char* plain :
       {"simpledrm", "simple-framebuffer", "efifb", "vesafb", "bochs-drm", "bochs", "cirrus",
        "cirrus-qemu", "vkms", "hyperv_drm", "udl", "gm12u320", "ast", "mgag200"})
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

// The block of eight output columns from x0 as the table gives it.
void SoftPresenter::MakeBlock(size_t x0, WidenBlock& blk) const {
  blk = WidenBlock{};
  blk.base = col_src_[x0];
  blk.vector = true;
  for (int i = 0; i < 8; ++i) {
    blk.offset[i] = col_src_[x0 + static_cast<size_t>(i)] - blk.base;
    if (blk.offset[i] > 6) blk.vector = false;
    const auto w7 = static_cast<int16_t>(col_wt_[x0 + static_cast<size_t>(i)] << 7);
    int16_t* lanes = (i & 2) ? blk.w7_hi : blk.w7_lo;
    const int slot = (i & 1) + ((i & 4) ? 2 : 0);
    for (int c = 0; c < 4; ++c) lanes[slot * 4 + c] = w7;
  }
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

  // The shortest period of the column table away from its edges (where the scale is clamped):
  // P output columns further on, the same weights and sources Q pixels further on.
  const int blocks = w / 8;
  int period = 0, advance = 0;
  for (int p = 1; p <= kMaxPeriod && 8 + p < w - 8; ++p) {
    const int q = col_src_[static_cast<size_t>(8 + p)] - col_src_[8];
    bool repeats = true;
    for (int x = 8; x + p < w - 8 && repeats; ++x)
      repeats = col_src_[static_cast<size_t>(x + p)] == col_src_[static_cast<size_t>(x)] + q &&
                col_wt_[static_cast<size_t>(x + p)] == col_wt_[static_cast<size_t>(x)];
    if (repeats) {
      period = p, advance = q;
      break;
    }
  }
  // The pattern: as many blocks of eight as hold a whole number of periods, from block 1; then
  // the blocks that follow it exactly.
  pattern_.clear();
  pattern_blocks_ = pattern_step_ = 0;
  pattern_end_ = std::min(blocks, 1);
  if (blocks > 1) {
    int count = blocks - 1;  // no short period: every block its own
    if (period > 0) {
      const int lcm = std::lcm(period, 8);
      // Taken a few times over when it is short, so the widening runs through many blocks
      // before it starts the pattern again.
      const int repeats = std::max(1, kMinPatternBlocks / (lcm / 8));
      if (lcm / 8 * repeats < count) {
        count = lcm / 8 * repeats;
        pattern_step_ = advance * (lcm / period) * repeats;
      }
    }
    pattern_.resize(static_cast<size_t>(count));
    pattern_blocks_ = count;
    for (int j = 0; j < count; ++j)
      MakeBlock(static_cast<size_t>(8 * (1 + j)), pattern_[static_cast<size_t>(j)]);
    pattern_end_ = 1;
    WidenBlock actual;
    for (int b = 1; b < blocks; ++b) {
      const WidenBlock& pat = pattern_[static_cast<size_t>((b - 1) % count)];
      MakeBlock(static_cast<size_t>(8 * b), actual);
      const int base = pat.base + ((b - 1) / count) * pattern_step_;
      if (actual.base != base || actual.vector != pat.vector ||
          std::memcmp(actual.offset, pat.offset, sizeof pat.offset) != 0 ||
          std::memcmp(actual.w7_lo, pat.w7_lo, sizeof pat.w7_lo) != 0 ||
          std::memcmp(actual.w7_hi, pat.w7_hi, sizeof pat.w7_hi) != 0)
        break;
      pattern_end_ = b + 1;
    }
  }

  // Which output rows and columns the source rows and columns reach.
  const int groups = (src_h + kGroupRows - 1) / kGroupRows;
  group_y_.assign(static_cast<size_t>(groups) + 1, h);
  for (int y = h - 1; y >= 0; --y)
    group_y_[static_cast<size_t>(row_src_[static_cast<size_t>(y)] / kGroupRows)] = y;
  for (int g = groups - 1; g >= 0; --g)
    group_y_[static_cast<size_t>(g)] =
        std::min(group_y_[static_cast<size_t>(g)], group_y_[static_cast<size_t>(g) + 1]);
  col_first_.assign(static_cast<size_t>(src_w) + 1, 0);
  col_end_.assign(static_cast<size_t>(src_w) + 1, 0);
  for (int c = 0; c <= src_w; ++c) {
    // Output column x depends on source columns col_src[x] and col_src[x] + 1.
    const auto first = std::lower_bound(col_src_.begin(), col_src_.end(), c - 1) - col_src_.begin();
    const auto end = std::upper_bound(col_src_.begin(), col_src_.end(), c - 1) - col_src_.begin();
    col_first_[static_cast<size_t>(c)] = static_cast<int>(first / 8 * 8);
    col_end_[static_cast<size_t>(c)] = static_cast<int>(std::min<ptrdiff_t>(w, (end + 7) / 8 * 8));
  }
  work_.clear();
  work_.reserve(static_cast<size_t>(groups));
  split_.assign(static_cast<size_t>(bands_) + 1, 0);

  band_.assign(static_cast<size_t>(bands_), Band{});
  for (Band& b : band_) {
    b.row[0].assign(static_cast<size_t>(w), 0);
    b.row[1].assign(static_cast<size_t>(w), 0);
    b.line.assign(static_cast<size_t>(src_w) + 8, 0);  // room for an eight-pixel load at the end
  }
  for (int i = 1; i < bands_; ++i)
    workers_.emplace_back(&SoftPresenter::WorkerLoop, this, i, generation_);
  return true;
}

// Output columns x0 ... x1 - 1 (x0 a multiple of eight) of a widened row, from the source row
// in the output layout.
void SoftPresenter::Widen(const uint32_t* line, uint32_t* out, int x0, int x1) const {
  int x = x0;
#ifdef MT_HAVE_AVX2_PATH
  if (HaveAvx2() && !pattern_.empty()) {
    if (x0 == 0 && x1 >= 8) {
      WidenPixels(line, col_src_.data(), col_wt_.data(), out, 0, 8);
      x = 8;
    }
    x = WidenPatternAvx2(line, pattern_.data(), pattern_blocks_, pattern_step_, pattern_end_,
                         col_src_.data(), col_wt_.data(), out, x, x1);
  }
#endif
  WidenPixels(line, col_src_.data(), col_wt_.data(), out, x, x1);
}

const uint32_t* SoftPresenter::ScaledRow(Band& band, int s, int x0, int x1) {
  const int slot = s & 1;
  uint32_t* row = band.row[slot].data();
  if (band.tag[slot] == s && band.from[slot] <= x0 && x1 <= band.to[slot]) return row;
  // Only the source pixels these columns read are converted.
  const int c0 = col_src_[static_cast<size_t>(x0)];
  const int c1 = std::min(src_w_, col_src_[static_cast<size_t>(x1) - 1] + 2);
  const uint16_t* in = src_ + static_cast<size_t>(s) * static_cast<size_t>(src_w_);
  uint32_t* line = band.line.data();
  if (layout_.r_shift == 16 && layout_.g_shift == 8 && layout_.b_shift == 0)
    ConvertRgb565ToArgb(in + c0, c1 - c0, 1, line + c0, (c1 - c0) * 4);
  else
    ConvertLine(in + c0, line + c0, c1 - c0, layout_.r_shift, layout_.g_shift, layout_.b_shift,
                FillBits(layout_));
  if (c1 == src_w_) line[src_w_] = line[src_w_ - 1];
  Widen(line, row, x0, x1);
  band.tag[slot] = s;
  band.from[slot] = x0;
  band.to[slot] = x1;
  return row;
}

void SoftPresenter::RunBand(int index) {
  Band& band = band_[static_cast<size_t>(index)];
  band.tag[0] = band.tag[1] = -1;
#ifdef MT_HAVE_AVX2_PATH
  const bool avx2 = HaveAvx2();
#endif
  for (size_t i = split_[static_cast<size_t>(index)]; i < split_[static_cast<size_t>(index) + 1];
       ++i) {
    const Work& job = work_[i];
    const int x0 = job.x0, n = job.x1 - job.x0;
    for (int y = job.y0; y < job.y1; ++y) {
      auto* out = reinterpret_cast<uint32_t*>(dest_ + static_cast<ptrdiff_t>(y) * pitch_) + x0;
      const int s = row_src_[static_cast<size_t>(y)];
      const uint32_t w = row_wt_[static_cast<size_t>(y)];
      const uint32_t* upper = ScaledRow(band, s, job.x0, job.x1) + x0;
      if (w == 0) {
#ifdef MT_HAVE_AVX2_PATH
        if (avx2) {
          StreamCopy(upper, out, n);
          continue;
        }
#endif
        std::memcpy(out, upper, static_cast<size_t>(n) * 4);
      } else {
        const uint32_t* lower = ScaledRow(band, s + 1, job.x0, job.x1) + x0;
#ifdef MT_HAVE_AVX2_PATH
        if (avx2) {
          MixLinesAvx2(upper, lower, w, out, n);
          continue;
        }
#endif
        MixLines(upper, lower, w, out, n);
      }
    }
  }
#ifdef MT_HAVE_AVX2_PATH
  if (avx2) _mm_sfence();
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

// Shares the work out to the bands by the pixels each item writes, in order, and runs it.
void SoftPresenter::Run() {
  size_t pixels = 0;
  for (const Work& job : work_)
    pixels += static_cast<size_t>(job.y1 - job.y0) * static_cast<size_t>(job.x1 - job.x0);
  split_[0] = 0;
  size_t done = 0, item = 0;
  for (int b = 1; b < bands_; ++b) {
    const size_t target = pixels * static_cast<size_t>(b) / static_cast<size_t>(bands_);
    while (item < work_.size() && done < target) {
      done += static_cast<size_t>(work_[item].y1 - work_[item].y0) *
              static_cast<size_t>(work_[item].x1 - work_[item].x0);
      ++item;
    }
    split_[static_cast<size_t>(b)] = item;
  }
  split_[static_cast<size_t>(bands_)] = work_.size();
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

void SoftPresenter::Present(const uint16_t* src, void* dest, int pitch) {
  if (w_ <= 0 || !src || !dest) return;
  src_ = src;
  dest_ = static_cast<uint8_t*>(dest);
  pitch_ = pitch;
  work_.clear();
  const int groups = static_cast<int>(group_y_.size()) - 1;
  for (int g = 0; g < groups; ++g) {
    const int y0 = group_y_[static_cast<size_t>(g)], y1 = group_y_[static_cast<size_t>(g) + 1];
    if (y0 < y1) work_.push_back(Work{y0, y1, 0, w_});
  }
  Run();
}

void SoftPresenter::PresentChanges(const uint16_t* src, const RowChange* changes, void* dest,
                                   int pitch, std::vector<PictureRect>& written) {
  written.clear();
  if (w_ <= 0 || !src || !dest || !changes) return;
  src_ = src;
  dest_ = static_cast<uint8_t*>(dest);
  pitch_ = pitch;
  work_.clear();
  const int block = ChangeBlockColumns(src_w_);
  const int groups = static_cast<int>(group_y_.size()) - 1;
  for (int g = 0; g < groups; ++g) {
    const int y0 = group_y_[static_cast<size_t>(g)], y1 = group_y_[static_cast<size_t>(g) + 1];
    if (y0 >= y1) continue;
    // The group's output rows read its source rows and the first of the next group.
    const int s0 = g * kGroupRows, s1 = std::min(src_h_, s0 + kGroupRows + 1);
    int first = src_w_, end = 0;
    uint64_t blocks = 0;
    for (int s = s0; s < s1; ++s) {
      const RowChange& c = changes[s];
      if (c.first >= c.end) continue;
      first = std::min<int>(first, c.first);
      end = std::max<int>(end, std::min<int>(c.end, src_w_));
      blocks |= c.blocks;
    }
    if (first >= end) continue;
    if (blocks == 0) blocks = ~uint64_t{0};  // no blocks given: the span is all there is
    // Each run of changed blocks is written on its own, within the span; runs whose columns
    // touch or nearly touch are written as one.
    const size_t group_items = work_.size();
    int area_x0 = w_, area_x1 = 0;
    for (int b = 0; b < 64 && (blocks >> b) != 0;) {
      if (((blocks >> b) & 1) == 0) {
        ++b;
        continue;
      }
      int e = b;
      while (e < 64 && ((blocks >> e) & 1) != 0) ++e;
      const int c0 = std::max(first, b * block), c1 = std::min(end, e * block);
      b = e;
      if (c0 >= c1) continue;
      const int x0 = col_first_[static_cast<size_t>(c0)], x1 = col_end_[static_cast<size_t>(c1)];
      if (x0 >= x1) continue;
      area_x0 = std::min(area_x0, x0);
      area_x1 = std::max(area_x1, x1);
      if (work_.size() > group_items && x0 <= work_.back().x1 + kJoinColumns) {
        work_.back().x1 = std::max(work_.back().x1, x1);
        continue;
      }
      work_.push_back(Work{y0, y1, x0, x1});
    }
    if (area_x0 < area_x1) written.push_back(PictureRect{area_x0, y0, area_x1 - area_x0, y1 - y0});
  }
  if (!work_.empty()) Run();
}

void WindowUpdates(const std::vector<PictureRect>& areas, const PictureRect& picture, int window_w,
                   std::vector<PictureRect>& rects) {
  rects.clear();
  for (const PictureRect& a : areas) {
    // A part of a row costs the server about as much as the whole row once it is 5/12 of the
    // window wide: it copies part rows one by one at a cost per row, whole rows as one block.
    const bool wide = int64_t{a.w} * 12 >= int64_t{window_w} * 5;
    PictureRect r = wide ? PictureRect{0, picture.y + a.y, window_w, a.h}
                         : PictureRect{picture.x + a.x, picture.y + a.y, a.w, a.h};
    if (!rects.empty()) {
      PictureRect& last = rects.back();
      const bool last_wide = last.x == 0 && last.w == window_w;
      if (last.y + last.h == r.y && wide == last_wide) {
        const int x0 = std::min(last.x, r.x), x1 = std::max(last.x + last.w, r.x + r.w);
        const bool overlap = r.x < last.x + last.w && last.x < r.x + r.w;
        if (wide || (overlap && int64_t{x1 - x0} * 12 < int64_t{window_w} * 5)) {
          last.x = x0;
          last.w = x1 - x0;
          last.h += r.h;
          continue;
        }
      }
    }
    rects.push_back(r);
  }
}

namespace {

// The first and one past the last column where rows a and b differ, and the blocks of
// 1 << shift columns (at least sixteen) that differ, found sixteen pixels at a time; first == end
// when they are the same.
#ifdef MT_HAVE_AVX2_PATH
__attribute__((target("avx2"))) RowChange RowDifferenceAvx2(const uint16_t* a, const uint16_t* b,
                                                            int w, int shift) {
  int first = -1, last = -1;
  uint64_t blocks = 0;
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    const auto same = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(va, vb)));
    if (same == 0xFFFFFFFFu) continue;
    if (first < 0) first = x + __builtin_ctz(~same) / 2;
    last = x + (31 - __builtin_clz(~same)) / 2;
    blocks |= uint64_t{1} << (x >> shift);
  }
  for (; x < w; ++x)
    if (a[x] != b[x]) {
      if (first < 0) first = x;
      last = x;
      blocks |= uint64_t{1} << (x >> shift);
    }
  if (first < 0) return RowChange{};
  return RowChange{static_cast<uint16_t>(first), static_cast<uint16_t>(last + 1), blocks};
}
#endif

RowChange RowDifference(const uint16_t* a, const uint16_t* b, int w, int shift) {
#ifdef MT_HAVE_AVX2_PATH
  if (HaveAvx2()) return RowDifferenceAvx2(a, b, w, shift);
#endif
  const int block = 1 << shift;
  RowChange c;
  int first = -1, last = -1;
  for (int x0 = 0; x0 < w; x0 += block) {
    const int n = std::min(block, w - x0);
    if (std::memcmp(a + x0, b + x0, static_cast<size_t>(n) * sizeof(uint16_t)) == 0) continue;
    c.blocks |= uint64_t{1} << (x0 >> shift);
    int x = x0, e = x0 + n;
    if (first < 0) {
      while (a[x] == b[x]) ++x;
      first = x;
    }
    while (a[e - 1] == b[e - 1]) --e;
    last = e - 1;
  }
  if (first < 0) return RowChange{};
  c.first = static_cast<uint16_t>(first);
  c.end = static_cast<uint16_t>(last + 1);
  return c;
}

// log2 of ChangeBlockColumns(w): a shift, so that finding a column's block costs no division.
int ChangeBlockShift(int w) {
  int shift = 4;
  while ((int64_t{64} << shift) < w) ++shift;
  return shift;
}

}  // namespace

int ChangeBlockColumns(int w) { return 1 << ChangeBlockShift(w); }

bool TrackChanges(const uint16_t* frame, uint16_t* kept, int w, int h, RowChange* changes) {
  bool any = false;
  const int shift = ChangeBlockShift(w);
  for (int y = 0; y < h; ++y) {
    const uint16_t* a = frame + static_cast<size_t>(y) * static_cast<size_t>(w);
    uint16_t* b = kept + static_cast<size_t>(y) * static_cast<size_t>(w);
    const RowChange c = RowDifference(a, b, w, shift);
    changes[y] = c;
    if (c.first >= c.end) continue;
    std::memcpy(b + c.first, a + c.first, static_cast<size_t>(c.end - c.first) * sizeof(uint16_t));
    any = true;
  }
  return any;
}

}  // namespace platform
