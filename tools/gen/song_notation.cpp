// tools/gen/song_notation.cpp — parser and expander of the song notation (see song_notation.h).
#include "tools/gen/song_notation.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace songtext {

namespace {

[[noreturn]] void Fault(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

std::vector<std::string> Split(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool ToInt(const std::string& s, int& out, int base = 10) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, base);
  if (*end != '\0') return false;
  out = static_cast<int>(v);
  return true;
}

int NeedInt(const std::string& s, const std::string& where, const std::string& what) {
  int v = 0;
  if (!ToInt(s, v)) Fault(where, what + " must be a whole number, not '" + s + "'");
  return v;
}

// "C4", "F#3", "Bb2" -> MIDI number (C4 = 60); -1 when the text is no note name.
int NoteNumber(const std::string& s) {
  if (s.size() < 2) return -1;
  static const int kSemis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  if (letter < 'A' || letter > 'G') return -1;
  int semi = kSemis[letter - 'A'];
  size_t i = 1;
  if (s[i] == '#') ++semi, ++i;
  else if (s[i] == 'b' && i + 1 < s.size()) --semi, ++i;
  int octave = 0;
  if (i >= s.size() || !ToInt(s.substr(i), octave) || octave < 0 || octave > 9) return -1;
  return 12 * (octave + 1) + semi;
}

// "4A3" -> effect 4, parameter 0xA3. Effects 0-9 and A-Z (base 36).
bool ParseEffect(const std::string& s, int& fx, int& param) {
  if (s.size() != 3) return false;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  if (c >= '0' && c <= '9') fx = c - '0';
  else if (c >= 'A' && c <= 'Z') fx = 10 + (c - 'A');
  else return false;
  return ToInt(s.substr(1), param, 16) && std::isxdigit(static_cast<unsigned char>(s[1])) &&
         std::isxdigit(static_cast<unsigned char>(s[2]));
}

struct Effect {
  int fx = -1, param = 0;
  enum Span { kFirst, kAll, kFrom } span = kFirst;
  int from = 0;
};

// Splits "C4:8~4A3>2~A02*" into the head "C4" and its suffixes.
void SplitToken(const std::string& tok, std::string& head, int& length, std::vector<Effect>& fx,
                const std::string& where) {
  size_t i = 0;
  while (i < tok.size() && tok[i] != ':' && tok[i] != '~') ++i;
  head = tok.substr(0, i);
  length = -1;
  while (i < tok.size()) {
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
      e.span = Effect::kAll;
      part.pop_back();
    } else if (const size_t gt = part.find('>'); gt != std::string::npos) {
      e.span = Effect::kFrom;
      e.from = NeedInt(part.substr(gt + 1), where, "an effect's first row");
      part = part.substr(0, gt);
    }
    if (!ParseEffect(part, e.fx, e.param)) Fault(where, "bad effect '" + part + "' in '" + tok + "'");
    fx.push_back(e);
  }
}

// Expands '[ ... ]xN' repeats, nested.
std::vector<std::string> ExpandRepeats(const std::vector<std::string>& toks, size_t& at,
                                       bool inner, const std::string& where) {
  std::vector<std::string> out;
  while (at < toks.size()) {
    const std::string& t = toks[at++];
    if (t == "[") {
      auto body = ExpandRepeats(toks, at, true, where);
      if (at >= toks.size() || toks[at].size() < 2 || toks[at][0] != ']' || toks[at][1] != 'x')
        Fault(where, "'[' without a closing ']xN'");
      const int n = NeedInt(toks[at++].substr(2), where, "a repeat count");
      for (int k = 0; k < n; ++k) out.insert(out.end(), body.begin(), body.end());
    } else if (!t.empty() && t[0] == ']') {
      if (!inner) Fault(where, "']' without '['");
      --at;
      return out;
    } else {
      out.push_back(t);
    }
  }
  if (inner) Fault(where, "'[' without a closing ']xN'");
  return out;
}

// Separates brackets glued to tokens: "[C4" -> "[", "C4"; "D4]x2" -> "D4", "]x2".
std::vector<std::string> Tokens(const std::string& body) {
  std::vector<std::string> out;
  for (std::string w : Split(body)) {
    while (w.size() > 1 && w[0] == '[') out.push_back("["), w = w.substr(1);
    // "D4]x2]x3" -> "D4", "]x2", "]x3".
    for (size_t close = w.find(']', 1); close != std::string::npos; close = w.find(']', 1)) {
      out.push_back(w.substr(0, close));
      w = w.substr(close);
    }
    out.push_back(w);
  }
  return out;
}

Cell GridCell(const std::string& text, const std::string& where) {
  Cell c;
  c.transposable = false;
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

Rows ExpandGrid(const std::map<char, Cell>& map, const std::string& body, int bar,
                const std::string& where) {
  Rows rows;
  for (const std::string& w : Split(body))
    for (char ch : w) {
      if (ch == '|') {
        if (rows.size() % bar) Fault(where, "bar line at row " + std::to_string(rows.size()));
        continue;
      }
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
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      line.resize(i);
      return;
    }
}

}  // namespace

double Instrument::Num(const std::string& key, double fallback) const {
  auto it = params.find(key);
  if (it == params.end()) return fallback;
  char* end = nullptr;
  const double v = std::strtod(it->second.c_str(), &end);
  if (*end != '\0') throw std::runtime_error("instrument " + name + ": " + key + " is no number");
  return v;
}

std::string Instrument::Text(const std::string& key, const std::string& fallback) const {
  auto it = params.find(key);
  return it == params.end() ? fallback : it->second;
}

Rows ExpandPhrase(const std::string& body, int bar, const std::string& where) {
  size_t at = 0;
  const auto toks = ExpandRepeats(Tokens(body), at, false, where);
  Rows rows;
  int inst = 0, vol = -1, length = 1;
  for (const std::string& tok : toks) {
    if (tok == "|") {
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
    if (tok[0] == 'v' && tok.size() > 1 && (std::isdigit(static_cast<unsigned char>(tok[1])) || tok[1] == '-')) {
      vol = tok == "v-" ? -1 : NeedInt(tok.substr(1), where, "a volume");
      if (vol > 64) Fault(where, "volume above 64");
      continue;
    }
    std::string head;
    int len = 0;
    std::vector<Effect> fx;
    SplitToken(tok, head, len, fx, where);
    if (head == ".") {
      if (len < 0) len = 1;
    } else if (len < 0) {
      len = length;
    }
    const size_t start = rows.size();
    rows.resize(start + static_cast<size_t>(len));
    Cell& first = rows[start];
    if (head == "=") {
      first.note = Cell::kOff;
    } else if (head != "r" && head != "." && !head.empty()) {
      const int n = NoteNumber(head);
      if (n < 0) Fault(where, "'" + tok + "' is no note");
      if (inst == 0) Fault(where, "note '" + tok + "' before any instrument ('@N')");
      first.note = n;
      first.inst = inst;
      first.vol = vol;
    }
    for (const Effect& e : fx)
      for (int r = 0; r < len; ++r) {
        const bool on = e.span == Effect::kAll || (e.span == Effect::kFirst && r == 0) ||
                        (e.span == Effect::kFrom && r >= e.from);
        if (!on) continue;
        Cell& c = rows[start + static_cast<size_t>(r)];
        if (c.fx >= 0) Fault(where, "two effects on one row in '" + tok + "'");
        c.fx = e.fx, c.param = e.param;
      }
  }
  return rows;
}

Song Parse(const std::string& text, const std::string& where) {
  Song song;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto loc = [&] { return where + ":" + std::to_string(number); };
  // Reads the lines up to 'end' as one body.
  auto block = [&]() {
    std::string body;
    const int opened = number;
    while (std::getline(in, line)) {
      ++number;
      StripComment(line);
      const auto w = Split(line);
      if (w.size() == 1 && w[0] == "end") return body;
      body += line + "\n";
    }
    Fault(where + ":" + std::to_string(opened), "block without 'end'");
  };
  std::vector<std::string> order_tokens;
  while (std::getline(in, line)) {
    ++number;
    StripComment(line);
    const auto w = Split(line);
    if (w.empty()) continue;
    const std::string& key = w[0];
    if (key == "song" && w.size() == 2) {
      song.number = NeedInt(w[1], loc(), "the song number");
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
      if (t.size() > 22) Fault(loc(), "credit line longer than 22 characters");
      song.credits.push_back(t);
    } else if (key == "inst" && w.size() >= 3) {
      Instrument i;
      i.number = NeedInt(w[1], loc(), "the instrument number");
      if (i.number < 1 || i.number > 31) Fault(loc(), "instrument number outside 1 ... 31");
      i.name = w[2];
      for (char& ch : i.name)
        if (ch == '_') ch = ' ';
      if (i.name.size() > 22) Fault(loc(), "instrument name longer than 22 characters");
      for (size_t k = 3; k < w.size(); ++k) {
        const size_t eq = w[k].find('=');
        if (eq == std::string::npos) Fault(loc(), "instrument setting '" + w[k] + "' without '='");
        i.params[w[k].substr(0, eq)] = w[k].substr(eq + 1);
      }
      if (!song.instruments.emplace(i.number, i).second)
        Fault(loc(), "instrument " + w[1] + " defined twice");
    } else if (key == "track" && w.size() >= 4 && w[2] == "=") {
      // An echo of another track: its rows later by `delay`, cut to the same length, on
      // another instrument.
      auto src = song.tracks.find(w[3]);
      if (src == song.tracks.end()) Fault(loc(), "unknown track " + w[3]);
      Rows rows = src->second;
      int delay = 0, inst = 0;
      for (size_t k = 4; k < w.size(); ++k) {
        if (w[k].rfind("delay=", 0) == 0) delay = NeedInt(w[k].substr(6), loc(), "the delay");
        else if (w[k].rfind("inst=", 0) == 0) inst = NeedInt(w[k].substr(5), loc(), "the instrument");
        else Fault(loc(), "unknown echo setting '" + w[k] + "'");
      }
      if (delay < 0 || delay >= static_cast<int>(rows.size())) Fault(loc(), "delay outside the track");
      rows.insert(rows.begin(), static_cast<size_t>(delay), Cell{});
      rows.resize(src->second.size());
      if (inst > 0)
        for (Cell& c : rows)
          if (c.inst) c.inst = inst;
      if (!song.tracks.emplace(w[1], rows).second) Fault(loc(), "track " + w[1] + " defined twice");
    } else if (key == "track" && w.size() == 2) {
      const std::string at = loc();
      const std::string body = block();
      if (!song.tracks.emplace(w[1], ExpandPhrase(body, song.bar, at)).second)
        Fault(at, "track " + w[1] + " defined twice");
    } else if (key == "grid" && w.size() >= 2) {
      const std::string at = loc();
      std::map<char, Cell> map;
      for (size_t k = 2; k < w.size(); ++k) {
        if (w[k].size() < 3 || w[k][1] != '=') Fault(at, "grid setting '" + w[k] + "' is not C=INST");
        map[w[k][0]] = GridCell(w[k].substr(2), at);
      }
      const std::string body = block();
      if (!song.tracks.emplace(w[1], ExpandGrid(map, body, song.bar, at)).second)
        Fault(at, "track " + w[1] + " defined twice");
    } else if (key == "pattern" && w.size() >= 3) {
      Pattern p;
      p.name = w[1];
      p.rows = song.rows;
      size_t k = 2;
      if (w[k].rfind("rows=", 0) == 0) p.rows = NeedInt(w[k++].substr(5), loc(), "the rows");
      if (k >= w.size() || w[k] != "=") Fault(loc(), "pattern without '='");
      for (++k; k < w.size(); ++k) {
        ChannelRef c;
        if (w[k] != "-") {
          std::istringstream parts(w[k]);
          for (std::string part; std::getline(parts, part, ',');) {
            Segment seg;
            const size_t sign = part.find_first_of("+-", 1);
            seg.track = part.substr(0, sign);
            if (sign != std::string::npos)
              seg.transpose = NeedInt(part.substr(sign), loc(), "a transposition");
            if (!song.tracks.count(seg.track)) Fault(loc(), "unknown track " + seg.track);
            c.segments.push_back(seg);
          }
        }
        p.channels.push_back(c);
      }
      if (p.rows < 1 || p.rows > 256) Fault(loc(), "pattern rows outside 1 ... 256");
      if (!song.patterns.emplace(p.name, p).second) Fault(loc(), "pattern " + p.name + " defined twice");
    } else if (key == "order") {
      const std::string rest = line.substr(line.find("order") + 5);
      for (const std::string& t : Tokens(rest)) order_tokens.push_back(t);
    } else {
      Fault(loc(), "cannot read '" + line + "'");
    }
  }
  size_t at = 0;
  song.order = ExpandRepeats(order_tokens, at, false, where + ": order");
  for (const std::string& name : song.order) {
    if (song.patterns.count(name)) continue;
    // "NAME+N": the pattern with every track transposed.
    const size_t sign = name.find_first_of("+-", 1);
    int shift = 0;
    if (sign == std::string::npos || !ToInt(name.substr(sign), shift) ||
        !song.patterns.count(name.substr(0, sign)))
      Fault(where, "order names unknown pattern " + name);
    Pattern p = song.patterns.at(name.substr(0, sign));
    p.name = name;
    for (ChannelRef& c : p.channels)
      for (Segment& seg : c.segments) seg.transpose += shift;
    song.patterns.emplace(name, p);
  }
  if (song.order.empty()) Fault(where, "no order list");
  return song;
}

std::vector<Rows> PatternRows(const Song& song, const Pattern& p) {
  std::vector<Rows> rows(static_cast<size_t>(p.rows), Rows(p.channels.size()));
  for (size_t ch = 0; ch < p.channels.size(); ++ch) {
    size_t at = 0;
    for (const Segment& seg : p.channels[ch].segments) {
      const Rows& t = song.tracks.at(seg.track);
      if (at + t.size() > rows.size())
        throw std::runtime_error("pattern " + p.name + ": channel " + std::to_string(ch + 1) +
                                 " runs past the pattern's " + std::to_string(p.rows) + " rows");
      for (const Cell& cell : t) {
        Cell c = cell;
        if (c.note >= 0 && c.transposable) c.note += seg.transpose;
        rows[at++][ch] = c;
      }
    }
  }
  return rows;
}

}  // namespace songtext
