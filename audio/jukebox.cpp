// audio/jukebox.cpp — the song table and the song changes.
#include "audio/jukebox.h"

#include "assets/catalogue.h"
#include "assets/song_facts.h"
#include "audio/module_player.h"
#include "platform/components/timers.h"
#include "stage/scene_state.h"

// Plays the songs in a ring: PlaySong arms the song timer from Songs, and TimerTimer advances
// CurrentSong and calls PlaySong again, so FillSongTable must run first.
TMod Songs[11];
int CurrentSong = 10;

void FillSongTable() {
  for (const assets::SongFact& f : assets::kSongFacts) Songs[f.number] = {f.title, f.seconds};
}

void PlaySong(int n) {
  CurrentSong = n;
  const std::string file = assets::SongFileName(n);
  BASSMOD_MusicFree();
  BASSMOD_MusicLoad(0, file.c_str(), 0, 0,
                    kMusicRampSensitive | kMusicLoop | kMusicPositionReset | kMusicSurround);
  BASSMOD_MusicPlay();
  // Seconds to milliseconds: song 1 gives 115 * 1000 = 115000. The load result is not checked, so
  // the timer moves on even from a song that failed to load.
  TheStage.SongTimer->SetInterval(static_cast<uint32_t>(Songs[n].Seconds) * 1000);
  TheStage.SongTimer->SetEnabled(true);
}

void TimerTimer() {
  TheStage.SongTimer->SetEnabled(false);
  CurrentSong = CurrentSong + 1;
  // After song 10 the sum is 11, which wraps to 1.
  if (CurrentSong > assets::kSongCount) CurrentSong = 1;
  PlaySong(CurrentSong);
}
