// shell/media_controls.cpp — wires the jukebox to the MPRIS player: an idle handler tells the
// player whenever the song changes (a key, the song timer, the colour bars' end), and Next and
// Previous press the digit key of their song. Bus calls arrive on the main thread, posted into
// the message loop by the player's watcher.
#include "shell/media_controls.h"

#include <cstdint>
#include <utility>

#include "audio/jukebox.h"
#include "platform/components/application.h"
#include "platform/mpris/mpris_player.h"
#include "shell/main_form.h"
#include "shell/start_song.h"

SongCredits ParseSongTitle(const std::string& title) {
  SongCredits credits;
  const std::string by = "] by ";
  const size_t close = title.find(by);
  if (title.empty() || title[0] != '[' || close == std::string::npos) {
    credits.name = title;
    return credits;
  }
  credits.name = title.substr(1, close - 1);
  std::string rest = title.substr(close + by.size());
  const size_t open = rest.rfind(" (");
  if (!rest.empty() && rest.back() == ')' && open != std::string::npos) {
    credits.credit = rest.substr(open + 2, rest.size() - open - 3);
    rest.erase(open);
  }
  const std::string sep = " and ";
  size_t from = 0;
  while (true) {
    const size_t at = rest.find(sep, from);
    credits.composers.push_back(rest.substr(from, at == std::string::npos ? at : at - from));
    if (at == std::string::npos) break;
    from = at + sep.size();
  }
  return credits;
}

int NextSongNumber(int current) { return current % 10 + 1; }
int PreviousSongNumber(int current) { return current <= 1 ? 10 : current - 1; }

struct MediaControls::State {
  TMainForm* form = nullptr;  // null once the controls are gone
  std::unique_ptr<platform::mpris::Player> player;
  bool shown_playing = false;
  int shown_song = 0;

  // Tells the player what plays when that has changed. The song timer runs from the first song
  // on: before it, during the colour bars, nothing plays.
  void Publish() {
    if (!form || !player) return;
    const bool playing = form->Timer.Enabled();
    const int song = CurrentSong;
    if (playing == shown_playing && (!playing || song == shown_song)) return;
    shown_playing = playing;
    shown_song = song;
    if (!playing || song < 1 || song > 10) {
      player->SetStopped();
      return;
    }
    const SongCredits credits = ParseSongTitle(Songs[song].Title);
    platform::mpris::Track track;
    track.id = "song" + std::to_string(song);
    track.title = credits.name;
    track.artists = credits.composers;
    track.comment = credits.credit;
    track.track_number = song;
    track.length_us = int64_t{Songs[song].Seconds} * 1'000'000;
    player->SetPlaying(track);
  }

  // Next and Previous: the song's digit key, through the form's key handler as a typed key.
  void Press(int song) {
    if (!form) return;
    Application.Dispatch([song] {
      uint8_t key = static_cast<uint8_t>(SongKey(song));
      if (Application.OnKeyPress) Application.OnKeyPress(key);
    });
    Publish();
  }
};

std::unique_ptr<MediaControls> MediaControls::Start(TMainForm& form) {
  auto state = std::make_shared<State>();
  state->form = &form;
  std::weak_ptr<State> weak = state;
  platform::mpris::PlayerSettings settings;
  settings.name = "marrowtune1";
  settings.identity = "Marrowtune1";
  settings.desktop_entry = "marrowtune1";
  settings.next = [weak] {
    if (auto s = weak.lock()) s->Press(NextSongNumber(CurrentSong));
  };
  settings.previous = [weak] {
    if (auto s = weak.lock()) s->Press(PreviousSongNumber(CurrentSong));
  };
  settings.post = [](std::function<void()> f) { Application.PostFromThread(std::move(f)); };
  state->player = platform::mpris::Player::Connect(std::move(settings));
  if (!state->player) return nullptr;
  state->Publish();
  // After every message the loop goes idle: a song change of any kind is seen there.
  Application.IdleHandlers.push_back([weak] {
    if (auto s = weak.lock()) s->Publish();
    return false;
  });
  return std::unique_ptr<MediaControls>(new MediaControls(std::move(state)));
}

MediaControls::MediaControls(std::shared_ptr<State> state) : state_(std::move(state)) {}

MediaControls::~MediaControls() {
  state_->form = nullptr;
  state_->player.reset();
}
