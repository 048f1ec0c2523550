// tests/platform_pacer_test.cpp — the SDL host's frame pacer on a made-up display: a clock that
// only moves when the program works, sleeps or waits for a retrace, and presents that wait for the
// display's next retrace while vsync is on. Fast displays keep vsync with each frame at the
// nearest retrace; frames that cannot reach the screen in their slot are dropped and keep the beat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/sdl/internal/frame_pacer.h"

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
  std::vector<int64_t> shown;      // when each present returned
  std::vector<int64_t> ticks;      // when each present returned or was dropped (Tick only)
  std::vector<int64_t> deadlines;  // the deadline of each present (Tick only)
  FramePacer pacer{{[this] { return now; }, [this](int64_t t) { now = std::max(now, t); }}};

  // One tick as the host presents it: the program's work, then the decision to present; a kept
  // frame is drawn, paced, swapped (the swap's own work, then vsync's wait for a retrace).
  void Tick(int64_t work, int64_t draw, int64_t swap) {
    now += work;
    if (!pacer.BeginFrame()) {
      ticks.push_back(now);
      return;
    }
    now += draw;
    pacer.BeforePresent();
    deadlines.push_back(pacer.LastDeadline());
    now += swap;
    if (vsync && refresh > 0) now = (now / refresh + 1) * refresh;
    shown.push_back(now);
    ticks.push_back(now);
    if (pacer.AfterPresent()) {
      vsync = false;
      turned_off = true;
    }
  }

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
  int64_t refresh;                   // with vsync on
  std::function<int64_t(int)> work;  // of frame i (from 0)
  Mode mode;                         // after the run
  bool turned_off;                   // vsync found not to pace at 60 Hz
  int steady_from;                   // from this frame on, every frame one beat after the last
  int64_t beat;
  bool keeps_count;  // the last frame at first + (frames - 1) / 60 s
};

constexpr int kFrames = 120;
int64_t Light(int) { return 2 * kMs; }

TEST(FramePacer, PacesEveryDisplayAtSixtyFramesASecond) {
  const Case cases[] = {
      {"real 60 Hz vsync", true, 16'666'667, Light, Mode::Vsync, false, 1, 16'666'667, true},
      {"59.94 Hz vsync is followed", true, 16'683'350, Light, Mode::Vsync, false, 1, 16'683'350,
       false},
      {"144 Hz display keeps vsync", true, 6'944'444, Light, Mode::Retrace, false, kFrames, 0,
       false},
      {"62.5 Hz is a simulated vsync", true, 16'000'000, Light, Mode::Own, true, 60, k60Hz, false},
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
      {"pauses are not samples", true, 16'666'667, [](int i) { return i % 2 ? 80 * kMs : 2 * kMs; },
       Mode::Vsync, false, kFrames, 0, false},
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

// A display faster than 60 Hz: vsync stays on and every frame goes out at the retrace nearest its
// 60 Hz deadline: 120 and 240 Hz every second or fourth retrace exactly, the others alternating
// between the two nearest counts, with the show's count of frames true to the clock.
TEST(FramePacer, FastDisplaysShowEachFrameAtTheNearestRetrace) {
  struct FastCase {
    const char* name;
    int64_t refresh;
    int fewest, most;  // retraces between two frames
  } cases[] = {
      {"120 Hz", 8'333'333, 2, 2}, {"240 Hz", 4'166'667, 4, 4},  {"144 Hz", 6'944'444, 2, 3},
      {"165 Hz", 6'060'606, 2, 3}, {"100 Hz", 10'000'000, 1, 2}, {"75 Hz", 13'333'333, 1, 2},
  };
  constexpr int kTicks = 400, kFrom = 60;
  for (const FastCase& c : cases) {
    SCOPED_TRACE(c.name);
    Display d;
    d.vsync = true;
    d.refresh = c.refresh;
    d.pacer.Reset(true);
    for (int i = 0; i < kTicks; ++i) d.Tick(2 * kMs, kMs, kMs / 2);
    EXPECT_EQ(d.pacer.CurrentMode(), Mode::Retrace);
    EXPECT_FALSE(d.turned_off);
    EXPECT_NEAR(d.pacer.RetracePeriod(), c.refresh, 1000);
    EXPECT_EQ(d.pacer.Dropped(), 0);
    for (int i = kFrom; i < kTicks; ++i) {
      const int64_t interval = d.shown[i] - d.shown[i - 1];
      const int64_t retraces = (interval + c.refresh / 2) / c.refresh;
      EXPECT_NEAR(interval, retraces * c.refresh, 2) << "frame " << i;
      EXPECT_GE(retraces, c.fewest) << "frame " << i;
      EXPECT_LE(retraces, c.most) << "frame " << i;
      EXPECT_LE(std::abs(d.shown[i] - d.deadlines[i]), c.refresh / 2 + 2 * kMs) << "frame " << i;
    }
    const int64_t span = d.shown[kTicks - 1] - d.shown[kFrom];
    EXPECT_NEAR(span, (kTicks - 1 - kFrom) * 1'000'000'000LL / 60, c.refresh);
  }
}

// A frame that cannot reach the screen in its slot has its present dropped, and the ticks keep
// their 60 Hz beat all the same: the show never plays in slow motion, only fewer frames are shown.
// A long wait restarts the schedule instead, with no quick ticks to catch up.
TEST(FramePacer, DroppedPresentsKeepTheBeat) {
  struct DropCase {
    const char* name;
    bool vsync_on;
    int64_t refresh;
    std::function<int64_t(int)> work, draw, swap;
    bool drops;
    double shown_at_least;  // share of ticks presented
  };
  auto ms = [](double v) { return [v](int) { return static_cast<int64_t>(v * kMs); }; };
  const DropCase cases[] = {
      {"light frames are all shown", false, 0, ms(2), ms(1), ms(1), false, 1.0},
      {"4K without a GPU: drawn in 6 ms, swapped in 12 ms", false, 0, ms(0.2), ms(6), ms(12), true,
       0.8},
      {"a machine far too slow: 40 ms a frame", false, 0, ms(0.2), ms(30), ms(10), true, 0.25},
      {"one heavy frame in five under 60 Hz vsync", true, 16'666'667, ms(1),
       [](int i) { return i % 5 == 0 ? 25 * kMs : 3 * kMs; }, ms(0.5), true, 0.6},
      {"a long wait is no reason to drop", false, 0,
       [](int i) { return i == 100 ? 6000 * kMs : 2 * kMs; }, ms(1), ms(1), false, 1.0},
  };
  constexpr int kTicks = 600, kFrom = 60;
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    Display d;
    d.vsync = c.vsync_on;
    d.refresh = c.refresh;
    d.pacer.Reset(c.vsync_on);
    for (int i = 0; i < kTicks; ++i) d.Tick(c.work(i), c.draw(i), c.swap(i));
    EXPECT_EQ(d.pacer.Dropped() > 0, c.drops) << d.pacer.Dropped() << " dropped";
    EXPECT_EQ(static_cast<int64_t>(d.shown.size()) + d.pacer.Dropped(), kTicks);
    EXPECT_GE(static_cast<double>(d.shown.size()), c.shown_at_least * kTicks);
    // Every second of ticks after the start holds 60 of them, give or take the two a late frame
    // may take at once; across a long wait the count starts again.
    for (int i = kFrom; i + 60 < kTicks; ++i) {
      const int64_t second = d.ticks[i + 60] - d.ticks[i];
      if (second > 2'000 * kMs) continue;  // spans the long wait
      EXPECT_GE(second, 1'000 * kMs - 2 * k60Hz) << "ticks " << i << " ... " << i + 60;
      EXPECT_LE(second, 1'000 * kMs + 2 * k60Hz) << "ticks " << i << " ... " << i + 60;
    }
  }
}

}  // namespace
