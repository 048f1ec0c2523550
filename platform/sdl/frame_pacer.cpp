// platform/sdl/frame_pacer.cpp — vsync measurement, the retrace-nearest schedule of fast displays,
// our own 60 Hz schedule, and dropped presents for the SDL host.
#include "platform/sdl/internal/frame_pacer.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace platform {
namespace {

constexpr int64_t kFrameNs = 1'000'000'000 / 60;  // the schedule adds n * 1e9 / 60 exactly
// A frame more than two slots late restarts the schedule (a stall: the window hidden, the machine
// busy elsewhere, the program waiting for a sound). Less late, the frame keeps its place in the
// count: it is shown at once when it still fits in its slot, else its present is dropped.
constexpr int kStallSlots = 2;
// Presents measured before deciding, after the first few (the driver settling) are skipped.
constexpr size_t kSamples = 30;
constexpr int kSkipped = 5;
// A display this close to 60 Hz is followed, one frame per retrace: 59.94 Hz (60000 / 1001) is
// 0.1 % off.
constexpr double kFollowTolerance = 0.0015;
// Faster displays (at least 66.7 Hz, at most 370 Hz) get each frame at the nearest retrace.
// Between 60 and 66.7 Hz there are no real displays but there is SDL's simulated vsync of a
// 16 ms sleep (62.5 Hz), which does not wait for a retrace at all: our own clock paces there.
constexpr int64_t kFastestRetraceNs = 2'700'000;
constexpr int64_t kSlowestFastRetraceNs = 15'000'000;

}  // namespace

FramePacer::FramePacer(PacerClock clock) : clock_(std::move(clock)) {}

void FramePacer::Reset(bool vsync_on) {
  mode_ = vsync_on ? Mode::Measuring : Mode::Own;
  have_last_ = false;
  intervals_.clear();
  guard_sleeps_ = 0;
  skip_ = kSkipped;
  period_ = 0;
  begin_ = -1;
  cost_ = 0;
  cost_next_ = 0;
  consecutive_drops_ = 0;
  last_deadline_ = 0;
  StartSchedule(clock_.now_ns());
}

int64_t FramePacer::Beat() const {
  return mode_ == Mode::Vsync && period_ > 0 ? period_ : kFrameNs;
}

int64_t FramePacer::Deadline() const {
  if (mode_ == Mode::Vsync && period_ > 0) return t0_ + n_ * period_;
  return t0_ + n_ * 1'000'000'000 / 60;
}

bool FramePacer::Stalled(int64_t now) const { return now > Deadline() + kStallSlots * Beat(); }

bool FramePacer::BeginFrame() {
  const int64_t now = clock_.now_ns();
  begin_ = now;
  slept_ = 0;
  if (mode_ == Mode::Measuring || n_ == 0 || Stalled(now)) return true;
  const int64_t deadline = Deadline();
  // Fits in its slot: present. A machine slower than a slot still shows every few frames: at
  // most as many presents in a row are dropped as the frame's cost spans slots.
  const int64_t allowed = std::max<int64_t>(1, cost_ / Beat());
  if (now + cost_ <= deadline + Beat() || consecutive_drops_ >= allowed) {
    consecutive_drops_ = 0;
    return true;
  }
  ++dropped_;
  ++consecutive_drops_;
  clock_.sleep_until_ns(deadline);  // returns at its slot
  last_deadline_ = deadline;
  ++n_;
  begin_ = -1;
  return false;
}

void FramePacer::BeforePresent() {
  int64_t now = clock_.now_ns();
  before_ = now;
  if (mode_ == Mode::Measuring) {
    last_deadline_ = 0;
    return;
  }
  if (n_ == 0) t0_ = now;  // the first frame goes out at once and sets the beat
  int64_t deadline = Deadline();
  if (Stalled(now)) {
    StartSchedule(now);  // a stall: start again rather than burst to catch up
    deadline = now;
  } else if (mode_ == Mode::Own) {
    clock_.sleep_until_ns(deadline);
  } else if (mode_ == Mode::Retrace) {
    clock_.sleep_until_ns(deadline - period_ / 2);  // vsync then takes the nearest retrace
  }
  last_deadline_ = mode_ == Mode::Vsync ? 0 : deadline;
  slept_ = clock_.now_ns() - now;
  ++n_;
}

void FramePacer::Decide(int64_t now) {
  std::vector<int64_t> sorted = intervals_;
  std::sort(sorted.begin(), sorted.end());
  const int64_t median = sorted[sorted.size() / 2];
  // The period as the mean of the intervals near the median (a missed retrace is no sample).
  int64_t sum = 0, count = 0;
  for (const int64_t i : sorted)
    if (i * 10 >= median * 9 && i * 10 <= median * 11) sum += i, ++count;
  const int64_t period = count ? sum / count : median;
  const double off = static_cast<double>(period - kFrameNs) / static_cast<double>(kFrameNs);
  if (guard_sleeps_ <= 3 && off >= -kFollowTolerance && off <= kFollowTolerance) {
    mode_ = Mode::Vsync;
  } else if (guard_sleeps_ <= 3 && period >= kFastestRetraceNs && period <= kSlowestFastRetraceNs) {
    mode_ = Mode::Retrace;
  } else {
    mode_ = Mode::Own;
  }
  period_ = mode_ == Mode::Own ? 0 : period;
  // The present just returned at a retrace: the schedule starts there.
  StartSchedule(now);
  n_ = 1;
}

bool FramePacer::AfterPresent() {
  int64_t now = clock_.now_ns();
  if (begin_ >= 0) {
    // What a frame costs besides waiting: with vsync the swap waits for a retrace, so only the
    // drawing counts. The median of the last frames, so one slow swap (the machine busy for a
    // moment) drops no frames after it, while a machine that is slow throughout does.
    const int64_t cost = mode_ == Mode::Own ? now - begin_ - slept_ : before_ - begin_;
    costs_[cost_next_++ % costs_.size()] = cost;
    const size_t have = std::min<size_t>(cost_next_, costs_.size());
    std::array<int64_t, kCostFrames> sorted{};
    std::copy(costs_.begin(), costs_.begin() + static_cast<std::ptrdiff_t>(have), sorted.begin());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(have / 2),
                     sorted.begin() + static_cast<std::ptrdiff_t>(have));
    cost_ = sorted[have / 2];
    begin_ = -1;
  }
  if (mode_ == Mode::Own) return false;
  bool guarded = false;
  if (have_last_ && now - last_ > 3 * kFrameNs) have_last_ = false;  // a pause, not a sample
  if (mode_ == Mode::Vsync && have_last_ && now < last_ + period_ - 4'000'000) {
    // The present came back far too early: vsync is not waiting for anything.
    clock_.sleep_until_ns(last_ + period_);
    now = clock_.now_ns();
    guarded = true;
  }
  if (mode_ == Mode::Vsync || mode_ == Mode::Retrace) {
    // Keep the schedule's phase on the retraces the presents come back at.
    const int64_t shown = t0_ + (n_ - 1) * (mode_ == Mode::Vsync ? period_ : 0) +
                          (mode_ == Mode::Retrace ? (n_ - 1) * 1'000'000'000 / 60 : 0);
    const int64_t error = now - shown;
    if (error > -Beat() / 2 && error < Beat() / 2) t0_ += error / 16;
  }
  if (have_last_ && mode_ == Mode::Measuring) {
    if (skip_ > 0) {
      --skip_;
    } else {
      intervals_.push_back(now - last_);
      if (guarded) ++guard_sleeps_;
    }
  }
  last_ = now;
  have_last_ = true;
  if (mode_ == Mode::Measuring && intervals_.size() >= kSamples) {
    Decide(now);
    return mode_ == Mode::Own;
  }
  return false;
}

void FramePacer::StartSchedule(int64_t t0) {
  t0_ = t0;
  n_ = 0;
}

}  // namespace platform
