// tests/shell_start_song_test.cpp — the start option "begin with song N" (shell/start_song.h) on
// the whole program: the key comes in the loop turn after the tick that ends the colour bars.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/host_virtual.h"
#include "shell/main_form.h"
#include "shell/start_song.h"
#include "show_support.h"
#include "stage/scene_state.h"

namespace {

TEST(StartSong, PressesItsKeyInTheTurnAfterTheColourBarsEnd) {
  struct Case {
    int option;                               // 0: not given
    std::vector<platform::ScriptedKey> keys;  // typed during the colour bars
    int song_after;                           // the song of the tick after the bars end
  };
  for (const Case& c : std::vector<Case>{
           {0, {}, 10},
           {3, {}, 3},
           {1, {}, 1},
           {10, {}, 10},
           {7, {{1000, '5'}}, 7},
           // A key typed while the bars run is replaced by song 10 when they end.
           {0, {{1000, '5'}}, 10},
       }) {
    SCOPED_TRACE(c.option);
    TempDir dir;
    ShowRun run;
    run.on_start = [&](TMainForm& form) { PressSongKeyAfterColourBars(form, c.option); };
    platform::VirtualHostConfig config;
    config.seed = 5;
    config.keys = c.keys;
    config.quit_at_ms = 5000;
    run.Run(config, dir.path());
    size_t end = 0;
    while (end < run.ticks.size() && run.ticks[end].phase == phDecrunch) ++end;
    ASSERT_LT(end + 1, run.ticks.size());
    EXPECT_EQ(run.ticks[end].phase_before, phDecrunch);
    EXPECT_EQ(run.ticks[end].song, 10) << "the tick that ends the bars starts song 10";
    EXPECT_EQ(run.ticks[end + 1].song, c.song_after);
    EXPECT_EQ(run.ticks.back().song, c.song_after) << "and nothing else changes it";
  }
  EXPECT_EQ(SongKey(10), '0');
  EXPECT_EQ(SongKey(4), '4');
}

}  // namespace
