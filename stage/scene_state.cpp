// stage/scene_state.cpp — the shared show state and the operations on the bound components.
#include "stage/scene_state.h"

#include "platform/components/dxdraw.h"
#include "platform/components/image_list.h"
#include "platform/components/sound.h"

// These have static storage and so start at zero, the same values ResetSceneState restores.
int ScenePhase;
int PhaseCounter;
Flag DecrunchDone;
int LogoWidth;
int LogoHeight;
int LogoX;
double LogoStepX;
double LogoStepY;
double ZoomCounter;
int SpawnCounter;
int BallCount;
int SpawnStepX;
int SpawnStepY;
Flag ScrollersActive;
Flag SfxEnabled;

Stage TheStage;

namespace {
// Room for every wave of the list.
constexpr int kWaveSlots = 8;
int g_wave_starts[kWaveSlots];
}  // namespace

// An index outside the table reads as 0, matching StartWave, which does not count such a wave.
int WaveStarts(int wave) { return wave >= 0 && wave < kWaveSlots ? g_wave_starts[wave] : 0; }

// Leaves the component bindings in TheStage alone; only the show's variables and the wave counts
// go back to zero.
void ResetSceneState() {
  ScenePhase = 0;
  PhaseCounter = 0;
  DecrunchDone = false;
  LogoWidth = LogoHeight = LogoX = 0;
  LogoStepX = LogoStepY = 0.0;
  ZoomCounter = 0.0;
  SpawnCounter = 0;
  BallCount = 0;
  SpawnStepX = SpawnStepY = 0;
  ScrollersActive = false;
  SfxEnabled = false;
  for (int& n : g_wave_starts) n = 0;
}

// Answers false while no display is bound. The operations below use the bindings unchecked, so
// they may be called only once the form has set them.
bool CanRender() { return TheStage.Draw && TheStage.Draw->CanRender(); }
TCanvas& SurfaceCanvas() { return TheStage.Draw->SurfaceCanvas(); }
void ReleaseCanvas() { TheStage.Draw->ReleaseCanvas(); }

TPictureCollectionItem& PictureItem(int item) { return (*TheStage.Images)[item]; }

void DrawPattern(int item, int x, int y, int pattern) {
  PictureItem(item).Draw(TheStage.Draw->BackBuffer(), x, y, pattern);
}

void StretchPattern(int item, TRect rect, int pattern) {
  PictureItem(item).StretchDraw(TheStage.Draw->BackBuffer(), rect, pattern);
}

void ReleasePicture(int item) { PictureItem(item).ReleasePixels(); }

void PresentFrame() { TheStage.Draw->PresentFrame(); }

void StartWave(int wave, bool wait) {
  // Counted before Play, so the start is already included while a waiting call is still playing.
  if (wave >= 0 && wave < kWaveSlots) ++g_wave_starts[wave];
  (*TheStage.Waves)[wave].Play(wait);
}

void ReleaseWave(int wave) { (*TheStage.Waves)[wave].ReleaseSamples(); }
