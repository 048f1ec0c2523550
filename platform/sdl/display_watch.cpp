// platform/sdl/display_watch.cpp — the X connection's loss noticed: Xlib's I/O error handler is
// replaced by one that only notes the loss, and the per-display exit handler (which by default
// ends the process) by one that returns, after which the dead display refuses every request. The
// X library is the one SDL loaded; its two functions are looked up there, so nothing links it.
#include "platform/sdl/internal/display_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <csignal>

namespace platform {
namespace {

volatile std::sig_atomic_t g_lost = 0;

extern "C" int OnIoError(Display*) {
  g_lost = 1;
  return 0;
}

extern "C" void OnIoErrorExit(Display*, void*) {}

}  // namespace

void WatchDisplayConnection(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return;
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;
  using SetHandler = XIOErrorHandler (*)(XIOErrorHandler);
  using SetExitHandler = void (*)(Display*, void (*)(Display*, void*), void*);
  auto set_handler = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"));
  // From libX11 1.7 on. Without it, the X library still ends the process after our handler; the
  // program's last resort at exit then removes its files.
  auto set_exit_handler = reinterpret_cast<SetExitHandler>(dlsym(xlib, "XSetIOErrorExitHandler"));
  if (set_handler) set_handler(OnIoError);
  if (set_exit_handler) set_exit_handler(info.info.x11.display, OnIoErrorExit, nullptr);
  dlclose(xlib);  // SDL holds it loaded
}

bool DisplayConnectionLost() { return g_lost != 0; }

}  // namespace platform
