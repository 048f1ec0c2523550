// platform/sdl/host_sdl.h — the real machine: a fullscreen-desktop SDL window (or, on request, a
// decorated resizable one) showing the back buffer scaled 4:3, our own 60 Hz pacing, text-input
// key characters, the SDL audio device.
#pragma once
#include <memory>

#include "platform/host/host.h"

namespace platform {
struct SdlHostSettings {
  bool windowed = false;  // start in the window mode instead of full screen
};

std::unique_ptr<Host> CreateSdlHost(const SdlHostSettings& settings = {});

// The number of the signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) that asked the SDL host's program to
// quit; 0 while none has.
int QuitSignal();
}  // namespace platform
