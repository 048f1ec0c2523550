// When the main window appears: once start-up is done and after any message box start-up showed,
// so that a box never stands over a window that covers the screen; after the resource error not
// at all. Each case runs in a child process (one of them limits file sizes) and reports the order
// of what the host was asked to show.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/host/host_virtual.h"
#include "shell/program.h"
#include "show_support.h"

namespace {

// The virtual host, writing down each message box and the window's showing, in order.
class WatchingHost : public platform::VirtualHost {
 public:
  using VirtualHost::VirtualHost;
  void ShowWindow() override {
    shown_ = true;
    events += Fullscreen() ? "[window full screen]" : "[window]";
  }
  void ShowMessageBox(const std::string& caption, const std::string& text,
                      platform::MessageBoxIcon icon) override {
    events += shown_ ? "[box over the window]" : "[box]";
    VirtualHost::ShowMessageBox(caption, text, icon);
  }
  std::string events;

 private:
  bool shown_ = false;
};

// Runs the program in a child process, in a fresh directory, after `confine`; returns the events
// and the exit status, as "EVENTS status N".
std::string RunInChild(platform::VirtualHostConfig config, const std::function<void()>& confine) {
  return InChild([&] {
    TempDir dir;
    if (chdir(dir.path().c_str()) != 0) return std::string("chdir failed");
    if (confine) confine();
    WatchingHost host(config);
    platform::SetHost(&host);
    const int status = RunProgram();
    platform::SetHost(nullptr);
    return host.events + " status " + std::to_string(status);
  });
}

TEST(MainWindow, IsShownAfterStartUpAndAfterItsMessageBoxes) {
  struct Case {
    const char* name;
    platform::VirtualHostConfig config;
    std::function<void()> confine;
    const char* want;
  };
  platform::VirtualHostConfig normal;
  normal.quit_after_frames = 3;
  platform::VirtualHostConfig no_display;
  no_display.no_display = true;
  no_display.keys = {{500, 27}};   // Escape ends it
  no_display.quit_at_ms = 60'000;  // and should it not, a quit request does
  const auto no_room = [] {
    const rlimit limit{0, 0};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  const Case cases[] = {
      {"normal start", normal, {}, "[window full screen] status 0"},
      {"display cannot be started", no_display, {}, "[box][window] status 1"},
      {"resource error", normal, no_room, "[box] status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunInChild(c.config, c.confine), c.want);
  }
}

}  // namespace
