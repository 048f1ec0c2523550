// Tests of the status overlay: three blue lines in the Topaz font, pixel for pixel over the show.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "assets/catalogue.h"
#include "assets/embedded.h"
#include "audio/jukebox.h"
#include "controls/controls.h"
#include "platform/components/fonts.h"
#include "test_stage.h"

namespace {

// Expected frame: the background colour with the text's glyph pixels in pure blue.
void Expect(Surface& want, int y, const std::string& text, const fonts::Strike& strike) {
  int x = 0;
  for (unsigned char c : text) {
    strike.ForEachPixel(c, [&](int gx, int gy) {
      if (x + gx < 640 && y + gy < 480) want.At(x + gx, y + gy) = 0x001F;
    });
    x += strike.Advance(c);
  }
}

TEST(StatusOverlay, ThreeBlueLinesInTopazOverTheShow) {
  auto font = assets::FindEmbedded(assets::kFontFile);
  ASSERT_FALSE(font.empty()) << assets::kFontFile << " is not embedded";
  const std::string path = "/tmp/mt-status-topaz.fon";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(font.data()), static_cast<long>(font.size()));
  ASSERT_GT(AddFontResourceA(path.c_str()), 0);
  const fonts::Strike& strike = fonts::Select("Topaz", 10);
  ASSERT_EQ(strike.Height(), 8);

  TestStage stage;
  stage.draw.StartDisplay();
  FillSongTable();
  struct Case {
    bool sfx;
    int song;
    const char* word;
  };
  for (const Case& c : {Case{true, 10, "on"}, Case{false, 5, "off"}}) {
    SfxEnabled = c.sfx;
    CurrentSong = c.song;
    Surface& back = stage.draw.BackBuffer();
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) back.At(x, y) = 0x4208;
    Surface want = back;
    // A solid brush left by someone else must not box the text.
    SurfaceCanvas().Brush.SetColor(clWhite);
    DrawStatusOverlay();
    EXPECT_FALSE(SurfaceCanvas().HandleAllocated());
    Expect(want, 0, "Exit with Escape or Spacebar.", strike);
    Expect(want, 11, "Change Music with Keys from 0 to 9. Toggle SFX on/off with S.", strike);
    Expect(want, 22, std::string("SFX: ") + c.word + ", MUSIC: " + Songs[c.song].Title, strike);
    int diffs = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) diffs += back.At(x, y) != want.At(x, y);
    EXPECT_EQ(diffs, 0) << "sfx " << c.sfx;
  }
  stage.draw.Finalize();
  RemoveFontResourceA(path.c_str());
  std::remove(path.c_str());
}

}  // namespace
