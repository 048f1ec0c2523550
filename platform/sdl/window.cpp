// platform/sdl/window.cpp — the SDL host's window: the video driver brought up, the window made
// (hidden until start-up is done, full screen or in the window mode), switched between the two
// modes, the cursor and the message boxes.
#include "platform/host/cp1252.h"
#include "platform/sdl/internal/display_watch.h"
#include "platform/sdl/internal/sdl_host.h"
#include "platform/sdl/internal/window_geometry.h"

#include <SDL.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
namespace sdl_host {
namespace {

// While a message box is up, a quit signal closes it as its OK would. SDL shows the box from a
// child process of the calling thread (its own connection to the display) and waits for it, taking
// no signal; so a watcher ends that child when a quit signal has come, and the wait returns.
class BoxWatch {
 public:
  BoxWatch() : caller_(gettid()) {
    try {
      watcher_ = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
    }
  }
  ~BoxWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable()) watcher_.join();
  }
  BoxWatch(const BoxWatch&) = delete;
  BoxWatch& operator=(const BoxWatch&) = delete;

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      changed_.wait_for(lock, std::chrono::milliseconds(20));
      if (done_ || !g_quit_signal) continue;
      // The box's process (and any other child the calling thread has made meanwhile: none
      // but the box's). It has our signal handlers, so only SIGKILL ends it.
      std::ifstream children("/proc/self/task/" + std::to_string(caller_) + "/children");
      for (long pid = 0; children >> pid;)
        if (pid > 0) kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }

  const pid_t caller_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread watcher_;
};

}  // namespace

bool SdlHost::CreateWindow(const std::string& title, const IconImage* icon) {
  if (window_) return true;
  if (!video_) {
    if (!StartVideo()) return false;
    video_ = true;
  }
  // The window is made hidden and shown once start-up is done (ShowWindow), so that a message
  // box of start-up stands over the desktop. Full screen, it is made as large as the display:
  // without a window manager nothing else would make it cover the screen.
  const SDL_Rect bounds = DisplayBounds(0);
  const WindowRect rect = start_windowed_ ? WindowedRect(UsableArea(0))
                                          : WindowRect{bounds.x, bounds.y, bounds.w, bounds.h};
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!start_windowed_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(title.c_str(), rect.x, rect.y, rect.w, rect.h, flags);
  if (!window_) {
    std::fprintf(stderr, "Marrowtune1: cannot create the window: %s\n", SDL_GetError());
    return false;
  }
  WatchDisplayConnection(window_);
  // Smaller than half the show's size, its text and the status lines could not be read.
  SDL_SetWindowMinimumSize(window_, kScreenWidth / 2, kScreenHeight / 2);
  fullscreen_window_ = !start_windowed_;
  shown_ = false;
  if (icon && icon->width > 0 && icon->height > 0 &&
      icon->argb.size() >= static_cast<size_t>(icon->width) * icon->height) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(icon->argb.data()), icon->width, icon->height, 32, icon->width * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (surface) {
      SDL_SetWindowIcon(window_, surface);
      SDL_FreeSurface(surface);
    }
  }
  ChoosePresentPath();
  SDL_StartTextInput();
  return true;
}

void SdlHost::DestroyWindow() {
  DestroyTextures();
  soft_ = false;
  surface_ = nullptr;
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  shown_ = false;
}

void SdlHost::ShowWindow() {
  if (!window_ || shown_) return;
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);  // and the keyboard focus with it
  shown_ = true;
}

void SdlHost::SetCursorVisible(bool visible) {
  cursor_visible_ = visible;
  if (video_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void SdlHost::ShowMessageBox(const std::string& caption, const std::string& text,
                             MessageBoxIcon icon) {
  const std::string utf8_caption = cp1252::ToUtf8Text(caption);
  const std::string utf8_text = cp1252::ToUtf8Text(text);
  const Uint32 flags =
      icon == MessageBoxIcon::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  bool shown = false;
  // After a quit signal no box is shown: it would be closed at once, as its OK would.
  if (video_ && !g_quit_signal) {
    // The box must be visible over the full-screen picture and usable with the mouse.
    const bool cursor = cursor_visible_;
    SDL_ShowCursor(SDL_ENABLE);
    // A hidden window is no parent: the box then stands on its own over the desktop.
    SDL_Window* parent = shown_ ? window_ : nullptr;
    BoxWatch watch;
    shown = SDL_ShowSimpleMessageBox(flags, utf8_caption.c_str(), utf8_text.c_str(), parent) == 0;
    SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
  }
  if (!shown || !window_) std::fprintf(stderr, "%s: %s\n", utf8_caption.c_str(), utf8_text.c_str());
}

// Between full screen and the window mode; the show runs on. The window comes back where and
// as large as it last was, the first time at its starting size. Its place is kept as its
// frame's corner, which is what a window manager places: SDL adds the border it knows of.
void SdlHost::ToggleFullscreen() {
  if (!window_) return;
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  int top = 0, left = 0, bottom = 0, right = 0;
  if (fullscreen_window_) {
    if (SDL_SetWindowFullscreen(window_, 0) != 0) return;
    fullscreen_window_ = false;
    if (!have_windowed_) windowed_ = WindowedRect(UsableArea(display));
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = 0;
    SDL_SetWindowPosition(window_, windowed_.x + left, windowed_.y + top);
  } else {
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = 0;
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    windowed_.x -= left;
    windowed_.y -= top;
    have_windowed_ = true;
    // Over the whole display first: without a window manager nothing else puts it there.
    const SDL_Rect bounds = DisplayBounds(display);
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
    SDL_SetWindowSize(window_, bounds.w, bounds.h);
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
    fullscreen_window_ = true;
  }
  Redraw();
}

SDL_Rect SdlHost::DisplayBounds(int display) {
  SDL_Rect r{0, 0, 2 * kScreenWidth, 2 * kScreenHeight};
  if (SDL_GetDisplayBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0)
    r = SDL_Rect{0, 0, 2 * kScreenWidth, 2 * kScreenHeight};
  return r;
}

// The display less the desktop's panels and docks, where the window manager tells.
WindowRect SdlHost::UsableArea(int display) {
  SDL_Rect r{};
  if (SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0)
    r = DisplayBounds(display);
  return WindowRect{r.x, r.y, r.w, r.h};
}

// Brings up a video driver that shows on a real screen: the one the environment names, else
// the display servers this session has and then the console. SDL's off-screen and dummy
// drivers show nothing, so without a display the window cannot be made.
bool SdlHost::StartVideo() {
  const char* named = std::getenv("SDL_VIDEODRIVER");
  const bool chosen = named && *named;
  if (!chosen) {
    std::string order;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    if (wayland && *wayland) order += "wayland,";
    if (x11 && *x11) order += "x11,";
    order += "kmsdrm";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, order.c_str());
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "Marrowtune1: no display (%s)\n", SDL_GetError());
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!chosen && driver &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    std::fprintf(stderr, "Marrowtune1: no display\n");
    return false;
  }
  return true;
}

}  // namespace sdl_host
}  // namespace platform
