// platform/components/timers.h — the two kinds of timer the program uses: the message-loop timer
// TTimer and the idle-driven frame timer TDXTimer with its LagCount.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

class TDXTimer;
namespace platform::detail {
// How a frame timer hooks into the application's idle and activation lists: the entries share a
// handle that the timer clears when it dies, so the application can tell them apart and drop them.
struct DXTimerHandle {
  TDXTimer* timer = nullptr;
};
struct DXTimerIdle {
  std::shared_ptr<DXTimerHandle> handle;
  bool operator()() const;
};
struct DXTimerActivation {
  std::shared_ptr<DXTimerHandle> handle;
  void operator()(bool active) const;
};
}  // namespace platform::detail

// A message-loop timer. Setting Interval to a different value restarts the countdown when
// enabled (and only stores it when not); the same value changes nothing. Enabling a disabled
// timer starts a fresh countdown; enabling an enabled one changes nothing; disabling stops it.
// An interval of 0 never fires. OnTimer runs from the message loop.
class TTimer {
 public:
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  std::function<void()> OnTimer;

  // For the message loop: armed when enabled with a non-zero interval; due at DueAt() in
  // milliseconds of the host clock (64-bit, no wrap).
  bool Armed() const { return enabled_ && interval_ > 0; }
  int64_t DueAt() const { return start_ + interval_; }
  // Called by the loop when it delivers the timer message: the next countdown starts now.
  void Fire(int64_t now);

 private:
  void Restart();
  uint32_t interval_ = 1000;
  bool enabled_ = true;
  int64_t start_ = 0;
};

// The frame timer: ticks from the application's idle processing. With Interval 0 it ticks on
// every idle pass, with LagCount = milliseconds since the previous tick (unsigned difference,
// raised to 1). With ActiveOnly it does not tick while the application is inactive, and the first
// tick after reactivation measures from the reactivation.
class TDXTimer {
 public:
  TDXTimer();
  ~TDXTimer();
  TDXTimer(const TDXTimer&) = delete;
  TDXTimer& operator=(const TDXTimer&) = delete;

  bool ActiveOnly = true;
  uint32_t Interval = 0;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  std::function<void(int lag_count)> OnTimer;

  // The idle handler: ticks when due; returns true (call again at once) while enabled.
  bool DoIdle();

 private:
  friend struct platform::detail::DXTimerActivation;
  void Activated(bool active);
  std::shared_ptr<platform::detail::DXTimerHandle> handle_;
  bool enabled_ = false;
  uint32_t old_time_ = 0;
};

// The host's clock as 64-bit milliseconds that do not wrap.
int64_t MonotonicMs();
