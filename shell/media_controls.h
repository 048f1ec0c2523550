// shell/media_controls.h — the jukebox on the desktop's media controls: the intro's MPRIS player
// shows the song that plays (its name and composers, from the song's title) and skips to the
// next or previous song as that song's digit key would. Started by the intro's main only; without
// a session bus there is none, and nothing changes.
#pragma once
#include <memory>
#include <string>
#include <vector>

class TMainForm;

// A song title "[Name] by Composer[ and Composer][ (Credit)]" taken apart. A title of another
// form is all name.
struct SongCredits {
  std::string name;
  std::vector<std::string> composers;
  std::string credit;  // e.g. "Reconstructed by ..."; empty: none
};
SongCredits ParseSongTitle(const std::string& title);

// The song Next and Previous play after song current (1 ... 10): 10 is followed by 1.
int NextSongNumber(int current);
int PreviousSongNumber(int current);

class MediaControls {
 public:
  // The player on the session bus for this form's jukebox; null without a bus.
  static std::unique_ptr<MediaControls> Start(TMainForm& form);
  ~MediaControls();
  MediaControls(const MediaControls&) = delete;
  MediaControls& operator=(const MediaControls&) = delete;

  struct State;

 private:
  explicit MediaControls(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};
