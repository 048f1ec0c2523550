// Tests of the sprite layer and the two ball sprites: orders, passes, frame step, and the ball
// physics to the tick.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/components/system.h"
#include "sprites/balls.h"
#include "test_stage.h"

namespace {

// Steps sprites by hand, tick by tick, on a fresh TestStage and checks where they are, what they
// show and when they change. The engine tests pin down the rules the ball tests rely on: MoveAll
// advances, Kill only marks, SweepDead removes, DrawAll paints. The ball tests follow one cycle: a
// TGrowBall counts its pattern down and becomes a TBall, which bounces, rests, leaves and is
// replaced by another TGrowBall. The engine owns what Create returns, so a killed sprite is read
// before SweepDead.
struct FrameStepCase {
  bool looped;
  double pos;
  double want_pos;
  double want_speed;
};

TEST(FrameStep, WrapsOrStopsAtTheEnds) {
  const FrameStepCase cases[] = {
      {true, 7.3, 0.3, 0.5},  {true, -0.5, 6.5, 0.5},  {true, 3.25, 3.25, 0.5},
      {false, 7.3, 6.0, 0.0}, {false, -0.5, 0.0, 0.0}, {false, 3.25, 3.25, 0.5},
  };
  TestStage stage;
  for (const FrameStepCase& c : cases) {
    TImageSprite sprite(&stage.engine);
    sprite.FrameCount = 7;
    sprite.FrameLooped = c.looped;
    sprite.FramePos = c.pos;
    sprite.FrameSpeed = 0.5;
    // With a lag of 0 nothing moves, so only the handling of the ends is tested. With 7 frames a
    // looped 7.3 wraps to 7.3 - 7 = 0.3; unlooped it stops at frame 6 with speed 0.
    sprite.FrameStep(0);
    // 7.3 - 7 is not exactly 0.3 in binary, hence the tolerance; the speed is either kept or set
    // to 0 and compares exactly.
    EXPECT_NEAR(sprite.FramePos, c.want_pos, 1e-12) << c.looped << " " << c.pos;
    EXPECT_EQ(sprite.FrameSpeed, c.want_speed) << c.looped << " " << c.pos;
  }
  TImageSprite none(&stage.engine);
  none.FramePos = 3;
  none.FrameSpeed = 1;
  none.FrameStep(5);
  EXPECT_EQ(none.FramePos, 0.0);
  EXPECT_EQ(none.FrameSpeed, 0.0);
}

TEST(SpriteEngine, EqualZDrawsTheLastInsertedFirstAndSetZReinsertsOnlyOnChange) {
  TestStage stage;
  auto* a = stage.engine.Create<TImageSprite>();
  auto* b = stage.engine.Create<TImageSprite>();
  auto* c = stage.engine.Create<TImageSprite>();
  // Equal Z gave c, b, a; raising c moves it to the end.
  c->SetZ(1);
  EXPECT_EQ(stage.engine.DrawOrder(), (std::vector<TSprite*>{b, a, c}));
  a->SetZ(0);  // same value: stays where it is
  // Reinserting a at Z 0 would put it ahead of b, so this order shows that it was left alone.
  EXPECT_EQ(stage.engine.DrawOrder(), (std::vector<TSprite*>{b, a, c}));
  a->SetZ(1);  // before c, which has the same Z
  EXPECT_EQ(stage.engine.DrawOrder(), (std::vector<TSprite*>{b, a, c}));
  b->SetZ(1);
  EXPECT_EQ(stage.engine.DrawOrder(), (std::vector<TSprite*>{b, a, c}));
  EXPECT_EQ(a->Id(), 1);
  EXPECT_EQ(c->Id(), 3);
}

// A sprite that creates another from its Advance and counts its own advances.
struct Spawner : TImageSprite {
  explicit Spawner(TSpriteEngine* e, bool spawn) : TImageSprite(e), spawn(spawn) {}
  void Advance(int) override {
    ++advanced;
    // The flag is cleared and the child gets false, so one parent makes one child and the sprites
    // do not multiply.
    if (spawn) {
      child = Engine->Create<Spawner>(false);
      spawn = false;
    }
  }
  bool spawn;
  int advanced = 0;
  Spawner* child = nullptr;
};

TEST(SpriteEngine, ASpriteCreatedDuringMoveAllIsDrawnButNotAdvancedInThatTick) {
  TestStage stage;
  auto* parent = stage.engine.Create<Spawner>(true);
  stage.engine.MoveAll(16);
  ASSERT_NE(parent->child, nullptr);
  EXPECT_EQ(parent->advanced, 1);
  EXPECT_EQ(parent->child->advanced, 0);
  EXPECT_EQ(stage.engine.DrawOrder().size(), 2u);
  stage.engine.MoveAll(16);
  EXPECT_EQ(parent->child->advanced, 1);
}

TEST(SpriteEngine, KillTwiceSweepsOnceAndTheEngineFreesTheRest) {
  TestStage stage;
  auto* a = stage.engine.Create<TImageSprite>();
  stage.engine.Create<TImageSprite>();
  a->Kill();
  // If the second call queued the sprite again, the sweep would handle it twice.
  a->Kill();
  EXPECT_TRUE(a->Killed());
  EXPECT_EQ(stage.engine.Count(), 2);
  stage.engine.SweepDead();
  EXPECT_EQ(stage.engine.Count(), 1);
  EXPECT_EQ(stage.engine.DrawOrder().size(), 1u);
}

TEST(SpriteEngine, DrawAllSkipsSpritesOffScreenAndPatternsOutOfRange) {
  TestStage stage;
  auto* ball = stage.engine.Create<TGrowBall>(100.0, 100.0, 1);  // FramePos 7: no such pattern
  stage.engine.DrawAll();
  EXPECT_EQ(stage.screen.At(150, 150), 0);
  ball->FramePos = 0;
  ball->X = 99.9;  // drawn at trunc(X)
  stage.engine.DrawAll();
  // TestStage fills its pictures with white, so 0xFFFF marks a painted pixel. Rounding 99.9 to 100
  // would leave column 99 black.
  EXPECT_EQ(stage.screen.At(99, 100), 0xFFFF);
  EXPECT_EQ(stage.screen.At(98, 100), 0);
  ball->X = -114;  // box ends at x 0: does not meet the screen
  stage.screen.Resize(640, 480);
  stage.engine.DrawAll();
  EXPECT_EQ(stage.screen.At(0, 150), 0);
}

TEST(Ball, RollingPatternsFollowTheHorizontalSpeed) {
  TestStage stage;
  // In free flight from the middle of the box the walls stay out of reach for 15 ticks.
  auto* ball = stage.engine.Create<TBall>(200.0, 100.0, 2.0, 0.0, 0, 0);
  // At speed 2 the ball turns less than one pattern per tick, so some patterns repeat; after 6 it
  // wraps to 0 at tick 13.
  const int want[] = {0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 0, 0, 1};
  for (int i = 0; i < 15; ++i) {
    ball->Advance(16);
    EXPECT_EQ(ball->Pattern(), want[i]) << "tick " << i + 1;
  }
}

TEST(Ball, PutBackFromTheRightWallRollsBackwards) {
  TestStage stage;
  // 529 is the largest X a replacement ball can get, already beyond the wall at 456, so the first
  // tick must pull the ball back.
  auto* ball = stage.engine.Create<TBall>(529.0, 100.0, 3.0, 0.0, 0, 0);
  ball->Advance(16);
  EXPECT_EQ(ball->X, 456.0);
  EXPECT_EQ(ball->VelX, -3.0);
  const int want[] = {6, 5, 4, 4, 3, 2, 2, 1, 0, 6};
  EXPECT_EQ(ball->Pattern(), want[0]);
  for (int i = 1; i < 10; ++i) {
    ball->Advance(16);
    EXPECT_EQ(ball->Pattern(), want[i]) << "tick " << i + 1;
  }
}

TEST(Ball, FromTheFirstDropPointItBouncesRestsAndIsReplacedOnTime) {
  TestStage stage;
  RandSeed = 1;
  SfxEnabled = false;
  auto* ball = stage.engine.Create<TBall>(121.0, 35.0, 2.0, 1.0, 0, 0);
  // 0 means "not seen yet", so each variable keeps the first tick of its event.
  int floor_at = 0, right_at = 0, left_at = 0, rest_at = 0, gone_at = 0;
  double vel_after_rest = 0;
  // Advance is called directly and nothing is swept inside the loop, so the ball can still be read
  // after it is killed. The limit of 3000 ends the test if it never is.
  for (int n = 1; n <= 3000 && !gone_at; ++n) {
    const double vx = ball->VelX;
    const int rest = ball->RestCount;
    ball->Advance(16);
    if (!floor_at && ball->Y == 354.0) floor_at = n;
    if (!right_at && ball->X == 456.0 && ball->VelX == -vx) right_at = n;
    // X alone is not enough: the ball reaches 74 exactly at tick 359 and turns only at 360, when
    // the next step would take it to 72.
    if (!left_at && ball->X == 74.0 && vx < 0 && ball->VelX == -vx) left_at = n;
    if (!rest_at && ball->RestCount > rest) {
      rest_at = n;
      vel_after_rest = ball->VelX;
    }
    if (ball->Killed()) gone_at = n;
  }
  // Each tick adds 0.18 to the fall speed and then moves the ball: 35 + 54 + 0.18 * 54 * 55 / 2 =
  // 356.3 is the first position below 354, and the ball is set on the line.
  EXPECT_EQ(floor_at, 54);
  // 121 + 2 * 168 = 457 is the first X past 456.
  EXPECT_EQ(right_at, 168);
  EXPECT_EQ(left_at, 360);
  EXPECT_EQ(rest_at, 1795);
  EXPECT_NEAR(vel_after_rest, -1.8, 1e-9);
  EXPECT_EQ(gone_at, 1866);
  EXPECT_TRUE(ScrollersActive);
  // Its replacement: a growing ball in the rebirth area, above the bouncing balls.
  stage.engine.SweepDead();
  ASSERT_EQ(stage.engine.Count(), 1);
  auto* reborn = dynamic_cast<TGrowBall*>(stage.engine.MoveOrder(0));
  ASSERT_NE(reborn, nullptr);
  EXPECT_EQ(reborn->Z(), 2);
  EXPECT_GE(reborn->X, 74.0);
  EXPECT_LE(reborn->X, 529.0);
  EXPECT_GE(reborn->Y, 9.0);
  EXPECT_LE(reborn->Y, 122.0);
}

TEST(Ball, ARollingBallBetweenTheWallAndTheExitJustMovesOn) {
  TestStage stage;
  auto* ball = stage.engine.Create<TBall>(500.0, 354.0, 5.0, 0.0, 0, 0);
  // Puts the ball past its first rest without playing the many ticks before it; from then on the
  // right wall no longer holds it.
  ball->RestCount = 1;
  ball->Advance(16);
  EXPECT_FALSE(ball->Killed());
  EXPECT_EQ(stage.engine.Count(), 1);
  EXPECT_FALSE(ScrollersActive);
}

TEST(Ball, OnTheFloorLineWithoutBeingStoppedBeforeIsNotResting) {
  TestStage stage;
  // Falls from 353.82 with speed 0: lands exactly on the floor line after one tick.
  auto* ball = stage.engine.Create<TBall>(200.0, 354.0 - 0.18, 0.0, 0.0, 0, 0);
  ball->Advance(16);
  EXPECT_EQ(ball->Y, 354.0);
  EXPECT_EQ(ball->RestCount, 0);
}

TEST(GrowBall, ShowsFiveDownToZeroWhateverTheLagThenBecomesABall) {
  for (int lag : {1, 16, 100}) {
    TestStage stage;
    auto* grow = stage.engine.Create<TGrowBall>(121.0, 35.0, 1);
    // One pattern per MoveAll, however long the lag: six calls show 5 to 0, and the seventh
    // replaces the sprite.
    for (int want = 5; want >= 0; --want) {
      stage.engine.MoveAll(lag);
      stage.engine.SweepDead();
      EXPECT_EQ(grow->Pattern(), want) << "lag " << lag;
    }
    stage.engine.MoveAll(lag);
    EXPECT_TRUE(grow->Killed());
    stage.engine.SweepDead();
    ASSERT_EQ(stage.engine.Count(), 1);
    auto* ball = dynamic_cast<TBall*>(stage.engine.MoveOrder(0));
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->X, 121.0);
    EXPECT_EQ(ball->Y, 35.0);
    EXPECT_EQ(ball->Z(), 0);
    EXPECT_EQ(ball->Pattern(), 0);
    // The start speed is drawn at random, so the test accepts the whole set of outcomes.
    EXPECT_TRUE(ball->VelX == 2.0 || ball->VelX == 3.0);
    EXPECT_TRUE(ball->VelY >= 1.0 && ball->VelY <= 3.0);
  }
}

TEST(GrowBall, ARebornBallIsInvisibleInTheTickOfItsCreation) {
  TestStage stage;
  // A rested ball one step from leaving: 639 + 5 is beyond the 640-pixel screen, so a single
  // MoveAll kills and replaces it.
  auto* ball = stage.engine.Create<TBall>(639.0, 354.0, 5.0, 0.0, 0, 0);
  ball->RestCount = 1;
  stage.engine.MoveAll(16);
  stage.engine.SweepDead();
  ASSERT_EQ(stage.engine.Count(), 1);
  auto* reborn = dynamic_cast<TGrowBall*>(stage.engine.MoveOrder(0));
  ASSERT_NE(reborn, nullptr);
  EXPECT_EQ(reborn->Pattern(), 7);  // beyond Ballshrink's patterns: draws nothing
  stage.engine.DrawAll();
  // Sampling every seventh pixel is enough, as a ball's box is far wider than the gaps.
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(stage.screen.At(x, y), 0);
}

}  // namespace
