// controls/controls.h — the viewer's keys and the three status lines of the main show.
#pragma once
#include <cstdint>

// Digits pick songs ("0" is song 10), "s" toggles the balls' sound effects, space or Escape quit.
// The character is left unchanged.
void FormKeyPress(uint8_t& key);
// The help and status lines in the top-left corner, in blue over the show.
void DrawStatusOverlay();
