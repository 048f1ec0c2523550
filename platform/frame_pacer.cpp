// platform/frame_pacer.cpp — vsync measurement and our own 60 Hz schedule for the SDL host.
#include "platform/frame_pacer.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

constexpr int64_t kFrameNs = 1'000'000'000 / 60;  // the schedule adds n * 1e9 / 60 exactly
// A frame this late restarts the schedule. A frame late by less is shown at once and the next
// one at its own retrace (the one after it at most comes without a wait): the count of frames
// stays true to the clock, so the show keeps its speed through an overrun. Only a real stall
// (the window hidden, the machine busy elsewhere) gives frames up.
constexpr int64_t kStallNs = 2 * kFrameNs;
// Presents measured before deciding, after the first few (the driver settling) are skipped.
constexpr size_t kSamples = 30;
constexpr int kSkipped = 5;

}  // namespace

FramePacer::FramePacer(PacerClock clock) : clock_(std::move(clock)) {}

void FramePacer::Reset(bool vsync_on) {
  mode_ = vsync_on ? Mode::Measuring : Mode::Own;
  have_last_ = false;
  intervals_.clear();
  guard_sleeps_ = 0;
  skip_ = kSkipped;
  StartSchedule(clock_.now_ns());
}

void FramePacer::BeforePresent() {
  if (mode_ != Mode::Own) return;
  const int64_t now = clock_.now_ns();
  if (n_ == 0) t0_ = now;  // the first frame goes out at once and sets the beat
  int64_t deadline = Deadline();
  if (now > deadline + kStallNs) {
    StartSchedule(now);  // a stall: start again rather than burst to catch up
    deadline = now;
  } else {
    clock_.sleep_until_ns(deadline);
  }
  last_deadline_ = deadline;
  ++n_;
}

bool FramePacer::AfterPresent() {
  if (mode_ == Mode::Own) return false;
  int64_t now = clock_.now_ns();
  bool guarded = false;
  if (have_last_ && now - last_ > 3 * kFrameNs) have_last_ = false;  // a pause, not a sample
  if (have_last_ && now < last_ + kFrameNs - 4'000'000) {
    // The present came back far too early: vsync is not waiting for anything.
    clock_.sleep_until_ns(last_ + kFrameNs);
    now = clock_.now_ns();
    guarded = true;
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
    std::vector<int64_t> sorted = intervals_;
    std::sort(sorted.begin(), sorted.end());
    const int64_t median = sorted[sorted.size() / 2];
    const bool real = guard_sleeps_ <= 3 && median >= 16'300'000 && median <= 17'100'000;
    if (real) {
      mode_ = Mode::Vsync;
    } else {
      mode_ = Mode::Own;
      StartSchedule(now);
      n_ = 1;
      return true;
    }
  }
  return false;
}

void FramePacer::StartSchedule(int64_t t0) {
  t0_ = t0;
  n_ = 0;
}

int64_t FramePacer::Deadline() const { return t0_ + n_ * 1'000'000'000 / 60; }

}  // namespace platform
