// Tests of the three stored texts: the scroll text and the two link lists, as the scroller and
// the tickers read them (code-page 1252 lines, CR LF line ends).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets/catalogue.h"
#include "assets/embedded.h"

namespace {

using assets::CarrierLines;

TEST(StoredTexts, LineCountsAndLineEnds) {
  const struct {
    assets::TextCarrier carrier;
    size_t lines;
  } cases[] = {
      {assets::MainScroller, 244}, {assets::URLScroller, 47}, {assets::GreetingsScroller, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(assets::CarrierFile(c.carrier));
    EXPECT_EQ(CarrierLines(c.carrier).size(), c.lines);
    // Every line ends with CR LF, and neither byte occurs anywhere else.
    const auto bytes = assets::FindEmbedded(assets::CarrierFile(c.carrier));
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    size_t breaks = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++breaks;
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
      }
      if (text[i] == '\r') {
        EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at byte " << i;
      }
      EXPECT_FALSE(static_cast<unsigned char>(text[i]) < 32 && text[i] != '\r' && text[i] != '\n')
          << "control byte at " << i;
    }
    EXPECT_EQ(breaks, c.lines);
  }
}

TEST(StoredTexts, ScrollTextShape) {
  const std::vector<std::string> lines = CarrierLines(assets::MainScroller);
  ASSERT_EQ(lines.size(), 244u);
  size_t chars = 0;
  for (const std::string& l : lines) chars += l.size();
  EXPECT_EQ(chars, 22663u);
  EXPECT_TRUE(lines[4].empty()) << "the fifth line is empty";
  // Lines are joined with nothing between them: a line that does not end with a space would
  // glue its last word to the next line's first.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty()) {
      EXPECT_EQ(lines[i].back(), ' ') << "line " << i + 1;
    }
  }
}

// The three picture characters (the logo, the small object, the sailor) are seen early and
// often: each within the first 700 characters the scroller shows (a few minutes in) and at least
// five times in all. Shown characters are counted as the scroller keeps them: small letters
// become capitals, anything without a glyph or picture is dropped, lines are joined directly.
TEST(StoredTexts, ScrollTextPicturesComeEarlyAndOften) {
  const std::string glyphs = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ().- ", pictures = "!\"\xA7";
  std::string shown;
  for (const std::string& l : CarrierLines(assets::MainScroller))
    for (char c : l) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (glyphs.find(c) != std::string::npos || pictures.find(c) != std::string::npos) shown += c;
    }
  ASSERT_GT(shown.size(), 700u);
  for (char picture : pictures) {
    SCOPED_TRACE(int(static_cast<unsigned char>(picture)));
    EXPECT_LT(shown.find(picture), 700u) << "first shown at " << shown.find(picture);
    EXPECT_GE(std::count(shown.begin(), shown.end(), picture), 5);
  }
}

bool ReservedHost(const std::string& entry) {
  const std::string host = entry.substr(0, entry.find('/'));
  for (const char* suffix :
       {".example", ".test", ".invalid", ".example.com", ".example.net", ".example.org"}) {
    const std::string s(suffix);
    if (host.size() > s.size() && host.compare(host.size() - s.size(), s.size(), s) == 0)
      return true;
  }
  return host == "example.com" || host == "example.net" || host == "example.org";
}

TEST(StoredTexts, LinkListsShape) {
  for (assets::TextCarrier carrier : {assets::URLScroller, assets::GreetingsScroller}) {
    SCOPED_TRACE(assets::CarrierFile(carrier));
    const std::vector<std::string> lines = CarrierLines(carrier);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[0].empty()) << "the first line is empty";
    const std::string& heading = lines[1];
    EXPECT_FALSE(heading.empty());
    bool letters = false;
    for (char c : heading) {
      EXPECT_FALSE(c >= 'a' && c <= 'z') << "heading not in capitals: " << heading;
      letters = letters || (c >= 'A' && c <= 'Z');
    }
    EXPECT_TRUE(letters) << heading;
    for (size_t i = 2; i < lines.size(); ++i) {
      const std::string& e = lines[i];
      EXPECT_FALSE(e.empty()) << "empty entry at line " << i + 1;
      EXPECT_EQ(e.find(' '), std::string::npos) << "space in entry: " << e;
      // Invented addresses only: reserved names, never a real site.
      EXPECT_TRUE(ReservedHost(e)) << "not a reserved name: " << e;
    }
  }
}

}  // namespace
