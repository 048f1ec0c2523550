// platform/soft_present.h — the present path without a GPU: the host writes the final-size
// picture itself, straight from the RGB565 back buffer into the window's own 32-bit pixel format.
// The look is the sharp one of the GPU path: each source pixel enlarged to the largest whole
// multiple that fits (nearest), then a linear step only for the remainder to the final size. Only
// the output pixels where two enlarged source pixels meet are blends; all others are the source
// colour itself. Large pictures are split into bands of rows done on worker threads.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

// Where a 4:3 picture lies in an output area: as large as fits, centred.
struct PictureRect {
  int x = 0, y = 0, w = 0, h = 0;
};
PictureRect FitPicture(int out_w, int out_h);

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

  int Factor() const { return factor_; }
  int Threads() const { return bands_; }
  // How many threads a picture of w x h gets: one up to about a full-HD picture, then more.
  static int ThreadsFor(int w, int h);

  struct WidenBlock;  // the vector path's table, defined where it is used

 private:
  struct Band {
    std::vector<uint32_t> row[2];  // two scaled source rows, by parity of the source row
    int tag[2] = {-1, -1};
    std::vector<uint32_t> line;  // one source row in the output layout, with its last pixel twice
  };
  void RunBand(int band);
  const uint32_t* ScaledRow(Band& band, int s);
  void StopWorkers();
  void WorkerLoop(int band, uint64_t seen);

  int src_w_ = 0, src_h_ = 0, w_ = 0, h_ = 0, factor_ = 0, bands_ = 1;
  PixelLayout layout_;
  std::vector<int32_t> col_src_, row_src_;  // per output column / row: the left / upper source
  std::vector<uint16_t> col_wt_, row_wt_;   // weight of the right / lower one, 0 ... 255 of 256
  std::vector<WidenBlock> blocks_;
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
