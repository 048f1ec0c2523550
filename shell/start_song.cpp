// shell/start_song.cpp — the "begin with song N" start option: the frame timer's handler is
// wrapped once; the tick that moves the show out of the colour bars posts the key to the loop.
#include "shell/start_song.h"

#include <cstdint>
#include <memory>

#include "platform/components/application.h"
#include "shell/main_form.h"
#include "stage/scene_state.h"

char SongKey(int song) { return static_cast<char>(song == 10 ? '0' : '0' + song); }

void PressSongKeyAfterColourBars(TMainForm& form, int song) {
  if (song < 1 || song > 10) return;
  auto inner = form.DXTimer.OnTimer;
  auto pressed = std::make_shared<bool>(false);
  form.DXTimer.OnTimer = [inner, pressed, song](int lag) {
    const bool in_bars = ScenePhase == phDecrunch;
    if (inner) inner(lag);
    if (*pressed || !in_bars || ScenePhase == phDecrunch) return;
    *pressed = true;
    // The key arrives as a typed key would: through the application's key handler.
    Application.Post([song] {
      uint8_t key = static_cast<uint8_t>(SongKey(song));
      if (Application.OnKeyPress) Application.OnKeyPress(key);
    });
  };
}
