// sprites/balls.h — the two ball sprites: TGrowBall swells from small to full size in place and
// becomes a TBall, which falls, bounces, comes to rest, rolls off to the right and is reborn as a
// new TGrowBall elsewhere.
#pragma once
#include "platform/host/host.h"
#include "sprites/sprite_engine.h"

class TBall : public TImageSprite {
 public:
  TBall(TSpriteEngine* engine, double x, double y, double vel_x, double vel_y, int roll_pos, int z);
  void Advance(int lag_count) override;
  const char* Kind() const override { return "ball"; }

  double VelX;
  double VelY;
  double RollPos;
  double PrevY = 0.0;
  int RestCount = 0;
};

class TGrowBall : public TImageSprite {
 public:
  TGrowBall(TSpriteEngine* engine, double x, double y, int z);
  void Advance(int lag_count) override;
  const char* Kind() const override { return "grow"; }
};

// The box a bouncing ball lives in, and its motion constants.
namespace ball {
inline constexpr double kLeftWall = 74;
inline constexpr double kRightWall = 456;
inline constexpr double kCeiling = 9;
inline constexpr double kFloor = 354;
inline constexpr double kExitLine = platform::kScreenWidth;
inline constexpr double kGravity = 0.18;
inline constexpr double kBounceLoss = 0.2;
inline constexpr double kRestPush = 0.2;
inline constexpr double kRollDivisor = 4;
inline constexpr int kRebirthZ = 2;
}  // namespace ball
