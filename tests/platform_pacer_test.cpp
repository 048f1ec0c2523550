// tests/platform_pacer_test.cpp — the SDL host's frame pacer on a made-up display: a clock that
// only moves when the program works, sleeps or waits for a retrace, and presents that wait for the
// display's next retrace while vsync is on.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/frame_pacer.h"

namespace {

using platform::FramePacer;
using Mode = FramePacer::Mode;

constexpr int64_t kMs = 1'000'000;
constexpr int64_t k60Hz = 1'000'000'000 / 60;

struct Display {
  int64_t now = 1'000 * kMs;
  int64_t refresh = 0;  // the retrace period while vsync is on; 0: the present never waits
  bool vsync = false;
  bool turned_off = false;
  std::vector<int64_t> shown;  // when each present returned
  FramePacer pacer{{[this] { return now; }, [this](int64_t t) { now = std::max(now, t); }}};

  // One frame: the program's work, then the present.
  void Frame(int64_t work) {
    now += work;
    pacer.BeforePresent();
    if (vsync && refresh > 0) now = (now / refresh + 1) * refresh;
    shown.push_back(now);
    if (pacer.AfterPresent()) {
      vsync = false;  // what the host does: vsync off, our own pacing from now on
      turned_off = true;
    }
  }
};

struct Case {
  std::string name;
  bool vsync_on;
  int64_t refresh;                       // with vsync on
  std::function<int64_t(int)> work;      // of frame i (from 0)
  Mode mode;                             // after the run
  bool turned_off;                       // vsync found not to pace at 60 Hz
  int steady_from;                       // from this frame on, every frame one beat after the last
  int64_t beat;
  bool keeps_count;                      // the last frame at first + (frames - 1) / 60 s
};

constexpr int kFrames = 120;
int64_t Light(int) { return 2 * kMs; }

TEST(FramePacer, PacesEveryDisplayAtSixtyFramesASecond) {
  const Case cases[] = {
      {"real 60 Hz vsync", true, 16'666'667, Light, Mode::Vsync, false, 1, 16'666'667, true},
      {"59.94 Hz vsync is followed", true, 16'683'350, Light, Mode::Vsync, false, 1, 16'683'350,
       false},
      {"144 Hz display", true, 6'944'444, Light, Mode::Own, true, 60, k60Hz, false},
      {"30 Hz display", true, 33'333'333, Light, Mode::Own, true, 60, k60Hz, false},
      {"vsync that never waits", true, 0, Light, Mode::Own, true, 60, k60Hz, false},
      {"no vsync: our own clock", false, 0, Light, Mode::Own, false, 1, k60Hz, true},
      // A frame 10 ms late goes out at once and the next at its own deadline: none is lost.
      {"an overrun keeps the beat", false, 0, [](int i) { return i == 70 ? 25 * kMs : 2 * kMs; },
       Mode::Own, false, 72, k60Hz, true},
      // A frame 200 ms late restarts the schedule: the frames after it come 1/60 s apart, not in
      // a burst that catches up.
      {"a stall restarts the schedule", false, 0,
       [](int i) { return i == 70 ? 200 * kMs : 2 * kMs; }, Mode::Own, false, 71, k60Hz, false},
      // The program pausing (a sound it waits for) between presents: the pause is no sample of
      // the retrace period, so vsync is still found real.
      {"pauses are not samples", true, 16'666'667,
       [](int i) { return i % 2 ? 80 * kMs : 2 * kMs; }, Mode::Vsync, false, kFrames, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Display d;
    d.vsync = c.vsync_on;
    d.refresh = c.refresh;
    d.pacer.Reset(c.vsync_on);
    for (int i = 0; i < kFrames; ++i) d.Frame(c.work(i));
    EXPECT_EQ(d.pacer.CurrentMode(), c.mode);
    EXPECT_EQ(d.turned_off, c.turned_off);
    for (int i = c.steady_from; i < kFrames; ++i) {
      const int64_t interval = d.shown[i] - d.shown[i - 1];
      EXPECT_NEAR(interval, c.beat, 1) << "frame " << i;
    }
    if (c.keeps_count) {
      EXPECT_NEAR(d.shown.back() - d.shown.front(), (kFrames - 1) * 1'000'000'000LL / 60, 1000);
    }
  }
}

// The deadline own pacing waited for is reported (the present log shows it); vsync pacing
// reports none.
TEST(FramePacer, ReportsTheDeadlineOnlyWhenItPaces) {
  for (const bool vsync : {false, true}) {
    Display d;
    d.vsync = vsync;
    d.refresh = 16'666'667;
    d.pacer.Reset(vsync);
    for (int i = 0; i < 3; ++i) d.Frame(2 * kMs);
    const int64_t want = vsync ? 0 : d.shown[0] + 2 * 1'000'000'000LL / 60;
    EXPECT_EQ(d.pacer.LastDeadline(), want) << (vsync ? "vsync" : "own clock");
  }
}

}  // namespace
