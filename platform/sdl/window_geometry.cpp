// platform/sdl/window_geometry.cpp — the window mode's starting size and place.
#include "platform/sdl/internal/window_geometry.h"

#include <algorithm>
#include <cstdint>

#include "platform/host/host.h"

namespace platform {

// Nine tenths of the usable area bound the size: the largest whole multiple of the screen that
// fits, else a 4:3 rectangle.
WindowRect WindowedRect(const WindowRect& usable) {
  const int room_w = static_cast<int>(int64_t{std::max(usable.w, 0)} * 9 / 10);
  const int room_h = static_cast<int>(int64_t{std::max(usable.h, 0)} * 9 / 10);
  WindowRect r;
  const int factor = std::min(room_w / kScreenWidth, room_h / kScreenHeight);
  if (factor >= 1) {
    r.w = kScreenWidth * factor;
    r.h = kScreenHeight * factor;
  } else if (int64_t{room_w} * 3 >= int64_t{room_h} * 4) {
    // Height limits here: room of 450 by 270 gives 360 by 270. The minimum of 3 keeps the width
    // from reaching zero.
    r.h = std::max(room_h, 3);
    r.w = r.h * 4 / 3;
  } else {
    r.w = std::max(room_w, 4);
    r.h = r.w * 3 / 4;
  }
  // Adding the area's own origin keeps the window on its display.
  r.x = usable.x + (usable.w - r.w) / 2;
  r.y = usable.y + (usable.h - r.h) / 2;
  return r;
}

}  // namespace platform
