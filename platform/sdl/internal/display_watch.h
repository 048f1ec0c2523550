// platform/sdl/internal/display_watch.h — noticing that the display server went away (the X server
// ended, the session was logged out, the connection was killed) so the program can take its normal
// shutdown instead of the X library ending the process on the spot.
#pragma once

struct SDL_Window;

namespace platform {

// Watches the connection the window was made on (X11 only; other drivers are left as they are).
void WatchDisplayConnection(SDL_Window* window);
// True once the watched connection has been lost. Nothing may be asked of the display after that.
bool DisplayConnectionLost();

}  // namespace platform
