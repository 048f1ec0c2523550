// scrollers/big_font.h — the big-font scroll text: the filtered text built at start-up, the
// per-frame spawning of glyph sprites, and the glyph sprite that rides the standing sine wave.
#pragma once
#include <memory>
#include <string>

#include "sprites/sprite_engine.h"

class TMemo;

// Characters that have a cell in the Bigfont picture, in cell order.
inline constexpr const char kGlyphSet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ().- ";
// Characters shown as whole pictures: the group logo, the small object, the sailor's face.
inline constexpr const char kPictureGlyphs[] = "!\"\xA7";

extern std::string ScrollText;
extern int ScrollLength;
extern int ScrollPos;
extern int GlyphPixels;
extern int LastGlyphWidth;

// Filters the memo's lines into ScrollText (small letters to capitals, everything without a glyph
// dropped, lines joined with nothing between) and destroys the memo.
void BuildScrollText(std::unique_ptr<TMemo>& memo);
// Creates the next glyph once the last one has moved clear of the entry point.
void SpawnNextGlyph();
// Back to the state at program start (tests).
void ResetScroller();

class TBigFont : public TImageSprite {
 public:
  TBigFont(TSpriteEngine* engine, double x, double y, int z, const std::string& character);
  void Advance(int lag_count) override;
  const char* Kind() const override { return "glyph"; }
  double WavePhase = 0.0;
  char Character;
};
