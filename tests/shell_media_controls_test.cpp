// tests/shell_media_controls_test.cpp — what the desktop's media controls show of each song and
// which song Next and Previous play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/song_facts.h"
#include "shell/media_controls.h"

namespace {

// Checks how a song title is split into name, composers and credit, first on made-up titles and
// then on the whole song table, and that stepping through song numbers wraps at both ends. Each
// row here pairs a title with the parts ParseSongTitle must return.
struct TitleCase {
  std::string title;
  std::string name;
  std::vector<std::string> composers;
  std::string credit;
};

// The brackets give the name, " and " separates composers, and a trailing parenthesis becomes the
// credit without its parentheses. A title that does not fit comes back whole as the name, with no
// composers, even when only the closing bracket is absent.
TEST(MediaControls, SongTitlesTakenApart) {
  const std::vector<TitleCase> cases = {
      {"[Happy Bytes] by Wren Aldane", "Happy Bytes", {"Wren Aldane"}, ""},
      {"[Circuit Breaker] by Oskar Lune and Tindra Vale",
       "Circuit Breaker",
       {"Oskar Lune", "Tindra Vale"},
       ""},
      {"[Neon Cards] by Kestrel Ahn (Reconstructed by Mira Solberg)",
       "Neon Cards",
       {"Kestrel Ahn"},
       "Reconstructed by Mira Solberg"},
      {"[Dorian Drift] by Pim Carraway (Tuned Up by Ludo Fenn)",
       "Dorian Drift",
       {"Pim Carraway"},
       "Tuned Up by Ludo Fenn"},
      // Titles of another form are all name.
      {"Plain name", "Plain name", {}, ""},
      {"[Unclosed by Someone", "[Unclosed by Someone", {}, ""},
      {"", "", {}, ""},
  };
  for (const TitleCase& c : cases) {
    const SongCredits credits = ParseSongTitle(c.title);
    EXPECT_EQ(credits.name, c.name) << c.title;
    EXPECT_EQ(credits.composers, c.composers) << c.title;
    EXPECT_EQ(credits.credit, c.credit) << c.title;
  }
}

TEST(MediaControls, EverySongHasANameAndAComposer) {
  for (const assets::SongFact& fact : assets::kSongFacts) {
    const SongCredits credits = ParseSongTitle(fact.title);
    EXPECT_FALSE(credits.name.empty()) << fact.title;
    // A bracket left in the name, or a parenthesis in a composer, shows that a real title was not
    // split as intended.
    EXPECT_EQ(credits.name.find_first_of("[]"), std::string::npos) << fact.title;
    ASSERT_FALSE(credits.composers.empty()) << fact.title;
    for (const std::string& composer : credits.composers)
      EXPECT_EQ(composer.find_first_of("()"), std::string::npos) << fact.title;
  }
}

TEST(MediaControls, NextAndPreviousGoRoundTheTenSongs) {
  for (int song = 1; song <= 10; ++song) {
    const int next = NextSongNumber(song), previous = PreviousSongNumber(song);
    EXPECT_EQ(next, song == 10 ? 1 : song + 1) << song;
    EXPECT_EQ(previous, song == 1 ? 10 : song - 1) << song;
    // Previous must undo Next, also across the wrap: 10 goes to 1 and back to 10.
    EXPECT_EQ(PreviousSongNumber(next), song);
  }
}

}  // namespace
