// platform/host_sdl.h — the real machine: a borderless fullscreen-desktop SDL window showing the
// back buffer scaled 4:3, our own 60 Hz pacing, text-input key characters, the SDL audio device.
#pragma once
#include <memory>

#include "platform/host.h"

namespace platform {
std::unique_ptr<Host> CreateSdlHost();
}
