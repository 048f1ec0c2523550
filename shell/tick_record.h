// shell/tick_record.h — what one tick of the frame timer did: the show state before and after it,
// the frames it presented and the sprites it left. The program hands one record per tick to the
// tick hook of RunProgram; the record tool's trace and the whole-show tests read them.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/gfx/types.h"

class TMainForm;

// A sprite after the tick, in draw order.
struct SpriteRecord {
  long id = 0;
  const char* kind = "";
  double x = 0.0;
  double y = 0.0;
  int z = 0;
  std::optional<int> pattern;     // picture sprites
  std::optional<char> character;  // scroller glyphs
};

struct TickRecord {
  long tick = 0;   // from 1
  int64_t ms = 0;  // the clock at the start of the tick
  int lag = 0;
  int phase_before = 0;
  long frames_before = 0;  // frames presented before the tick
  // After the tick:
  int phase = 0;
  int counter = 0;
  double zoom = 0.0;
  int balls = 0;
  bool scrollers = false;
  bool sfx = false;
  int song = 0;
  long presented = 0;         // frames presented during the tick
  std::optional<TRect> logo;  // where the big logo was drawn during the tick
  int url_offset = 0;
  int greet_offset = 0;
  int64_t song_due = 0;  // when the song timer fires next (ms), 0 when disarmed
  std::vector<SpriteRecord> sprites;
};

using TickHook = std::function<void(TMainForm&, const TickRecord&)>;

// Wraps the form's frame timer so hook gets a record after every tick (also after a tick that
// threw, before the exception goes on to the application's handler).
void RecordTicks(TMainForm& form, TickHook hook);
