// tools/gen/song_notation.h — the text notation the songs are written in, and its expansion into
// tracker rows.
//
// A song file is a list of lines; '#' at the start of a word begins a comment. Header lines:
//   song N                 the song's number in the song table (1 ... 10)
//   title [NAME] by WHO    the title the jukebox shows; NAME is also the module's own title
//   seconds S              the play time: the module lasts exactly this long, then loops
//   format xm|mod          a 6-channel FastTracker 2 module or a 4-channel ProTracker one
//   tempo BPM SPEED        the tempo (ticks per minute / 2.5) and the ticks per row
//   bar ROWS               rows per bar (16 by default; 12 for three beats), checked by '|'
//   rows ROWS              rows per pattern (64 by default)
//   master PERCENT         scales every instrument's volume
//   credit TEXT            a line for the free sample-name slots, as modules carry their credits;
//                          {name} stands for the NAME of the title and {by} for "by WHO"
//   inst N NAME key=value ...   instrument N (1 ... 31) with its synthesis settings: the table
//                          below (`gen_songs --list-settings` prints it) names each setting, the
//                          synths that take it, its default, its range and its meaning
//
// Tracks are one channel's rows, written as phrases:
//   track NAME
//     @2 /4 v48 C4 D4 E4:8~4A3>2 r:2 G4:2~304 | [A3 B3]x2 = ...
//   end
// Tokens: a note (C4, F#3, Bb2; C4 is middle C) lasts the current length; 'r' rests, '=' stops
// the note (a key-off or volume 0), '.' is one empty row. ':N' sets a token's own length in rows,
// '@N' the instrument, '/N' the length, 'vN' the volume (0 ... 64, sticky; 'v-' back to the
// instrument's own). Effects follow a token by name, '~vibrato=A3' (the parameter in hex; one
// digit for the E-commands such as '~retrig=3'), or as the tracker writes them, '~4A3' (X the
// effect, YY its parameter): on the token's first row, on every row with '~vibrato=A3*', from
// row K on with '~vibrato=A3>K'. '[ ... ]xN' repeats, '|' checks that a bar line falls there.
//
// An echo repeats another track later, cut to its length, on another instrument:
//   track leadecho = lead delay=3 inst=7
// Drum tracks are grids, one character per row:
//   grid NAME k=1 s=2,v40 r=2,~E93 t=5,G3
//     k...s...k.k.s...|k...s...k.ks.sss
//   end
// Patterns give each channel its tracks, one after another, joined with ','; each track name
// may be transposed ('+N'/'-N' semitones, pitched notes only); '-' leaves the channel empty:
//   pattern A = beat,beat,beat,fill bassline,bassline-3,bassline+5 lead+12 -
//   pattern End rows=48 = drums bass lead pad
//   pattern Breakdown vol=60 = - bass lead pad     every note at 60 % of its volume
// The order list plays patterns one after another; it may span lines, use '[ ... ]xN' and name
// a pattern transposed ('B+2'):
//   order A A [B C]x2 B+2 End
#pragma once
#include <map>
#include <span>
#include <string>
#include <vector>

namespace songtext {

// One instrument setting.
struct Setting {
  enum Kind { kNumber, kWord, kList };
  const char* name;
  const char* synths;  // the synths that take it: "tone", "pluck", "drum" or "all"
  Kind kind;
  double fallback;      // a number's default when the setting is left out
  const char* same_as;  // or: left out, it takes this other setting's value
  const char* shown;    // the default as the listing shows it (none: the number)
  double min, max;      // a number's range
  const char* choices;  // the values a word takes, or a number's only values; "" for any
  const char* meaning;
};

// Every instrument setting, in the order the listing prints them.
std::span<const Setting> Settings();
// The setting `name` for a `synth`, or nullptr when that synth takes no such setting.
const Setting* FindSetting(const std::string& name, const std::string& synth);

// One tracker effect by name.
struct EffectName {
  const char* name;
  int fx;        // the effect, 0 ... 35 (base-36 letter index)
  int sub;       // for the E-commands: the high digit of the parameter; -1 otherwise
  bool xm_only;  // a FastTracker 2 effect a ProTracker module lacks
  const char* meaning;
};
std::span<const EffectName> EffectNames();

// The settings and effects as a composer reads them: one line each.
std::string SettingsListing();

// One row of one channel.
struct Cell {
  static constexpr int kNone = -1;
  static constexpr int kOff = -2;  // stop the note: key-off in an XM, volume 0 in a MOD
  int note = kNone;                // MIDI note number (60 = C4), or kNone / kOff
  int inst = 0;                    // 0: none
  int vol = -1;                    // 0 ... 64, -1: none
  int fx = -1, param = 0;          // fx 0 ... 35 (base-36 letter index), -1: none
  bool transposable = true;        // false for grid (drum) notes
  bool operator==(const Cell&) const = default;
};

using Rows = std::vector<Cell>;

struct Instrument {
  int number = 0;
  std::string name;
  std::string synth = "tone";
  std::map<std::string, std::string> params;  // as written, checked against the settings table
  bool Has(const std::string& key) const { return params.count(key) > 0; }
  // A setting's value, or its default from the table.
  double Num(const std::string& key) const;
  std::string Text(const std::string& key) const;
};

struct Segment {
  std::string track;
  int transpose = 0;
};

// One channel of a pattern: tracks played one after another; none for a silent channel.
struct ChannelRef {
  std::vector<Segment> segments;
};

struct Pattern {
  std::string name;
  int rows = 64;
  int level = 100;  // per cent: every note of the pattern this much quieter
  std::vector<ChannelRef> channels;
};

struct Song {
  int number = 0;
  std::string title;  // "[Name] by Composer"
  int seconds = 0;
  bool xm = false;
  int bpm = 125, speed = 6;
  int bar = 16, rows = 64;
  int master = 100;
  std::vector<std::string> credits;
  std::map<int, Instrument> instruments;
  std::map<std::string, Rows> tracks;
  std::map<std::string, Pattern> patterns;
  std::vector<std::string> order;
};

// The name inside the title's square brackets, and the rest after "] ".
std::string TitleName(const std::string& title);
std::string TitleBy(const std::string& title);

// Parses a whole song file. Throws std::runtime_error naming the line on any fault.
Song Parse(const std::string& text, const std::string& where);

// Expands one track's phrase tokens (the text between 'track NAME' and 'end') into rows.
Rows ExpandPhrase(const std::string& body, int bar, const std::string& where);

// The rows of one pattern: every channel's track, transposed, padded with empty rows.
std::vector<Rows> PatternRows(const Song& song, const Pattern& p);

}  // namespace songtext
