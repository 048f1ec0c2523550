// shell/tick_record.cpp — the per-tick recorder around the main form's frame timer.
#include "shell/tick_record.h"

#include <memory>

#include "assets/catalogue.h"
#include "audio/jukebox.h"
#include "platform/components/image_list.h"
#include "platform/host/host.h"
#include "scrollers/big_font.h"
#include "scrollers/tickers.h"
#include "shell/main_form.h"
#include "sprites/sprite_engine.h"
#include "stage/scene_state.h"

namespace {

// The big logo's picture, once the picture list holds it.
TPictureCollectionItem* LogoItem() {
  // The list may be unbound or still filling; its count must exceed the logo's index before the
  // item can be asked for.
  if (!TheStage.Images || TheStage.Images->Count() <= assets::Biglogo) return nullptr;
  return &PictureItem(assets::Biglogo);
}

// Runs from the destructor of After, so it sees the state the tick left even when the tick threw.
void ReadAfter(TMainForm& form, TickRecord& r) {
  r.phase = ScenePhase;
  r.counter = PhaseCounter;
  r.zoom = ZoomCounter;
  r.balls = BallCount;
  r.scrollers = ScrollersActive;
  r.sfx = SfxEnabled;
  r.song = CurrentSong;
  // With 120 frames presented before the tick and 121 now, the tick itself presented 1.
  r.presented = form.DXDraw.PresentedFrames() - r.frames_before;
  if (auto* logo = LogoItem()) r.logo = logo->LastDrawn;
  r.url_offset = UrlTicker.Offset;
  r.greet_offset = GreetTicker.Offset;
  r.song_due = form.Timer.Armed() ? form.Timer.DueAt() : 0;
  if (TheStage.Engine) {
    for (const TSprite* sprite : TheStage.Engine->DrawOrder()) {
      SpriteRecord s;
      s.id = sprite->Id();
      s.kind = sprite->Kind();
      s.x = sprite->X;
      s.y = sprite->Y;
      s.z = sprite->Z();
      if (const auto* image = dynamic_cast<const TImageSprite*>(sprite))
        s.pattern = image->Pattern();
      // A glyph is an image sprite too, so its record carries both pattern and character; a ball's
      // character stays empty.
      if (const auto* glyph = dynamic_cast<const TBigFont*>(sprite)) s.character = glyph->Character;
      r.sprites.push_back(s);
    }
  }
}

}  // namespace

void RecordTicks(TMainForm& form, TickHook hook) {
  auto inner = form.DXTimer.OnTimer;
  // The count is shared because copying a std::function copies its captures; each copy must go on
  // with the same numbering.
  auto tick = std::make_shared<long>(0);
  form.DXTimer.OnTimer = [inner, hook = std::move(hook), tick, &form](int lag) {
    TickRecord r;
    r.tick = ++*tick;
    r.ms = platform::CurrentHost().Milliseconds();
    r.lag = lag;
    r.phase_before = ScenePhase;
    r.frames_before = form.DXDraw.PresentedFrames();
    // Cleared before the tick, so a rectangle found afterwards was drawn during this tick and is
    // not left over from an earlier one.
    if (auto* logo = LogoItem()) logo->LastDrawn.reset();
    // The record is completed and handed on however the tick ends.
    struct After {
      TMainForm& form;
      TickRecord& r;
      const TickHook& hook;
      ~After() {
        ReadAfter(form, r);
        // The hook must not throw: destructors are noexcept by default, so an exception leaving
        // this one would end the program.
        hook(form, r);
      }
    } after{form, r, hook};
    if (inner) inner(lag);
  };
}
