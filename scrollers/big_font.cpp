// scrollers/big_font.cpp — the scroll text filter, the glyph spawner and the glyph's wave motion.
#include "scrollers/big_font.h"

#include <cmath>
#include <cstring>

#include "assets/catalogue.h"
#include "platform/components/forms.h"
#include "platform/components/image_list.h"
#include "stage/scene_state.h"

// Turns a memo's text into a row of glyph sprites that enter at the right and drift left on a
// wave. BuildScrollText prepares the text once, and SpawnNextGlyph then takes one character at a
// time from it, starting again after the last. The two halves meet in LastGlyphWidth: each new
// TBigFont writes its width there, and the spawner waits that many pixels before it creates the
// next.
std::string ScrollText;
int ScrollLength = 0;
int ScrollPos = 0;
int GlyphPixels = 0;
int LastGlyphWidth = 0;

namespace {
constexpr double kSpawnX = 880;
constexpr int kGlyphZ = 3;
// Shared by the spawner's count and the sprite's movement; with different values the glyphs would
// overlap or drift apart.
constexpr int kStep = 4;

// 1-based position of c in the set, 0 when absent (the terminating zero never matches).
int PositionIn(const char* set, char c) {
  const char* p = c ? std::strchr(set, c) : nullptr;
  return p ? static_cast<int>(p - set) + 1 : 0;
}
}  // namespace

void ResetScroller() {
  ScrollText.clear();
  ScrollLength = ScrollPos = GlyphPixels = LastGlyphWidth = 0;
}

void BuildScrollText(std::unique_ptr<TMemo>& memo) {
  ScrollPos = 0;
  GlyphPixels = 0;
  ScrollText.clear();
  if (memo) {
    for (const std::string& line : memo->Lines)
      for (char c : line) {
        // Capitals first, because the glyph set holds no small letters and would drop them.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (PositionIn(kPictureGlyphs, c) || PositionIn(kGlyphSet, c)) ScrollText += c;
      }
  }
  memo.reset();
  ScrollLength = static_cast<int>(ScrollText.size());
}

void SpawnNextGlyph() {
  GlyphPixels += kStep;
  // A glyph 32 pixels wide holds back the next one for eight calls; the starting width of 0 lets
  // the first out at once.
  if (GlyphPixels < LastGlyphWidth) return;
  // An empty text has no character to show: nothing is created.
  if (ScrollLength <= 0) return;
  GlyphPixels = 0;
  ++ScrollPos;
  if (ScrollPos > ScrollLength) ScrollPos = 1;
  TheStage.Engine->Create<TBigFont>(kSpawnX, 0.0, kGlyphZ,
                                    std::string(1, ScrollText[static_cast<size_t>(ScrollPos - 1)]));
}

TBigFont::TBigFont(TSpriteEngine* engine, double x, double y, int z, const std::string& character)
    : TImageSprite(engine), Character(character.empty() ? ' ' : character[0]) {
  int picture = assets::Bigfont;
  int glyph = 0;
  if (const int n = PositionIn(kPictureGlyphs, Character)) {
    picture = assets::sc_Logo + (n - 1);
  } else {
    // Cells count from 0, so 'A', eleventh in the set, is cell 10. A character outside both sets
    // would give -1, which the filter in BuildScrollText prevents.
    glyph = PositionIn(kGlyphSet, Character) - 1;
  }
  PictureItem = &::PictureItem(picture);
  Width = PictureItem->Width();
  Height = PictureItem->Height();
  LastGlyphWidth = Width;
  FrameLooped = false;
  FrameSpeed = 0;
  FrameCount = 0;
  FrameBase = glyph;
  FramePos = glyph;
  X = x;
  Y = y;
  SetZ(z);
}

void TBigFont::Advance(int lag_count) {
  FrameStep(lag_count);
  WavePhase += 0.03;
  // sin times cos is half the sine of the doubled angle, so Y swings between 40 and 120.
  Y = std::sin(WavePhase) * (std::cos(WavePhase) * 80) + 80;
  X -= kStep;
  if (X < -Width) Kill();
}
