// platform/mpris/mpris_player.h — a media player on the desktop's session bus (MPRIS), so that the
// desktop's media keys and its "now playing" show what plays and skip to the next or previous
// track. It knows nothing of what plays: its owner says what the track is and what next and
// previous do. Every bus call is handled on the owner's thread, through the post function.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::mpris {

// What plays, as the desktop shows it.
struct Track {
  std::string id;  // unique among the player's tracks: letters, digits and _ (e.g. "song10")
  std::string title;
  std::vector<std::string> artists;
  std::string comment;    // a line more about it, e.g. a credit; empty: none
  int track_number = 0;   // 0: none
  int64_t length_us = 0;  // 0: not known
};

struct PlayerSettings {
  // The player's bus name is org.mpris.MediaPlayer2.NAME (NAME.instancePID when another process
  // holds that already); NAME also names the track paths (/NAME/track/ID).
  std::string name;
  std::string identity;       // the player's name for people, e.g. "Marrowtune1"
  std::string desktop_entry;  // the desktop entry's name without ".desktop"
  // What Next and Previous do; called on the owner's thread.
  std::function<void()> next;
  std::function<void()> previous;
  // Runs a function on the owner's thread soon (from its message loop). Called from the
  // player's watcher thread; it must be safe to call from any thread.
  std::function<void(std::function<void()>)> post;
};

class Player {
 public:
  // Connects to the session bus and takes the player's name. Null when there is no session bus
  // or the bus does not answer within a second or two: then nothing at all has changed.
  static std::unique_ptr<Player> Connect(PlayerSettings settings);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The owner's thread only. A track plays (PlaybackStatus Playing, its Metadata), or nothing
  // does (Stopped, no Metadata); the desktop is told of every change.
  void SetPlaying(const Track& track);
  void SetStopped();

  // The bus name the player holds (empty once the bus connection is lost).
  std::string BusName() const;

  struct Impl;

 private:
  static std::unique_ptr<Player> Open(PlayerSettings settings);
  explicit Player(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::mpris
