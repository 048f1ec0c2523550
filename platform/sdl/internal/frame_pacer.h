// platform/sdl/internal/frame_pacer.h — the 60 Hz pacing of the SDL host's presents. It measures
// the renderer's vsync and keeps it whenever the display refreshes at 60 Hz or faster: a display
// within a hair of 60 Hz (59.94 Hz too) is followed, one frame per retrace; a faster one gets each
// 60 Hz frame at the retrace nearest its deadline. Without usable vsync it paces on its own clock
// (absolute deadlines t0 + n/60 s). Either way a frame that cannot reach the screen in its slot has
// its present dropped and still returns at its slot, so the frames keep their beat; after a stall
// of more than two frames the schedule restarts, with no catching up. The clock and the sleep are
// passed in, so the tests drive it on a made-up display.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// The monotonic clock in nanoseconds, and a sleep until such a time (it may return early).
struct PacerClock {
  std::function<int64_t()> now_ns;
  std::function<void(int64_t)> sleep_until_ns;
};

class FramePacer {
 public:
  // Measuring: vsync on, the retrace period being measured. Vsync: one frame per retrace of a
  // (near) 60 Hz display. Retrace: vsync on a faster display, each frame at the retrace nearest
  // its deadline. Own: no vsync, our own clock.
  enum class Mode { Measuring, Vsync, Retrace, Own };

  explicit FramePacer(PacerClock clock);

  // A new start (the display shown): measure vsync when it is on, else pace on our own clock.
  void Reset(bool vsync_on);
  Mode CurrentMode() const { return mode_; }
  // The retrace period measured (0 before it is known, and on our own clock).
  int64_t RetracePeriod() const { return period_; }
  // The deadline the last present was paced to; 0 when vsync alone paced it.
  int64_t LastDeadline() const { return last_deadline_; }
  // Presents dropped since the start.
  int64_t Dropped() const { return dropped_; }

  // At the start of a present, before the frame is drawn. False when the frame cannot reach the
  // screen within its slot: its present is dropped, and this returns at the slot's start (at
  // once when that has passed), so the caller returns without drawing.
  bool BeginFrame();
  // Before the swap: waits for the frame's deadline (own clock), or until half a retrace before it
  // (a fast display: vsync then takes the nearest retrace).
  void BeforePresent();
  // After the swap: with vsync, makes sure it really waited; returns true when vsync has just
  // been found unusable (the caller turns it off; our own clock from then on).
  bool AfterPresent();

 private:
  void StartSchedule(int64_t t0);
  int64_t Beat() const;  // the slot length: the retrace period when following, else 1/60 s
  int64_t Deadline() const;
  bool Stalled(int64_t now) const;
  void Decide(int64_t now);

  PacerClock clock_;
  Mode mode_ = Mode::Own;
  int64_t t0_ = 0, n_ = 0, last_ = 0, last_deadline_ = 0, period_ = 0;
  int64_t begin_ = -1, before_ = 0, slept_ = 0, cost_ = 0, dropped_ = 0, consecutive_drops_ = 0;
  bool have_last_ = false;
  std::vector<int64_t> intervals_;
  int guard_sleeps_ = 0, skip_ = 0;
  static constexpr size_t kCostFrames = 15;
  std::array<int64_t, kCostFrames> costs_{};
  size_t cost_next_ = 0;
};

}  // namespace platform
