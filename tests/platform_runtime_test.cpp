// tests/platform_runtime_test.cpp — the platform runtime on the virtual host: message timers,
// the frame timer's LagCount and ActiveOnly, the message loop and its exception handler, the
// display's start and end, the virtual clock with its scripted events and audio, the sinks, the
// system services, and the record tool's command line.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/components/application.h"
#include "platform/components/dxdraw.h"
#include "platform/components/forms.h"
#include "platform/components/system.h"
#include "platform/components/timers.h"
#include "platform/host/host_virtual.h"
#include "tests/png_read.h"

using platform::HostEvent;
using platform::VirtualHost;
using platform::VirtualHostConfig;

namespace {

// The virtual host keeps its clock in nanoseconds, so a millisecond time is multiplied by this
// before it goes to AdvanceTo. Milliseconds() drops the remainder on the way back.
constexpr int64_t kMs = 1'000'000;

// Application and the installed host are process-wide, so this fixture gives each test a new
// VirtualHost and a reset Application, and clears both afterwards. Without that, a handler
// capturing a finished test's locals could still be called in the next one.
class Runtime : public ::testing::Test {
 protected:
  void SetUp() override { UseHost({}); }
  void TearDown() override {
    // Application is reset while the host is still installed. The host object itself dies later,
    // with the fixture, when the global pointer no longer refers to it.
    Application.Reset();
    platform::SetHost(nullptr);
  }
  // A test that needs scripted keys, a quit time or a fault calls this again at its start. The
  // second Application.Reset() belongs to the swap, so handlers and the title are set after this
  // call, not before.
  void UseHost(VirtualHostConfig config) {
    host_ = std::make_unique<VirtualHost>(std::move(config));
    platform::SetHost(host_.get());
    Application.Reset();
  }
  VirtualHost& host() { return *host_; }
  // Delivers everything pending at this moment.
  void Drain() {
    // ProcessMessage() returns true as long as it had something to handle. The clock does not move
    // here, so only messages already due are delivered.
    while (Application.ProcessMessage()) {
    }
  }

  std::unique_ptr<VirtualHost> host_;
};

// ---- TTimer ----

struct TimerOp {
  // Operations must be listed in ascending time. The test looks only at the front of the list and
  // compares for equality, so an entry earlier than its predecessor would not be applied and would
  // block those after it.
  int at_ms;
  enum Kind { Interval, Enable } kind;
  // Milliseconds for Interval; for Enable, zero disables and anything else enables.
  uint32_t value;
};
struct TimerCase {
  const char* name;
  std::vector<TimerOp> ops;
  // The last millisecond simulated, inclusive. An expected firing must not lie beyond it.
  int until_ms;
  std::vector<uint32_t> fires;  // host milliseconds at which OnTimer ran
};

class TimerSemantics : public Runtime, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerSemantics, FiresWhenExpected) {
  const TimerCase& c = GetParam();
  TTimer timer;
  std::vector<uint32_t> fires;
  timer.OnTimer = [&] { fires.push_back(host().Milliseconds()); };
  size_t next_op = 0;
  for (int t = 0; t <= c.until_ms; ++t) {
    // The clock moves one millisecond at a time because OnTimer records the current time. A larger
    // step would log the moment of delivery instead of the moment the timer fell due.
    host().AdvanceTo(t * kMs);
    // A loop, not a single test, since several operations may share a millisecond:
    // IntervalWhileDisabledOnlyStored has two at 0. They run before the drain, so messages are
    // delivered with the new settings in force.
    while (next_op < c.ops.size() && c.ops[next_op].at_ms == t) {
      const TimerOp& op = c.ops[next_op++];
      if (op.kind == TimerOp::Interval)
        timer.SetInterval(op.value);
      else
        timer.SetEnabled(op.value != 0);
    }
    Drain();
  }
  EXPECT_EQ(fires, c.fires);
}

using K = TimerOp::Kind;
// A real change restarts the period from the moment it is made: interval 200 set at 50 gives 250
// and 450, not 200. Setting a value the timer already has leaves the running period alone. While
// disabled, an interval is only stored, so enabling at 120 with 200 stored gives 320, and the next
// firing at 520 is past the end of the case.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimerSemantics,
    ::testing::Values(
        TimerCase{"EveryInterval", {{0, K::Interval, 100}}, 350, {100, 200, 300}},
        TimerCase{"NewIntervalWhileEnabledRestarts",
                  {{0, K::Interval, 100}, {50, K::Interval, 200}},
                  500,
                  {250, 450}},
        TimerCase{"SameIntervalChangesNothing",
                  {{0, K::Interval, 100}, {50, K::Interval, 100}},
                  250,
                  {100, 200}},
        TimerCase{
            "IntervalWhileDisabledOnlyStored",
            {{0, K::Enable, 0}, {0, K::Interval, 100}, {50, K::Interval, 200}, {120, K::Enable, 1}},
            400,
            {320}},
        TimerCase{"EnableTwiceChangesNothing",
                  {{0, K::Interval, 100}, {50, K::Enable, 1}},
                  250,
                  {100, 200}},
        TimerCase{"DisableStops", {{0, K::Interval, 100}, {150, K::Enable, 0}}, 500, {100}},
        TimerCase{"ReenableStartsFresh",
                  {{0, K::Interval, 100}, {150, K::Enable, 0}, {170, K::Enable, 1}},
                  300,
                  {100, 270}},
        TimerCase{"IntervalZeroNeverFires", {{0, K::Interval, 0}}, 3000, {}},
        TimerCase{"DefaultsAreEnabledAndOneSecond", {}, 2500, {1000, 2000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Runtime, TimerDefaults) {
  TTimer timer;
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
}

// ---- TDXTimer ----

struct DXTimerFixture : Runtime {
  // The base set-up must come first, so that the timer is created with the new host installed and
  // Application already reset.
  void SetUp() override {
    Runtime::SetUp();
    timer = std::make_unique<TDXTimer>();
    timer->OnTimer = [this](int lag) { lags.push_back(lag); };
  }
  void TearDown() override {
    // The timer goes before the base tear-down because its destructor takes it out of
    // Application's loop, which should happen before Application is reset and the host is
    // uninstalled.
    timer.reset();
    Runtime::TearDown();
  }
  // Runs one idle pass at the given time without handling messages. Application.Idle() returns
  // true when the loop may wait and false when it should be called again at once, the opposite
  // sense to the value an entry in IdleHandlers returns.
  void IdleAt(int64_t ms) {
    host().AdvanceTo(ms * kMs);
    Application.Idle();
  }
  std::unique_ptr<TDXTimer> timer;
  std::vector<int> lags;
};

TEST_F(DXTimerFixture, FormSettingsTickNothingUntilEnabled) {
  EXPECT_FALSE(timer->Enabled());
  EXPECT_TRUE(timer->ActiveOnly);
  EXPECT_EQ(timer->Interval, 0u);
  IdleAt(10);
  EXPECT_TRUE(lags.empty());
  EXPECT_TRUE(Application.Idle()) << "a disabled frame timer does not keep the loop busy";
}

// Each lag is measured from the previous tick, and the first from the enabling at 100: 116-100=16,
// 140-116=24, 140-140=0 raised to 1, 1140-140=1000. A long gap is passed on whole, without an
// upper limit.
TEST_F(DXTimerFixture, LagCountIsTheMillisecondsSinceTheLastTickRaisedToOne) {
  IdleAt(100);
  timer->SetEnabled(true);
  IdleAt(116);
  IdleAt(140);
  IdleAt(140);  // same millisecond: raised to 1
  IdleAt(1140);
  EXPECT_EQ(lags, (std::vector<int>{16, 24, 1, 1000}));
  // This pass ticks once more and adds another lag, so it has to stay after the comparison of the
  // list.
  EXPECT_FALSE(Application.Idle()) << "an enabled frame timer asks to be called again";
}

TEST_F(DXTimerFixture, LagCountIsAnUnsignedDifferenceAcrossTheClockWrap) {
  // The millisecond clock is 32 bits wide and starts again at zero here. The timer is enabled at
  // 4294967286 and ticks at 6, and 6-4294967286 modulo 2^32 is 16. A signed or widened subtraction
  // would give a huge negative lag.
  const int64_t wrap = int64_t{1} << 32;
  IdleAt(wrap - 10);
  timer->SetEnabled(true);
  IdleAt(wrap + 6);
  EXPECT_EQ(lags, (std::vector<int>{16}));
}

// The first tick gives 10-0=10. The passes at 20 and 300 give nothing while inactive. Reactivation
// at 500 sets a new starting point, so the pass at 505 reports 5, not the 495 milliseconds since
// the last tick.
TEST_F(DXTimerFixture, ActiveOnlyPausesWhileInactiveAndMeasuresFromReactivation) {
  timer->SetEnabled(true);
  IdleAt(10);
  // Here the change of state travels as a host event through the message loop, which shows that
  // path works too; the next two tests call SetActive directly.
  host().PushEvent(HostEvent{HostEvent::Kind::Deactivate, 0});
  Drain();
  EXPECT_FALSE(Application.Active());
  IdleAt(20);
  IdleAt(300);
  EXPECT_TRUE(Application.Idle()) << "no busy loop while paused";
  host().AdvanceTo(500 * kMs);
  host().PushEvent(HostEvent{HostEvent::Kind::Activate, 0});
  Drain();
  IdleAt(505);
  EXPECT_EQ(lags, (std::vector<int>{10, 5}));
}

// Enabling at 100 does not fix the starting point while the application is inactive. The
// activation at 300 does, so the pass at 310 reports 10 and not 210.
TEST_F(DXTimerFixture, EnabledWhileInactiveStartsAtTheNextActivation) {
  Application.SetActive(false);
  IdleAt(100);
  timer->SetEnabled(true);
  IdleAt(200);
  EXPECT_TRUE(lags.empty());
  host().AdvanceTo(300 * kMs);
  Application.SetActive(true);
  IdleAt(310);
  EXPECT_EQ(lags, (std::vector<int>{10}));
}

TEST_F(DXTimerFixture, WithoutActiveOnlyItTicksWhileInactive) {
  timer->ActiveOnly = false;
  timer->SetEnabled(true);
  Application.SetActive(false);
  IdleAt(40);
  EXPECT_EQ(lags, (std::vector<int>{40}));
}

TEST_F(DXTimerFixture, ADestroyedTimerLeavesTheLoop) {
  timer->SetEnabled(true);
  timer.reset();
  // An enabled timer would make Idle() return false, so true here shows that its idle handler is
  // gone. The two SetActive calls then check the same for its activation listener.
  EXPECT_TRUE(Application.Idle());
  Application.SetActive(false);
  Application.SetActive(true);  // no listener of the dead timer runs
}

// ---- the message loop ----

TEST_F(Runtime, AThrowingHandlerShowsItsMessageAndTheLoopGoesOn) {
  VirtualHostConfig config;
  config.keys = {{5, '1'}, {20, '2'}};
  config.quit_at_ms = 100;
  UseHost(config);
  Application.Title = "Caption";
  std::vector<uint8_t> keys;
  Application.OnKeyPress = [&](uint8_t& key) {
    keys.push_back(key);
    if (key == '1') throw std::runtime_error("broken key");
  };
  // The timer's first period starts at 0 ms, and its fourth firing would fall at 120, after the
  // quit at 100. That all three firings happen shows that an exception from the handler does not
  // stop the timer.
  TTimer timer;
  timer.SetInterval(30);
  int fired = 0;
  timer.OnTimer = [&] {
    ++fired;
    throw std::out_of_range("broken timer");
  };
  testing::internal::CaptureStderr();
  Application.Run();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(keys, (std::vector<uint8_t>{'1', '2'}));
  EXPECT_EQ(fired, 3);  // at 30, 60 and 90 ms
  // An assertion that ends the test guards the two index accesses below. The key at 5 ms comes
  // before the first timer message at 30 ms, which fixes the order of the first two boxes; the
  // later timer boxes are not checked.
  ASSERT_GE(host().MessageBoxes().size(), 2u);
  EXPECT_EQ(host().MessageBoxes()[0], "Caption: broken key");
  EXPECT_EQ(host().MessageBoxes()[1], "Caption: broken timer");
  EXPECT_NE(err.find("message box: Caption: broken key\n"), std::string::npos);
  EXPECT_TRUE(Application.Terminated());
  EXPECT_EQ(host().Milliseconds(), 100u) << "the loop waited for the quit time";
}

TEST_F(Runtime, KeysArriveUnchangedAndTerminateEndsTheLoop) {
  // No quit time is scripted, so Run() can end only through the Terminate() call made inside the
  // handler. Both keys fall due at 0 ms and must arrive in the listed order, and 0xA7 must survive
  // as an unsigned byte above 127.
  VirtualHostConfig config;
  config.keys = {{0, 27}, {0, 0xA7}};
  UseHost(config);
  std::vector<uint8_t> keys;
  Application.OnKeyPress = [&](uint8_t& key) {
    keys.push_back(key);
    if (keys.size() == 2) Application.Terminate();
  };
  Application.Run();
  EXPECT_EQ(keys, (std::vector<uint8_t>{27, 0xA7}));
}

TEST_F(Runtime, AnIdleHandlerThatAsksAgainKeepsTheLoopFromWaiting) {
  VirtualHostConfig config;
  config.quit_at_ms = 50;
  UseHost(config);
  int passes = 0;
  // Returning true asks for another pass, so the handler's own 10 ms sleeps are what move the
  // clock: five passes reach the quit at 50. If the loop waited after a pass, the clock would jump
  // straight to the quit and fewer passes would be counted.
  Application.IdleHandlers.push_back([&] {
    ++passes;
    host().Sleep(10);
    return true;
  });
  Application.Run();
  EXPECT_EQ(passes, 5);
}

TEST_F(Runtime, ScreenCursorNoneHidesTheHostCursor) {
  Screen.SetCursor(crNone);
  EXPECT_FALSE(host().CursorVisible());
  Screen.SetCursor(crDefault);
  EXPECT_TRUE(host().CursorVisible());
}

TEST_F(Runtime, MessageBoxLineBreaksAreOneLineOnStderr) {
  testing::internal::CaptureStderr();
  // A lone CR, a CRLF pair and a lone LF each become one backslash and n on stderr, so a box takes
  // exactly one line of the log. The host's own record keeps the text unchanged.
  EXPECT_EQ(Application.MessageBox("a\rb\r\nc\nd", "T", MB_OK | MB_ICONERROR), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "message box: T: a\\nb\\nc\\nd\n");
  EXPECT_EQ(host().MessageBoxes().back(), "T: a\rb\r\nc\nd");
}

// ---- TDXDraw ----

TEST_F(Runtime, DisplayStartsInOrderPresentsAndFinalisesOnce) {
  TDXDraw draw;
  std::vector<std::string> log;
  draw.AddSurfaceListener([&](bool up) { log.push_back(up ? "surfaces" : "drop"); });
  // The handler logs a different word if the host is not yet fullscreen, so the final comparison
  // of the log also proves that the mode is set before OnInitialize runs.
  draw.OnInitialize = [&] { log.push_back(host().Fullscreen() ? "init" : "init-no-screen"); };
  draw.OnFinalize = [&] { log.push_back("final"); };
  EXPECT_FALSE(draw.CanRender());
  draw.StartDisplay();
  EXPECT_TRUE(draw.Initialized());
  EXPECT_TRUE(draw.CanRender());
  EXPECT_EQ(draw.BackBuffer().Width(), 640);
  EXPECT_EQ(draw.BackBuffer().Height(), 480);

  // At takes x, then y. The presented frame is stored row by row, 640 pixels each, so the pixel
  // turns up at 4*640+3=2563.
  draw.BackBuffer().At(3, 4) = 0xF800;
  draw.PresentFrame();
  EXPECT_EQ(draw.PresentedFrames(), 1);
  ASSERT_EQ(host().LastFrame().size(), 640u * 480u);
  EXPECT_EQ(host().LastFrame()[4 * 640 + 3], 0xF800);

  // Two presents are tried and dropped, one while inactive and one with the surface lost. Each
  // state is undone before the next step, so neither can hide the other's effect.
  Application.SetActive(false);
  draw.PresentFrame();
  Application.SetActive(true);
  draw.SetSurfaceLost(true);
  EXPECT_FALSE(draw.CanRender());
  draw.PresentFrame();
  draw.SetSurfaceLost(false);
  EXPECT_EQ(host().PresentCount(), 1) << "nothing presented while inactive or lost";

  // The second call must add nothing to the log. The order checked below also matters to handlers:
  // OnFinalize runs before the surface listeners are told to drop, so it can still use what those
  // listeners hold.
  draw.Finalize();
  draw.Finalize();
  EXPECT_FALSE(host().Fullscreen());
  EXPECT_FALSE(draw.CanRender());
  EXPECT_EQ(log, (std::vector<std::string>{"surfaces", "init", "final", "drop"}));
}

TEST_F(Runtime, DisplayThatCannotStartThrowsTheModeMessage) {
  VirtualHostConfig config;
  config.no_display = true;
  UseHost(config);
  bool finalised = false, initialised = false;
  {
    // The display lives in an inner block so that its destructor has run before the flags are
    // checked. A destructor that raised OnFinalize for a display that did not start would be
    // caught that way.
    TDXDraw draw;
    draw.OnInitialize = [&] { initialised = true; };
    draw.OnFinalize = [&] { finalised = true; };
    try {
      draw.StartDisplay();
      FAIL() << "StartDisplay should fail";
    } catch (const EDirectDrawError& e) {
      EXPECT_STREQ(e.what(), "Display mode cannot be changed (640x480 16bit)");
    }
    EXPECT_FALSE(draw.CanRender());
  }
  EXPECT_FALSE(initialised);
  EXPECT_FALSE(finalised) << "a display that never started raises no OnFinalize";
}

// ---- the virtual host ----

struct PresentCase {
  // The clock before and after a single Present, in nanoseconds.
  int64_t from_ns, to_ns;
};
class VirtualPresent : public Runtime, public ::testing::WithParamInterface<PresentCase> {};

TEST_P(VirtualPresent, AdvancesToTheNextRetrace) {
  host().AdvanceTo(GetParam().from_ns);
  std::vector<uint16_t> frame(640 * 480, 0x1234);
  host().Present(frame.data());
  EXPECT_EQ(host().NowNs(), GetParam().to_ns);
}

// Retrace k falls at k/60 s rounded up to a whole nanosecond: 16,666,667 for the first, 33,333,334
// for the second, exactly 50,000,000 for the third. Present goes to the first one strictly later
// than now, so starting on a retrace costs a full period. Each time comes from k and not from
// adding a rounded period, so the 60th lands on exactly one second.
INSTANTIATE_TEST_SUITE_P(
    Retraces, VirtualPresent,
    ::testing::Values(PresentCase{0, 16'666'667}, PresentCase{16'666'666, 16'666'667},
                      PresentCase{16'666'667, 33'333'334}, PresentCase{20 * kMs, 33'333'334},
                      PresentCase{50'000'000, 66'666'667}, PresentCase{999'999'999, 1'000'000'000},
                      PresentCase{1'000'000'000, 1'016'666'667}));

TEST_F(Runtime, VirtualClockSleepsWaitsAndDeliversScriptedEvents) {
  VirtualHostConfig config;
  config.keys = {{250, 's'}, {100, '7'}};  // given out of order
  config.quit_at_ms = 400;
  UseHost(config);
  HostEvent e;
  host().Sleep(15);
  EXPECT_EQ(host().Milliseconds(), 15u);
  host().WaitEvent(30);
  EXPECT_EQ(host().Milliseconds(), 45u) << "a wait with nothing to come takes its timeout";
  EXPECT_FALSE(host().PollEvent(e));
  // A negative timeout waits for the next scripted event however far off it is. The key at 100
  // comes first although it was listed second, so the host orders the script by time.
  host().WaitEvent(-1);
  EXPECT_EQ(host().Milliseconds(), 100u);
  ASSERT_TRUE(host().PollEvent(e));
  EXPECT_EQ(e.kind, HostEvent::Kind::Char);
  EXPECT_EQ(e.ch, '7');
  // The timeout alone would end at 1100 ms; the key at 250 cuts the wait short.
  host().WaitEvent(1000);
  EXPECT_EQ(host().Milliseconds(), 250u);
  ASSERT_TRUE(host().PollEvent(e));
  EXPECT_EQ(e.ch, 's');
  host().WaitEvent(-1);
  EXPECT_EQ(host().Milliseconds(), 400u);
  ASSERT_TRUE(host().PollEvent(e));
  EXPECT_EQ(e.kind, HostEvent::Kind::Quit);
  EXPECT_FALSE(host().PollEvent(e)) << "one quit request only";
  testing::internal::CaptureStderr();
  host().WaitEvent(-1);  // nothing left to wait for: a quit instead of a hang
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
  ASSERT_TRUE(host().PollEvent(e));
  EXPECT_EQ(e.kind, HostEvent::Kind::Quit);
}

TEST_F(Runtime, QuitAfterFramesPostsOneQuit) {
  VirtualHostConfig config;
  config.quit_after_frames = 2;
  UseHost(config);
  std::vector<uint16_t> frame(640 * 480);
  HostEvent e;
  host().Present(frame.data());
  EXPECT_FALSE(host().PollEvent(e));
  // The quit is posted by the present that reaches the limit, not by the one after it, and the
  // third present must not post another.
  host().Present(frame.data());
  ASSERT_TRUE(host().PollEvent(e));
  EXPECT_EQ(e.kind, HostEvent::Kind::Quit);
  host().Present(frame.data());
  EXPECT_FALSE(host().PollEvent(e));
}

TEST_F(Runtime, FaultSwitches) {
  struct Silent : platform::AudioCallback {
    void RenderAudio(int16_t*, int) override {}
  } callback;
  // Pass 0 switches no fault on, and the others one each. All three calls are made in every pass,
  // so a fault must make its own call fail and leave the other two working.
  for (int fault = 0; fault < 4; ++fault) {
    VirtualHostConfig config;
    config.no_window = fault == 1;
    config.no_display = fault == 2;
    config.no_sound_device = fault == 3;
    VirtualHost h(config);
    EXPECT_EQ(h.CreateWindow("Marrowtune1", nullptr), fault != 1) << fault;
    EXPECT_EQ(h.EnterFullscreen(), fault != 2) << fault;
    EXPECT_EQ(h.OpenAudio(&callback), fault != 3) << fault;
  }
}

// Writes a running frame count into every sample, so the pulled stream shows gaps or repeats.
struct Ramp : platform::AudioCallback {
  // Counts frames over all calls, not within one. The cast to 16 bits wraps, so frame 40000 is
  // written as -25536 and the test applies the same cast to its expected value. The right channel
  // is negated so that swapped channels would show.
  int64_t next = 0;
  std::vector<int> calls;
  void RenderAudio(int16_t* out, int frames) override {
    calls.push_back(frames);
    for (int i = 0; i < frames; ++i, ++next) {
      out[2 * i] = static_cast<int16_t>(next);
      out[2 * i + 1] = static_cast<int16_t>(-next);
    }
  }
};

TEST_F(Runtime, AudioIsPulledInStepWithVirtualTime) {
  Ramp ramp;
  platform::MemoryAudioSink sink;
  host().SetAudioSink(&sink);
  ASSERT_TRUE(host().OpenAudio(&ramp));
  EXPECT_TRUE(host().AudioOpen());
  std::vector<uint16_t> frame(640 * 480);
  for (int i = 0; i < 3; ++i) host().Present(frame.data());
  // One retrace takes 1/60 s, and 44100/60 is 735 frames, asked for in one call each time.
  EXPECT_EQ(ramp.calls, (std::vector<int>{735, 735, 735}));
  host().AdvanceTo(1000 * kMs);
  EXPECT_EQ(ramp.next, 44100);
  ASSERT_EQ(sink.samples.size(), 2u * 44100u);
  // The step of 997 shares no factor with 735, so the probes fall at changing places within the
  // 735-frame blocks rather than at the same offset.
  for (int i = 0; i < 44100; i += 997) {
    EXPECT_EQ(sink.samples[2 * i], static_cast<int16_t>(i));
    EXPECT_EQ(sink.samples[2 * i + 1], static_cast<int16_t>(-i));
  }
  // Closed: silence keeps the stream in step with time.
  host().CloseAudio();
  // Ten milliseconds at 44100 Hz are 441 frames, which takes the total from 44100 to 44541.
  host().Sleep(10);
  EXPECT_EQ(sink.samples.size(), 2u * 44541u);
  EXPECT_EQ(sink.samples.back(), 0);
}

// ---- sinks ----

std::vector<uint16_t> TestCard() {
  // Rows 0 to 399 hold six vertical bars, x*6/640 choosing the colour, so each is about 107 pixels
  // wide. The rows below hold a gradient of x*102, whose largest value, 639*102=65178, still fits
  // 16 bits and so sweeps most of the 565 range.
  std::vector<uint16_t> card(640 * 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      static constexpr uint16_t kBars[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410, 0x0000};
      card[y * 640 + x] = y < 400 ? kBars[x * 6 / 640] : static_cast<uint16_t>(x * 102);
    }
  return card;
}

std::filesystem::path FreshDir(const std::string& name) {
  auto dir = std::filesystem::path(MT_BINARY_DIR) / "test-output" / name;
  // Output of an earlier run is removed first; a leftover file could satisfy or break a check on
  // what exists. Tests must use different names, since one call empties the directory of any other
  // test with the same name.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST_F(Runtime, PngSinkWritesTheListedFramesExpandedTo8Bits) {
  const auto dir = FreshDir("png_sink");
  // Frame numbers start at 1, so the list {2} picks the second present, the only one showing the
  // card.
  platform::PngFrameSink sink(dir.string(), {2});
  host().SetFrameSink(&sink);
  const auto card = TestCard();
  std::vector<uint16_t> black(640 * 480);
  host().Present(black.data());
  host().Present(card.data());
  host().Present(black.data());
  EXPECT_TRUE(sink.Ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "frame_000001.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "frame_000003.png"));
  int w = 0, h = 0;
  const auto rgb = ReadRgbPng((dir / "frame_000002.png").string(), w, h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  struct Probe {
    int x, y;
    uint8_t r, g, b;
  };
  // One probe per bar. The grey one shows the expansion: 0x8410 has red 16, green 32 and blue 16,
  // and repeating the top bits in the low ones gives 16<<3|16>>2=132 for red and blue and
  // 32<<2|32>>4=130 for green.
  for (const Probe& p :
       {Probe{10, 10, 255, 255, 255}, Probe{120, 10, 255, 0, 0}, Probe{230, 10, 0, 255, 0},
        Probe{330, 10, 0, 0, 255}, Probe{430, 10, 132, 130, 132}, Probe{600, 10, 0, 0, 0}}) {
    const uint8_t* px = &rgb[(p.y * 640 + p.x) * 3];
    EXPECT_EQ(px[0], p.r) << p.x;
    EXPECT_EQ(px[1], p.g) << p.x;
    EXPECT_EQ(px[2], p.b) << p.x;
  }
  // The gradient rows come back exactly through the 565 expansion.
  for (int x = 0; x < 640; x += 37) {
    // Row 450 lies in the gradient. At x=37 the value is 3774, with red 1, green 53 and blue 30,
    // which expand to 8, 215 and 247.
    const uint16_t v = card[450 * 640 + x];
    const uint8_t* px = &rgb[(450 * 640 + x) * 3];
    const int r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
    EXPECT_EQ(px[0], (r5 << 3) | (r5 >> 2));
    EXPECT_EQ(px[1], (g6 << 2) | (g6 >> 4));
    EXPECT_EQ(px[2], (b5 << 3) | (b5 >> 2));
  }
  EXPECT_FALSE(
      platform::WritePng565((dir / "no" / "such" / "dir.png").string(), card.data(), 640, 480));
}

// The 44-byte header of a WAV file and its two length fields.
struct WavHead {
  std::vector<uint8_t> h;
  uint32_t U32(int at) const {
    // WAV fields are little-endian. The top byte is widened to unsigned before its shift, because
    // a promoted int of 128 or more shifted by 24 would run into the sign bit.
    return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | uint32_t{h[at + 3]} << 24;
  }
};
WavHead ReadWavHead(std::istream& in) {
  // The buffer starts as 44 zero bytes, so a file that is too short leaves zeros and fails the
  // comparisons instead of reading out of bounds.
  WavHead head{std::vector<uint8_t>(44)};
  in.read(reinterpret_cast<char*>(head.h.data()), 44);
  return head;
}

TEST_F(Runtime, WavSinkWritesAWholeFile) {
  const auto dir = FreshDir("wav");
  {
    platform::WavAudioSink audio((dir / "a.wav").string());
    ASSERT_TRUE(audio.Ok());
    host().SetAudioSink(&audio);
    std::vector<uint16_t> frame(640 * 480);
    host().Present(frame.data());
    host().Present(frame.data());
    // The host holds only a pointer to the sink, so it is detached before the sink is closed and
    // goes out of scope.
    host().SetAudioSink(nullptr);
    EXPECT_TRUE(audio.Close());
  }
  std::ifstream a(dir / "a.wav", std::ios::binary);
  const WavHead head = ReadWavHead(a);
  // Byte 22 holds the channel count, 24 the sample rate, 34 the bits per sample, 40 the data
  // length and 4 the length of all that follows it, hence 36 more than the data. Two retraces make
  // 2*735=1470 frames of 4 bytes each.
  const auto& h = head.h;
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(head.U32(24), 44100u);
  EXPECT_EQ(h[22], 2);
  EXPECT_EQ(h[34], 16);
  EXPECT_EQ(head.U32(40), 1470u * 4u) << "two retraces of silence";
  EXPECT_EQ(head.U32(4), 36u + 1470u * 4u);
  EXPECT_EQ(std::filesystem::file_size(dir / "a.wav"), 44u + 1470u * 4u);

  platform::WavAudioSink bad((dir / "missing" / "a.wav").string());
  EXPECT_FALSE(bad.Ok());
  // Only the start of the message is compared, by asking rfind for a match at position 0. The
  // system's reason after the colon may differ between platforms.
  EXPECT_EQ(bad.Error().rfind("cannot create " + (dir / "missing" / "a.wav").string() + ": ", 0),
            0u)
      << bad.Error();
}

TEST_F(Runtime, WavSinkOnAPipeWritesAStreamingHeaderAndAFullDiskFailsTheClose) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* writer = fdopen(fds[1], "wb");
  {
    // The sink must close the stream it was given: the read loop below ends only when no write end
    // is open. Writing everything before reading does not block, as 44+400 bytes fit in a pipe's
    // buffer.
    platform::WavAudioSink audio(writer, "the pipe");
    const std::vector<int16_t> samples(2 * 100, 7);
    audio.Samples(samples.data(), 100);
    EXPECT_TRUE(audio.Close());
  }
  std::string bytes;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    bytes.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  ASSERT_EQ(bytes.size(), 44u + 400u);
  std::istringstream in(bytes);
  const WavHead head = ReadWavHead(in);
  EXPECT_EQ(head.U32(4), 0xFFFFFFFFu) << "a pipe cannot be rewound: the lengths say 'to the end'";
  EXPECT_EQ(head.U32(40), 0xFFFFFFFFu);

  // /dev/full is a Linux device on which writes fail for lack of space, so this part is skipped
  // where it does not exist or cannot be opened for writing.
  if (access("/dev/full", W_OK) == 0) {
    platform::WavAudioSink full("/dev/full");
    const std::vector<int16_t> samples(2 * 100, 7);
    full.Samples(samples.data(), 100);
    EXPECT_FALSE(full.Close()) << "the buffered write fails at the close";
    EXPECT_EQ(full.Error().rfind("write error on /dev/full: ", 0), 0u) << full.Error();
  }
}

// A film sink that keeps every film frame's first pixel and repeat flag.
struct FilmLog : platform::FilmSink {
  std::vector<long> index;
  std::vector<uint16_t> first_pixel;
  std::vector<bool> repeat;
  // One pixel is enough to identify a picture, since the test below presents frames of a single
  // colour.
  void FilmFrame(long i, const uint16_t* pixels, bool again) override {
    index.push_back(i);
    first_pixel.push_back(pixels[0]);
    repeat.push_back(again);
  }
};

TEST_F(Runtime, FilmHasOneFramePerRetraceAndHoldsTheLastPictureWhileTheShowWaits) {
  FilmLog film;
  host().SetFilmSink(&film);
  std::vector<uint16_t> a(640 * 480, 0x1111), b(640 * 480, 0x2222);
  host().Sleep(20);          // before any present: retrace 1 passes, black
  host().Present(a.data());  // retrace 2
  // The clock stands at 33,333,334 ns after the present, so the sleep ends at 83,333,334, exactly
  // the rounded-up time of retrace 5. A retrace reached to the nanosecond counts as passed.
  host().Sleep(50);          // 33.3 ms -> 83.3 ms: retraces 3 and 4 pass, then 5 at 83.3
  host().Present(b.data());  // retrace 6
  host().Present(a.data());  // retrace 7
  host().AdvanceTo(7 * 1'000'000'000LL / 60 + 1);    // just past retrace 7: nothing new
  host().AdvanceTo(9 * (1'000'000'000LL / 60 + 1));  // just past retrace 9: 8 and 9 held
  EXPECT_EQ(film.index, (std::vector<long>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(film.first_pixel, (std::vector<uint16_t>{0, 0x1111, 0x1111, 0x1111, 0x1111, 0x2222,
                                                     0x1111, 0x1111, 0x1111}));
  // The flag marks a held picture, not an equal one. Frame 7 shows the same colour as frames 2 to
  // 5 but comes from a new present, so it is false, and so is the black frame before any present.
  EXPECT_EQ(film.repeat,
            (std::vector<bool>{false, false, true, true, true, false, false, true, true}));
  EXPECT_EQ(host().FilmFrameCount(), 9);
  EXPECT_EQ(host().PresentCount(), 3);
}

TEST_F(Runtime, MemoryFrameSinkKeepsTheListedFrames) {
  platform::MemoryFrameSink sink({2, 3});
  host().SetFrameSink(&sink);
  const auto card = TestCard();
  for (int i = 0; i < 4; ++i) host().Present(card.data());
  ASSERT_EQ(sink.frames.size(), 2u);
  EXPECT_EQ(sink.frames[0].index, 2);
  EXPECT_EQ(sink.frames[1].index, 3);
  EXPECT_EQ(sink.frames[1].pixels, card);
}

// ---- system services ----

TEST_F(Runtime, RandomIsTheRunTimeGenerator) {
  struct Draw {
    int range, value;
  };
  // The draws depend on one another through RandSeed, so their order matters. The first fits a
  // seed step of seed*134775813+1, giving 134775814, with the result taken from the high 32 bits
  // of seed*range: 134775814*1000>>32 is 31. The range 2147483647 shows whether that product is
  // formed in 64 bits.
  RandSeed = 1;
  for (const Draw& d :
       {Draw{1000, 31}, Draw{1000, 861}, Draw{1000, 202}, Draw{2147483647, 586093958}, Draw{7, 4}})
    EXPECT_EQ(Random(d.range), d.value);
  RandSeed = 0x12345678;
  for (const Draw& d : {Draw{1000, 794}, Draw{1000, 476}, Draw{1000, 850},
                        Draw{2147483647, 2033088969}, Draw{7, 6}})
    EXPECT_EQ(Random(d.range), d.value);
  // The seed is checked before the draws with a zero and a negative range, so this test fixes
  // their result of 0 but not whether they advance the seed.
  EXPECT_EQ(RandSeed, 0xE60911E5u);
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);

  VirtualHostConfig config;
  config.seed = 4242;
  UseHost(config);
  // Randomize takes its seed from the host, so a run with a configured seed can be repeated.
  Randomize();
  EXPECT_EQ(RandSeed, 4242u);
}

TEST_F(Runtime, ClockAndFileDeletion) {
  host().AdvanceTo(1234 * kMs + 999'999);
  EXPECT_EQ(timeGetTime(), 1234u);
  const auto dir = FreshDir("delete");
  const std::string file = (dir / "x.bin").string();
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is deleted.
  std::ofstream(file) << "x";
  EXPECT_TRUE(DeleteFileA(file.c_str()));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(DeleteFileA(file.c_str()));
  EXPECT_FALSE(DeleteFileA(""));
  EXPECT_FALSE(DeleteFileA(nullptr));
}

TEST_F(Runtime, ResourcesAreFoundByNameAndType) {
  // The stream hands out the registered address itself, as the pointer comparison below shows, so
  // registered bytes must outlive every stream on them; hence static.
  static const uint8_t bytes[] = {1, 2, 3};
  RegisterResource("TestBlob", RT_RCDATA, bytes, sizeof bytes);
  // Names match without regard to case, but the type must match as well, which the lookup with
  // RT_RCDATA + 1 shows.
  TResourceStream stream("TESTBLOB", RT_RCDATA);
  EXPECT_EQ(stream.Memory(), bytes);
  EXPECT_EQ(stream.Size(), 3u);
  EXPECT_EQ(FindResourceBlob("testblob", RT_RCDATA + 1), nullptr);
  // Besides setting up the failing lookup, this takes the blob out of the shared registry so that
  // later tests do not find it.
  UnregisterResource("TestBlob", RT_RCDATA);
  try {
    TResourceStream missing("TestBlob", RT_RCDATA);
    FAIL();
  } catch (const EResNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource TestBlob not found");
  }
}

TEST(SplitLines, BreaksAtCrLfOrLf) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A break ends a line rather than separating two, so a final one adds no empty line, while a
  // text that is just a break gives one empty line. A CR without an LF stays in the text.
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"one", {"one"}},
           {"one\r\ntwo", {"one", "two"}},
           {"one\ntwo\n", {"one", "two"}},
           {"one\r\n\r\ntwo\r\n", {"one", "", "two"}},
           {"\n", {""}},
           {"a\rb", {"a\rb"}},
       })
    EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}

}  // namespace

// The key list the record tool and the browser page share: every form it takes, and every bad
// item named, whichever side gave it.
TEST(KeyList, ReadsEachFormAndNamesBadItems) {
  std::vector<platform::ScriptedKey> keys;
  // The limits are 100 ms for the time and 100 for the number of keys, and an empty result means
  // success. In 30:,, the first comma is the key and the second separates the items, so a comma
  // can be written bare or as a word.
  ASSERT_EQ(platform::ParseKeyList("0:1,20:esc,30:,,40:space,50:comma,60:enter,70:~,80:escape", 100,
                                   100, keys),
            "");
  const std::vector<std::pair<int64_t, int>> want = {{0, '1'},  {20, 27}, {30, ','}, {40, ' '},
                                                     {50, ','}, {60, 13}, {70, '~'}, {80, 27}};
  ASSERT_EQ(keys.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(keys[i].at_ms, want[i].first) << i;
    EXPECT_EQ(keys[i].ch, want[i].second) << i;
  }
  // The limits for these are 100 ms and 2 keys. Signs and leading spaces are refused although
  // common number parsers accept them, and a time too large for 64 bits counts as a malformed item
  // instead of wrapping into range. Only a well-formed number above the limit gets the range
  // message.
  const struct Case {
    const char* list;
    const char* error;
  } cases[] = {
      {"", "bad key \"\" (expected T:C with T in milliseconds)"},
      {"5", "bad key \"5\" (expected T:C with T in milliseconds)"},
      {"+5:1", "bad key \"+5:1\" (expected T:C with T in milliseconds)"},
      {"-5:1", "bad key \"-5:1\" (expected T:C with T in milliseconds)"},
      {" 5:1", "bad key \" 5:1\" (expected T:C with T in milliseconds)"},
      {"99999999999999999999:1",
       "bad key \"99999999999999999999:1\" (expected T:C with T in "
       "milliseconds)"},
      {"101:1", "key time 101 ms in \"101:1\" is out of range (0 to 100)"},
      {"1:ab", "bad key character \"ab\" in \"1:ab\""},
      {"1:", "bad key character \"\" in \"1:\""},
      {"1:\t", "bad key character \"\t\" in \"1:\t\""},
      {"1:\xe9", "bad key character \"\xe9\" in \"1:\xe9\""},
      {"1:1,,2:2", "bad key \"\" (expected T:C with T in milliseconds)"},
      {"1:1,2:2,3:3", "too many keys (at most 2)"},
  };
  for (const Case& c : cases) {
    // The list is shared by all cases and counts towards the limit of 2 if the parser appends to
    // it, so each case starts with an empty one.
    keys.clear();
    EXPECT_EQ(platform::ParseKeyList(c.list, 100, 2, keys), c.error) << c.list;
  }
}
