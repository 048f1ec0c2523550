// tools/gen/song_notation.cpp — parser and expander of the song notation (see song_notation.h).
#include "tools/gen/song_notation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace songtext {

namespace {

using K = Setting::Kind;
// These are compared as text by OneOf after the range check, so cycle=32 passes while cycle=24,
// though between 8 and 256, is refused.
constexpr const char* kCycles = "8 16 32 64 128 256";

// The instrument settings. Times are in seconds, rates ("decay") in steps of e per second, a
// tone's and a string's filter cutoffs in harmonics of the note, a drum's in hertz.
constexpr Setting kSettings[] = {
    {"synth", "all", K::kWord, 0, nullptr, "tone", 0, 0, "tone pluck drum",
     "how the sound is made: oscillators, a plucked string or a drum"},
    {"vol", "all", K::kNumber, 64, nullptr, nullptr, 0, 64, "",
     "the sample's own volume, scaled by the song's master"},
    {"pan", "all", K::kNumber, 128, nullptr, nullptr, 0, 255, "",
     "XM panning, 0 left ... 255 right (a MOD pans by channel: L R R L)"},
    {"env", "all", K::kList, 0, nullptr, "none", 0, 0, "",
     "XM volume envelope A,D,S,F: ticks up, ticks down to level S (0-64) held until key-off, fade "
     "per tick"},
    // Oscillator tones.
    {"cycle", "tone", K::kNumber, 32, nullptr, nullptr, 8, 256, kCycles,
     "samples per cycle at the base note: the MOD range is C3-B5 at 32, an octave down per "
     "doubling"},
    {"cycles", "tone", K::kNumber, 32, nullptr, nullptr, 1, 4096, "",
     "fewest cycles in the loop; it grows until every detuned voice fits whole cycles"},
    {"ref", "tone", K::kNumber, 0, nullptr, nullptr, -48, 48, "",
     "the note (semitones from C4) at which the times and rates are as written"},
    {"wave", "tone", K::kWord, 0, nullptr, "saw", 0, 0, "saw square pulse tri sine",
     "the oscillator's wave"},
    {"duty", "tone", K::kNumber, 0.5, nullptr, nullptr, 0.03, 0.97, "", "a pulse's width"},
    {"pwm", "tone", K::kNumber, 0, nullptr, nullptr, 0, 0.5, "",
     "pulse-width sweep, once up and down per loop"},
    {"detune", "tone", K::kNumber, 0, nullptr, nullptr, 0, 100, "",
     "cents from the centre voice (at the pitch) to the outermost detuned voice"},
    {"voices", "tone", K::kNumber, 1, nullptr, "1, 3 with a detune", 1, 7, "",
     "oscillators per note: a centre voice and detuned ones around it"},
    {"chord", "tone", K::kList, 0, nullptr, "0", 0, 0, "",
     "semitones above the note, one set of voices each (0,4,7: a major triad)"},
    {"sub", "tone", K::kNumber, 0, nullptr, nullptr, 0, 2, "", "level of a sine an octave below"},
    {"ratio", "tone", K::kNumber, 0, nullptr, nullptr, 0, 16, "",
     "FM: the modulator's frequency over the note's (0: no FM)"},
    {"index", "tone", K::kNumber, 0, nullptr, nullptr, 0, 30, "",
     "FM depth at the start of the note"},
    {"index_end", "tone", K::kNumber, 0, "index", "index", 0, 30, "",
     "FM depth once the note has settled"},
    {"idecay", "tone", K::kNumber, 6, nullptr, nullptr, 0, 200, "", "how fast the FM depth moves"},
    {"feedback", "tone", K::kNumber, 0, nullptr, nullptr, 0, 2, "",
     "FM: the output fed back into the modulator"},
    {"cut", "tone", K::kNumber, 40, nullptr, nullptr, 0.1, 100, "",
     "filter cutoff at the start, in harmonics (60 or more with filter=lp: no filter)"},
    {"cut_end", "tone", K::kNumber, 0, "cut", "cut", 0.1, 100, "",
     "filter cutoff once the note has settled"},
    {"fdecay", "tone", K::kNumber, 8, nullptr, nullptr, 0, 200, "",
     "how fast the cutoff moves from cut to cut_end"},
    {"q", "tone", K::kNumber, 0.7, nullptr, nullptr, 0.5, 20, "", "filter resonance"},
    {"filter", "tone", K::kWord, 0, nullptr, "lp", 0, 0, "lp bp hp", "low-, band- or high-pass"},
    {"attack", "tone", K::kNumber, 0.003, nullptr, nullptr, 0.0005, 5, "",
     "seconds up to full level"},
    {"decay", "tone", K::kNumber, 4, nullptr, nullptr, 0, 200, "",
     "how fast the level falls to sus (a one-shot: to silence)"},
    {"sus", "tone", K::kNumber, 1, nullptr, nullptr, 0, 1, "", "the level the loop holds"},
    {"settle", "tone", K::kNumber, 0.25, nullptr, nullptr, 0.01, 3, "",
     "seconds before the loop, by which every sweep has arrived"},
    {"oneshot", "tone", K::kNumber, 0, nullptr, nullptr, 0, 1, "0 1",
     "1: no loop, the note dies away over len"},
    {"len", "tone", K::kNumber, 1, nullptr, nullptr, 0.01, 5, "", "a one-shot's length in seconds"},
    // Plucked strings.
    {"cycle", "pluck", K::kNumber, 64, nullptr, nullptr, 8, 256, kCycles,
     "samples per cycle at the base note, as for a tone"},
    {"ref", "pluck", K::kNumber, 0, nullptr, nullptr, -48, 48, "",
     "the note at which the length is as written"},
    {"len", "pluck", K::kNumber, 1, nullptr, nullptr, 0.01, 5, "", "seconds the string rings"},
    {"bright", "pluck", K::kNumber, 0.6, nullptr, nullptr, 0.01, 1, "",
     "brightness of the noise that plucks it"},
    {"damp", "pluck", K::kNumber, 0.996, nullptr, nullptr, 0.9, 1, "",
     "what a round of the string keeps (1: rings on)"},
    {"cut", "pluck", K::kNumber, 12, nullptr, nullptr, 0.1, 100, "",
     "the body's low-pass, in harmonics"},
    // Drums.
    {"len", "drum", K::kNumber, 0.3, nullptr, nullptr, 0.01, 3, "", "seconds"},
    {"tone", "drum", K::kNumber, 0, nullptr, nullptr, 0, 12000, "",
     "the body's pitch at the hit in Hz (0: no body)"},
    {"tone_end", "drum", K::kNumber, 0, nullptr, "0.4 tone", 0, 12000, "",
     "the pitch the body falls to"},
    {"pdecay", "drum", K::kNumber, 30, nullptr, nullptr, 0, 1000, "", "how fast the pitch falls"},
    {"tdecay", "drum", K::kNumber, 10, nullptr, nullptr, 0, 1000, "",
     "how fast the body dies away"},
    {"tone_amt", "drum", K::kNumber, 1, nullptr, nullptr, 0, 4, "", "the body's level"},
    {"noise", "drum", K::kNumber, 0, nullptr, nullptr, 0, 4, "", "the noise's level"},
    {"ndecay", "drum", K::kNumber, 20, nullptr, nullptr, 0, 1000, "",
     "how fast the noise dies away"},
    {"body", "drum", K::kWord, 0, nullptr, "sine", 0, 0, "sine square tri",
     "the body's wave: a round sine, a hard chip square or a triangle between"},
    {"click", "drum", K::kNumber, 0, nullptr, nullptr, 0, 4, "",
     "level of the beater's click at the hit"},
    {"hold", "drum", K::kNumber, 1, nullptr, nullptr, 1, 64, "",
     "samples each noise value is held: 1 smooth hiss, more is grainier"},
    {"metal", "drum", K::kNumber, 0, nullptr, nullptr, 0, 4, "",
     "level of six clashing squares (cymbals, cowbells)"},
    {"cut", "drum", K::kNumber, 4000, nullptr, nullptr, 20, 20000, "",
     "the noise filter's cutoff at the hit, in Hz"},
    {"cut_end", "drum", K::kNumber, 0, "cut", "cut", 20, 20000, "", "the cutoff it moves to"},
    {"cdecay", "drum", K::kNumber, 10, nullptr, nullptr, 0, 1000, "", "how fast the cutoff moves"},
    {"q", "drum", K::kNumber, 0.8, nullptr, nullptr, 0.5, 20, "", "the noise filter's resonance"},
    {"filter", "drum", K::kWord, 0, nullptr, "hp", 0, 0, "lp bp hp",
     "the noise filter: low-, band- or high-pass"},
    {"drive", "drum", K::kNumber, 1, nullptr, nullptr, 0.1, 20, "",
     "soft clipping: 1 clean, more is harder"},
    {"bursts", "drum", K::kNumber, 1, nullptr, nullptr, 1, 16, "",
     "noise bursts in a row (a hand clap: 3 or 4)"},
    {"gap", "drum", K::kNumber, 0.011, nullptr, nullptr, 0.001, 0.2, "",
     "seconds between the bursts"},
};

// The second column is the effect number, the third the high digit of the parameter for
// E-commands, or -1 when the whole byte belongs to the user. Numbers from 10 up print as letters,
// so 16 is G and 27 is R. The boolean only adds a remark in SettingsListing; ParseEffect does not
// look at it.
constexpr EffectName kEffects[] = {
    {"arpeggio", 0x0, -1, false, "xy: the note, +x, +y semitones, one per tick"},
    {"slide_up", 0x1, -1, false, "xx: period down by xx per tick"},
    {"slide_down", 0x2, -1, false, "xx: period up by xx per tick"},
    {"porta", 0x3, -1, false, "xx: slide to this row's note by xx per tick"},
    {"vibrato", 0x4, -1, false, "xy: speed x, depth y"},
    {"porta_vol", 0x5, -1, false, "xy: go on sliding to the note, volume up x or down y"},
    {"vibrato_vol", 0x6, -1, false, "xy: go on with the vibrato, volume up x or down y"},
    {"tremolo", 0x7, -1, false, "xy: volume wobble, speed x, depth y"},
    {"pan", 0x8, -1, true, "xx: panning 00 left ... FF right"},
    {"offset", 0x9, -1, false, "xx: start the sample at xx * 256"},
    {"vol_slide", 0xA, -1, false, "xy: volume up x or down y per tick"},
    {"jump", 0xB, -1, false, "xx: go on at order xx"},
    {"volume", 0xC, -1, false, "xx: volume 00 ... 40"},
    {"break", 0xD, -1, false, "xy: go on at row 10x+y of the next order"},
    {"fine_up", 0xE, 0x1, false, "x: period down by x once"},
    {"fine_down", 0xE, 0x2, false, "x: period up by x once"},
    {"loop", 0xE, 0x6, false, "x: 0 marks the loop's start, x plays it x more times"},
    {"retrig", 0xE, 0x9, false, "x: strike the note again every x ticks"},
    {"fine_vol_up", 0xE, 0xA, false, "x: volume up by x once"},
    {"fine_vol_down", 0xE, 0xB, false, "x: volume down by x once"},
    {"cut", 0xE, 0xC, false, "x: silence the note at tick x"},
    {"delay", 0xE, 0xD, false, "x: start the note at tick x"},
    {"row_delay", 0xE, 0xE, false, "x: hold the row x rows longer"},
    {"speed", 0xF, -1, false, "xx: 01-1F ticks per row, 20-FF the tempo"},
    {"global_volume", 16, -1, true, "xx: the whole song's volume 00 ... 40"},
    {"key_off", 20, -1, true, "xx: release the note at tick xx"},
    {"pan_slide", 25, -1, true, "xy: panning right x or left y per tick"},
    {"retrig_vol", 27, -1, true, "xy: strike again every y ticks, the volume changed by x"},
};

// It never returns, so the code after a failed check can rely on the condition without an else
// branch.
[[noreturn]] void Fault(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

// Any run of blanks or line breaks separates words, so a block of several lines becomes one flat
// list and no word is ever empty.
std::vector<std::string> Split(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The whole text has to be consumed, so "12x" fails, and out is left untouched on failure. strtol
// takes a leading sign, which the transpositions "+12" and "-2" rely on.
bool ToInt(const std::string& s, int& out, int base = 10) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, base);
  if (*end != '\0') return false;
  out = static_cast<int>(v);
  return true;
}

// Only the form is checked here; the permitted range differs by use and is left to the caller.
int NeedInt(const std::string& s, const std::string& where, const std::string& what) {
  int v = 0;
  if (!ToInt(s, v)) Fault(where, what + " must be a whole number, not '" + s + "'");
  return v;
}

// "C4", "F#3", "Bb2" -> MIDI number (C4 = 60); -1 when the text is no note name.
int NoteNumber(const std::string& s) {
  if (s.size() < 2) return -1;
  // Semitones are counted from the C of the same octave. Octave numbers change at C, which is why
  // A and B are 9 and 11 rather than below C.
  static const int kSemis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  if (letter < 'A' || letter > 'G') return -1;
  int semi = kSemis[letter - 'A'];
  size_t i = 1;
  // An accidental is not wrapped into the octave: B#3 gives 48 + 12 = 60, the same as C4, and Cb4
  // gives 60 - 1 = 59, the same as B3.
  if (s[i] == '#')
    ++semi, ++i;
  else if (s[i] == 'b' && i + 1 < s.size())
    --semi, ++i;
  int octave = 0;
  // The rest of the text must be the octave and nothing else, so a note without an octave, such as
  // "F#", is refused.
  if (i >= s.size() || !ToInt(s.substr(i), octave) || octave < 0 || octave > 9) return -1;
  // Worked through, F#3 is 12 * 4 + 6 = 54 and Bb2 is 12 * 3 + 10 = 46.
  return 12 * (octave + 1) + semi;
}

// strtol would also take a sign, so the digits are tested one by one before a named effect's value
// is converted.
bool IsHex(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// "4A3" -> effect 4, parameter 0xA3 (effects 0-9 and A-Z, base 36); or by name: "vibrato=A3",
// "retrig=3" (an E-command takes one digit).
bool ParseEffect(const std::string& s, int& fx, int& param) {
  // An '=' can only belong to the named form, so its presence decides how the rest is read.
  if (const size_t eq = s.find('='); eq != std::string::npos) {
    const std::string name = s.substr(0, eq), value = s.substr(eq + 1);
    for (const EffectName& e : kEffects) {
      if (name != e.name) continue;
      // The digit count must be exact: "retrig=03" and "vibrato=3" are both refused, so a missing
      // digit is never silently read as a zero.
      if (!IsHex(value) || value.size() != (e.sub >= 0 ? 1u : 2u)) return false;
      fx = e.fx;
      // An E-command's own digit goes into the high half of the parameter: "retrig=3" becomes 0x3
      // | 0x9 << 4 = 0x93 with effect 14, exactly what "E93" gives.
      param =
          static_cast<int>(std::strtol(value.c_str(), nullptr, 16)) | (e.sub >= 0 ? e.sub << 4 : 0);
      return true;
    }
    return false;
  }
  if (s.size() != 3) return false;
  // The effect letter may be in either case; "a02" and "A02" both give effect 10 with parameter 2.
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  if (c >= '0' && c <= '9')
    fx = c - '0';
  else if (c >= 'A' && c <= 'Z')
    fx = 10 + (c - 'A');
  else
    return false;
  // The digit tests are needed besides ToInt, because strtol would read "+3" in "4+3" as a signed
  // number.
  return ToInt(s.substr(1), param, 16) && std::isxdigit(static_cast<unsigned char>(s[1])) &&
         std::isxdigit(static_cast<unsigned char>(s[2]));
}

// An effect together with the rows of its note that carry it: the first one, all of them, or those
// from row `from` on. Rows count from 0 at the note, so ">2" on an 8-row note covers rows 2 to 7.
struct Effect {
  int fx = -1, param = 0;
  enum Span { kFirst, kAll, kFrom } span = kFirst;
  int from = 0;
};

// Splits "C4:8~4A3>2~A02*" into the head "C4" and its suffixes.
void SplitToken(const std::string& tok, std::string& head, int& length, std::vector<Effect>& fx,
                const std::string& where) {
  // The head may come out empty: "~A02" has only an effect, and ExpandPhrase then fills rows
  // without a note.
  size_t i = 0;
  while (i < tok.size() && tok[i] != ':' && tok[i] != '~') ++i;
  head = tok.substr(0, i);
  // -1 tells the caller that no length was written, so it can apply its own default.
  length = -1;
  while (i < tok.size()) {
    // Suffixes may come in any order and each runs up to the next ':' or '~'. A second length
    // replaces the first, while effects pile up; whether two of them meet on one row is checked in
    // ExpandPhrase, which knows the final length.
    const char kind = tok[i++];
    size_t j = i;
    while (j < tok.size() && tok[j] != ':' && tok[j] != '~') ++j;
    std::string part = tok.substr(i, j - i);
    i = j;
    if (kind == ':') {
      length = NeedInt(part, where, "a length");
      if (length < 1) Fault(where, "length below one row in '" + tok + "'");
      continue;
    }
    Effect e;
    if (!part.empty() && part.back() == '*') {
      // The span mark is cut off before ParseEffect sees the text, since that accepts nothing
      // beyond the effect itself.
      e.span = Effect::kAll;
      part.pop_back();
    } else if (const size_t gt = part.find('>'); gt != std::string::npos) {
      e.span = Effect::kFrom;
      e.from = NeedInt(part.substr(gt + 1), where, "an effect's first row");
      part = part.substr(0, gt);
    }
    if (!ParseEffect(part, e.fx, e.param))
      Fault(where, "bad effect '" + part + "' in '" + tok + "'");
    fx.push_back(e);
  }
}

// Expands '[ ... ]xN' repeats, nested.
std::vector<std::string> ExpandRepeats(const std::vector<std::string>& toks, size_t& at, bool inner,
                                       const std::string& where) {
  // The cursor `at` is shared through the whole recursion. A nested call consumes its body and
  // leaves the cursor on the closing token, so that the level which opened the bracket reads the
  // count.
  std::vector<std::string> out;
  while (at < toks.size()) {
    const std::string& t = toks[at++];
    if (t == "[") {
      auto body = ExpandRepeats(toks, at, true, where);
      // The cursor now stands on the token that ended the body. A plain ']' without a count is
      // refused too.
      if (at >= toks.size() || toks[at].size() < 2 || toks[at][0] != ']' || toks[at][1] != 'x')
        Fault(where, "'[' without a closing ']xN'");
      const int n = NeedInt(toks[at++].substr(2), where, "a repeat count");
      // The inner body is already expanded when it is copied, so "[ A [ B ]x2 ]x3" yields A B B
      // three times, nine tokens in all. A count of 0 leaves the body out.
      for (int k = 0; k < n; ++k) out.insert(out.end(), body.begin(), body.end());
    } else if (!t.empty() && t[0] == ']') {
      if (!inner) Fault(where, "']' without '['");
      // Stepping back hands the closing token to the caller, which checks it and takes the count
      // from it.
      --at;
      return out;
    } else {
      out.push_back(t);
    }
  }
  // The tokens ran out inside a bracket; at the outermost level, running out is the normal end.
  if (inner) Fault(where, "'[' without a closing ']xN'");
  return out;
}

// Separates brackets glued to tokens: "[C4" -> "[", "C4"; "D4]x2" -> "D4", "]x2".
std::vector<std::string> Tokens(const std::string& body) {
  // Phrases and the order list both pass through here before ExpandRepeats, which recognises
  // brackets only at the start of a token.
  std::vector<std::string> out;
  for (std::string w : Split(body)) {
    while (w.size() > 1 && w[0] == '[') out.push_back("["), w = w.substr(1);
    // "D4]x2]x3" -> "D4", "]x2", "]x3".
    for (size_t close = w.find(']', 1); close != std::string::npos; close = w.find(']', 1)) {
      // The search starts at index 1, so a ']' already at the front stays as the start of its own
      // token. "D4]x2]x3" first gives up "D4", then "]x2", and the loop ends with "]x3" left over.
      out.push_back(w.substr(0, close));
      w = w.substr(close);
    }
    out.push_back(w);
  }
  return out;
}

// The text after "C=" in a grid line: the instrument first, then volume, effect and note in any
// order. "3,v48,F#2,~E93" gives instrument 3, volume 48, note 42 and effect 14 with parameter
// 0x93.
Cell GridCell(const std::string& text, const std::string& where) {
  Cell c;
  // PatternRows skips such cells when it transposes, so a grid's sounds keep their pitch when the
  // pattern around them moves.
  c.transposable = false;
  // C4 is the note struck unless the setting names another.
  c.note = 60;
  std::istringstream in(text);
  bool first = true;
  for (std::string part; std::getline(in, part, ',');) {
    if (first) {
      c.inst = NeedInt(part, where, "a grid instrument");
      first = false;
    } else if (part[0] == 'v') {
      c.vol = NeedInt(part.substr(1), where, "a volume");
    } else if (part[0] == '~') {
      if (!ParseEffect(part.substr(1), c.fx, c.param)) Fault(where, "bad effect '" + part + "'");
    } else if (const int n = NoteNumber(part); n >= 0) {
      c.note = n;
    } else {
      Fault(where, "unknown grid setting '" + part + "'");
    }
  }
  return c;
}

// One character is one row; blanks and line breaks between them only help the eye. Each row gets a
// copy of the cell its character stands for.
Rows ExpandGrid(const std::map<char, Cell>& map, const std::string& body, int bar,
                const std::string& where) {
  Rows rows;
  for (const std::string& w : Split(body))
    for (char ch : w) {
      if (ch == '|') {
        // A bar line adds no row. It only asserts that the rows so far fill whole bars: with a bar
        // of 16, a '|' after 15 characters is reported at row 15.
        if (rows.size() % bar) Fault(where, "bar line at row " + std::to_string(rows.size()));
        continue;
      }
      // These and '|' are handled before the map is consulted, so giving one of them a meaning in
      // the grid line has no effect.
      if (ch == '.' || ch == '-') {
        rows.emplace_back();
        continue;
      }
      auto it = map.find(ch);
      if (it == map.end()) Fault(where, std::string("grid character '") + ch + "' has no meaning");
      rows.push_back(it->second);
    }
  return rows;
}

// A comment starts with '#' at the start of a word ('#' inside a word is a sharp: F#4).
void StripComment(std::string& line) {
  // This runs on a line before it is split, so it applies to titles and credits as well: a word
  // there that starts with '#' is cut off with everything after it.
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      line.resize(i);
      return;
    }
}

}  // namespace

// The span refers to the static table, so it stays valid for the whole run and callers may keep
// pointers into it.
std::span<const Setting> Settings() { return kSettings; }
std::span<const EffectName> EffectNames() { return kEffects; }

// One name can have several rows with different ranges and defaults: "cut" counts harmonics for a
// tone but hertz for a drum. The name alone is therefore not enough, and a name that belongs to
// another synth gives null.
const Setting* FindSetting(const std::string& name, const std::string& synth) {
  for (const Setting& st : kSettings)
    if (name == st.name && (std::string(st.synths) == "all" || synth == st.synths)) return &st;
  return nullptr;
}

std::string SettingsListing() {
  std::ostringstream o;
  // Choices take precedence over the numeric range, because word settings carry 0 and 0 there. The
  // choices pointer is dereferenced, so a table row without choices needs "" and not null.
  auto range = [](const Setting& st) {
    if (st.kind == Setting::kList) return std::string("numbers, commas between");
    if (*st.choices) return std::string(st.choices);
    char b[64];
    std::snprintf(b, sizeof b, "%g ... %g", st.min, st.max);
    return std::string(b);
  };
  o << "Instrument settings (inst N NAME setting=value ...):\n";
  char line[512];
  std::snprintf(line, sizeof line, "  %-10s %-6s %-18s %-24s %s\n", "setting", "synth", "default",
                "range", "meaning");
  o << line;
  for (const Setting& st : kSettings) {
    char def[32];
    // The text form wins where a plain number would mislead, such as "0.4 tone" for a default that
    // depends on another setting.
    if (st.shown)
      std::snprintf(def, sizeof def, "%s", st.shown);
    else
      std::snprintf(def, sizeof def, "%g", st.fallback);
    std::snprintf(line, sizeof line, "  %-10s %-6s %-18s %-24s %s\n", st.name, st.synths, def,
                  range(st).c_str(), st.meaning);
    o << line;
  }
  o << "\nEffects (after a note: ~name=PARAMETER in hex, or the tracker's own ~XYY):\n";
  for (const EffectName& e : kEffects) {
    char code[16];
    // This reverses the letter rule of ParseEffect: 16 gives 'A' + 6 = 'G'.
    const char c = static_cast<char>(e.fx < 10 ? '0' + e.fx : 'A' + e.fx - 10);
    // An E-command shows its fixed digit and one free one, as in "E9x"; the others show two free
    // digits, as in "4xx".
    if (e.sub >= 0)
      std::snprintf(code, sizeof code, "%c%Xx", c, e.sub);
    else
      std::snprintf(code, sizeof code, "%cxx", c);
    std::snprintf(line, sizeof line, "  %-14s %-4s %s%s\n", e.name, code, e.meaning,
                  e.xm_only ? " (XM only)" : "");
    o << line;
  }
  return o.str();
}

// Asking for a name the synth lacks, or for a word or list, throws instead of giving a made-up
// number.
double Instrument::Num(const std::string& key) const {
  const Setting* st = FindSetting(key, synth);
  if (!st || st->kind != Setting::kNumber)
    throw std::runtime_error("instrument " + name + ": a " + synth + " has no number " + key);
  auto it = params.find(key);
  // A setting with a same_as follows the other one, written or not: a tone with cut=12 and no
  // cut_end reads 12 for both, and with neither it reads 40. The shown text plays no part, so an
  // unset tone_end gives 0 here and not "0.4 tone".
  if (it == params.end()) return st->same_as ? Num(st->same_as) : st->fallback;
  // No error check is needed for a parsed song, because CheckSettings has already required the
  // whole value to be a finite number.
  return std::strtod(it->second.c_str(), nullptr);
}

// Lists come back as their raw text too, so "0,4,7" is still to be split by the caller.
std::string Instrument::Text(const std::string& key) const {
  const Setting* st = FindSetting(key, synth);
  if (!st || st->kind == Setting::kNumber)
    throw std::runtime_error("instrument " + name + ": a " + synth + " has no word " + key);
  auto it = params.find(key);
  if (it != params.end()) return it->second;
  // An unset envelope yields an empty string. Every word and list row in the table must have a
  // shown text, because it is turned into a std::string here.
  return std::string(st->shown) == "none" ? "" : st->shown;
}

// "[Tune] by Somebody" gives "Tune". A missing bracket gives an empty name, which Parse rejects in
// a title.
std::string TitleName(const std::string& title) {
  const size_t open = title.find('['), close = title.find(']');
  return open == std::string::npos || close == std::string::npos
             ? ""
             : title.substr(open + 1, close - open - 1);
}

// The word "by" stays in the result, which Parse relies on when it checks a title. A remark in
// round brackets is dropped: "[Tune] by Somebody (draft)" gives "by Somebody"; without one, find
// returns npos and the rest is kept whole.
std::string TitleBy(const std::string& title) {
  const size_t close = title.find("] ");
  if (close == std::string::npos) return "";
  const std::string by = title.substr(close + 2);
  return by.substr(0, by.find(" ("));
}

Rows ExpandPhrase(const std::string& body, int bar, const std::string& where) {
  size_t at = 0;
  // Repeats are unrolled before any token is interpreted, so an '@', '/' or 'v' inside brackets
  // acts on each pass and remains in force after the last.
  const auto toks = ExpandRepeats(Tokens(body), at, false, where);
  Rows rows;
  // These hold from token to token until changed. Instrument 0 means none chosen yet, volume -1
  // means the notes carry no volume of their own, and a note lasts one row until a '/N' says
  // otherwise.
  int inst = 0, vol = -1, length = 1;
  for (const std::string& tok : toks) {
    if (tok == "|") {
      // A note held across a written bar line fails here: with a bar of 16, 14 rows followed by
      // "C4:4" make 18, and the '|' after it is refused.
      if (rows.size() % bar) Fault(where, "bar line at row " + std::to_string(rows.size()));
      continue;
    }
    if (tok[0] == '@') {
      inst = NeedInt(tok.substr(1), where, "an instrument");
      continue;
    }
    if (tok[0] == '/') {
      length = NeedInt(tok.substr(1), where, "a length");
      if (length < 1) Fault(where, "length below one row");
      continue;
    }
    // The second character is checked so that only "v40" or "v-" style tokens are taken as
    // volumes; anything else starting with v goes on to be read as a note and is reported there.
    if (tok[0] == 'v' && tok.size() > 1 &&
        (std::isdigit(static_cast<unsigned char>(tok[1])) || tok[1] == '-')) {
      // "v-" returns to notes without a volume of their own.
      vol = tok == "v-" ? -1 : NeedInt(tok.substr(1), where, "a volume");
      if (vol > 64) Fault(where, "volume above 64");
      continue;
    }
    std::string head;
    int len = 0;
    std::vector<Effect> fx;
    SplitToken(tok, head, len, fx, where);
    // A '.' is one row whatever the running length is, unlike 'r': after "/4", "r" leaves four
    // empty rows and "." one. An explicit length works for both, so ".:3" is three rows.
    if (head == ".") {
      if (len < 0) len = 1;
    } else if (len < 0) {
      len = length;
    }
    const size_t start = rows.size();
    // The new rows start as empty cells, and only the first can receive a note, so the remaining
    // ones let it ring. The reference taken next stays valid because rows does not grow again
    // within this token.
    rows.resize(start + static_cast<size_t>(len));
    Cell& first = rows[start];
    // A key-off takes no instrument and no volume, so it may stand before the first '@'.
    if (head == "=") {
      first.note = Cell::kOff;
    } else if (head != "r" && head != "." && !head.empty()) {
      // A rest, a dot and an empty head leave the row without a note, yet their effects are still
      // applied below; that is how a sounding note gets an effect later on.
      const int n = NoteNumber(head);
      if (n < 0) Fault(where, "'" + tok + "' is no note");
      if (inst == 0) Fault(where, "note '" + tok + "' before any instrument ('@N')");
      first.note = n;
      first.inst = inst;
      first.vol = vol;
    }
    for (const Effect& e : fx)
      for (int r = 0; r < len; ++r) {
        // A kFrom effect whose first row lies at or beyond the note's length touches no row and
        // raises no error.
        const bool on = e.span == Effect::kAll || (e.span == Effect::kFirst && r == 0) ||
                        (e.span == Effect::kFrom && r >= e.from);
        if (!on) continue;
        Cell& c = rows[start + static_cast<size_t>(r)];
        // A cell has room for one effect. "C4:4~4A3~A02" collides on row 0, while "C4:4~4A3~A02>1"
        // works because the second effect begins one row later.
        if (c.fx >= 0) Fault(where, "two effects on one row in '" + tok + "'");
        c.fx = e.fx, c.param = e.param;
      }
  }
  return rows;
}

namespace {

// The edit distance of two short words, for "did you mean" hints.
size_t Distance(const std::string& a, const std::string& b) {
  // A single row of the edit-distance table is enough: before step i, row[j] is the cost of
  // turning the first i-1 letters of a into the first j of b.
  std::vector<size_t> row(b.size() + 1);
  // From an empty word, j letters have to be inserted.
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // diag holds the previous step's value for j-1, which the loop overwrites before it is needed;
    // `up` rescues the next one in the same way.
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      // The cheapest of dropping a letter, adding one, or replacing one, the last at no cost when
      // the letters agree.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// The match is exact and case-sensitive. An empty value never matches, as the stream yields no
// empty words.
bool OneOf(const std::string& v, const char* choices) {
  std::istringstream in(choices);
  for (std::string c; in >> c;)
    if (c == v) return true;
  return false;
}

// Checks one instrument's settings against the table: known for its synth, numbers in range,
// words among their choices, lists of whole numbers.
void CheckSettings(const Instrument& i, bool xm, const std::string& where) {
  // This comes first because the settings are looked up by synth; with an unknown one, the first
  // setting tied to a synth would be blamed instead.
  if (!OneOf(i.synth, "tone pluck drum"))
    Fault(where, "synth=" + i.synth + " is none of tone, pluck, drum");
  for (const auto& [key, value] : i.params) {
    const Setting* st = FindSetting(key, i.synth);
    if (!st) {
      std::string hint;
      // Only settings this synth accepts are suggested. If several are within two edits, the last
      // in table order is the one named.
      for (const Setting& s : Settings())
        if ((std::string(s.synths) == "all" || i.synth == s.synths) && Distance(key, s.name) <= 2)
          hint = s.name;
      Fault(where, "a " + i.synth + " has no setting '" + key + "'" +
                       (hint.empty() ? "" : " (did you mean " + hint + "?)") +
                       "; gen_songs --list-settings lists them");
    }
    const std::string what = "setting " + key + "=" + value;
    if (st->kind == Setting::kWord) {
      if (!OneOf(value, st->choices)) Fault(where, what + ": takes " + st->choices);
      continue;
    }
    if (st->kind == Setting::kList) {
      std::vector<int> v;
      std::istringstream in(value);
      for (std::string part; std::getline(in, part, ',');) {
        int n = 0;
        if (!ToInt(part, n)) Fault(where, what + ": whole numbers with commas between");
        v.push_back(n);
      }
      // The leading 0 keeps the written note itself in the chord: "0,4,7" passes and "4,7" does
      // not.
      if (key == "chord" && (v.empty() || v[0] != 0 || std::any_of(v.begin(), v.end(), [](int n) {
                               return n < -24 || n > 36;
                             })))
        Fault(where, what + ": semitones from -24 to 36, starting with 0");
      // The whole envelope must be given. "none" is only the listing's word for an absent one;
      // writing env=none already failed above as not being whole numbers.
      if (key == "env") {
        if (!xm) Fault(where, what + ": a ProTracker module has no envelopes");
        if (v.size() != 4 || v[0] < 0 || v[0] > 200 || v[1] < 0 || v[1] > 200 || v[2] < 0 ||
            v[2] > 64 || v[3] < 0 || v[3] > 4095)
          Fault(where, what + ": four numbers, ticks 0-200, ticks 0-200, level 0-64, fade 0-4095");
      }
      continue;
    }
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // strtod also accepts "inf" and "nan", and a NaN would slip through the range test below
    // because both comparisons are false for it.
    if (value.empty() || *end != '\0' || !std::isfinite(v)) Fault(where, what + ": not a number");
    if (v < st->min || v > st->max) {
      char b[96];
      std::snprintf(b, sizeof b, ": outside %g ... %g", st->min, st->max);
      Fault(where, what + b);
    }
    // For numbers that take only certain values the range is too wide a test: oneshot=0.5 lies
    // between 0 and 1 and is stopped here.
    if (*st->choices && !OneOf(value, st->choices)) Fault(where, what + ": takes " + st->choices);
  }
}

}  // namespace

// The lines are read once, top to bottom, so a track must precede the patterns and echoes that use
// it, and "bar" and "rows" affect only what follows them. Checks that need the whole song wait
// until after the loop, which lets format, title and order stand anywhere.
Song Parse(const std::string& text, const std::string& where) {
  Song song;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // The location is built from the current line number at each call, so anything that reads a
  // block has to take it beforehand.
  auto loc = [&] { return where + ":" + std::to_string(number); };
  // Reads the lines up to 'end' as one body.
  auto block = [&]() {
    std::string body;
    // By the time a missing 'end' is noticed, number is at the last line of the text, so the
    // opening line is kept for the message.
    const int opened = number;
    while (std::getline(in, line)) {
      ++number;
      StripComment(line);
      const auto w = Split(line);
      // The word has to stand alone on its line to close the block.
      if (w.size() == 1 && w[0] == "end") return body;
      body += line + "\n";
    }
    Fault(where + ":" + std::to_string(opened), "block without 'end'");
  };
  // Tokens are gathered from all order lines and expanded together at the end, so a repeat may
  // open on one line and close on another.
  std::vector<std::string> order_tokens;
  std::map<int, std::string> inst_lines;
  std::vector<std::pair<std::string, std::string>> credit_lines;  // (where, text)
  while (std::getline(in, line)) {
    ++number;
    StripComment(line);
    const auto w = Split(line);
    if (w.empty()) continue;
    // A known keyword with the wrong number of words matches no branch below and ends in the
    // "cannot read" fault.
    const std::string& key = w[0];
    if (key == "song" && w.size() == 2) {
      song.number = NeedInt(w[1], loc(), "the song number");
      if (song.number < 1 || song.number > 10) Fault(loc(), "the song number is outside 1 ... 10");
    } else if (key == "title" && w.size() >= 2) {
      // The title is cut from the line itself rather than joined from its words, so the spacing
      // inside it survives.
      std::string t = line.substr(line.find("title") + 5);
      while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(t.begin());
      while (!t.empty() && (t.back() == ' ' || t.back() == '\r')) t.pop_back();
      const std::string name = TitleName(t);
      if (t[0] != '[' || name.empty() || name.size() > 20 || TitleBy(t).rfind("by ", 0) != 0)
        Fault(loc(), "the title is not '[Name] by Composer' with a name of 1 ... 20 characters");
      song.title = t;
    } else if (key == "seconds" && w.size() == 2) {
      song.seconds = NeedInt(w[1], loc(), "the play time");
      if (song.seconds < 10 || song.seconds > 600)
        Fault(loc(), "the play time is outside 10 ... 600 seconds");
    } else if (key == "format" && w.size() == 2) {
      if (w[1] != "xm" && w[1] != "mod") Fault(loc(), "the format is xm or mod");
      song.xm = w[1] == "xm";
    } else if (key == "tempo" && w.size() == 3) {
      song.bpm = NeedInt(w[1], loc(), "the BPM");
      song.speed = NeedInt(w[2], loc(), "the speed");
      if (song.bpm < 32 || song.bpm > 255 || song.speed < 1 || song.speed > 31)
        Fault(loc(), "tempo out of range");
    } else if (key == "bar" && w.size() == 2) {
      song.bar = NeedInt(w[1], loc(), "the bar");
    } else if (key == "rows" && w.size() == 2) {
      song.rows = NeedInt(w[1], loc(), "the pattern rows");
    } else if (key == "master" && w.size() == 2) {
      song.master = NeedInt(w[1], loc(), "the master level");
    } else if (key == "credit") {
      const size_t at = line.find("credit") + 6;
      std::string t = line.substr(at);
      while (!t.empty() && t.front() == ' ') t.erase(t.begin());
      while (!t.empty() && (t.back() == ' ' || t.back() == '\r')) t.pop_back();
      credit_lines.push_back({loc(), t});
    } else if (key == "inst" && w.size() >= 3) {
      Instrument i;
      i.number = NeedInt(w[1], loc(), "the instrument number");
      // Number 0 is kept out because a cell with instrument 0 counts as having none.
      if (i.number < 1 || i.number > 31) Fault(loc(), "instrument number outside 1 ... 31");
      // Words are split at blanks, so a name with a space is written with an underscore:
      // "Soft_Lead" becomes "Soft Lead".
      i.name = w[2];
      for (char& ch : i.name)
        if (ch == '_') ch = ' ';
      if (i.name.size() > 22) Fault(loc(), "instrument name longer than 22 characters");
      for (size_t k = 3; k < w.size(); ++k) {
        const size_t eq = w[k].find('=');
        if (eq == std::string::npos) Fault(loc(), "instrument setting '" + w[k] + "' without '='");
        if (!i.params.emplace(w[k].substr(0, eq), w[k].substr(eq + 1)).second)
          Fault(loc(), "setting '" + w[k].substr(0, eq) + "' given twice");
      }
      // The synth is copied out of the settings because FindSetting needs it to pick the right
      // table row, both in CheckSettings and in Num and Text.
      if (i.Has("synth")) i.synth = i.params.at("synth");
      // The settings are checked only after the loop, so the line is remembered for the error
      // message.
      inst_lines[i.number] = loc();
      if (!song.instruments.emplace(i.number, i).second)
        Fault(loc(), "instrument " + w[1] + " defined twice");
    } else if (key == "track" && w.size() >= 4 && w[2] == "=") {
      // An echo of another track: its rows later by `delay`, cut to the same length, on
      // another instrument.
      auto src = song.tracks.find(w[3]);
      if (src == song.tracks.end()) Fault(loc(), "unknown track " + w[3]);
      // Working on a copy leaves the source track unchanged.
      Rows rows = src->second;
      int delay = 0, inst = 0;
      for (size_t k = 4; k < w.size(); ++k) {
        if (w[k].rfind("delay=", 0) == 0)
          delay = NeedInt(w[k].substr(6), loc(), "the delay");
        else if (w[k].rfind("inst=", 0) == 0)
          inst = NeedInt(w[k].substr(5), loc(), "the instrument");
        else
          Fault(loc(), "unknown echo setting '" + w[k] + "'");
      }
      if (delay < 0 || delay >= static_cast<int>(rows.size()))
        Fault(loc(), "delay outside the track");
      // With 16 rows and delay=3, rows 0 to 2 become empty, row 3 holds the source's row 0, and
      // the cut that follows drops the source's last three rows.
      rows.insert(rows.begin(), static_cast<size_t>(delay), Cell{});
      rows.resize(src->second.size());
      // Cells without an instrument, such as empty rows and key-offs, stay as they are; without
      // "inst=" the echo keeps the source's instruments.
      if (inst > 0)
        for (Cell& c : rows)
          if (c.inst) c.inst = inst;
      if (!song.tracks.emplace(w[1], rows).second) Fault(loc(), "track " + w[1] + " defined twice");
    } else if (key == "track" && w.size() == 2) {
      // Taken before block() moves the line number on, so that faults point at the track's opening
      // line.
      const std::string at = loc();
      const std::string body = block();
      if (!song.tracks.emplace(w[1], ExpandPhrase(body, song.bar, at)).second)
        Fault(at, "track " + w[1] + " defined twice");
    } else if (key == "grid" && w.size() >= 2) {
      const std::string at = loc();
      std::map<char, Cell> map;
      for (size_t k = 2; k < w.size(); ++k) {
        // Each setting is a single character, '=' and at least one more character, with no blanks
        // inside, as in "k=1,v40". If a character is given twice, the later meaning holds.
        if (w[k].size() < 3 || w[k][1] != '=')
          Fault(at, "grid setting '" + w[k] + "' is not C=INST");
        map[w[k][0]] = GridCell(w[k].substr(2), at);
      }
      const std::string body = block();
      if (!song.tracks.emplace(w[1], ExpandGrid(map, body, song.bar, at)).second)
        Fault(at, "track " + w[1] + " defined twice");
    } else if (key == "pattern" && w.size() >= 3) {
      Pattern p;
      p.name = w[1];
      // The song's row count at this point is the default, and a "rows=" before the '=' overrides
      // it for this pattern alone.
      p.rows = song.rows;
      size_t k = 2;
      for (; k < w.size() && w[k] != "="; ++k) {
        if (w[k].rfind("rows=", 0) == 0)
          p.rows = NeedInt(w[k].substr(5), loc(), "the rows");
        else if (w[k].rfind("vol=", 0) == 0)
          p.level = NeedInt(w[k].substr(4), loc(), "the pattern's level");
        else
          Fault(loc(), "unknown pattern setting '" + w[k] + "'");
      }
      if (p.level < 1 || p.level > 100) Fault(loc(), "a pattern's level is 1 ... 100 per cent");
      if (k >= w.size() || w[k] != "=") Fault(loc(), "pattern without '='");
      for (++k; k < w.size(); ++k) {
        ChannelRef c;
        // A '-' makes a channel without segments: it stays empty but keeps its place, so the
        // channels after it do not shift.
        if (w[k] != "-") {
          std::istringstream parts(w[k]);
          // Tracks joined by commas play one after another in the same channel, each with its own
          // transposition.
          for (std::string part; std::getline(parts, part, ',');) {
            Segment seg;
            // The first sign after the first character starts the transposition, so "lead-2"
            // always means track "lead" moved down two semitones, even if a track has that full
            // name.
            const size_t sign = part.find_first_of("+-", 1);
            seg.track = part.substr(0, sign);
            if (sign != std::string::npos)
              seg.transpose = NeedInt(part.substr(sign), loc(), "a transposition");
            // Every track name is verified here, which is why PatternRows can look them up with
            // at().
            if (!song.tracks.count(seg.track)) Fault(loc(), "unknown track " + seg.track);
            c.segments.push_back(seg);
          }
        }
        p.channels.push_back(c);
      }
      if (p.rows < 1 || p.rows > 256) Fault(loc(), "pattern rows outside 1 ... 256");
      if (!song.patterns.emplace(p.name, p).second)
        Fault(loc(), "pattern " + p.name + " defined twice");
    } else if (key == "order") {
      const std::string rest = line.substr(line.find("order") + 5);
      for (const std::string& t : Tokens(rest)) order_tokens.push_back(t);
    } else {
      Fault(loc(), "cannot read '" + line + "'");
    }
  }
  // Whether an envelope is permitted depends on the format, and the format line may come after the
  // instruments.
  for (const auto& [n, inst] : song.instruments) CheckSettings(inst, song.xm, inst_lines.at(n));
  // The placeholders are filled only now that the title is known: with "[Dawn] by Somebody",
  // "{name} {by}" becomes "Dawn by Somebody". The length limit is applied to this final text, not
  // to what was written.
  for (auto [at, t] : credit_lines) {
    for (const auto& [mark, text] :
         {std::pair<std::string, std::string>{"{name}", TitleName(song.title)},
          {"{by}", TitleBy(song.title)}})
      for (size_t k = t.find(mark); k != std::string::npos; k = t.find(mark))
        t.replace(k, mark.size(), text);
    if (t.size() > 22) Fault(at, "credit line longer than 22 characters");
    song.credits.push_back(t);
  }
  size_t at = 0;
  song.order = ExpandRepeats(order_tokens, at, false, where + ": order");
  for (const std::string& name : song.order) {
    // An exact name wins, so a pattern whose own name contains '+' or '-' is played as defined and
    // not taken for a transposed one.
    if (song.patterns.count(name)) continue;
    // "NAME+N": the pattern with every track transposed.
    const size_t sign = name.find_first_of("+-", 1);
    int shift = 0;
    if (sign == std::string::npos || !ToInt(name.substr(sign), shift) ||
        !song.patterns.count(name.substr(0, sign)))
      Fault(where, "order names unknown pattern " + name);
    Pattern p = song.patterns.at(name.substr(0, sign));
    p.name = name;
    // The shift adds to what each segment already has: a track used at +12 in pattern A plays at
    // +10 in "A-2".
    for (ChannelRef& c : p.channels)
      for (Segment& seg : c.segments) seg.transpose += shift;
    // The variant is stored under its full name, so PatternRows treats it like any other pattern
    // and a second mention in the order finds it ready made.
    song.patterns.emplace(name, p);
  }
  if (song.order.empty()) Fault(where, "no order list");
  return song;
}

// The result is indexed by row first and channel second. It starts out as empty cells, so channels
// without segments and tracks shorter than the pattern need no filling. The pattern's level is not
// applied here.
std::vector<Rows> PatternRows(const Song& song, const Pattern& p) {
  std::vector<Rows> rows(static_cast<size_t>(p.rows), Rows(p.channels.size()));
  for (size_t ch = 0; ch < p.channels.size(); ++ch) {
    size_t at = 0;
    for (const Segment& seg : p.channels[ch].segments) {
      const Rows& t = song.tracks.at(seg.track);
      // Segments share the one row counter, so it is their total length that has to fit: tracks of
      // 32 and 48 rows overrun a 64-row pattern at the second one.
      if (at + t.size() > rows.size())
        throw std::runtime_error("pattern " + p.name + ": channel " + std::to_string(ch + 1) +
                                 " runs past the pattern's " + std::to_string(p.rows) + " rows");
      for (const Cell& cell : t) {
        Cell c = cell;
        // Only cells with a note number are moved, and of those only the transposable ones; a C4
        // (60) under a transposition of +10 becomes 70, while a grid note keeps its number.
        if (c.note >= 0 && c.transposable) c.note += seg.transpose;
        rows[at++][ch] = c;
      }
    }
  }
  return rows;
}

}  // namespace songtext
