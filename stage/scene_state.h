// stage/scene_state.h — the show's shared state (one instance each, start values given by the
// main form's start-up) and the display and sound operations every drawing room uses, bound to
// the main form's components.
#pragma once
#include <cstdint>

#include "platform/components/canvas.h"
#include "platform/gfx/types.h"

class TDXDraw;
class TDXImageList;
class TDXWaveList;
class TPictureCollectionItem;
class TSpriteEngine;
class TTimer;

// A shared flag: 32 bits, true stored as -1, any non-zero value reads as true.
struct Flag {
  int32_t value = 0;
  Flag() = default;
  Flag(bool b) : value(b ? -1 : 0) {}           // NOLINT: assigned from booleans throughout
  operator bool() const { return value != 0; }  // NOLINT
};

// Scene phases; the numbers are not the order in which they run.
enum : int {
  phC64Screen = 0,
  phLogoZoom = 1,
  phBallDrop = 2,
  phSlideIn = 3,
  phCurtain = 4,
  phMain = 5,
  phDecrunch = 6,
};

extern int ScenePhase;
extern int PhaseCounter;
extern Flag DecrunchDone;
extern int LogoWidth;
extern int LogoHeight;
extern int LogoX;
extern double LogoStepX;
extern double LogoStepY;
extern double ZoomCounter;
extern int SpawnCounter;
extern int BallCount;
extern int SpawnStepX;
extern int SpawnStepY;
extern Flag ScrollersActive;
extern Flag SfxEnabled;

// Puts every variable above back to its value at program start (before start-up sets them).
void ResetSceneState();

// The main form's components the rooms draw and sound through; bound by the form.
struct Stage {
  TDXDraw* Draw = nullptr;
  TDXImageList* Images = nullptr;
  TDXWaveList* Waves = nullptr;
  TSpriteEngine* Engine = nullptr;
  TTimer* SongTimer = nullptr;  // the jukebox's Timer
};
extern Stage TheStage;

// The display and sound operations, on the bound components.
bool CanRender();
TCanvas& SurfaceCanvas();
void ReleaseCanvas();
// Pattern `pattern` of picture `item` (an assets::PictureIndex) at (x, y).
void DrawPattern(int item, int x, int y, int pattern);
void StretchPattern(int item, TRect rect, int pattern);
// Picture `item` is not drawn again for a while: its pixels may go (a later draw brings them back).
void ReleasePicture(int item);
void PresentFrame();
// Starts wave `wave` (an assets::WaveIndex); with wait, returns when it has played.
void StartWave(int wave, bool wait);
// Wave `wave` is not started again for a while: its samples may go once it has played (a later
// start brings them back).
void ReleaseWave(int wave);
// How many times each wave was started since the last ResetSceneState (the record tool and tests
// read it; a start counts also when no sound device is open).
int WaveStarts(int wave);
TPictureCollectionItem& PictureItem(int item);
