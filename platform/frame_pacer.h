// platform/frame_pacer.h — the 60 Hz pacing of the SDL host's presents: decides whether the
// renderer's vsync really paces at 60 Hz, and paces on its own clock when it does not (absolute
// deadlines t0 + n/60 s, restarted after a stall). The clock and the sleep are passed in, so the
// tests drive it on a made-up display.
#pragma once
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
  enum class Mode { Measuring, Vsync, Own };

  explicit FramePacer(PacerClock clock);

  // A new start (the display shown): measure vsync when it is on, else pace on our own clock.
  void Reset(bool vsync_on);
  Mode CurrentMode() const { return mode_; }
  // The retrace the last BeforePresent waited for; 0 when vsync paced it.
  int64_t LastDeadline() const { return mode_ == Mode::Own ? last_deadline_ : 0; }

  // Before the present: with our own pacing, waits for the frame's deadline.
  void BeforePresent();
  // After the present: with vsync, makes sure it really waited; returns true when vsync has just
  // been found not to pace at 60 Hz (the caller turns it off; own pacing from then on).
  bool AfterPresent();

 private:
  void StartSchedule(int64_t t0);
  int64_t Deadline() const;

  PacerClock clock_;
  Mode mode_ = Mode::Own;
  int64_t t0_ = 0, n_ = 0, last_ = 0, last_deadline_ = 0;
  bool have_last_ = false;
  std::vector<int64_t> intervals_;
  int guard_sleeps_ = 0, skip_ = 0;
};

}  // namespace platform
