// Whole-show tests of the frame loop: the opening phases to the frame and the pixel, the ball
// drop, the hand-over to the main show, and a short golden table of frame hashes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/components/application.h"
#include "platform/components/image_list.h"
#include "show_support.h"
#include "sprites/balls.h"

namespace {

// The picture of a list item as drawn alone on a black screen.
Surface Drawn(int item, int x = 0, int y = 0) {
  // The size must match the 640 columns RowEquals walks and the 480 rows the tests compare.
  Surface s(640, 480);
  PictureItem(item).Draw(s, x, y, 0);
  return s;
}

// The two row numbers are separate so that a picture moved vertically can be compared with its
// source; pass the same number twice for one that stands still.
bool RowEquals(const Surface& a, int ay, const Surface& b, int by) {
  for (int x = 0; x < 640; ++x)
    if (a.At(x, ay) != b.At(x, by)) return false;
  return true;
}

// Each pixel is mixed in by xor and then multiply, so the result depends on pixel order as well as
// values; the multiplication wraps in 64 bits. Changing either constant invalidates the stored
// golden table.
uint64_t Hash(const Surface& s) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < s.Width() * s.Height(); ++i) {
    h ^= s.Pixels()[i];
    h *= 1099511628211ull;
  }
  return h;
}

// One run of the opening and the ball drop, shared by the tests below.
class Opening : public ::testing::Test {
 protected:
  // The run happens once, before the first test of the suite. The tests then read what it left in
  // the static members, so they don't depend on one another's order.
  static void SetUpTestSuite() {
    run_ = new ShowRun;
    dir_ = new TempDir;
    platform::VirtualHostConfig config;
    config.seed = 1234;
    config.quit_at_ms = 46000;
    // "s" while the picture's sound plays: handled only after it.
    config.keys = {{14000, 's'}};
    // The reference pictures are drawn when the form has been created and kept as surfaces,
    // because the tests compare against them after the program has ended.
    run_->on_start = [](TMainForm&) {
      picture_ = Drawn(assets::C64Rules);
      background_ = Drawn(assets::Background);
    };
    run_->on_tick = [](TMainForm& form, const TickRecord& r) {
      Surface& back = form.DXDraw.BackBuffer();
      // The back buffer is overwritten as the show goes on, so the chosen frames are copied here,
      // keyed by the phase counter.
      if (r.phase == phCurtain && (r.counter == 479 || r.counter == 300 || r.counter == 0))
        curtain_[r.counter] = back;
      if (r.phase == phSlideIn && (r.counter == -479 || r.counter == -200))
        slide_[r.counter] = back;
      // Sampled in the tick that hands over to the slide, the one that contains the wait for the
      // picture's sound.
      if (r.phase_before == phCurtain && r.phase == phSlideIn) wait_tick_sfx_ = SfxEnabled;
      // A rise in the ball count marks a spawn. One entry is recorded per rise, so two balls
      // appearing in the same tick would leave the list short and fail the count of five.
      if (r.phase == phBallDrop && r.balls > last_balls_) {
        last_balls_ = r.balls;
        // The ball just created is the last in the move order.
        TSprite* s = TheStage.Engine->MoveOrder(TheStage.Engine->Count() - 1);
        spawns_.push_back({r.tick, s->X, s->Y, s->Z(), WaveStarts(assets::Plop)});
      }
      if (golden_ticks_.count(r.tick)) hashes_[r.tick] = Hash(back);
    };
    run_->Run(config, dir_->path());
  }
  static void TearDownTestSuite() {
    delete run_;
    delete dir_;
  }

  struct Spawn {
    long tick;
    double x, y;
    int z;
    // Running total of plop starts when the ball appeared, its own included.
    int plops;
  };
  static inline ShowRun* run_;
  static inline TempDir* dir_;
  static inline std::map<int, Surface> curtain_, slide_;
  static inline Surface picture_, background_;
  static inline std::vector<Spawn> spawns_;
  static inline int last_balls_ = 0;
  static inline bool wait_tick_sfx_ = false;
  static inline std::map<long, uint64_t> hashes_;
  // Used as a set of tick numbers; the mapped zeros are never read.
  static inline const std::map<long, int> golden_ticks_ = {
      {1, 0},    {100, 0},  {230, 0},  {500, 0},  {700, 0},  {900, 0},
      {1200, 0}, {1500, 0}, {1700, 0}, {1800, 0}, {2000, 0}, {2300, 0}};

  // Counts presented frames, not ticks. A tick that changes phase counts with all its frames
  // towards the phase it ends in.
  long FramesIn(int phase) const {
    long n = 0;
    for (const auto& t : run_->ticks)
      if (t.phase == phase) n += t.presented;
    return n;
  }
};

TEST_F(Opening, PhasesFollowInOrderWithTheirFrameCounts) {
  const auto& ticks = run_->ticks;
  ASSERT_FALSE(ticks.empty());
  std::vector<int> order;
  // Runs of equal phases collapse to one entry, so a phase entered twice would show up as an extra
  // element.
  for (const auto& t : ticks)
    if (order.empty() || order.back() != t.phase) order.push_back(t.phase);
  EXPECT_EQ(order,
            (std::vector<int>{phDecrunch, phCurtain, phSlideIn, phLogoZoom, phBallDrop, phMain}));
  // The bars last as long as the decrunch sound, one frame per 60 Hz retrace.
  const long bars = FramesIn(phDecrunch);
  EXPECT_GE(bars, 214);
  EXPECT_LE(bars, 216);
  EXPECT_EQ(FramesIn(phCurtain), 480);
  // The curtain's last tick presents the bare picture and the first slide frame.
  long slide = 0, zoom = 0;
  for (const auto& t : ticks) {
    if (t.phase_before == phCurtain && t.phase == phSlideIn) {
      EXPECT_EQ(t.presented, 2);
      EXPECT_EQ(t.counter, -479);
    }
    if (t.phase == phSlideIn) slide += t.presented;
    if (t.phase == phLogoZoom) zoom += t.presented;
  }
  EXPECT_EQ(slide, 481);  // the bare picture and 480 slide frames
  EXPECT_EQ(zoom, 270);
  // Counters of the curtain run 479 ... 0 and the zoom 1 ... 270, one per tick.
  int expect = 479;
  for (const auto& t : ticks) {
    if (t.phase == phCurtain) {
      EXPECT_EQ(t.counter, expect--);
    }
  }
  // The counter starts at 479 and drops once per curtain tick, so -1 proves that exactly 480 ticks
  // were seen.
  EXPECT_EQ(expect, -1);
}

TEST_F(Opening, CurtainFramesShowBlackRowsAboveThePicture) {
  const Surface& picture = picture_;
  ASSERT_EQ(curtain_.size(), 3u);
  for (const auto& [k, frame] : curtain_) {
    for (int y = 0; y < 480; ++y) {
      // The picture stays in place and is uncovered from the bottom: at 479 just the last row
      // shows, at 300 rows 300 to 479, at 0 the whole picture.
      if (y < k) {
        for (int x = 0; x < 640; x += 13) ASSERT_EQ(frame.At(x, y), 0) << k << " row " << y;
      } else {
        ASSERT_TRUE(RowEquals(frame, y, picture, y)) << k << " row " << y;
      }
    }
  }
}

TEST_F(Opening, SlideFramesShowTheBackgroundComingDown) {
  const Surface& picture = picture_;
  const Surface& background = background_;
  ASSERT_EQ(slide_.size(), 2u);
  for (const auto& [k, frame] : slide_) {
    // k is the background's top edge, negative while it is partly above the screen. At -200, 280
    // rows are covered: screen row 0 holds background row 200 and row 279 holds row 479. Below
    // that the picture has not moved.
    const int covered = 480 + k;
    for (int y = 0; y < 480; ++y) {
      if (y < covered)
        ASSERT_TRUE(RowEquals(frame, y, background, y - k)) << k << " row " << y;
      else
        ASSERT_TRUE(RowEquals(frame, y, picture, y)) << k << " row " << y;
    }
  }
}

TEST_F(Opening, TheLogoGrowsIntoTheRectanglesOfItsZoomFrames) {
  std::map<int, TRect> rects;
  for (const auto& t : run_->ticks)
    if (t.phase == phLogoZoom && t.logo) rects[t.counter] = *t.logo;
  ASSERT_EQ(rects.size(), 270u);
  struct Case {
    int frame, left, w, h;
  };
  // The heights equal frame * 185 / 270 with halves rounded up: frame 27 gives 18.5, hence 19, and
  // frame 135 gives 92.5, hence 93, where rounding to even would give 18 and 92. Where a width is
  // given, left is (640 - width) / 2 rounded down: width 5 gives 317. A width of 0 means that left
  // and width are not checked.
  const Case cases[] = {{1, 319, 2, 1},  {2, 317, 5, 1},   {27, 289, 62, 19}, {81, 0, 0, 56},
                        {135, 0, 0, 93}, {189, 0, 0, 130}, {243, 0, 0, 167},  {270, 8, 624, 185}};
  for (const Case& c : cases) {
    const TRect r = rects[c.frame];
    EXPECT_EQ(r.Top, c.frame);
    EXPECT_EQ(r.Height(), c.h) << "frame " << c.frame;
    if (c.w) {
      EXPECT_EQ(r.Left, c.left) << "frame " << c.frame;
      EXPECT_EQ(r.Width(), c.w) << "frame " << c.frame;
    }
  }
}

TEST_F(Opening, ThePictureSoundHoldsTheShowAndKeysWaitForIt) {
  const auto& ticks = run_->ticks;
  bool waited = false;
  for (size_t i = 0; i + 1 < ticks.size(); ++i) {
    if (ticks[i].phase_before == phCurtain && ticks[i].phase == phSlideIn) {
      waited = true;
      // The whole sound (133076 samples at 22050 Hz) passes inside this one tick.
      EXPECT_GE(ticks[i + 1].ms - ticks[i].ms, 6035);
      // 133076 / 22050 is 6.035 seconds; the 40 ms on top leave room for the frames around the
      // sound.
      EXPECT_LE(ticks[i + 1].ms - ticks[i].ms, 6035 + 40);
      // These two bounds prove that the key at 14000 ms really fell inside the wait; without them
      // the checks on effects would say nothing about delayed keys.
      EXPECT_LT(ticks[i].ms, 14000);
      EXPECT_GT(ticks[i + 1].ms, 14000);
      EXPECT_FALSE(ticks[i + 1].sfx) << "the key is handled once the sound has played";
    }
  }
  ASSERT_TRUE(waited) << "the curtain never handed over to the slide";
  EXPECT_TRUE(wait_tick_sfx_) << "the key came during the wait, but is not handled inside it";
}

TEST_F(Opening, BallDropSpawnsFiveBallsOnTheDiagonalWithAPlopEach) {
  long first = 0;
  for (const auto& t : run_->ticks)
    if (t.phase == phBallDrop && !first) first = t.tick;
  ASSERT_NE(first, 0);
  ASSERT_EQ(spawns_.size(), 5u);
  for (int n = 1; n <= 5; ++n) {
    const Spawn& s = spawns_[n - 1];
    // Counting the phase's first tick as 1, the balls come at ticks 81, 162, 243, 324 and 405.
    EXPECT_EQ(s.tick - first + 1, 81 * n) << n;
    EXPECT_EQ(s.x, 72.0 + 49 * n);
    EXPECT_EQ(s.y, 9.0 + 26 * n);
    EXPECT_EQ(s.z, 1);
    // Effects were switched off by the key; the drop's plops sound all the same.
    EXPECT_EQ(s.plops, n);
  }
  // Hand-over to the main show in the phase's tick 486, presenting two frames.
  for (const auto& t : run_->ticks)
    if (t.phase_before == phBallDrop && t.phase == phMain) {
      // 486 is 6 * 81, one more spawn interval after the fifth ball.
      EXPECT_EQ(t.tick - first + 1, 486);
      EXPECT_EQ(t.presented, 2);
    }
}

TEST_F(Opening, GoldenFrameHashesOfAFixedSeedRun) {
  const std::string path = std::string(MT_SOURCE_DIR) + "/tests/golden/show_frames.txt";
  std::ostringstream now;
  for (const auto& [tick, hash] : hashes_)
    now << tick << " " << std::hex << hash << std::dec << "\n";
  // Any value of the variable counts, even an empty one, since just its presence is tested.
  if (std::getenv("MT_UPDATE_GOLDEN")) {
    std::ofstream(path) << now.str();
    GTEST_SKIP() << "golden table written";
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << "no golden table; run with MT_UPDATE_GOLDEN=1 to write " << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(now.str(), want.str())
      << "the pictures changed. When the change is meant, rewrite the table with\n"
         "  MT_UPDATE_GOLDEN=1 build/bin/show_scene_test "
         "--gtest_filter=Opening.GoldenFrameHashes*\n"
         "and commit "
      << path << " with the change";
}

}  // namespace

namespace {

TEST(FrameLoop, ATickThatCannotRenderChangesNothing) {
  TempDir dir;
  ShowRun run;
  platform::VirtualHostConfig config;
  config.seed = 7;
  config.quit_at_ms = 2000;
  long lost_from = 40, lost_to = 50;
  run.on_tick = [&](TMainForm& form, const TickRecord& r) {
    // The hook runs after its tick, so setting the loss after tick 39 makes 40 the first lost
    // tick, and clearing it after tick 50 makes 51 the first to present again.
    if (r.tick == lost_from - 1) form.DXDraw.SetSurfaceLost(true);
    if (r.tick == lost_to) form.DXDraw.SetSurfaceLost(false);
  };
  run.Run(config, dir.path());
  ASSERT_GT(run.ticks.size(), static_cast<size_t>(lost_to + 5));
  // Tick t is stored at index t - 1, so this is tick 39, the last one before the loss.
  const TickRecord& before = run.ticks[lost_from - 2];
  for (long t = lost_from; t <= lost_to; ++t) {
    const TickRecord& r = run.ticks[t - 1];
    EXPECT_EQ(r.presented, 0);
    EXPECT_EQ(r.phase, before.phase);
    EXPECT_EQ(r.counter, before.counter);
    EXPECT_EQ(r.ms, run.ticks[lost_from - 1].ms) << "the clock stands while nothing is presented";
  }
  EXPECT_EQ(run.ticks[lost_to].presented, 1);
}

TEST(FrameLoop, TheMainShowHooksAppearFromTheFirstFrameThatSeesScrollers) {
  TempDir dir;
  ShowRun run;
  platform::VirtualHostConfig config;
  config.seed = 99;
  config.quit_at_ms = 120000;
  int blue_before = -1, blue_first = -1;
  long first_tick = 0;
  run.on_tick = [&](TMainForm& form, const TickRecord& r) {
    // Once scrollers have been seen, later ticks are ignored, so the counts stay those of the
    // first such frame.
    if (first_tick || r.phase != phMain) return;
    int blue = 0;
    const Surface& back = form.DXDraw.BackBuffer();
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 200; ++x) blue += back.At(x, y) == 0x001F;
    if (r.scrollers) {
      first_tick = r.tick;
      blue_first = blue;
      Application.Terminate();
    } else {
      // Overwritten until the scrollers come, so it ends as the count of the last frame without
      // them. If there was no such frame it stays -1 and the test fails.
      blue_before = blue;
    }
  };
  run.Run(config, dir.path());
  ASSERT_NE(first_tick, 0) << "no ball left the screen within the run";
  EXPECT_EQ(blue_before, 0);
  EXPECT_GT(blue_first, 100);
}

}  // namespace
