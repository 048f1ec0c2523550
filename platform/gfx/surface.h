// platform/gfx/surface.h — 16-bit RGB565 pixel surfaces and the blitters that draw on them.
// The back buffer, the converted pictures and the off-screen ticker strips are all Surfaces.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gfx/frame_pages.h"
#include "platform/gfx/types.h"

class Surface {
 public:
  Surface() = default;
  Surface(int width, int height) { Resize(width, height); }
  // Contents become black. A surface drawn or read every frame (every_frame) takes its pixels
  // from the frame pages when they fit and some are left (platform/gfx/frame_pages.h).
  void Resize(int width, int height, bool every_frame = false);
  int Width() const { return width_; }
  int Height() const { return height_; }
  uint16_t* Pixels() { return pixels_.data(); }
  const uint16_t* Pixels() const { return pixels_.data(); }
  uint16_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint16_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
  uint16_t& At(int x, int y) { return Row(y)[x]; }
  uint16_t At(int x, int y) const { return Row(y)[x]; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint16_t, platform::FramePagesAllocator<uint16_t>> pixels_;
};

namespace blit {

// All operations clip to both surfaces; coordinates may be negative.
// Fills dest's rectangle with one RGB565 value.
void Fill(Surface& dest, TRect rect, uint16_t value);
// Copies src's rectangle with its top-left corner at (x, y). When keyed, pixels equal to key are
// left out (a source colour key).
void Copy(Surface& dest, int x, int y, const Surface& src, TRect src_rect, bool keyed,
          uint16_t key);
// dest := dest OR src over the rectangle (raster operation SRCPAINT).
void Or(Surface& dest, int x, int y, const Surface& src, TRect src_rect);
// Scales src's rectangle into dest_rect (nearest neighbour, 16.16 fixed-point steps), keyed as
// Copy.
void Stretch(Surface& dest, TRect dest_rect, const Surface& src, TRect src_rect, bool keyed,
             uint16_t key);

// The opaque runs of a colour-keyed rectangle of a picture, row by row, so a keyed copy touches
// only what shows. A segment is one opaque run (copied as it is) or several runs with short gaps
// between them (copied through the key, sixteen pixels at a time); rows and gaps with nothing to
// show are skipped. The pixels stay in the picture (segments name where): it is held once.
struct KeyedRuns {
  struct Segment {
    uint32_t at;  // the first pixel, as an index into the picture's pixels
    uint16_t x, len;
    bool opaque;
  };
  int width = -1, height = -1;  // of the rectangle; -1: not built
  uint16_t key = 0;
  std::vector<uint32_t> row_first;  // height + 1 indices into segments
  std::vector<Segment> segments;
  bool Built() const { return width >= 0; }
};
// The runs of src's rectangle (clipped to src) for the key.
KeyedRuns BuildKeyedRuns(const Surface& src, TRect src_rect, uint16_t key);
// The same pixels as Copy(dest, x, y, src, src_rect, true, runs.key), for runs built from that
// rectangle of src (as it is now: src must not have changed since).
void CopyRuns(Surface& dest, int x, int y, const Surface& src, TRect src_rect,
              const KeyedRuns& runs);

}  // namespace blit
