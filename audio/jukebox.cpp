// audio/jukebox.cpp — the song table and the song changes.
#include "audio/jukebox.h"

#include "assets/catalogue.h"
#include "audio/module_player.h"
#include "platform/timers.h"
#include "stage/scene_state.h"

TMod Songs[11];
int CurrentSong = 10;

void FillSongTable() {
  static const TMod table[10] = {
      {"[Marrow Anthem] by Vesper Quill", 115},
      {"[Circuit Breaker] by Oskar Lune and Tindra Vale", 139},
      {"[The Long Descent] by Halvard Mist", 296},
      {"[Rave Reactor] by Nils Ember", 132},
      {"[Neon Cards] by Kestrel Ahn (Reconstructed by Mira Solberg)", 259},
      {"[Slow Orbit] by Jonna Reed", 128},
      {"[Dorian Drift] by Pim Carraway (Tuned Up by Ludo Fenn)", 129},
      {"[Midnight Grid] by Sable Orrin", 207},
      {"[Arpeggio Engine] by Teo Blix", 156},
      {"[Happy Bytes] by Wren Aldane", 188},
  };
  for (int n = 1; n <= 10; ++n) Songs[n] = table[n - 1];
}

void PlaySong(int n) {
  CurrentSong = n;
  const std::string file = assets::SongFileName(n);
  BASSMOD_MusicFree();
  BASSMOD_MusicLoad(0, file.c_str(), 0, 0, kMusicRampSensitive | kMusicLoop |
                                               kMusicPositionReset | kMusicSurround);
  BASSMOD_MusicPlay();
  TheStage.SongTimer->SetInterval(static_cast<uint32_t>(Songs[n].Seconds) * 1000);
  TheStage.SongTimer->SetEnabled(true);
}

void TimerTimer() {
  TheStage.SongTimer->SetEnabled(false);
  CurrentSong = CurrentSong + 1;
  if (CurrentSong > 10) CurrentSong = 1;
  PlaySong(CurrentSong);
}
