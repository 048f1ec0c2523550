// platform/gfx/surface.cpp — RGB565 surfaces and the blitters every picture, strip and fill goes
// through. The inner loops are branch-free so the compiler turns them into vector code (-O3).
#include "platform/gfx/surface.h"
#include "platform/gfx/vector_clones.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

void Surface::Resize(int width, int height, bool every_frame) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  const size_t n = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  if (every_frame != pixels_.get_allocator().every_frame) {
    pixels_ = decltype(pixels_)(n, 0, platform::FramePagesAllocator<uint16_t>(every_frame));
    return;
  }
  pixels_.assign(n, 0);
}

namespace blit {
namespace {

// A copy of a w x h block from (sx, sy) in the source to (dx, dy) in the destination, already
// clipped to both surfaces.
struct Span {
  int dx, dy, sx, sy, w, h;
};

// Clips a same-size copy of src_rect to (x, y) against both surfaces. False when nothing is left.
bool ClipCopy(const Surface& dest, int x, int y, const Surface& src, TRect r, Span& out) {
  // Source rectangle first: parts outside the source contribute nothing, so the destination
  // position moves with the cut.
  int64_t sl = r.Left, st = r.Top, sr = r.Right, sb = r.Bottom;
  int64_t dx = x, dy = y;
  if (sl < 0) {
    dx -= sl;
    sl = 0;
  }
  if (st < 0) {
    dy -= st;
    st = 0;
  }
  sr = std::min<int64_t>(sr, src.Width());
  sb = std::min<int64_t>(sb, src.Height());
  // Then the destination.
  if (dx < 0) {
    sl -= dx;
    dx = 0;
  }
  if (dy < 0) {
    st -= dy;
    dy = 0;
  }
  const int64_t w = std::min<int64_t>(sr - sl, dest.Width() - dx);
  const int64_t h = std::min<int64_t>(sb - st, dest.Height() - dy);
  if (w <= 0 || h <= 0) return false;
  out = Span{static_cast<int>(dx), static_cast<int>(dy), static_cast<int>(sl),
             static_cast<int>(st), static_cast<int>(w),  static_cast<int>(h)};
  return true;
}

// Sixteen pixels at a time. Both operations may be applied twice to a pixel with the same
// result, so a row's tail is one more full block that overlaps the last one. The tail is read
// before the row is written and stored after it, so no load waits on an overlapping store.
typedef uint16_t Pixels16 __attribute__((vector_size(32)));
#define MT_LOAD16(v, p) std::memcpy(&(v), (p), sizeof(Pixels16))
#define MT_STORE16(p, v) std::memcpy((p), &(v), sizeof(Pixels16))

// n pixels of s keyed onto d: a pixel equal to key is not drawn. Always inlined, so each clone
// of its callers gets it built for its own instruction set.
__attribute__((always_inline)) inline void KeyedSpan(uint16_t* d, const uint16_t* s, int n,
                                                     uint16_t key, const Pixels16& keys) {
  if (n < 16) {
    for (int i = 0; i < n; ++i) {
      const uint16_t c = s[i];
      const uint16_t m = static_cast<uint16_t>(-static_cast<int>(c != key));
      d[i] = static_cast<uint16_t>((d[i] & ~m) | (c & m));
    }
    return;
  }
  Pixels16 tc, to;
  MT_LOAD16(tc, s + n - 16);
  MT_LOAD16(to, d + n - 16);
  const Pixels16 tm = reinterpret_cast<Pixels16>(tc != keys);
  to = (to & ~tm) | (tc & tm);
  for (int i = 0; i + 16 <= n; i += 16) {
    Pixels16 c, o;
    MT_LOAD16(c, s + i);
    MT_LOAD16(o, d + i);
    const Pixels16 m = reinterpret_cast<Pixels16>(c != keys);
    o = (o & ~m) | (c & m);
    MT_STORE16(d + i, o);
  }
  MT_STORE16(d + n - 16, to);
}

MT_VECTOR_CLONES
void KeyedBlock(uint16_t* d, ptrdiff_t d_pitch, const uint16_t* s, ptrdiff_t s_pitch, int w, int h,
                uint16_t key) {
  const Pixels16 keys = Pixels16{} + key;
  for (int row = 0; row < h; ++row, d += d_pitch, s += s_pitch) KeyedSpan(d, s, w, key, keys);
}

MT_VECTOR_CLONES
void OrBlock(uint16_t* d, ptrdiff_t d_pitch, const uint16_t* s, ptrdiff_t s_pitch, int w, int h) {
  for (int row = 0; row < h; ++row, d += d_pitch, s += s_pitch) {
    if (w < 16) {
      for (int i = 0; i < w; ++i) d[i] = static_cast<uint16_t>(d[i] | s[i]);
      continue;
    }
    Pixels16 tc, to;
    MT_LOAD16(tc, s + w - 16);
    MT_LOAD16(to, d + w - 16);
    to |= tc;
    for (int i = 0; i + 16 <= w; i += 16) {
      Pixels16 c, o;
      MT_LOAD16(c, s + i);
      MT_LOAD16(o, d + i);
      o |= c;
      MT_STORE16(d + i, o);
    }
    MT_STORE16(d + w - 16, to);
  }
}

// One destination row of a stretch: pixel k comes from source column cols[k]. Sixteen
// samples are gathered into one block and then keyed like a plain copy.
MT_VECTOR_CLONES
void StretchRow(uint16_t* __restrict d, const uint16_t* __restrict s,
                const int32_t* __restrict cols, int n, bool keyed, uint16_t key) {
  const Pixels16 keys = Pixels16{} + key;
  int k = 0;
  for (; k + 16 <= n; k += 16) {
    const int32_t* q = cols + k;
    const Pixels16 c = {s[q[0]],  s[q[1]],  s[q[2]],  s[q[3]], s[q[4]],  s[q[5]],
                        s[q[6]],  s[q[7]],  s[q[8]],  s[q[9]], s[q[10]], s[q[11]],
                        s[q[12]], s[q[13]], s[q[14]], s[q[15]]};
    Pixels16 o = c;
    if (keyed) {
      MT_LOAD16(o, d + k);
      const Pixels16 m = reinterpret_cast<Pixels16>(c != keys);
      o = (o & ~m) | (c & m);
    }
    MT_STORE16(d + k, o);
  }
  for (; k < n; ++k) {
    const uint16_t c = s[cols[k]];
    const uint16_t m = keyed ? static_cast<uint16_t>(-static_cast<int>(c != key)) : 0xFFFF;
    d[k] = static_cast<uint16_t>((d[k] & ~m) | (c & m));
  }
}

// Rows drawn through their runs, all in one loop: an opaque segment is copied sixteen pixels at a
// time (the last block overlapping the one before), a merged one keyed like KeyedBlock; segments
// are cut to the visible columns c0 ... c1.
MT_VECTOR_CLONES
void RunsBlock(uint16_t* d, ptrdiff_t d_pitch, const uint16_t* pixels, int h,
               const uint32_t* row_first, const KeyedRuns::Segment* segments, int c0, int c1,
               uint16_t key) {
  const Pixels16 keys = Pixels16{} + key;
  for (int row = 0; row < h; ++row, d += d_pitch) {
    for (uint32_t i = row_first[row]; i < row_first[row + 1]; ++i) {
      const KeyedRuns::Segment seg = segments[i];
      const int a = std::max<int>(seg.x, c0), e = std::min<int>(seg.x + seg.len, c1);
      const int n = e - a;
      if (n <= 0) continue;
      uint16_t* dd = d + a;
      const uint16_t* ss = pixels + seg.at + (a - seg.x);
      if (!seg.opaque) {
        KeyedSpan(dd, ss, n, key, keys);
        continue;
      }
      if (n < 16) {
        std::memcpy(dd, ss, static_cast<size_t>(n) * sizeof(uint16_t));
        continue;
      }
      Pixels16 tail;
      MT_LOAD16(tail, ss + n - 16);
      for (int k = 0; k + 16 <= n; k += 16) {
        Pixels16 c;
        MT_LOAD16(c, ss + k);
        MT_STORE16(dd + k, c);
      }
      MT_STORE16(dd + n - 16, tail);
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define MT_HAVE_AVX512_RUNS 1
// The same with 32 pixels a step and masked stores (machines with AVX-512 for 16-bit lanes): a
// segment's last step and its key become store masks, so the destination is never read.
__attribute__((target("avx512bw,avx512vl"))) void RunsBlock512(uint16_t* d, ptrdiff_t d_pitch,
                                                               const uint16_t* pixels, int h,
                                                               const uint32_t* row_first,
                                                               const KeyedRuns::Segment* segments,
                                                               int c0, int c1, uint16_t key) {
  const __m512i keys = _mm512_set1_epi16(static_cast<short>(key));
  for (int row = 0; row < h; ++row, d += d_pitch) {
    for (uint32_t i = row_first[row]; i < row_first[row + 1]; ++i) {
      const KeyedRuns::Segment seg = segments[i];
      const int a = std::max<int>(seg.x, c0), e = std::min<int>(seg.x + seg.len, c1);
      const int n = e - a;
      if (n <= 0) continue;
      uint16_t* dd = d + a;
      const uint16_t* ss = pixels + seg.at + (a - seg.x);
      if (seg.opaque && n >= 32) {
        // Whole steps, the last one overlapping the one before: plain stores only.
        const __m512i tail = _mm512_loadu_si512(ss + n - 32);
        for (int k = 0; k + 32 <= n; k += 32)
          _mm512_storeu_si512(dd + k, _mm512_loadu_si512(ss + k));
        _mm512_storeu_si512(dd + n - 32, tail);
        continue;
      }
      int k = 0;
      for (; k + 32 <= n; k += 32) {
        const __m512i c = _mm512_loadu_si512(ss + k);
        if (seg.opaque) {
          _mm512_storeu_si512(dd + k, c);
        } else {
          _mm512_mask_storeu_epi16(dd + k, _mm512_cmpneq_epi16_mask(c, keys), c);
        }
      }
      if (k < n) {
        const __mmask32 tail = static_cast<__mmask32>((1ull << (n - k)) - 1);
        const __m512i c = _mm512_maskz_loadu_epi16(tail, ss + k);
        const __mmask32 m = seg.opaque ? tail : _mm512_mask_cmpneq_epi16_mask(tail, c, keys);
        _mm512_mask_storeu_epi16(dd + k, m, c);
      }
    }
  }
}

bool HaveAvx512Runs() {
  static const bool have = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  return have;
}
#endif

// Blits between a surface and itself may overlap: those go through a copy of the source block.
const Surface* Detach(const Surface& dest, const Surface& src, const Span& sp, Surface& scratch,
                      Span& local) {
  local = sp;
  if (&dest != &src) return &src;
  scratch.Resize(sp.w, sp.h);
  for (int row = 0; row < sp.h; ++row)
    std::memcpy(scratch.Row(row), src.Row(sp.sy + row) + sp.sx, sizeof(uint16_t) * sp.w);
  local.sx = 0;
  local.sy = 0;
  return &scratch;
}

}  // namespace

void Fill(Surface& dest, TRect rect, uint16_t value) {
  const int l = std::max(rect.Left, 0), t = std::max(rect.Top, 0);
  const int r = std::min(rect.Right, dest.Width()), b = std::min(rect.Bottom, dest.Height());
  if (r <= l || b <= t) return;
  for (int y = t; y < b; ++y) std::fill_n(dest.Row(y) + l, r - l, value);
}

void Copy(Surface& dest, int x, int y, const Surface& src, TRect src_rect, bool keyed,
          uint16_t key) {
  Span sp;
  if (!ClipCopy(dest, x, y, src, src_rect, sp)) return;
  Surface scratch;
  Span local;
  const Surface* from = Detach(dest, src, sp, scratch, local);
  uint16_t* d = dest.Row(local.dy) + local.dx;
  const uint16_t* s = from->Row(local.sy) + local.sx;
  if (keyed) {
    KeyedBlock(d, dest.Width(), s, from->Width(), local.w, local.h, key);
    return;
  }
  if (local.w == dest.Width() && local.w == from->Width()) {  // whole rows: one block
    std::memcpy(d, s,
                sizeof(uint16_t) * static_cast<size_t>(local.w) * static_cast<size_t>(local.h));
    return;
  }
  for (int row = 0; row < local.h; ++row)
    std::memcpy(d + static_cast<ptrdiff_t>(row) * dest.Width(),
                s + static_cast<ptrdiff_t>(row) * from->Width(), sizeof(uint16_t) * local.w);
}

void Or(Surface& dest, int x, int y, const Surface& src, TRect src_rect) {
  Span sp;
  if (!ClipCopy(dest, x, y, src, src_rect, sp)) return;
  Surface scratch;
  Span local;
  const Surface* from = Detach(dest, src, sp, scratch, local);
  OrBlock(dest.Row(local.dy) + local.dx, dest.Width(), from->Row(local.sy) + local.sx,
          from->Width(), local.w, local.h);
}

void Stretch(Surface& dest, TRect dest_rect, const Surface& src, TRect src_rect, bool keyed,
             uint16_t key) {
  if (dest_rect.Empty() || src_rect.Empty()) return;
  const int64_t dw = dest_rect.Width(), dh = dest_rect.Height();
  const int64_t sw = src_rect.Width(), sh = src_rect.Height();
  // 16.16 steps, each sample taken at the middle of its destination pixel.
  const int64_t step_x = (sw << 16) / dw, step_y = (sh << 16) / dh;
  auto src_col = [&](int64_t i) { return src_rect.Left + ((i * step_x + step_x / 2) >> 16); };
  auto src_row = [&](int64_t j) { return src_rect.Top + ((j * step_y + step_y / 2) >> 16); };

  // Destination columns inside the destination surface whose samples fall inside the source.
  int64_t i0 = std::max<int64_t>(0, -static_cast<int64_t>(dest_rect.Left));
  int64_t i1 = std::min<int64_t>(dw, static_cast<int64_t>(dest.Width()) - dest_rect.Left);
  while (i0 < i1 && src_col(i0) < 0) ++i0;
  while (i1 > i0 && src_col(i1 - 1) >= src.Width()) --i1;
  if (i0 >= i1) return;
  int64_t j0 = std::max<int64_t>(0, -static_cast<int64_t>(dest_rect.Top));
  int64_t j1 = std::min<int64_t>(dh, static_cast<int64_t>(dest.Height()) - dest_rect.Top);
  while (j0 < j1 && src_row(j0) < 0) ++j0;
  while (j1 > j0 && src_row(j1 - 1) >= src.Height()) --j1;
  if (j0 >= j1) return;

  const int n = static_cast<int>(i1 - i0);
  thread_local std::vector<int32_t> columns;
  columns.resize(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) columns[k] = static_cast<int32_t>(src_col(i0 + k));

  Surface scratch;
  const Surface* from = &src;
  if (&dest == &src) {
    scratch = src;
    from = &scratch;
  }
  for (int64_t j = j0; j < j1; ++j)
    StretchRow(dest.Row(static_cast<int>(dest_rect.Top + j)) + dest_rect.Left + i0,
               from->Row(static_cast<int>(src_row(j))), columns.data(), n, keyed, key);
}

namespace {
// Opaque runs closer than this are copied as one keyed segment: cheaper than a copy each.
constexpr int kMergeGap = 32;
}  // namespace

KeyedRuns BuildKeyedRuns(const Surface& src, TRect r, uint16_t key) {
  KeyedRuns runs;
  const int l = std::max(r.Left, 0), t = std::max(r.Top, 0);
  const int rr = std::min(r.Right, src.Width()), b = std::min(r.Bottom, src.Height());
  runs.key = key;
  runs.width = std::max(0, rr - l);
  runs.height = std::max(0, b - t);
  runs.row_first.reserve(static_cast<size_t>(runs.height) + 1);
  // Rows of pictures wider than the segment fields hold are copied through the key whole.
  const bool wide = runs.width > 0xFFFF;
  for (int y = 0; y < runs.height; ++y) {
    runs.row_first.push_back(static_cast<uint32_t>(runs.segments.size()));
    const uint16_t* row = src.Row(t + y) + l;
    const auto row_at = static_cast<uint32_t>(
        static_cast<size_t>(t + y) * static_cast<size_t>(src.Width()) + static_cast<size_t>(l));
    if (wide) {
      runs.segments.push_back({0, 0, 0xFFFF, false});
      continue;
    }
    int x = 0;
    while (x < runs.width) {
      while (x < runs.width && row[x] == key) ++x;
      if (x >= runs.width) break;
      int end = x;
      while (end < runs.width && row[end] != key) ++end;
      const bool joins = !runs.segments.empty() && runs.row_first.back() < runs.segments.size() &&
                         x - (runs.segments.back().x + runs.segments.back().len) < kMergeGap;
      if (joins) {
        KeyedRuns::Segment& last = runs.segments.back();  // takes the gap and the run
        last.len = static_cast<uint16_t>(end - last.x);
        last.opaque = false;
      } else {
        runs.segments.push_back({row_at + static_cast<uint32_t>(x), static_cast<uint16_t>(x),
                                 static_cast<uint16_t>(end - x), true});
      }
      x = end;
    }
  }
  runs.row_first.push_back(static_cast<uint32_t>(runs.segments.size()));
  return runs;
}

void CopyRuns(Surface& dest, int x, int y, const Surface& src, TRect src_rect,
              const KeyedRuns& runs) {
  Span sp;
  if (!ClipCopy(dest, x, y, src, src_rect, sp)) return;
  if (&dest == &src || runs.width > 0xFFFF) {
    Copy(dest, x, y, src, src_rect, true, runs.key);
    return;
  }
  // The visible part in the runs' own coordinates (the rectangle as clipped to src).
  const int l = std::max(src_rect.Left, 0), t = std::max(src_rect.Top, 0);
  const int c0 = sp.sx - l, ry0 = sp.sy - t;
  if (ry0 < 0 || ry0 + sp.h > runs.height || c0 < 0 || c0 + sp.w > runs.width) {
    Copy(dest, x, y, src, src_rect, true, runs.key);  // runs of another rectangle
    return;
  }
#ifdef MT_HAVE_AVX512_RUNS
  if (HaveAvx512Runs()) {
    RunsBlock512(dest.Row(sp.dy) + sp.dx - c0, dest.Width(), src.Pixels(), sp.h,
                 runs.row_first.data() + ry0, runs.segments.data(), c0, c0 + sp.w, runs.key);
    return;
  }
#endif
  RunsBlock(dest.Row(sp.dy) + sp.dx - c0, dest.Width(), src.Pixels(), sp.h,
            runs.row_first.data() + ry0, runs.segments.data(), c0, c0 + sp.w, runs.key);
}

}  // namespace blit
