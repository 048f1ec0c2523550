// tests/show_support.h — runs the whole program on the virtual host in a fresh working directory
// and keeps the record of every tick of the frame timer (shell/tick_record.h).
#pragma once
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assets/catalogue.h"
#include "audio/jukebox.h"
#include "platform/components/image_list.h"
#include "platform/host/host_virtual.h"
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

// Runs body in a forked child and returns the text it reported; an abnormal end is reported too.
inline std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    const std::string report = body();
    size_t done = 0;
    while (done < report.size()) {
      const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
    report += " [child ended abnormally, wait status " + std::to_string(wstatus) + "]";
  return report;
}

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
