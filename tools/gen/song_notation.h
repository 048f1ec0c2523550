// tools/gen/song_notation.h — the text notation the songs are written in, and its expansion into
// tracker rows.
//
// A song file is a list of lines; '#' at the start of a word begins a comment. Header lines:
//   song N                 the song's number in the song table (1 ... 10)
//   tempo BPM SPEED        the tempo (ticks per minute / 2.5) and the ticks per row
//   bar ROWS               rows per bar (16 by default; 12 for three beats), checked by '|'
//   rows ROWS              rows per pattern (64 by default)
//   master PERCENT         scales every instrument's volume
//   credit TEXT            a line for the free sample-name slots, as modules carry their credits
//   inst N NAME key=value ...   instrument N (1 ... 31) with its synthesis parameters
//
// Tracks are one channel's rows, written as phrases:
//   track NAME
//     @2 /4 v48 C4 D4 E4:8~4A3>2 r:2 G4:2~304 | [A3 B3]x2 = ...
//   end
// Tokens: a note (C4, F#3, Bb2; C4 is middle C) lasts the current length; 'r' rests, '=' stops
// the note (a key-off or volume 0), '.' is one empty row. ':N' sets a token's own length in rows,
// '@N' the instrument, '/N' the length, 'vN' the volume (0 ... 64, sticky; 'v-' back to the
// instrument's own). Effects follow a token as '~XYY' (X the effect, YY its parameter in hex):
// on the token's first row, on every row with '~XYY*', from row K on with '~XYY>K'. '[ ... ]xN'
// repeats, '|' checks that a bar line falls there.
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
// The order list plays patterns one after another; it may span lines, use '[ ... ]xN' and name
// a pattern transposed ('B+2'):
//   order A A [B C]x2 B+2 End
#pragma once
#include <map>
#include <string>
#include <vector>

namespace songtext {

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
  std::map<std::string, std::string> params;
  // Numeric parameter with a default; throws when present but not a number.
  double Num(const std::string& key, double fallback) const;
  std::string Text(const std::string& key, const std::string& fallback) const;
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
  std::vector<ChannelRef> channels;
};

struct Song {
  int number = 0;
  int bpm = 125, speed = 6;
  int bar = 16, rows = 64;
  int master = 100;
  std::vector<std::string> credits;
  std::map<int, Instrument> instruments;
  std::map<std::string, Rows> tracks;
  std::map<std::string, Pattern> patterns;
  std::vector<std::string> order;
};

// Parses a whole song file. Throws std::runtime_error naming the line on any fault.
Song Parse(const std::string& text, const std::string& where);

// Expands one track's phrase tokens (the text between 'track NAME' and 'end') into rows.
Rows ExpandPhrase(const std::string& body, int bar, const std::string& where);

// The rows of one pattern: every channel's track, transposed, padded with empty rows.
std::vector<Rows> PatternRows(const Song& song, const Pattern& p);

}  // namespace songtext
