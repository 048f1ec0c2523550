// tests/show_support.h — runs the whole program on the virtual host in a fresh working directory
// and keeps the record of every tick of the frame timer (shell/tick_record.h).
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
#include "shell/tick_record.h"
#include "sprites/sprite_engine.h"
#include "stage/scene_state.h"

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
    hooks.form_created = [&](TMainForm& form) {
      if (on_start) on_start(form);
    };
    hooks.tick = [&](TMainForm& form, const TickRecord& r) {
      ticks.push_back(r);
      if (on_tick) on_tick(form, r);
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
