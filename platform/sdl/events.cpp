// platform/sdl/events.cpp — the SDL host's events: SDL's events, a quit signal and the display's
// loss turned into host events (key characters, activation, quit), the window mode's keys, and
// the millisecond clock and the sleeps that read events meanwhile.
#include "platform/host/cp1252.h"
#include "platform/sdl/internal/display_watch.h"
#include "platform/sdl/internal/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace platform {
namespace sdl_host {

uint32_t SdlHost::Milliseconds() {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The window's events are read (and only queued) while the program sleeps, so the desktop does
// not take a long blocking wait for a hung window; keys are still handled afterwards, in order.
void SdlHost::Sleep(uint32_t ms) {
  Pump(0);
  SleepUntilNs(NowNs() + int64_t{ms} * 1'000'000);
}

bool SdlHost::QuitPending() {
  Pump(0);
  return std::any_of(pending_.begin(), pending_.end(),
                     [](const HostEvent& e) { return e.kind == HostEvent::Kind::Quit; });
}

bool SdlHost::PollEvent(HostEvent& event) {
  Pump(0);
  if (pending_.empty()) return false;
  event = pending_.front();
  pending_.pop_front();
  return true;
}

void SdlHost::Wake() {
  woken_ = true;
  // An event of no meaning ends SDL's wait; Pump passes over it. (Without SDL's event queue
  // running the push does nothing, and the wait's next slice notices the flag.)
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  SDL_PushEvent(&e);
}

void SdlHost::WaitEvent(int timeout_ms) {
  const int64_t end = timeout_ms < 0 ? INT64_MAX : NowNs() + int64_t{timeout_ms} * 1'000'000;
  while (true) {
    Pump(0);
    if (!pending_.empty() || woken_.exchange(false)) return;
    const int64_t now = NowNs();
    if (now >= end) return;
    // In slices, so a quit signal is noticed soon.
    const int64_t slice = std::min<int64_t>(end - now, 50'000'000);
    if (video_) {
      SDL_WaitEventTimeout(nullptr, static_cast<int>(std::max<int64_t>(1, slice / 1'000'000)));
    } else {
      SleepUntilNs(now + slice);
    }
  }
}

// The display server went away: a quit request, and from now on the window and everything on
// it are forgotten unasked (any call would go to the dead connection).
void SdlHost::ForgetLostDisplay() {
  if (display_lost_ || !DisplayConnectionLost()) return;
  display_lost_ = true;
  std::fprintf(stderr, "Marrowtune1: the connection to the display was lost\n");
  Push(HostEvent::Kind::Quit);
  stream_ = scaled_ = nullptr;
  renderer_ = nullptr;
  surface_ = nullptr;
  soft_ = false;
  window_ = nullptr;
  video_ = false;
}

// Turns pending SDL events (and a quit signal, and the display's loss) into host events.
void SdlHost::Pump(int) {
  if (g_quit_signal && !quit_signalled_) {
    quit_signalled_ = true;
    Push(HostEvent::Kind::Quit);
  }
  ForgetLostDisplay();
  if (!video_) return;
  SDL_Event e;
  while (!DisplayConnectionLost() && SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        Push(HostEvent::Kind::Quit);
        break;
      case SDL_TEXTINPUT:
        for (const char byte : cp1252::FromUtf8(e.text.text))
          Push(HostEvent::Kind::Char, static_cast<uint8_t>(byte));
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode key = e.key.keysym.sym;
        const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        if (((key == SDLK_RETURN || key == SDLK_KP_ENTER) && alt) || key == SDLK_F11) {
          if (!e.key.repeat) ToggleFullscreen();
        } else if (key == SDLK_ESCAPE) {
          Push(HostEvent::Kind::Char, 27);
        } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
          Push(HostEvent::Kind::Char, 13);
        } else if (key == SDLK_BACKSPACE) {
          Push(HostEvent::Kind::Char, 8);
        } else if (key == SDLK_TAB && !alt) {
          Push(HostEvent::Kind::Char, 9);
        }
        break;
      }
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            Push(HostEvent::Kind::Activate);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            Push(HostEvent::Kind::Deactivate);
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            Redraw();
            break;
          default:
            break;
        }
        break;
      case SDL_RENDER_DEVICE_RESET:
        // Every texture is gone: make the frame texture again, the scaled one on demand.
        if (stream_) {
          DestroyTextures();
          CreateTextures();
          has_frame_ = false;
        }
        break;
      default:
        break;
    }
  }
  ForgetLostDisplay();
}

}  // namespace sdl_host
}  // namespace platform
