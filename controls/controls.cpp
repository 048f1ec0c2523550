// controls/controls.cpp — key handling and the status overlay.
#include "controls/controls.h"

#include <string>

#include "audio/jukebox.h"
#include "platform/components/application.h"
#include "stage/scene_state.h"

// Maps typed characters to a song choice, a sound-effect toggle or a quit request, and paints the
// resulting state as text over the picture.
void FormKeyPress(uint8_t& key) {
  // Subtracting the character '0' gives the number: '7' is 55 and '0' is 48, so song 7 plays.
  if (key >= '1' && key <= '9') PlaySong(key - '0');
  if (key == '0') PlaySong(10);
  if (key == 's') SfxEnabled = !SfxEnabled;
  if (key == ' ' || key == 27) Application.Terminate();
}

void DrawStatusOverlay() {
  const std::string status = SfxEnabled ? "on" : "off";
  TCanvas& canvas = SurfaceCanvas();
  canvas.Font.Name = "Topaz";
  canvas.Font.Size = 10;
  canvas.Font.Color = clBlue;
  // A clear brush keeps TextOut from filling the cells behind the letters.
  canvas.Brush.Style = bsClear;
  canvas.TextOut(0, 0, "Exit with Escape or Spacebar.");
  canvas.TextOut(0, 11, "Change Music with Keys from 0 to 9. Toggle SFX on/off with S.");
  canvas.TextOut(0, 22, "SFX: " + status + ", MUSIC: " + Songs[CurrentSong].Title);
  ReleaseCanvas();
}
