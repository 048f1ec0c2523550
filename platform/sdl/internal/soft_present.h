// platform/sdl/internal/soft_present.h — the present path without a GPU: the host writes the
// final-size picture itself, straight from the RGB565 back buffer into the window's own 32-bit
// pixel format. The look is the sharp one of the GPU path: each source pixel enlarged to the
// largest whole multiple that fits (nearest), then a linear step only for the remainder to the
// final size. Only the output pixels where two enlarged source pixels meet are blends; all others
// are the source colour itself. Large pictures are split into bands of rows done on worker threads.
// A frame can also be written only where it differs from the one before (TrackChanges says
// where): the output rows that depend on changed source rows, over the columns that do.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

// The largest whole enlargement of src that fits in w x h (at least 1).
int WholeFactor(int src_w, int src_h, int w, int h);

// A 32-bit pixel with 8-bit red, green and blue at these bit positions (multiples of 8). The
// remaining byte (alpha, or unused padding) is written as 0xFF: opaque.
struct PixelLayout {
  int r_shift = 16, g_shift = 8, b_shift = 0;
};
// One pixel of the back buffer in that layout, each channel widened by repeating its top bits.
uint32_t Rgb565To(uint16_t p, const PixelLayout& layout);

// True when an OpenGL renderer's name is a software rasteriser (Mesa's llvmpipe, softpipe and
// swrast, and the like): such "hardware" rendering costs more than presenting in software.
bool IsSoftwareGlRenderer(std::string_view gl_renderer);
// True for a kernel DRM driver that only shows a frame buffer (firmware, virtual machines' plain
// adapters, server management chips): OpenGL on it is a software rasteriser.
bool IsDisplayOnlyDrmDriver(std::string_view driver);

// The columns first ... end - 1 of a source row differ from the frame before; first == end when
// the row is the same. Bit i of `blocks` is set when any of the columns of block i differ
// (blocks of ChangeBlockColumns(w) columns from the left), so a row that changed in two places
// far apart says so.
struct RowChange {
  uint16_t first = 0, end = 0;
  uint64_t blocks = 0;
};
// The width of a block of RowChange::blocks for rows w pixels wide: 16, or a larger power of two
// for rows wider than 64 blocks of 16.
int ChangeBlockColumns(int w);
// Compares each row of frame (w x h, rows packed) with kept, notes in changes[row] where it
// differs, and copies the rows that differ into kept. True when any row differs.
bool TrackChanges(const uint16_t* frame, uint16_t* kept, int w, int h, RowChange* changes);

// Where a 4:3 picture lies in an output area: as large as fits, centred.
struct PictureRect {
  int x = 0, y = 0, w = 0, h = 0;
};
PictureRect FitPicture(int out_w, int out_h);

// The window rectangles that put the areas a present wrote (in the picture's coordinates, top to
// bottom) on screen at the least cost to an X server: it copies whole rows of a window's image
// much faster than parts of rows, so a wide area goes as the window's full rows and a narrow one
// as itself; touching areas of the same kind go as one.
void WindowUpdates(const std::vector<PictureRect>& areas, const PictureRect& picture, int window_w,
                   std::vector<PictureRect>& rects);

class SoftPresenter {
 public:
  SoftPresenter();
  ~SoftPresenter();
  SoftPresenter(const SoftPresenter&) = delete;
  SoftPresenter& operator=(const SoftPresenter&) = delete;

  // Prepares the scale from src_w x src_h to w x h in the layout, on `threads` threads in all
  // (0: as many as the size asks for). Tables and rows are kept; nothing is allocated again
  // until the sizes change. False for an empty size.
  bool Configure(int src_w, int src_h, int w, int h, const PixelLayout& layout, int threads = 0);
  // Writes the w x h picture of src (rows packed) at dest, whose rows are pitch bytes apart.
  void Present(const uint16_t* src, void* dest, int pitch);
  // Writes only the output pixels that depend on source pixels changed (per source row, as
  // TrackChanges gives them), rounded out to whole groups of rows and blocks of eight columns,
  // over a picture at dest that shows the frame before. Within a group of rows, places that
  // changed far apart are written apart, and the columns between them are left as they are.
  // `written` gets, per group of rows, the one area around all it wrote there (what the window
  // must show again; the columns left between are the same as before), top to bottom.
  void PresentChanges(const uint16_t* src, const RowChange* changes, void* dest, int pitch,
                      std::vector<PictureRect>& written);

  int Factor() const { return factor_; }
  int Threads() const { return bands_; }
  // How many threads a picture of w x h gets: one up to about a full-HD picture, then more.
  static int ThreadsFor(int w, int h);

  // The widening pattern: how many blocks of eight output columns it has before it repeats
  // (the whole row when the scale has no short one).
  int PatternBlocks() const { return pattern_blocks_; }

  struct WidenBlock;  // the vector path's table, defined where it is used

 private:
  struct Band {
    std::vector<uint32_t> row[2];  // two scaled source rows, by parity of the source row
    int tag[2] = {-1, -1};
    int from[2] = {0, 0}, to[2] = {0, 0};  // the output columns of each that are made
    std::vector<uint32_t> line;  // one source row in the output layout, with its last pixel twice
  };
  // Output rows y0 ... y1 - 1, columns x0 ... x1 - 1.
  struct Work {
    int y0, y1, x0, x1;
  };
  void Run();
  void RunBand(int band);
  const uint32_t* ScaledRow(Band& band, int s, int x0, int x1);
  void Widen(const uint32_t* line, uint32_t* out, int x0, int x1) const;
  void MakeBlock(size_t x0, WidenBlock& blk) const;
  void StopWorkers();
  void WorkerLoop(int band, uint64_t seen);

  int src_w_ = 0, src_h_ = 0, w_ = 0, h_ = 0, factor_ = 0, bands_ = 1;
  PixelLayout layout_;
  std::vector<int32_t> col_src_, row_src_;  // per output column / row: the left / upper source
  std::vector<uint16_t> col_wt_, row_wt_;   // weight of the right / lower one, 0 ... 255 of 256
  // Blocks 1 ... pattern_end_ - 1 follow the pattern: block b is pattern_[(b - 1) % B] moved
  // by pattern_step_ source pixels for each time the pattern has repeated. The others (the
  // first, and those at the right edge where the scale is clamped) go pixel by pixel.
  std::vector<WidenBlock> pattern_;
  int pattern_blocks_ = 0, pattern_step_ = 0, pattern_end_ = 0;
  // Per group of source rows, its first output row; per source column c, the first output
  // column that may depend on column c and the end of those that may depend on c - 1 (both in
  // whole blocks of eight).
  std::vector<int> group_y_, col_first_, col_end_;
  std::vector<Work> work_;
  std::vector<size_t> split_;  // per band, its first work item (and the end)
  std::vector<Band> band_;

  // The job of the current frame, read by the workers.
  const uint16_t* src_ = nullptr;
  uint8_t* dest_ = nullptr;
  int pitch_ = 0;

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  uint64_t generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
};

}  // namespace platform
