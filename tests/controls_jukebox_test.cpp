// Tests of the jukebox: the song cycle and its timer semantics, the keys that pick songs, a song
// whose file is missing, and the music reaching the mixed output.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "assets/catalogue.h"
#include "assets/embedded.h"
#include "assets/song_facts.h"
#include "audio/jukebox.h"
#include "audio/module_player.h"
#include "controls/controls.h"
#include "platform/components/application.h"
#include "platform/components/mixer.h"
#include "platform/components/timers.h"
#include "platform/host/host_virtual.h"
#include "stage/scene_state.h"

namespace {

using Starts = std::vector<std::pair<int64_t, int>>;

// A message loop with just the song timer and the key handler, in a working directory that holds
// the song files when asked.
class Jukebox {
 public:
  // The song files are written under relative names, so the constructor first makes a new
  // temporary directory the current one. With with_files false it stays empty and no song file can
  // be found.
  Jukebox(platform::VirtualHostConfig config, bool with_files) : host_(config) {
    char tmpl[] = "/tmp/mt-juke-XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    if (with_files)
      for (int n = 1; n <= 10; ++n) {
        auto bytes = assets::FindEmbedded(assets::SongDataFile(n));
        std::ofstream(assets::SongFileName(n), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
      }
    platform::SetHost(&host_);
    timer_holder_ = std::make_unique<TTimer>();
    Application.Reset();
    ResetSceneState();
    timer_holder_->SetEnabled(false);
    timer_holder_->SetInterval(0);
    TheStage.SongTimer = timer_holder_.get();
    // The pair is stored after TimerTimer returns, so it holds the song just moved to, not the one
    // that ran out.
    timer_holder_->OnTimer = [this] {
      TimerTimer();
      starts.emplace_back(Now(), CurrentSong);
    };
    Application.OnKeyPress = [this](uint8_t& key) {
      FormKeyPress(key);
      if (key >= '0' && key <= '9') starts.emplace_back(Now(), CurrentSong);
    };
    FillSongTable();
    BASSMOD_Init(-1, 44100, 0);
  }
  // Order matters here: TheStage drops its pointer before the timer it points to is destroyed, the
  // host is unset before host_ goes away, and the old working directory is restored before the
  // temporary one is removed.
  ~Jukebox() {
    BASSMOD_MusicStop();
    BASSMOD_MusicFree();
    BASSMOD_Free();
    TheStage = {};
    timer_holder_.reset();
    Application.Reset();
    platform::SetHost(nullptr);
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // A direct PlaySong call passes through neither the timer nor the key hook, so the start is
  // recorded by hand.
  void Start(int song) {
    PlaySong(song);
    starts.emplace_back(Now(), CurrentSong);
  }
  void Run() { Application.Run(); }
  int64_t Now() const { return host_.NowNs() / 1000000; }
  platform::VirtualHost& host() { return host_; }

  Starts starts;

 private:
  platform::VirtualHost host_;
  std::unique_ptr<TTimer> timer_holder_;
  std::string dir_;
  std::filesystem::path old_;
};

platform::VirtualHostConfig Config(int64_t quit_ms, std::vector<platform::ScriptedKey> keys = {}) {
  platform::VirtualHostConfig c;
  c.quit_at_ms = quit_ms;
  c.keys = std::move(keys);
  return c;
}

TEST(Jukebox, SongsFollowEachOtherAfterTheirPlayTimesAndWrapAfterTen) {
  Jukebox box(Config(188000 + 115000 + 1000), false);
  box.Start(10);
  box.Run();
  EXPECT_EQ(box.starts, (Starts{{0, 10}, {188000, 1}, {303000, 2}}));
}

// The whole cycle from song 1: each song starts when the one before it has played its time, song
// 10 follows song 9, and song 1 follows song 10.
TEST(Jukebox, EverySongFollowsTheOneBeforeItThroughTenAndBackToOne) {
  // The modulo wraps the cycle: after song 9 comes 9 % 10 + 1 = 10, after song 10 comes 10 % 10 +
  // 1 = 1. The sums in at are right only if kSongFacts is in playing order from song 1.
  Starts expected{{0, 1}};
  int64_t at = 0;
  for (const assets::SongFact& f : assets::kSongFacts) {
    at += int64_t{f.seconds} * 1000;
    expected.emplace_back(at, f.number % assets::kSongCount + 1);
  }
  Jukebox box(Config(at + 1000), false);
  box.Start(1);
  box.Run();
  EXPECT_EQ(box.starts, expected);
}

// Song 9's remaining time is dropped at the key press. Song 4 then gets its full 132 s, so song 5
// starts at 50000 + 132000 = 182000 ms.
TEST(Jukebox, APickedSongRestartsTheCountdownWithItsOwnTime) {
  Jukebox box(Config(50000 + 132000 + 1000, {{50000, '4'}}), false);
  box.Start(9);
  box.Run();
  EXPECT_EQ(box.starts, (Starts{{0, 9}, {50000, 4}, {182000, 5}}));
}

// Song 3 lasts 296 s. Pressing '3' at 100000 ms is recorded as a start, yet song 4 still comes at
// 296000 ms and not at 396000.
TEST(Jukebox, PickingThePlayingSongRestartsItButKeepsItsCountdown) {
  Jukebox box(Config(296000 + 1000, {{100000, '3'}}), false);
  box.Start(3);
  box.Run();
  EXPECT_EQ(box.starts, (Starts{{0, 3}, {100000, 3}, {296000, 4}}));
}

TEST(Jukebox, KeysPickSongsToggleEffectsAndQuit) {
  Jukebox box(Config(100000, {{1000, '0'}, {2000, 'S'}, {3000, 's'}, {4000, '7'}, {5000, ' '}}),
              false);
  SfxEnabled = true;
  box.Start(1);
  box.Run();
  EXPECT_EQ(box.starts, (Starts{{0, 1}, {1000, 10}, {4000, 7}}));
  EXPECT_FALSE(SfxEnabled);    // "S" did nothing, "s" toggled once
  EXPECT_EQ(box.Now(), 5000);  // space ended the loop at once
  uint8_t key = 's';
  FormKeyPress(key);
  EXPECT_TRUE(SfxEnabled);
  EXPECT_EQ(key, 's');
  key = 27;
  // The space key has already ended the application, so the flag is cleared first; otherwise the
  // check below would pass without Escape doing anything.
  Application.Reset();
  FormKeyPress(key);
  EXPECT_TRUE(Application.Terminated());
}

// The countdown does not depend on the music: nothing plays, but song 5 still follows after 132 s
// and song 6 after another 259 s, at 391000 ms.
TEST(Jukebox, AMissingFileLeavesTheSlotSilentAndTheCycleGoesOn) {
  Jukebox box(Config(132000 + 259000 + 1000), false);
  box.Start(4);
  EXPECT_FALSE(module_player::Playing());
  box.Run();
  EXPECT_EQ(box.starts, (Starts{{0, 4}, {132000, 5}, {391000, 6}}));
}

// Root mean square of samples from up to but not including to, scaled so that full level is 1.0.
// The range must not be empty, since its length is the divisor.
double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(to - from)) / 32768.0;
}

TEST(Jukebox, TheMusicIsSilentBeforeTheFirstSongAndSoundsAfterIt) {
  Jukebox box(Config(4000, {{2000, '0'}}), true);
  platform::MemoryAudioSink audio;
  box.host().SetAudioSink(&audio);
  box.Run();
  const size_t half = 2 * 44100 * 2;  // two seconds of stereo samples
  // The recording may fall short by 1470 values, which is 735 stereo frames or 1/60 s at 44100 Hz.
  ASSERT_GE(audio.samples.size(), 2 * half - 2 * 735);
  EXPECT_EQ(Rms(audio.samples, 0, half), 0.0);
  // Measuring starts 4410 values, or 50 ms of stereo, after the key press, which leaves the song a
  // moment to begin.
  EXPECT_GT(Rms(audio.samples, half + 4410, audio.samples.size()), 0.01);
  for (int16_t v : audio.samples) ASSERT_LT(std::abs(int(v)), 32767);
}

}  // namespace
