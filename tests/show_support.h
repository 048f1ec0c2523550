// tests/show_support.h — runs the whole program on the virtual host in a fresh working directory
// and records every tick of the frame timer: the scene state, the frames presented, the song.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "assets/catalogue.h"
#include "audio/jukebox.h"
#include "platform/host_virtual.h"
#include "platform/image_list.h"
#include "shell/main_form.h"
#include "shell/program.h"
#include "sprites/sprite_engine.h"
#include "stage/scene_state.h"

struct TickRecord {
  long tick = 0;
  int64_t ms = 0;
  int lag = 0;
  int phase_before = 0;
  int phase = 0;
  int counter = 0;
  long presented = 0;        // frames presented during the tick
  long frames_before = 0;    // frames presented before the tick
  int song = 0;
  int balls = 0;
  bool scrollers = false;
  std::optional<TRect> logo;
  int sprites = 0;
  int64_t song_due = 0;      // when the song timer fires next (ms), 0 when disarmed
};

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/mt-show-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    return names;
  }

 private:
  std::string path_;
};

struct ShowRun {
  std::vector<TickRecord> ticks;
  std::vector<std::string> message_boxes;
  int status = 0;
  long presents = 0;
  // Extra per-tick observation, called after the tick.
  std::function<void(TMainForm&, const TickRecord&)> on_tick;
  std::function<void(TMainForm&)> on_start;

  // Runs in dir (changing into it and back) until config's quit condition.
  void Run(platform::VirtualHostConfig config, const std::string& dir,
           platform::FrameSink* frames = nullptr, platform::AudioSink* audio = nullptr) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    platform::VirtualHost host(config);
    host.SetFrameSink(frames);
    host.SetAudioSink(audio);
    platform::SetHost(&host);
    ProgramHooks hooks;
    long tick = 0;
    hooks.form_created = [&](TMainForm& form) {
      if (on_start) on_start(form);
      auto inner = form.DXTimer.OnTimer;
      form.DXTimer.OnTimer = [&, inner](int lag) {
        TickRecord r;
        r.tick = ++tick;
        r.ms = host.NowNs() / 1000000;
        r.lag = lag;
        r.phase_before = ScenePhase;
        r.frames_before = form.DXDraw.PresentedFrames();
        PictureItem(assets::Biglogo).LastDrawn.reset();
        inner(lag);
        r.phase = ScenePhase;
        r.counter = PhaseCounter;
        r.presented = form.DXDraw.PresentedFrames() - r.frames_before;
        r.song = CurrentSong;
        r.balls = BallCount;
        r.scrollers = ScrollersActive;
        r.logo = PictureItem(assets::Biglogo).LastDrawn;
        r.sprites = TheStage.Engine ? TheStage.Engine->Count() : 0;
        r.song_due = form.Timer.Armed() ? form.Timer.DueAt() : 0;
        ticks.push_back(r);
        if (on_tick) on_tick(form, r);
      };
    };
    status = RunProgram(hooks);
    message_boxes = host.MessageBoxes();
    presents = host.PresentCount();
    platform::SetHost(nullptr);
    std::filesystem::current_path(old);
  }

  // The first tick whose phase after the tick is p.
  const TickRecord* FirstIn(int phase) const {
    for (const auto& t : ticks)
      if (t.phase == phase) return &t;
    return nullptr;
  }
};
