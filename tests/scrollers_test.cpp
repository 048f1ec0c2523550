// Tests of the big-font scroller (filter, spawning, glyph motion) and the two link tickers
// (text assembly, strip layout, offsets, the OR copy).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/components/forms.h"
#include "scrollers/big_font.h"
#include "scrollers/tickers.h"
#include "test_stage.h"

namespace {

// Steps the big-font scroller and the two tickers by hand, frame by frame, and checks the
// positions, text and pixels that result. A memo built here supplies the lines; the build
// functions take its unique_ptr and leave it null. Scroller and ticker state is global, so the
// scroller tests call ResetScroller before building a text. The tests that draw strips start the
// display before building them and release both before Finalize.
std::unique_ptr<TMemo> Memo(std::vector<std::string> lines) {
  auto memo = std::make_unique<TMemo>();
  memo->Lines = std::move(lines);
  return memo;
}

TEST(ScrollText, CapitalisesDropsWhatHasNoGlyphAndJoinsLinesWithNothing) {
  ResetScroller();
  // The comma, apostrophe, umlauts and ?:;/ vanish without leaving a gap. The space before ITS
  // survives because it ends the first line; the join itself adds none, so "/ab" and "cd" run
  // together as ABCD.
  auto memo = Memo({"hello, world! ", "it's \"ok\"\xA7 (1.5-2)", "", "\xE4\xC4?:;/ab", "cd"});
  BuildScrollText(memo);
  EXPECT_EQ(memo, nullptr);
  EXPECT_EQ(ScrollText, "HELLO WORLD! ITS \"OK\"\xA7 (1.5-2)ABCD");
  EXPECT_EQ(ScrollLength, static_cast<int>(ScrollText.size()));
  EXPECT_EQ(ScrollPos, 0);
  EXPECT_EQ(GlyphPixels, 0);
}

TEST(ScrollText, TheFirstGlyphStartsAtOnceAndRidesTheWave) {
  TestStage stage;
  ResetScroller();
  auto memo = Memo({"ab"});
  BuildScrollText(memo);
  SpawnNextGlyph();
  ASSERT_EQ(stage.engine.Count(), 1);
  auto* glyph = dynamic_cast<TBigFont*>(stage.engine.MoveOrder(0));
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(glyph->X, 880.0);
  EXPECT_EQ(glyph->Y, 0.0);
  EXPECT_EQ(glyph->Z(), 3);
  EXPECT_EQ(glyph->Character, 'A');
  stage.engine.MoveAll(16);
  EXPECT_EQ(glyph->X, 876.0);
  // The wave is a product of sine and cosine, which is half the sine of the doubled angle: 80 + 40
  // * sin(0.06) is about 82.4. That also bounds Y to 80 plus or minus 40, the range checked in the
  // loop below.
  EXPECT_NEAR(glyph->Y, 80 + 80 * std::sin(0.03) * std::cos(0.03), 1e-12);
  EXPECT_NEAR(glyph->Y, 82.4, 0.01);
  EXPECT_EQ(glyph->Pattern(), 10);  // the cell of 'A'
  // Starts at 2 because one move is already done. At 4 pixels a move, 880 - 4 * 235 = -60 puts the
  // 60-wide glyph just off the left edge, still alive; move 236 takes it to -64 and kills it. The
  // loop stops there, so the pointer is not read after a later move.
  for (int n = 2; n <= 500; ++n) {
    stage.engine.MoveAll(16);
    ASSERT_GE(glyph->Y, 40.0);
    ASSERT_LE(glyph->Y, 120.0);
    if (n == 235) {
      EXPECT_EQ(glyph->X, -60.0);
      EXPECT_FALSE(glyph->Killed());
    }
    if (n == 236) {
      EXPECT_EQ(glyph->X, -64.0);
      EXPECT_TRUE(glyph->Killed());
      break;
    }
  }
}

TEST(ScrollText, GlyphsFollowEdgeToEdgeByWidthAndTheTextWraps) {
  TestStage stage;
  ResetScroller();
  // The literal is split because a hex escape takes every hex digit that follows: "\xA7B" would be
  // read as one oversized character instead of \xA7 and B.
  auto memo =
      Memo({"A!\"\xA7"
            "B"});
  BuildScrollText(memo);
  struct Spawn {
    int frame;
    char ch;
    int width;
  };
  std::vector<Spawn> spawns;
  std::vector<TBigFont*> glyphs;
  for (int frame = 1; frame <= 200; ++frame) {
    stage.engine.MoveAll(16);
    // Counted after the move, so only a spawn can raise the number. A glyph is created after its
    // frame's move and first moves in the next frame.
    const int before = stage.engine.Count();
    SpawnNextGlyph();
    if (stage.engine.Count() > before) {
      auto* g = dynamic_cast<TBigFont*>(stage.engine.MoveOrder(stage.engine.Count() - 1));
      spawns.push_back({frame, g->Character, g->Width});
      glyphs.push_back(g);
    }
  }
  ASSERT_GE(spawns.size(), 6u);
  // Each gap is the previous width divided by 4 pixels a frame: 60 / 4 = 15 gives frame 16, 240 /
  // 4 = 60 gives 76, then 45, 30 and 15. The sixth entry is the text starting over at A. With 200
  // frames the first glyph has moved 199 times, short of the 236 that kill it, so the stored
  // pointers stay usable.
  const int want_frames[] = {1, 16, 76, 121, 151, 166};
  const char want_chars[] = {'A', '!', '"', '\xA7', 'B', 'A'};
  const int want_widths[] = {60, 240, 180, 120, 60, 60};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(spawns[i].frame, want_frames[i]) << i;
    EXPECT_EQ(spawns[i].ch, want_chars[i]) << i;
    EXPECT_EQ(spawns[i].width, want_widths[i]) << i;
  }
  // Edge to edge: each glyph starts where the one before it ends.
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(glyphs[i]->X - glyphs[i - 1]->X, want_widths[i - 1]);
  EXPECT_EQ(glyphs[1]->PictureItem, &PictureItem(assets::sc_Logo));
  EXPECT_EQ(glyphs[2]->PictureItem, &PictureItem(assets::sc_Dildo));
  EXPECT_EQ(glyphs[3]->PictureItem, &PictureItem(assets::sc_Popeye));
}

TEST(ScrollText, AnEmptyTextCreatesNoGlyph) {
  TestStage stage;
  ResetScroller();
  auto memo = Memo({"", ",,,"});
  BuildScrollText(memo);
  for (int i = 0; i < 50; ++i) SpawnNextGlyph();
  EXPECT_EQ(stage.engine.Count(), 0);
}

TEST(Tickers, TextStartsWithCodeZeroAndJoinsLinesWithTheMiddleDotSeparator) {
  const TMemo memo = *Memo({"", "HEAD", "a.example", "", "b.example"});
  // With false, an empty line after the first still gets its separator, so two separators meet;
  // with true it is skipped. The zero code is built with std::string(1, '\0') because a plain
  // literal would end at it.
  EXPECT_EQ(TickerText(memo, false),
            std::string(1, '\0') + " \xB7 HEAD \xB7 a.example \xB7  \xB7 b.example");
  EXPECT_EQ(TickerText(memo, true),
            std::string(1, '\0') + " \xB7 HEAD \xB7 a.example \xB7 b.example");
  EXPECT_EQ(TickerText(*Memo({""}), false), std::string(1, '\0'));
}

// Builds both strips as start-up does and returns the screen offsets of n frames.
std::vector<std::pair<int, int>> RunTickers(int frames) {
  std::vector<std::pair<int, int>> offsets;
  for (int i = 0; i < frames; ++i) {
    DrawUrlTicker();
    DrawGreetTicker();
    offsets.emplace_back(UrlTicker.Offset, GreetTicker.Offset);
  }
  return offsets;
}

TEST(Tickers, StripsSitAtTheBottomAndOffsetsRunToTheStripWidthThenWrap) {
  TestStage stage;
  stage.draw.StartDisplay();
  auto greet = Memo({""});
  auto url = Memo({"", "AB"});
  BuildTickerStrip(GreetTicker, greet, true);
  BuildTickerStrip(UrlTicker, url, false);
  EXPECT_EQ(greet, nullptr);
  EXPECT_EQ(GreetTicker.StripHeight, 8);
  EXPECT_EQ(GreetTicker.StripWidth, 640 + 8);    // the code-0 cell only
  EXPECT_EQ(UrlTicker.StripWidth, 640 + 8 * 6);  // code 0, " · ", "AB"
  // With a height of 8, the URL strip covers rows 457 to 464 and the greeting strip 466 to 473,
  // leaving row 465 free between them.
  EXPECT_EQ(GreetTicker.Top, 466);
  EXPECT_EQ(UrlTicker.Top, 457);
  EXPECT_EQ(UrlTicker.Offset, 1);
  // Both offsets start at 1; the URL ticker gains 1 a draw, the greeting ticker 2. Entry i is
  // taken after draw i + 1, so it holds i + 2 and 2i + 3 until the wrap.
  const auto offsets = RunTickers(700);
  EXPECT_EQ(offsets[0], std::make_pair(2, 3));
  EXPECT_EQ(offsets[1], std::make_pair(3, 5));
  // UrlTicker (688 wide): ..., 688, then 0, 1, 2.
  EXPECT_EQ(offsets[686].first, 688);
  EXPECT_EQ(offsets[687].first, 0);
  EXPECT_EQ(offsets[688].first, 1);
  // GreetTicker (648 wide): odd offsets up to 647, then 0, 2, 4.
  EXPECT_EQ(offsets[322].second, 647);
  // 647 + 2 = 649 passes the width of 648 and becomes 0, not the remainder 1, so the offsets are
  // even from here on.
  EXPECT_EQ(offsets[323].second, 0);
  EXPECT_EQ(offsets[324].second, 2);
  ReleaseTickerStrip(UrlTicker);
  ReleaseTickerStrip(GreetTicker);
  EXPECT_EQ(UrlTicker.Strip, nullptr);
  stage.draw.Finalize();
}

TEST(Tickers, TheOrCopyLeavesThePictureBetweenTheLetters) {
  TestStage stage;
  stage.draw.StartDisplay();
  Surface& back = stage.draw.BackBuffer();
  auto greet = Memo({"", "HI"});
  auto url = Memo({""});
  BuildTickerStrip(GreetTicker, greet, true);
  BuildTickerStrip(UrlTicker, url, false);
  const uint16_t under = 0x1234;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) back.At(x, y) = under;
  // Bring the text fully onto the screen: the strip's text starts at column 640.
  GreetTicker.Offset = 640 - 2;
  // The draw advances the offset by 2 first, from 638 to 640.
  DrawGreetTicker();
  int white = 0, kept = 0;
  for (int y = GreetTicker.Top; y < GreetTicker.Top + GreetTicker.StripHeight; ++y)
    for (int x = 0; x < 640; ++x) {
      // ORing a white pixel gives 0xFFFF and ORing a black one leaves 0x1234, so a third value
      // means the copy mixed colours. A plain copy would show 0 between the letters.
      const uint16_t p = back.At(x, y);
      if (p == 0xFFFF)
        ++white;
      else if (p == under)
        ++kept;
      else
        ADD_FAILURE() << "pixel " << x << "," << y << " = " << p;
    }
  EXPECT_GT(white, 20);
  // The text has 6 cells (code 0, three for the separator, HI), so at most 6 * 64 = 384 of the
  // 5120 pixels may change.
  EXPECT_GT(kept, 640 * 8 - 8 * 8 * 6);
  EXPECT_EQ(back.At(0, GreetTicker.Top - 1), under);
  ReleaseTickerStrip(UrlTicker);
  ReleaseTickerStrip(GreetTicker);
  stage.draw.Finalize();
}

}  // namespace
