// platform/sdl/host_sdl.cpp — the real machine for marrowtune1: a fullscreen-desktop SDL window
// (the desktop mode is never changed), or a decorated resizable one in the window mode (Alt+Enter
// and F11 switch), showing the 640 x 480 RGB565 back buffer 4:3 centred on black, sharp at the
// largest integer scale and smooth from there to the final size (our own scaler into the window
// surface when there is no GPU); vsync kept on displays of 60 Hz and faster, our own 60 Hz clock
// elsewhere, presents dropped rather than the show slowed when a frame cannot make its slot; key
// characters from text input; focus as activation; quit on window close, SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and the display server's loss; the SDL audio device; message boxes.
// This file makes and ends the host (the quit signals, SDL's hints) and holds the clock helpers
// the other parts share.
#include "platform/sdl/host_sdl.h"

#include "platform/sdl/internal/sdl_host.h"

#include <SDL.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace platform {
namespace sdl_host {

// The first quit signal's number.
volatile std::sig_atomic_t g_quit_signal = 0;

namespace {
extern "C" void OnQuitSignal(int sig) {
  if (!g_quit_signal) g_quit_signal = sig;
}
}  // namespace

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void SleepUntilNs(int64_t deadline) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(deadline % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    if (g_quit_signal) return;
  }
}

bool PathExists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

SdlHost::SdlHost(const SdlHostSettings& settings)
    : start_(std::chrono::steady_clock::now()), start_windowed_(settings.windowed) {
  // Interrupt, termination, hang-up (the terminal closed) and quit all end the show through
  // the normal shutdown. A hang-up the user asked to ignore (nohup) stays ignored.
  struct sigaction sa {};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGQUIT}) sigaction(sig, &sa, nullptr);
  struct sigaction hangup {};
  if (sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN)
    sigaction(SIGHUP, &sa, nullptr);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // How the desktop names us in its lists of sound streams and of programs that keep the
  // screen saver away. The window's title and class stay as they are.
  SDL_SetHint(SDL_HINT_APP_NAME, "Marrowtune1");
  SDL_SetHint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, "Playing a music intro");
  // SDL's own start, here on the main thread: the sound device is brought up on a thread of
  // its own (audio.cpp), and the first SDL call must not be made from two threads at once.
  SDL_Init(0);
}

SdlHost::~SdlHost() {
  CloseAudio();
  // The display server is gone: nothing more is asked of the dead connection.
  if (display_lost_) return;
  DestroyWindow();
  if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // SDL_Quit would wait for a sound thread that does not come back.
  if (!AudioLeftBehind()) SDL_Quit();
}

uint32_t SdlHost::RandomSeed() {
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count();
  return static_cast<uint32_t>(ns ^ (ns >> 32));
}

}  // namespace sdl_host

std::unique_ptr<Host> CreateSdlHost(const SdlHostSettings& settings) {
  return std::make_unique<sdl_host::SdlHost>(settings);
}

int QuitSignal() { return sdl_host::g_quit_signal; }

}  // namespace platform
