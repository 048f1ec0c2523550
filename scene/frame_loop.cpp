// scene/frame_loop.cpp — the tick: the phase blocks in the fixed order 6, 4, 0, 3, 1, 2, 5. Each
// block tests ScenePhase when it is reached, so a block that hands over to the next phase lets the
// next block run in the same tick.
#include "scene/frame_loop.h"

#include <cmath>
#include <cstdint>

#include "assets/catalogue.h"
#include "audio/jukebox.h"
#include "controls/controls.h"
#include "platform/components/system.h"
#include "platform/components/timers.h"
#include "platform/host/host.h"
#include "scrollers/big_font.h"
#include "scrollers/tickers.h"
#include "sprites/balls.h"
#include "stage/scene_state.h"

namespace {

constexpr int kZoomFrames = 270;

// Random colour bars while the decrunch sound plays; then black brush, music, curtain.
void DecrunchBlock() {
  if (!DecrunchDone) {
    TCanvas& canvas = SurfaceCanvas();
    for (int i = 0; i <= 48; ++i) {
      canvas.Brush.SetColor(Random(2147483647));
      canvas.FillRect(Rect(0, 10 * i, platform::kScreenWidth, 10 * i + 10));
    }
    ReleaseCanvas();
    PresentFrame();
  } else {
    ScenePhase = phCurtain;
    SurfaceCanvas().Brush.SetColor(clBlack);
    ReleaseCanvas();
    PlaySong(10);
  }
}

// The black band over the picture shrinks upward one line per frame.
void CurtainBlock() {
  --PhaseCounter;
  if (PhaseCounter < 0) {
    ScenePhase = phC64Screen;
    return;
  }
  DrawPattern(assets::C64Rules, 0, 0, 0);
  SurfaceCanvas().FillRect(Rect(0, 0, platform::kScreenWidth, PhaseCounter));
  ReleaseCanvas();
  PresentFrame();
}

// The bare picture, held until its sound has played.
void C64ScreenBlock() {
  DrawPattern(assets::C64Rules, 0, 0, 0);
  PresentFrame();
  StartWave(assets::Commodore, true);
  ReleaseWave(assets::Commodore);  // played once a show
  ScenePhase = phSlideIn;
  PhaseCounter = -platform::kScreenHeight;
}

void SlideInBlock() {
  ++PhaseCounter;
  if (PhaseCounter <= 0) {
    DrawPattern(assets::C64Rules, 0, 0, 0);
    DrawPattern(assets::Background, 0, PhaseCounter, 0);
    PresentFrame();
  } else {
    // The ink drawing is covered for good: no later phase draws it.
    ReleasePicture(assets::C64Rules);
    ScenePhase = phLogoZoom;
    LogoStepX = LogoWidth / static_cast<double>(kZoomFrames);
    LogoStepY = LogoHeight / static_cast<double>(kZoomFrames);
    StartWave(assets::Woosh, false);
    ReleaseWave(assets::Woosh);  // played once a show; this copy plays on to its end
  }
}

}  // namespace

// The product of a small counter and a double is exact in 62 bits of integer: the double's 53-bit
// significand times a counter below 2^10. Rounding that exact product to the nearest integer,
// halves to even, is what an extended-precision multiply and nearbyint do, so a product lying a
// hair above a half on the exact step goes up (frame 27 of the shipped logo is 19 lines high, not
// 18) on every machine, with or without an 80-bit type.
int RoundProduct(int counter, double step) {
  if (counter == 0 || step == 0.0) return 0;
  int exponent = 0;
  const double fraction = std::frexp(step, &exponent);  // step = fraction * 2^exponent
  const bool negative = (counter < 0) != (fraction < 0.0);
  // The significand as a 53-bit integer: step = significand * 2^(exponent - 53).
  const uint64_t significand = static_cast<uint64_t>(std::ldexp(std::fabs(fraction), 53));
  const uint64_t magnitude =
      static_cast<uint64_t>(counter < 0 ? -static_cast<int64_t>(counter) : counter);
  const uint64_t product = significand * magnitude;  // exact: below 2^63
  const int shift = 53 - exponent;                   // product * 2^-shift is the exact value
  uint64_t rounded;
  if (shift <= 0) {
    rounded = product << -shift;
  } else if (shift >= 64) {
    rounded = 0;  // the exact value is below a half
  } else {
    const uint64_t whole = product >> shift;
    const uint64_t rest = product & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    rounded = whole + ((rest > half || (rest == half && (whole & 1))) ? 1 : 0);
  }
  const int64_t value = static_cast<int64_t>(rounded);
  return static_cast<int>(negative ? -value : value);
}

namespace {

void LogoZoomBlock() {
  ZoomCounter += 1.0;
  PhaseCounter = static_cast<int>(std::nearbyint(ZoomCounter));
  if (PhaseCounter <= kZoomFrames) {
    DrawPattern(assets::Background, 0, 0, 0);
    const int w = RoundProduct(PhaseCounter, LogoStepX);
    const int h = RoundProduct(PhaseCounter, LogoStepY);
    const int left = (platform::kScreenWidth - w) / 2;
    StretchPattern(assets::Biglogo, Rect(left, PhaseCounter, left + w, PhaseCounter + h), 0);
    PresentFrame();
  } else {
    DrawPattern(assets::Background, 0, 0, 0);
    DrawPattern(assets::Biglogo, LogoX, 270, 0);
    ScenePhase = phBallDrop;
    SpawnCounter = 0;
  }
}

void BallDropBlock(int lag_count) {
  ++SpawnCounter;
  if (SpawnCounter > 80) {
    SpawnCounter = 0;
    if (BallCount >= 5) {
      ScenePhase = phMain;
    } else {
      ++BallCount;
      TheStage.Engine->Create<TGrowBall>(72.0 + SpawnStepX * BallCount,
                                         9.0 + SpawnStepY * BallCount, 1);
      StartWave(assets::Plop, false);
    }
  }
  DrawPattern(assets::Background, 0, 0, 0);
  DrawPattern(assets::Biglogo, LogoX, 270, 0);
  TheStage.Engine->MoveAll(lag_count);
  TheStage.Engine->SweepDead();
  TheStage.Engine->DrawAll();
  PresentFrame();
}

void MainBlock(int lag_count) {
  TheStage.Engine->MoveAll(lag_count);
  DrawPattern(assets::Background, 0, 0, 0);
  DrawPattern(assets::Biglogo, LogoX, 270, 0);
  TheStage.Engine->SweepDead();
  TheStage.Engine->DrawAll();
  if (ScrollersActive) {
    SpawnNextGlyph();
    DrawUrlTicker();
    DrawGreetTicker();
    DrawStatusOverlay();
  }
  PresentFrame();
}

}  // namespace

void DXTimerTimer(int lag_count) {
  if (!CanRender()) return;
  if (ScenePhase == phDecrunch) DecrunchBlock();
  if (ScenePhase == phCurtain) CurtainBlock();
  if (ScenePhase == phC64Screen) C64ScreenBlock();
  if (ScenePhase == phSlideIn) SlideInBlock();
  if (ScenePhase == phLogoZoom) LogoZoomBlock();
  if (ScenePhase == phBallDrop) BallDropBlock(lag_count);
  if (ScenePhase == phMain) MainBlock(lag_count);
}

void Timer2Timer(TTimer& timer2) {
  timer2.SetEnabled(false);
  DecrunchDone = true;
}
