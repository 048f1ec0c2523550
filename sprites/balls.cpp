// sprites/balls.cpp — the ball physics and the growth, step by step in a fixed order.
#include "sprites/balls.h"

#include <cmath>

#include "assets/catalogue.h"
#include "platform/components/image_list.h"
#include "platform/components/system.h"
#include "stage/scene_state.h"

TBall::TBall(TSpriteEngine* engine, double x, double y, double vel_x, double vel_y, int roll_pos,
             int z)
    : TImageSprite(engine), VelX(vel_x), VelY(vel_y), RollPos(roll_pos) {
  X = x;
  Y = y;
  PictureItem = &::PictureItem(assets::Ballanim);
  Width = PictureItem->Width();
  Height = PictureItem->Height();
  FrameCount = PictureItem->PatternTotal();
  FrameLooped = true;
  FrameSpeed = 0.01;
  FrameBase = 0;
  FramePos = 0;
  SetZ(z);
  RestCount = 0;
}

void TBall::Advance(int lag_count) {
  using namespace ball;
  FrameStep(lag_count);
  PrevY = Y;
  VelY += kGravity;
  X += VelX;
  Y += VelY;
  if (X < kLeftWall) {
    X = kLeftWall;
    VelX = -VelX;
  }
  if (X > kRightWall) {
    if (RestCount <= 0) {
      X = kRightWall;
      VelX = -VelX;
    } else if (X > kExitLine) {
      // Rolled off the screen: a new growing ball takes this one's place somewhere above.
      if (SfxEnabled) StartWave(assets::Plop, false);
      const int a = Random(456);
      const int b = Random(114);
      Engine->Create<TGrowBall>(kLeftWall + a, kCeiling + b, kRebirthZ);
      Kill();
      ScrollersActive = true;
    }
  }
  if (Y < kCeiling) {
    Y = kCeiling;
    VelY = -VelY;
  }
  if (Y > kFloor) {
    Y = kFloor;
    VelY = -std::fabs(VelY - kBounceLoss);
  }
  // Resting: stopped on the floor line in this tick and the one before.
  if (Y == kFloor && PrevY == Y) {
    ++RestCount;
    VelX += kRestPush;
    VelY = 0;
  }
  RollPos += VelX / kRollDivisor;
  if (RollPos < 0) RollPos = FrameCount - 1;
  if (RollPos > FrameCount - 1) RollPos = 0;
  FramePos = std::nearbyint(RollPos);  // halves to the even neighbour
}

TGrowBall::TGrowBall(TSpriteEngine* engine, double x, double y, int z) : TImageSprite(engine) {
  PictureItem = &::PictureItem(assets::Ballshrink);
  Width = PictureItem->Width();
  Height = PictureItem->Height();
  FrameLooped = false;
  FrameSpeed = 0.02;
  FrameCount = PictureItem->PatternTotal();
  FrameBase = 0;
  FramePos = FrameCount;
  X = x;
  Y = y;
  SetZ(z);
}

void TGrowBall::Advance(int lag_count) {
  FrameStep(lag_count);
  if (FramePos == 0) {
    Kill();
    const int a = Random(2);
    const int b = Random(3);
    Engine->Create<TBall>(X, Y, 2.0 + a, 1.0 + b, 0, 0);
  }
  FramePos -= 1;
}
