// The song notation the song generator reads: phrases, grids, echoes, patterns and the order
// list expanded into rows, and the faults a composer makes reported with their line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/song_facts.h"
#include "tools/gen/song_notation.h"

namespace {

using songtext::Cell;

struct PhraseCase {
  const char* body;
  std::vector<Cell> want;  // only rows listed here are compared, from row 0
  size_t rows;
};

Cell Note(int midi, int inst, int vol = -1, int fx = -1, int param = 0) {
  Cell c;
  c.note = midi, c.inst = inst, c.vol = vol, c.fx = fx, c.param = param;
  return c;
}
Cell Fx(int fx, int param) {
  Cell c;
  c.fx = fx, c.param = param;
  return c;
}
Cell Off() {
  Cell c;
  c.note = Cell::kOff;
  return c;
}

TEST(SongNotation, PhrasesExpandToRows) {
  const PhraseCase cases[] = {
      // Names, sharps and flats, lengths: own and default.
      {"@3 C4 /2 F#4 Bb3:3", {Note(60, 3), Note(66, 3), {}, Note(58, 3), {}, {}}, 6},
      // Effects on the first row, on every row, from a row on.
      {"@1 A4:3~4A3*", {Note(69, 1, -1, 4, 0xA3), Fx(4, 0xA3), Fx(4, 0xA3)}, 3},
      {"@1 A4:4~A02>2", {Note(69, 1), {}, Fx(10, 2), Fx(10, 2)}, 4},
      {"@2 C5~ED3 r:2~A01*", {Note(72, 2, -1, 14, 0xD3), Fx(10, 1), Fx(10, 1)}, 3},
      // Effects by name: two digits, or one for an E-command; the spans as for raw codes.
      {"@1 A4:3~vibrato=A3>1", {Note(69, 1), Fx(4, 0xA3), Fx(4, 0xA3)}, 3},
      {"@1 C4:2~retrig=3* =~key_off=01",
       {Note(60, 1, -1, 14, 0x93), Fx(14, 0x93), {Cell::kOff, 0, -1, 20, 1}},
       3},
      // Sticky volume, back to the instrument's own; a stop; one empty row.
      {"@1 v40 C4 D4 v- E4 = .", {Note(60, 1, 40), Note(62, 1, 40), Note(64, 1), Off(), {}}, 5},
      // Repeats, nested, glued to their notes.
      {"@1 [C4 [D4]x2]x2",
       {Note(60, 1), Note(62, 1), Note(62, 1), Note(60, 1), Note(62, 1), Note(62, 1)},
       6},
      // Bar lines where the bars end.
      {"@1 /8 C4 D4 | E4:16 |", {Note(60, 1)}, 32},
  };
  for (const PhraseCase& c : cases) {
    SCOPED_TRACE(c.body);
    const songtext::Rows rows = songtext::ExpandPhrase(c.body, 16, "test");
    ASSERT_EQ(rows.size(), c.rows);
    for (size_t r = 0; r < c.want.size(); ++r) EXPECT_EQ(rows[r], c.want[r]) << "row " << r;
  }
}

TEST(SongNotation, PhraseFaultsAreRefused) {
  const char* bad[] = {
      "C4",                 // a note before any instrument
      "@1 H4",              // no such note
      "@1 C4:0",            // a length below one row
      "@1 C4~4Z3",          // an effect parameter that is not hexadecimal
      "@1 C4:2~4A3*~A01*",  // two effects on one row
      "@1 /4 C4 | D4",      // a bar line in the middle of a bar
      "@1 [C4 D4",          // a repeat without its end
      "@1 C4 ]x2",          // an end without its repeat
      "@1 v65 C4",          // a volume above 64
      "@1 C4~wobble=12",    // an effect name that does not exist
      "@1 C4~retrig=13",    // an E-command with two digits
      "@1 C4~vibrato=A",    // a two-digit effect with one
  };
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    EXPECT_THROW(songtext::ExpandPhrase(body, 16, "test"), std::runtime_error);
  }
}

constexpr const char* kSong = R"(# a small song
song 4
tempo 125 6
rows 8
master 80
credit made for the test
inst 1 kick synth=drum tone=150
inst 2 lead_one synth=tone cycle=32
grid beat k=1 s=1,v30,G4 r=1,~E93
  k.s.r...
end
track line
  @2 C4:2 E4:2 # a comment after the notes
end
track echo = line delay=1 inst=1
pattern A = beat line+12 echo
pattern B vol=60 = - line,line
order [A]x2 B A+2
)";

TEST(SongNotation, SongsReadWhole) {
  const songtext::Song s = songtext::Parse(kSong, "song.txt");
  EXPECT_EQ(s.number, 4);
  EXPECT_EQ(s.bpm, 125);
  EXPECT_EQ(s.speed, 6);
  EXPECT_EQ(s.master, 80);
  ASSERT_EQ(s.credits.size(), 1u);
  EXPECT_EQ(s.instruments.at(2).name, "lead one");
  EXPECT_EQ(s.instruments.at(1).Num("tone"), 150);
  // Left out, a setting takes its default from the table, or the value of the one it follows.
  EXPECT_EQ(s.instruments.at(1).Num("cut"), 4000);
  EXPECT_EQ(s.instruments.at(2).Num("cut"), 40);
  EXPECT_EQ(s.instruments.at(2).Num("cut_end"), 40);
  EXPECT_EQ(s.instruments.at(2).Text("wave"), "saw");
  EXPECT_EQ(s.instruments.at(2).Text("env"), "");
  EXPECT_EQ(s.order, (std::vector<std::string>{"A", "A", "B", "A+2"}));

  // Grid characters: a drum at its own pitch that transposing leaves alone, volumes, effects.
  const auto a = songtext::PatternRows(s, s.patterns.at("A+2"));
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a[0][0].note, 60);
  EXPECT_FALSE(a[0][0].transposable);
  EXPECT_EQ(a[2][0].note, 67);
  EXPECT_EQ(a[2][0].vol, 30);
  EXPECT_EQ(a[4][0].fx, 14);
  EXPECT_EQ(a[4][0].param, 0x93);
  // The pattern's own transposition adds to the order's.
  EXPECT_EQ(a[0][1].note, 60 + 12 + 2);
  // The echo: one row later, on its own instrument, cut to the track's length.
  EXPECT_EQ(a[1][2].note, 62);
  EXPECT_EQ(a[1][2].inst, 1);
  EXPECT_EQ(a[3][2].note, 66);
  // Tracks joined one after another; a silent channel.
  // A pattern's level: every note of it quieter, the others at full level.
  EXPECT_EQ(s.patterns.at("B").level, 60);
  EXPECT_EQ(s.patterns.at("A").level, 100);
  const auto b = songtext::PatternRows(s, s.patterns.at("B"));
  ASSERT_EQ(b.size(), 8u);
  EXPECT_EQ(b[0][0].note, Cell::kNone);
  EXPECT_EQ(b[4][1].note, 60);
  EXPECT_EQ(b[6][1].note, 64);
}

TEST(SongNotation, SongFaultsNameTheirLine) {
  struct Case {
    const char* text;
    const char* where;
  };
  const Case cases[] = {
      {"song 1\nlouder 3\norder A\n", "song.txt:2"},
      {"song 1\ntrack t\n  @1 C4\n", "song.txt:2"},  // a block without 'end'
      {"song 1\ngrid g k=1\n  kx\nend\n", "song.txt:2"},
      {"song 1\ninst 1 a synth=tone\ninst 1 b synth=tone\n", "song.txt:3"},
      {"song 1\npattern A = nothing\n", "song.txt:2"},
      {"song 1\ncredit this credit line is far too long\n", "song.txt:2"},
      {"song 1\ntrack t\n  r:4\nend\npattern A = t\norder A B\n", "song.txt"},
      {"song 1\ntrack t\n  r:4\nend\n", "song.txt"},  // no order list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      songtext::Parse(c.text, "song.txt");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.where, 0), 0u) << e.what();
    }
  }
  // Instrument settings are checked against the table, with the line they are on.
  const Case settings[] = {
      {"song 1\n\ninst 1 pad synth=tone decy=3\n",
       "song.txt:3: a tone has no setting 'decy' (did you mean decay?)"},
      {"song 1\ninst 1 pad synth=tone vol=80\n", "song.txt:2: setting vol=80: outside 0 ... 64"},
      {"song 1\ninst 1 pad wave=sawtooth\n", "song.txt:2: setting wave=sawtooth: takes"},
      {"song 1\ninst 1 pad cycle=48\n", "song.txt:2: setting cycle=48: takes"},
      {"song 1\ninst 1 pad detune=lots\n", "song.txt:2: setting detune=lots: not a number"},
      {"song 1\ninst 1 kick synth=drum wave=saw\n", "song.txt:2: a drum has no setting 'wave'"},
      {"song 1\ninst 1 kick synth=bell\n", "song.txt:2: synth=bell"},
      {"song 1\nformat mod\ninst 1 pad env=1,2,64,100\n",
       "song.txt:3: setting env=1,2,64,100: a ProTracker"},
      {"song 1\nformat xm\ninst 1 pad env=1,2,80,100\n",
       "song.txt:3: setting env=1,2,80,100: four numbers"},
      {"song 1\ninst 1 pad chord=0,4,x\n", "song.txt:2: setting chord=0,4,x"},
      {"song 1\ninst 1 pad cut=3 cut=4\n", "song.txt:2: setting 'cut' given twice"},
      {"song 1\ntitle Marrow Anthem by Nobody\n", "song.txt:2: the title"},
      {"song 1\nseconds 2\n", "song.txt:2: the play time"},
      {"song 1\ntrack u\n  r:4\nend\npattern Q vol=0 = u\n", "song.txt:5: a pattern's level"},
      {"song 1\ntrack u\n  r:4\nend\npattern Q loud=3 = u\n",
       "song.txt:5: unknown pattern setting"},
  };
  for (const Case& c : settings) {
    SCOPED_TRACE(c.text);
    try {
      songtext::Parse(std::string(c.text) + "track t\n  r:4\nend\npattern A = t\norder A\n",
                      "song.txt");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.where, 0), 0u) << e.what();
    }
  }
  // A track longer than its pattern is found when the pattern is laid out.
  const songtext::Song s =
      songtext::Parse("song 1\nrows 2\ntrack t\n  r:3\nend\npattern A = t\norder A\n", "s");
  EXPECT_THROW(songtext::PatternRows(s, s.patterns.at("A")), std::runtime_error);
}

// Each song file is the one source of its title, play time and format; the song table the
// jukebox reads says the same, and the credits name the song from its title.
TEST(SongNotation, SongFilesAgreeWithTheSongTable) {
  for (const assets::SongFact& f : assets::kSongFacts) {
    char name[32];
    std::snprintf(name, sizeof name, "/song%02d.txt", f.number);
    const std::string path = std::string(MT_SONG_DIR) + name;
    SCOPED_TRACE(path);
    std::ifstream in(path);
    ASSERT_TRUE(in);
    std::ostringstream text;
    text << in.rdbuf();
    const songtext::Song s = songtext::Parse(text.str(), path);
    EXPECT_EQ(s.number, f.number);
    EXPECT_EQ(s.title, f.title);
    EXPECT_EQ(s.seconds, f.seconds);
    EXPECT_EQ(s.xm, f.format == assets::SongFormat::kXm);
    EXPECT_EQ(songtext::TitleName(s.title), assets::SongName(f));
    EXPECT_NE(std::find(s.credits.begin(), s.credits.end(), songtext::TitleName(s.title)),
              s.credits.end());
  }
}

// The listing shows every setting and effect with its default and range.
TEST(SongNotation, ListingNamesEverySetting) {
  const std::string list = songtext::SettingsListing();
  for (const songtext::Setting& st : songtext::Settings())
    EXPECT_NE(list.find(std::string("  ") + st.name + " "), std::string::npos) << st.name;
  for (const songtext::EffectName& e : songtext::EffectNames())
    EXPECT_NE(list.find(e.name), std::string::npos) << e.name;
  EXPECT_NE(list.find("0.5 ... 20"), std::string::npos);
}

}  // namespace
