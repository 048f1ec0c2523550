// platform/sdl/internal/window_geometry.h — where the SDL host puts its window in the window mode:
// pure arithmetic on the desktop's usable area, so it is tested without a display.
#pragma once

namespace platform {

struct WindowRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const WindowRect&) const = default;
};

// The window's inside at the start of the window mode, centred in the usable desktop area: the
// largest whole multiple of 640 x 480 that fits in 90 % of that area (a sharp picture with room
// left for the title bar and the panels); where not even 640 x 480 fits, the largest 4:3 size
// that does.
WindowRect WindowedRect(const WindowRect& usable);

}  // namespace platform
