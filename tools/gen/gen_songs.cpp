// tools/gen/gen_songs.cpp — composes the intro's ten songs and writes them as tracker modules.
//
// Usage: gen_songs OUTDIR [--only NAME]   (NAME: MOD01 ... MOD10)
//
// Writes into OUTDIR:
//   MOD01.xm               FastTracker 2 module, version 0x0104, 6 channels, Amiga frequency table
//   MOD02.mod … MOD10.mod  31-instrument ProTracker modules ("M.K."), 4 channels
//
// Each song runs for an exact number of seconds (its slot in the jukebox) and then loops to its
// first row. A song is written as bars of 16 rows: the song data below gives every section its
// chords, drum groove, bass line, melody motifs and chord style, and the builder turns that into
// pattern cells. All samples are synthesised here: drums from shaped sines and noise, pitched
// instruments as band-limited waveforms whose loops hold whole cycles, pads as chords of detuned
// saws that repeat exactly over the loop. The output is the same bytes on every run: the only
// randomness is our own fixed-seed generator. Exits non-zero with a message when a song does not
// fit its format or a file cannot be written.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gen_common.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPaulaClock = 3546895.0;  // PAL: a period P plays at kPaulaClock / P Hz

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "gen_songs: %s\n", what.c_str());
  std::exit(1);
}

using gen::Rng;

// ProTracker periods at finetune 0, C-1 … B-3 (MOD note index 0 … 35).
constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                              428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                              214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

double ModRate(int mod_note) { return kPaulaClock / kPeriods[mod_note]; }

// ---------------------------------------------------------------------------------------------
// Samples
// ---------------------------------------------------------------------------------------------

enum class Env { kNone, kLead, kPad, kBass };

struct Sample {
  std::string name;
  std::vector<double> data;             // -1 … 1
  size_t loop_start = 0, loop_len = 0;  // loop_len 0: one-shot
  int volume = 64;
  // Pitched samples hold waveforms of `cycle` samples per period at their nominal pitch (a power
  // of two times 16); fixed samples (drums) always play at the rate they were made for.
  bool pitched = true;
  double cycle = 32;
  int fixed_mod_note = 24;  // the MOD note whose rate the fixed sample was made at
  int pan = 128;            // XM only
  Env env = Env::kNone;     // XM only
};

void Normalise(std::vector<double>& d, double peak = 0.94) {
  double mean = 0;
  for (double v : d) mean += v;
  (void)mean;
  double m = 0;
  for (double v : d) m = std::max(m, std::fabs(v));
  if (m > 0)
    for (double& v : d) v *= peak / m;
}

// Removes the mean of a looped stretch so no DC is left while it repeats.
void ZeroMean(std::vector<double>& d, size_t from, size_t len) {
  double mean = 0;
  for (size_t i = from; i < from + len; ++i) mean += d[i];
  mean /= static_cast<double>(len);
  for (size_t i = from; i < from + len; ++i) d[i] -= mean;
}

// One-shot tidy-up: silent first two samples (the word a ProTracker keeps looping after the
// end) and a short fade to silence.
void OneShotEnds(std::vector<double>& d, size_t fade = 64) {
  d[0] = d[1] = 0;
  for (size_t i = 0; i < fade && i < d.size(); ++i)
    d[d.size() - 1 - i] *= static_cast<double>(i) / fade;
}

struct DrumTone {
  double kick_hi = 150, kick_lo = 48, kick_decay = 9, kick_drive = 1.6;
  double snare_tone = 200, snare_noise = 0.8;
  double hat_decay = 60;
};

std::vector<double> KickWave(const DrumTone& t, double rate) {
  const size_t n = static_cast<size_t>(0.32 * rate);
  std::vector<double> d(n);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s = i / rate;
    const double f = t.kick_lo + (t.kick_hi - t.kick_lo) * std::exp(-30.0 * s);
    phase += 2 * kPi * f / rate;
    const double click = std::exp(-400.0 * s) * 0.3;
    d[i] = std::tanh(t.kick_drive *
                     (std::sin(phase) * std::exp(-t.kick_decay * s) + click * std::sin(3 * phase)));
  }
  return d;
}

std::vector<double> SnareWave(const DrumTone& t, double rate, Rng& rng) {
  const size_t n = static_cast<size_t>(0.24 * rate);
  std::vector<double> d(n);
  double phase = 0, prev = 0, lp = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s = i / rate;
    const double f = t.snare_tone * (1.0 + 0.5 * std::exp(-60.0 * s));
    phase += 2 * kPi * f / rate;
    const double white = rng.Signed();
    lp += 0.55 * (white - lp);
    const double noise = lp - prev;  // high-passed
    prev = lp;
    d[i] = 0.8 * std::sin(phase) * std::exp(-20.0 * s) +
           t.snare_noise * 1.6 * noise * std::exp(-13.0 * s);
  }
  return d;
}

// A metallic hat: six band-limited squares at inharmonic pitches, as in the classic analogue
// drum machines, mixed with white noise and put through a two-pole high-pass so only the bright
// upper band stays. `decay` sets how fast it dies away (closed ≈ 50, open ≈ 9, crash ≈ 3).
std::vector<double> HatWave(double decay, double seconds, double rate, Rng& rng) {
  const size_t n = static_cast<size_t>(seconds * rate);
  constexpr double kPitches[6] = {263.0, 400.0, 421.0, 474.0, 587.0, 845.0};
  std::vector<double> metal(n, 0.0);
  const double nyquist = 0.45 * rate;
  for (double f0 : kPitches) {
    const double phase0 = rng.Unit();
    for (int h = 1; h * f0 < nyquist; h += 2) {
      const double w = 2 * kPi * h * f0 / rate, a = 1.0 / h;
      const double ph = 2 * kPi * h * phase0;
      for (size_t i = 0; i < n; ++i) metal[i] += a * std::sin(w * static_cast<double>(i) + ph);
    }
  }
  // High-pass: two cascaded one-pole sections at 6 kHz.
  const double rc = 1.0 / (2 * kPi * 6000.0), k = rc / (rc + 1.0 / rate);
  std::vector<double> d(n);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s = i / rate;
    const double in = 0.16 * metal[i] + 0.55 * rng.Signed();
    const double a = k * (y1 + in - x1);
    x1 = in, y1 = a;
    const double b = k * (y2 + a - x2);
    x2 = a, y2 = b;
    const double attack = std::min(1.0, s * 3000.0);
    d[i] = b * attack * (0.75 * std::exp(-decay * s) + 0.25 * std::exp(-2.5 * decay * s));
  }
  return d;
}

// Sum of sines: partials given as (cycles over the whole buffer, amplitude, phase). The result is
// periodic in the buffer length, so it can loop seamlessly.
struct Partial {
  double cycles, amp, phase;
};
std::vector<double> Additive(size_t len, const std::vector<Partial>& partials) {
  std::vector<double> d(len, 0.0);
  for (const Partial& p : partials) {
    const double w = 2 * kPi * p.cycles / static_cast<double>(len);
    for (size_t i = 0; i < len; ++i) d[i] += p.amp * std::sin(w * static_cast<double>(i) + p.phase);
  }
  return d;
}

double LowPassGain(double h, double cutoff) { return 1.0 / (1.0 + std::pow(h / cutoff, 2.0)); }

// A band-limited saw of `cycles` periods over `len` samples, softened by a low-pass.
void AddSaw(std::vector<Partial>& out, double cycles, size_t len, double amp, double cutoff,
            double phase) {
  const double nyquist_cycles = static_cast<double>(len) * 0.5 * 0.9;
  for (int h = 1; h * cycles < nyquist_cycles; ++h)
    out.push_back({h * cycles, amp * LowPassGain(h, cutoff) / h, phase * h});
}

// A band-limited pulse of the given duty, as Fourier series of a 0/1 pulse without its mean.
void AddPulse(std::vector<Partial>& out, double cycles, size_t len, double amp, double duty,
              double cutoff) {
  const double nyquist_cycles = static_cast<double>(len) * 0.5 * 0.9;
  for (int h = 1; h * cycles < nyquist_cycles; ++h) {
    // sin(2πht) − sin(2πh(t − d)) = 2 cos(2πht − πhd) sin(πhd)
    const double a = amp * 2.0 * std::sin(kPi * h * duty) / (kPi * h) * LowPassGain(h, cutoff);
    out.push_back({h * cycles, a, kPi / 2 - kPi * h * duty});
  }
}

enum class Wave { kSaw, kSquare, kPulse25, kPulse12, kPwm, kSuperSaw, kTriangle };

struct Tone {
  Wave wave = Wave::kPulse25;
  double cutoff = 8;  // harmonic number where the low-pass starts to bite
  double pluck = 0;   // > 0: the first cycles start brighter by this factor and settle
  int pluck_cycles = 24;
};

// A pitched instrument with `cycle` samples per period. Plucked tones get a run of brighter
// cycles in front of the looped last cycle; PWM and super-saw tones loop a run of cycles.
Sample PitchedSample(const std::string& name, const Tone& tone, size_t cycle, int volume,
                     Rng& rng) {
  Sample s;
  s.name = name;
  s.cycle = static_cast<double>(cycle);
  s.volume = volume;
  auto one_cycle = [&](double bright) {
    std::vector<Partial> p;
    const double cut = tone.cutoff * bright;
    switch (tone.wave) {
      case Wave::kSaw:
        AddSaw(p, 1, cycle, 1.0, cut, 0);
        break;
      case Wave::kSquare:
        AddPulse(p, 1, cycle, 1.0, 0.5, cut);
        break;
      case Wave::kPulse25:
        AddPulse(p, 1, cycle, 1.0, 0.25, cut);
        break;
      case Wave::kPulse12:
        AddPulse(p, 1, cycle, 1.0, 0.125, cut);
        break;
      case Wave::kTriangle:
        for (int h = 1; h < static_cast<int>(cycle) / 2; h += 2)
          p.push_back({static_cast<double>(h), ((h / 2) % 2 ? -1.0 : 1.0) / (h * h), 0});
        break;
      default:
        break;
    }
    return Additive(cycle, p);
  };
  if (tone.wave == Wave::kPwm) {
    // 32 cycles, the duty sweeping 12% → 50% → 12%.
    const size_t cycles = 32, len = cycle * cycles;
    s.data.assign(len, 0.0);
    const int harmonics = static_cast<int>(cycle) / 2 - 1;
    for (size_t i = 0; i < len; ++i) {
      const double t = static_cast<double>(i) / cycle;
      const double duty = 0.31 - 0.19 * std::cos(2 * kPi * static_cast<double>(i) / len);
      double v = 0;
      for (int h = 1; h <= harmonics; ++h)
        v += (std::sin(2 * kPi * h * t) - std::sin(2 * kPi * h * (t - duty))) / (kPi * h) *
             LowPassGain(h, tone.cutoff);
      s.data[i] = v;
    }
    ZeroMean(s.data, 0, len);
    s.loop_start = 0;
    s.loop_len = len;
  } else if (tone.wave == Wave::kSuperSaw) {
    // Three saws 1/128 apart: a slow chorus that repeats every 128 cycles.
    const size_t len = cycle * 128;
    std::vector<Partial> p;
    AddSaw(p, 128, len, 1.0, tone.cutoff, 0);
    AddSaw(p, 127, len, 0.7, tone.cutoff, rng.Unit() * 2 * kPi);
    AddSaw(p, 129, len, 0.7, tone.cutoff, rng.Unit() * 2 * kPi);
    s.data = Additive(len, p);
    s.loop_start = 0;
    s.loop_len = len;
  } else if (tone.pluck > 0) {
    const size_t n = static_cast<size_t>(tone.pluck_cycles);
    for (size_t c = 0; c <= n; ++c) {
      const double k = static_cast<double>(c) / n;
      const double bright = 1.0 + (tone.pluck - 1.0) * (1.0 - k) * (1.0 - k);
      const double level = 1.0 + 0.35 * (1.0 - k) * (1.0 - k);
      auto w = one_cycle(bright);
      for (double v : w) s.data.push_back(v * level);
    }
    s.loop_start = cycle * n;
    s.loop_len = cycle;
  } else {
    s.data = one_cycle(1.0);
    s.loop_start = 0;
    s.loop_len = cycle;
  }
  Normalise(s.data);
  return s;
}

// Sample offset (9xx, in units of 256 samples) that skips most of a pad's swell.
constexpr int kPadSwellSkip = 7;

// A chord pad: detuned saws on root, third, fifth and octave that all repeat within L samples.
// The first L samples swell in (over 0.3 L) and the second L loop. The root has 120 cycles in
// L = 7680, so the pad plays like an instrument with 64 samples per period.
Sample PadSample(const std::string& name, bool major, double cutoff, int volume, Rng& rng) {
  const size_t len = 7680;
  const double root = 120, third = major ? 150 : 144, fifth = 180;
  std::vector<Partial> p;
  auto saw = [&](double cycles, double amp) {
    AddSaw(p, cycles, len, amp, cutoff, rng.Unit() * 2 * kPi);
  };
  saw(root, 1.0);
  saw(root + 1, 0.6);
  saw(root - 1, 0.6);
  saw(third, 0.7);
  saw(third + 1, 0.45);
  saw(fifth, 0.7);
  saw(fifth - 1, 0.45);
  saw(2 * root + 1, 0.35);
  saw(root / 2, 0.5);
  auto wave = Additive(len, p);
  Sample s;
  s.name = name;
  s.cycle = 64;
  s.volume = volume;
  s.data.resize(2 * len);
  for (size_t i = 0; i < 2 * len; ++i) {
    const double x = std::min(1.0, static_cast<double>(i) / (0.3 * len));
    s.data[i] = wave[i % len] * (0.5 - 0.5 * std::cos(kPi * x));
  }
  s.loop_start = len;
  s.loop_len = len;
  Normalise(s.data);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Song data
// ---------------------------------------------------------------------------------------------

constexpr int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
constexpr int kHarmonic[7] = {0, 2, 3, 5, 7, 8, 11};
constexpr int kDorian[7] = {0, 2, 3, 5, 7, 9, 10};
constexpr int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};

struct Groove {
  const char* main;  // 16 rows: k kick, s snare, b kick+snare, g ghost snare, . nothing
  const char* hats;  // 16 rows: h closed, o open, c crash, . nothing
};

enum ChordStyle : char { kNoChords = '.', kPad = 'P', kArp = 'A' };

struct Section {
  int bars;
  const char* chords;  // one chord per bar, cycled: roman numerals, e.g. "i VI III VII"
  int groove;          // index into the song's grooves, -1: no drums
  int fill;            // groove used on the section's last bar, -1: none
  int bass;            // index into the song's bass lines, -1: no bass
  const char* melody;  // motif letters, one per bar, cycled; "" no melody; '.' a silent bar
  char chord_style;
  int transpose = 0;  // semitones, for a lifted last chorus
  int level = 100;    // percent of the bass, melody and chord volumes, for quieter sections
  const char* counter = "";  // motif letters of a counter-melody, one per bar; "" none
};

struct SongDef {
  const char* file;
  const char* title;
  bool xm;
  int seconds, bpm, speed;
  int tonic;  // MIDI note of the key's tonic, around the melody's register
  const int* scale;
  DrumTone drums;
  Tone bass_tone, lead_tone, arp_tone;
  double pad_cutoff;
  int bass_low;  // lowest MIDI note a bass root may take (the window is one octave)
  int arp_low;   // lowest MIDI note an arpeggio root may take
  int pad_low;
  int vibrato;     // 4xy parameter on held melody notes, 0 none
  int lead_cycle;  // samples per period of the melody's waveform: 32, or 16 for a high key
  std::vector<Groove> grooves;
  std::vector<const char*> bass_lines;  // 16 rows: 1-9 degree above the chord root, a approach,
                                        // - off, . hold
  std::map<char, const char*> motifs;   // 16 rows of "degree[#b][',]:rows" or "r:rows"; a
                                        // leading @ counts degrees from the key's tonic
  const char* arp_rhythm;               // 16 rows: x strike, . hold, - off
  std::vector<Section> sections;
  // Mix: default volumes (out of 64).
  int vol_kick = 64, vol_snare = 52, vol_hat = 26, vol_bass = 46, vol_lead = 40, vol_arp = 30,
      vol_pad = 32;
  // MOD mix: the energy of bass, melody and chords relative to the drums, in dB. The generator
  // sets the default volumes to meet these (see LevelMod).
  double mix_bass = 0.5, mix_lead = 0.0, mix_chords = -1.5;
  double mix_total = -16.0;  // the loudest the song may come out, dBFS RMS
};

// ---------------------------------------------------------------------------------------------
// Builder: song data → rows of logical cells
// ---------------------------------------------------------------------------------------------

enum Channel { kDrumCh, kHatCh, kBassCh, kLeadCh, kEchoCh, kChordCh, kLogicalChannels };

enum Instrument {
  kKick,
  kSnare,
  kKickSnare,
  kHatClosed,
  kHatOpen,
  kCrash,
  kBass,
  kLead,
  kArpInst,
  kPadMinor,
  kPadMajor,
  kEcho,
  kCounter,
  kInstrumentCount
};

struct Cell {
  int midi = -1;  // -1: no note
  int inst = -1;
  int vol = -1;  // -1: the sample's default volume
  int fx = -1, param = 0;
  bool off = false;
};

using Row = std::array<Cell, kLogicalChannels>;

struct Chord {
  int root = 0;    // semitones above the tonic (0 … 11)
  int degree = 0;  // scale index of the root
  int third = 3, fifth = 7;
  bool major() const { return third == 4; }
  int arp_param() const { return third * 16 + fifth; }
};

Chord ParseChord(const std::string& sym, const int* scale) {
  static const char* kNumerals[7] = {"i", "ii", "iii", "iv", "v", "vi", "vii"};
  std::string s = sym;
  int alter = 0;
  if (!s.empty() && s[0] == 'b') alter = -1, s = s.substr(1);
  if (!s.empty() && s[0] == '#') alter = 1, s = s.substr(1);
  size_t n = 0;
  while (n < s.size() && std::string("ivIV").find(s[n]) != std::string::npos) ++n;
  std::string num = s.substr(0, n), suffix = s.substr(n);
  std::string lower = num;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  int degree = -1;
  for (int i = 0; i < 7; ++i)
    if (lower == kNumerals[i]) degree = i;
  if (degree < 0) Fail("bad chord " + sym);
  Chord c;
  c.degree = degree;
  c.root = (scale[degree] + alter + 12) % 12;
  c.third = std::isupper(static_cast<unsigned char>(num[0])) ? 4 : 3;
  c.fifth = 7;
  if (suffix == "o")
    c.fifth = 6;
  else if (suffix == "+")
    c.fifth = 8;
  else if (!suffix.empty())
    Fail("bad chord suffix " + sym);
  return c;
}

// The scale of the moment: the key's scale with the chord's root, third and fifth put in.
std::array<int, 7> ChordScale(const int* scale, const Chord& c) {
  std::array<int, 7> s{};
  for (int i = 0; i < 7; ++i) s[i] = scale[i];
  s[c.degree] = c.root;
  s[(c.degree + 2) % 7] = (c.root + c.third) % 12;
  s[(c.degree + 4) % 7] = (c.root + c.fifth) % 12;
  return s;
}

// Semitones above the tonic of scale index i (any integer), on the scale of the moment.
int ScaleSemis(const std::array<int, 7>& s, const Chord& c, int i) {
  const int oct = (i >= 0) ? i / 7 : -((-i + 6) / 7);
  const int k = i - 7 * oct;
  (void)c;
  return s[k] + 12 * oct;
}

struct MotifNote {
  bool rest;
  int degree;  // 0-based offset
  int accidental, octave;
  int rows;
};

struct Motif {
  bool absolute = false;
  std::vector<MotifNote> notes;
};

Motif ParseMotif(const std::string& text) {
  Motif m;
  std::istringstream in(text);
  std::string tok;
  int total = 0;
  while (in >> tok) {
    if (tok == "@") {
      m.absolute = true;
      continue;
    }
    const size_t colon = tok.find(':');
    if (colon == std::string::npos) Fail("motif token without length: " + tok);
    MotifNote n{};
    n.rows = std::atoi(tok.c_str() + colon + 1);
    std::string head = tok.substr(0, colon);
    if (head == "r") {
      n.rest = true;
    } else {
      size_t i = 0;
      int sign = 1;
      if (head[i] == '-') sign = -1, ++i;
      int d = 0;
      while (i < head.size() && std::isdigit(static_cast<unsigned char>(head[i])))
        d = d * 10 + (head[i++] - '0');
      n.degree = sign * d - 1;
      for (; i < head.size(); ++i) {
        if (head[i] == '#')
          ++n.accidental;
        else if (head[i] == 'b')
          --n.accidental;
        else if (head[i] == '\'')
          ++n.octave;
        else if (head[i] == ',')
          --n.octave;
        else
          Fail("bad motif token " + tok);
      }
    }
    total += n.rows;
    m.notes.push_back(n);
  }
  if (total != 16) Fail("motif is not one bar long: " + text);
  return m;
}

int PlaceInWindow(int pitch, int low) {
  while (pitch < low) pitch += 12;
  while (pitch >= low + 12) pitch -= 12;
  return pitch;
}

struct Built {
  std::vector<Row> rows;
  int total_rows = 0;
  int last_speed_row = -1;  // first row of the final slower rows (-1 none)
  int last_speed = 0;       // speed of the final row(s)
};

std::vector<std::string> Words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

Built Build(const SongDef& song) {
  // Timing: total ticks at an exact BPM, whole bars, and the residual absorbed at the end.
  // The player renders whole samples per tick, so at a BPM that does not divide the output rate
  // a tick is slightly short; pick the tick count that lands nearest at both 44.1 and 48 kHz.
  int ticks = static_cast<int>(std::lround(0.4 * song.seconds * song.bpm));
  {
    auto error = [&](int t) {
      double worst = 0;
      for (int rate : {44100, 48000}) {
        const int per_tick = rate * 5 / (song.bpm * 2);
        worst = std::max(worst, std::fabs(static_cast<double>(t) * per_tick / rate - song.seconds));
      }
      return worst;
    };
    const int planned = ticks;
    for (int t = planned - 20; t <= planned + 20; ++t)
      if (error(t) < error(ticks)) ticks = t;
  }
  const int bar_ticks = 16 * song.speed;
  const int bars = static_cast<int>(std::lround(static_cast<double>(ticks) / bar_ticks));
  const int residual = ticks - bars * bar_ticks;
  int section_bars = 0;
  for (const Section& s : song.sections) section_bars += s.bars;
  if (section_bars != bars)
    Fail(std::string(song.file) + ": sections hold " + std::to_string(section_bars) +
         " bars, timing needs " + std::to_string(bars));
  Built b;
  b.total_rows = bars * 16;
  b.rows.assign(b.total_rows, Row{});
  if (residual > 0) {
    b.last_speed_row = b.total_rows - 1;
    b.last_speed = song.speed + residual;
  } else if (residual < 0) {
    b.last_speed_row = b.total_rows + residual;
    b.last_speed = song.speed - 1;
  }

  // Chords per bar, with the section each bar belongs to.
  std::vector<Chord> chords;
  std::vector<int> bar_section, bar_in_section, transpose;
  for (size_t si = 0; si < song.sections.size(); ++si) {
    const Section& s = song.sections[si];
    auto syms = Words(s.chords);
    if (syms.empty()) Fail("section without chords");
    for (int i = 0; i < s.bars; ++i) {
      chords.push_back(ParseChord(syms[i % syms.size()], song.scale));
      bar_section.push_back(static_cast<int>(si));
      bar_in_section.push_back(i);
      transpose.push_back(s.transpose);
    }
  }
  std::map<char, Motif> motifs;
  for (const auto& [k, v] : song.motifs) motifs[k] = ParseMotif(v);

  int prev_lead = song.tonic, prev_counter = song.tonic - 12;
  int prev_pad = -1;
  std::vector<bool> counter_row(b.total_rows, false);
  for (int bar = 0; bar < bars; ++bar) {
    const Section& sec = song.sections[bar_section[bar]];
    const int in_sec = bar_in_section[bar];
    const Chord& ch = chords[bar];
    const Chord& next = chords[(bar + 1) % bars];
    const int tr = transpose[bar];
    const auto cs = ChordScale(song.scale, ch);
    Row* r = &b.rows[bar * 16];

    // Drums.
    // Fills close every eighth bar and the section.
    const bool last_bar = in_sec == sec.bars - 1 || in_sec % 8 == 7;
    int gi = sec.groove;
    if (last_bar && sec.fill >= 0) gi = sec.fill;
    if (gi >= 0) {
      const Groove& g = song.grooves[gi];
      const Groove& base = song.grooves[sec.groove >= 0 ? sec.groove : gi];
      for (int i = 0; i < 16; ++i) {
        Cell& c = r[i][kDrumCh];
        switch (g.main[i]) {
          case 'k':
            c.inst = kKick;
            break;
          case 's':
            c.inst = kSnare;
            break;
          case 'b':
            c.inst = kKickSnare;
            break;
          case 'g':
            c.inst = kSnare, c.vol = song.vol_snare * 2 / 5;
            break;
          case 'G':
            c.inst = kSnare, c.vol = song.vol_snare * 2 / 3;
            break;
          case '.':
            break;
          default:
            Fail("bad drum row");
        }
        Cell& h = r[i][kHatCh];
        switch (base.hats[i]) {
          case 'h':
            h.inst = kHatClosed;
            break;
          case 'o':
            h.inst = kHatOpen;
            break;
          case 'c':
            h.inst = kCrash;
            break;
          case '.':
            break;
          default:
            Fail("bad hat row");
        }
        if (c.inst >= 0) c.midi = 0;
        if (h.inst >= 0) h.midi = 0;
      }
    }

    // Bass.
    if (sec.bass < 0 && in_sec == 0) r[0][kBassCh].off = true;
    if (sec.bass >= 0) {
      const char* line = song.bass_lines[sec.bass];
      const int root = PlaceInWindow(song.tonic + ch.root + tr, song.bass_low);
      for (int i = 0; i < 16; ++i) {
        const char x = line[i];
        Cell& c = r[i][kBassCh];
        if (x >= '1' && x <= '9') {
          c.midi = root + ScaleSemis(cs, ch, ch.degree + (x - '1')) - ScaleSemis(cs, ch, ch.degree);
          c.inst = kBass;
        } else if (x == 'a') {
          const int nr =
              PlaceInWindow(song.tonic + next.root + transpose[(bar + 1) % bars], song.bass_low);
          c.midi = (nr == root) ? root + 7 : nr - 1;
          c.inst = kBass;
        } else if (x == '-') {
          c.off = true;
        } else if (x != '.') {
          Fail("bad bass row");
        }
      }
    }

    // Chords.
    if (sec.chord_style == kPad) {
      const bool change =
          in_sec == 0 || chords[bar - 1].root != ch.root || chords[bar - 1].third != ch.third;
      if (change || prev_pad < 0) {
        int root = PlaceInWindow(ch.root + song.tonic + tr, song.pad_low);
        Cell& c = r[0][kChordCh];
        c.midi = root;
        c.inst = ch.major() ? kPadMajor : kPadMinor;
        // A pad that follows a pad (and the song's first chord) starts past most of its swell,
        // so the harmony changes without a dip.
        if (prev_pad >= 0 || bar == 0) c.fx = 9, c.param = kPadSwellSkip;
        prev_pad = root;
      }
    } else {
      prev_pad = -1;
      if (in_sec == 0) r[0][kChordCh].off = true;
      if (sec.chord_style == kArp) {
        const int root = PlaceInWindow(ch.root + song.tonic + tr, song.arp_low);
        bool sounding = false;
        for (int i = 0; i < 16; ++i) {
          Cell& c = r[i][kChordCh];
          const char x = song.arp_rhythm[i];
          if (x == 'x') {
            c.midi = root, c.inst = kArpInst, sounding = true;
          } else if (x == '-') {
            c.off = true, sounding = false;
          }
          if (sounding && ch.arp_param()) c.fx = 0, c.param = ch.arp_param();
        }
      }
    }

    // Melody, and the counter-melody of sections that have one.
    auto write_line = [&](const char* letters, int channel, int inst, bool counter,
                          int& prev) {
      std::string mel;
      for (const char* m = letters; *m; ++m)
        if (*m != ' ') mel += *m;
      if (mel.empty()) {
        if (in_sec == 0) r[0][channel].off = true;
        return;
      }
      const char id = mel[in_sec % mel.size()];
      if (id == '.') {
        r[0][channel].off = true;
        return;
      }
      auto it = motifs.find(id);
      if (it == motifs.end()) Fail(std::string("unknown motif ") + id);
      const Motif& m = it->second;
      auto pitch_of = [&](const MotifNote& n) {
        const int base_index = m.absolute ? 0 : ch.degree;
        return ScaleSemis(cs, ch, base_index + n.degree) + n.accidental + 12 * n.octave;
      };
      // The line's range around the tonic, inside what the waveform can reach in a MOD. The
      // counter-melody sits lower, under the melody.
      const int cycle = counter ? 32 : song.lead_cycle;
      const int reach = 48 + static_cast<int>(std::lround(12.0 * std::log2(32.0 / cycle)));
      const int low = std::max(song.tonic - (counter ? 17 : 12), reach),
                high = std::min(song.tonic + (counter ? 7 : 14), reach + 35);
      int shift = 0;
      if (!m.absolute) {
        // Put the bar in the octave that keeps it inside the range and starts it nearest the
        // previous note.
        const MotifNote* first = nullptr;
        for (const auto& n : m.notes)
          if (!n.rest) {
            first = &n;
            break;
          }
        if (first) {
          const int p0 = song.tonic + pitch_of(*first) + tr;
          auto cost = [&](int k) {
            int outside = 0;
            for (const auto& n : m.notes) {
              if (n.rest) continue;
              const int p = song.tonic + pitch_of(n) + tr + 12 * k;
              outside += std::max(0, low - p) + std::max(0, p - high);
            }
            return 100 * outside + std::abs(p0 + 12 * k - prev);
          };
          int best = 0;
          for (int k = -2; k <= 2; ++k)
            if (cost(k) < cost(best)) best = k;
          shift = 12 * best;
        }
      } else if (counter) {
        shift = -12;
      }
      int row = 0;
      for (const auto& n : m.notes) {
        Cell& c = r[row][channel];
        if (n.rest) {
          c.off = true;
        } else {
          int p = song.tonic + pitch_of(n) + tr + shift;
          while (p < low) p += 12;
          while (p > high) p -= 12;
          c.midi = p;
          c.inst = inst;
          prev = p;
          if (!counter && song.vibrato && n.rows >= 6)
            for (int k = 3; k < n.rows; ++k)
              r[row + k][channel].fx = 4, r[row + k][channel].param = song.vibrato;
        }
        row += n.rows;
      }
    };
    write_line(sec.melody, kLeadCh, kLead, false, prev_lead);
    if (*sec.counter) {
      // The XM has a channel of its own for it (the echo's); a MOD gives it the chords' channel.
      const int channel = song.xm ? kEchoCh : kChordCh;
      if (!song.xm) {
        for (int i = 0; i < 16; ++i) r[i][kChordCh] = Cell{};
        prev_pad = -1;
      }
      write_line(sec.counter, channel, song.xm ? kCounter : kArpInst, true, prev_counter);
      for (int i = 0; i < 16; ++i) counter_row[bar * 16 + i] = true;
    }
  }

  // Quieter sections play bass, melody and chords below their default volumes.
  {
    int row = 0;
    for (const Section& sec : song.sections) {
      for (int i = 0; i < sec.bars * 16; ++i, ++row) {
        if (sec.level >= 100) continue;
        for (int ch : {kBassCh, kLeadCh, kChordCh, kEchoCh}) {
          Cell& c = b.rows[row][ch];
          if (c.midi < 0) continue;
          int v = song.vol_bass;
          if (c.inst == kLead) v = song.vol_lead;
          if (c.inst == kArpInst || c.inst == kCounter) v = song.vol_arp;
          if (c.inst == kEcho) continue;
          if (c.inst == kPadMinor || c.inst == kPadMajor) v = song.vol_pad;
          c.vol = v * sec.level / 100;
        }
      }
    }
  }

  // Echo of the melody: three rows later, quieter, on the other side (used by the XM).
  for (int i = 0; i < b.total_rows; ++i) {
    const Cell& src = b.rows[i][kLeadCh];
    const int to = (i + 3) % b.total_rows;
    if (counter_row[to]) continue;
    Cell& dst = b.rows[to][kEchoCh];
    if (src.midi >= 0) {
      dst.midi = src.midi, dst.inst = kEcho;
      if (src.vol >= 0) dst.vol = src.vol / 2;
    }
    if (src.off) dst.off = true;
  }
  // The first row starts or silences every channel, so the loop comes back clean.
  // Drums are one-shots that die away by themselves.
  for (int ch = kBassCh; ch < kLogicalChannels; ++ch)
    if (b.rows[0][ch].midi < 0) b.rows[0][ch].off = true;
  return b;
}

// ---------------------------------------------------------------------------------------------
// Instruments of a song
// ---------------------------------------------------------------------------------------------

std::vector<Sample> MakeSamples(const SongDef& song, uint64_t seed) {
  Rng rng(seed);
  std::vector<Sample> s(kInstrumentCount);
  const double drum_rate = ModRate(24), hat_rate = ModRate(33);
  auto fixed = [&](Instrument i, const char* name, std::vector<double> d, int note, int vol,
                   int pan) {
    OneShotEnds(d);
    Normalise(d);
    s[i].name = name;
    s[i].data = std::move(d);
    s[i].pitched = false;
    s[i].fixed_mod_note = note;
    s[i].volume = vol;
    s[i].pan = pan;
  };
  auto kick = KickWave(song.drums, drum_rate);
  auto snare = SnareWave(song.drums, drum_rate, rng);
  std::vector<double> both(std::max(kick.size(), snare.size()), 0.0);
  {
    auto k2 = kick, s2 = snare;
    Normalise(k2), Normalise(s2);
    for (size_t i = 0; i < both.size(); ++i)
      both[i] = (i < k2.size() ? k2[i] : 0) * 0.75 + (i < s2.size() ? s2[i] : 0) * 0.65;
  }
  fixed(kKick, "kick", kick, 24, song.vol_kick, 128);
  fixed(kSnare, "snare", snare, 24, song.vol_snare, 128);
  fixed(kKickSnare, "kick+snare", both, 24, song.vol_kick, 128);
  fixed(kHatClosed, "closed hat", HatWave(song.drums.hat_decay, 0.07, hat_rate, rng), 33,
        song.vol_hat, 176);
  fixed(kHatOpen, "open hat", HatWave(9, 0.32, hat_rate, rng), 33, song.vol_hat, 176);
  fixed(kCrash, "crash", HatWave(3.2, 1.1, hat_rate, rng), 33, song.vol_hat + 4, 96);
  s[kBass] = PitchedSample("bass", song.bass_tone, 128, song.vol_bass, rng);
  s[kBass].env = Env::kBass;
  s[kLead] = PitchedSample("lead", song.lead_tone, static_cast<size_t>(song.lead_cycle),
                           song.vol_lead, rng);
  s[kLead].env = Env::kLead;
  s[kLead].pan = 124;
  s[kArpInst] = PitchedSample("arpeggio", song.arp_tone, 32, song.vol_arp, rng);
  s[kArpInst].env = Env::kLead;
  s[kArpInst].pan = 84;
  s[kPadMinor] = PadSample("pad minor", false, song.pad_cutoff, song.vol_pad, rng);
  s[kPadMinor].env = Env::kPad;
  s[kPadMinor].pan = 84;
  s[kPadMajor] = PadSample("pad major", true, song.pad_cutoff, song.vol_pad, rng);
  s[kPadMajor].env = Env::kPad;
  s[kPadMajor].pan = 84;
  s[kEcho] = s[kLead];
  s[kEcho].name = "lead echo";
  s[kEcho].volume = song.vol_lead / 2;
  s[kEcho].pan = 200;
  s[kCounter] = s[kArpInst];
  s[kCounter].name = "counter";
  s[kCounter].pan = 184;
  s[kCounter].volume = song.vol_arp * 4 / 5;
  for (Sample& x : s)
    if (x.loop_len) ZeroMean(x.data, x.loop_start, x.loop_len);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Writers
// ---------------------------------------------------------------------------------------------

struct PCell {
  int note = 0;  // format note number, 0 none (XM: 97 key-off)
  int sample = 0;
  int vol = -1;
  int fx = -1, param = 0;
  bool operator==(const PCell&) const = default;
};

using Grid = std::vector<std::vector<PCell>>;  // [row][channel]

// Puts a speed, tempo or jump command on the first channel of the row whose effect is free; a
// vibrato may give way. Fails when the row has no room.
void PlaceControl(std::vector<PCell>& row, int fx, int param, const std::string& where) {
  for (PCell& c : row)
    if (c.fx < 0) {
      c.fx = fx, c.param = param;
      return;
    }
  for (int give_way : {4, 0})
    for (PCell& c : row)
      if (c.fx == give_way) {
        c.fx = fx, c.param = param;
        return;
      }
  // A note's own volume (not a silencing C00) is the last to give way.
  for (PCell& c : row)
    if (c.fx == 0xC && c.param > 0 && c.note) {
      c.fx = fx, c.param = param;
      return;
    }
  std::string fx_list;
  for (const PCell& c : row) fx_list += " " + std::to_string(c.fx) + "/" + std::to_string(c.param);
  Fail(where + ": no free effect for a speed or jump command (effects" + fx_list + ")");
}

void AddControls(Grid& g, const SongDef& song, const Built& b) {
  PlaceControl(g[0], 0xF, song.speed, song.file);
  PlaceControl(g[0], 0xF, song.bpm, song.file);
  const int last = b.total_rows - 1;
  if (b.last_speed_row >= 0) PlaceControl(g[b.last_speed_row], 0xF, b.last_speed, song.file);
  PlaceControl(g[last], 0xB, 0, song.file);
}

void Put16be(std::vector<uint8_t>& o, int v) { gen::Put16Be(o, static_cast<uint32_t>(v)); }
void Put16le(std::vector<uint8_t>& o, int v) { gen::Put16(o, static_cast<uint32_t>(v)); }
void Put32le(std::vector<uint8_t>& o, uint32_t v) { gen::Put32(o, v); }
void PutText(std::vector<uint8_t>& o, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) o.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

int8_t Quantise8(double v) {
  return static_cast<int8_t>(std::clamp(std::lround(v * 127.0), -127L, 127L));
}
int16_t Quantise16(double v) {
  return static_cast<int16_t>(std::clamp(std::lround(v * 32767.0), -32767L, 32767L));
}

// The format's 64-row pattern slices, each identical slice stored once.
struct Patterns {
  std::vector<std::vector<std::vector<PCell>>> unique;
  std::vector<int> order;
};
Patterns Slice(const Grid& g, int channels, bool pad_to_64) {
  Patterns p;
  for (size_t start = 0; start < g.size(); start += 64) {
    std::vector<std::vector<PCell>> pat;
    for (size_t r = start; r < std::min(g.size(), start + 64); ++r) pat.push_back(g[r]);
    while (pad_to_64 && pat.size() < 64) pat.emplace_back(channels);
    auto it = std::find(p.unique.begin(), p.unique.end(), pat);
    if (it == p.unique.end()) {
      p.order.push_back(static_cast<int>(p.unique.size()));
      p.unique.push_back(std::move(pat));
    } else {
      p.order.push_back(static_cast<int>(it - p.unique.begin()));
    }
  }
  return p;
}

int MidiToMod(const Sample& s, int midi, const std::string& where) {
  if (!s.pitched) return s.fixed_mod_note;
  // A waveform of 32 samples per period plays MIDI 60 at C-2 (MOD index 12).
  const int base = 48 - static_cast<int>(std::lround(12.0 * std::log2(s.cycle / 32.0)));
  int n = midi - base;
  if (n < 0 || n > 35)
    Fail(where + ": note " + std::to_string(midi) + " outside the MOD range for " + s.name);
  return n;
}

// ---------------------------------------------------------------------------------------------
// The MOD drum channel
// ---------------------------------------------------------------------------------------------
//
// A MOD has four channels, so kick, snare and hats share one. Rather than let every kick or snare
// cut the hats off, the drum channel plays pre-mixed strokes: each stroke starts at a kick or
// snare (or at a hat that has nothing before it in the bar) and holds, mixed in at their exact
// row offsets, the hats that follow until the next stroke. The strokes are made at a high rate
// so the hats keep their top end.

constexpr int kStrokeModNote = 33;  // A-3: strokes play at kPaulaClock / 127 ≈ 27.9 kHz

struct DrumKit {
  double rate = 0;
  std::vector<double> kick, snare, closed, open, crash;  // each normalised, -1 … 1
};

DrumKit MakeDrumKit(const SongDef& song, uint64_t seed) {
  Rng rng(seed ^ 0xD5A61266F0C9392Cull);
  DrumKit k;
  k.rate = ModRate(kStrokeModNote);
  auto norm = [](std::vector<double> d) {
    Normalise(d);
    return d;
  };
  k.kick = norm(KickWave(song.drums, k.rate));
  k.snare = norm(SnareWave(song.drums, k.rate, rng));
  k.closed = norm(HatWave(song.drums.hat_decay, 0.09, k.rate, rng));
  k.open = norm(HatWave(9, 0.34, k.rate, rng));
  k.crash = norm(HatWave(3.2, 1.1, k.rate, rng));
  return k;
}

struct Stroke {
  int hit = -1;      // kKick, kSnare, kKickSnare or -1 (hats only)
  int hit_vol = 0;   // out of 64
  std::vector<std::pair<int, int>> hats;  // (row offset, kHatClosed / kHatOpen / kCrash)
  int rows = 0;      // rows until the next stroke (or until the content has died away)
  bool operator==(const Stroke&) const = default;
};

struct DrumTrack {
  std::vector<Stroke> kinds;      // distinct strokes, in order of first use
  std::vector<int> at_row;        // per song row: index into kinds, or -1
};

DrumTrack PlanDrums(const SongDef& song, const Built& b, const DrumKit& kit) {
  const double row_samples = kit.rate * song.speed * 2.5 / song.bpm;
  auto hit_len = [&](int inst) -> size_t {
    if (inst == kKick) return kit.kick.size();
    if (inst == kSnare) return kit.snare.size();
    if (inst == kKickSnare) return std::max(kit.kick.size(), kit.snare.size());
    if (inst == kHatClosed) return kit.closed.size();
    if (inst == kHatOpen) return kit.open.size();
    return kit.crash.size();
  };
  const int n = b.total_rows;
  std::vector<int> starts;
  int last = -100;
  for (int r = 0; r < n; ++r) {
    const Cell& m = b.rows[r][kDrumCh];
    const Cell& h = b.rows[r][kHatCh];
    const bool hit = m.midi >= 0;
    const bool hat = h.midi >= 0;
    if (hit || (hat && (r % 16 == 0 || r - last >= 8 || (r - last) * row_samples > 9000))) {
      starts.push_back(r);
      last = r;
    }
  }
  DrumTrack t;
  t.at_row.assign(n, -1);
  for (size_t i = 0; i < starts.size(); ++i) {
    const int r0 = starts[i];
    const int r1 = i + 1 < starts.size() ? starts[i + 1] : n;
    Stroke s;
    const Cell& m = b.rows[r0][kDrumCh];
    size_t natural = 0;
    if (m.midi >= 0) {
      s.hit = m.inst;
      const int def = m.inst == kSnare ? song.vol_snare : song.vol_kick;
      s.hit_vol = m.vol >= 0 ? m.vol : def;
      natural = hit_len(m.inst);
    }
    for (int r = r0; r < r1; ++r) {
      const Cell& h = b.rows[r][kHatCh];
      if (h.midi < 0) continue;
      s.hats.emplace_back(r - r0, h.inst);
      natural = std::max(natural, static_cast<size_t>((r - r0) * row_samples) + hit_len(h.inst));
    }
    const int natural_rows = static_cast<int>(std::ceil(natural / row_samples));
    s.rows = std::min(r1 - r0, natural_rows);
    auto it = std::find(t.kinds.begin(), t.kinds.end(), s);
    if (it == t.kinds.end()) {
      t.at_row[r0] = static_cast<int>(t.kinds.size());
      t.kinds.push_back(s);
    } else {
      t.at_row[r0] = static_cast<int>(it - t.kinds.begin());
    }
  }
  return t;
}

Sample StrokeSample(const SongDef& song, const Stroke& s, const DrumKit& kit) {
  const double row_samples = kit.rate * song.speed * 2.5 / song.bpm;
  const size_t len = static_cast<size_t>(s.rows * row_samples);
  std::vector<double> d(len, 0.0);
  auto mix = [&](const std::vector<double>& w, size_t at, double gain) {
    for (size_t i = 0; i < w.size() && at + i < len; ++i) d[at + i] += gain * w[i];
  };
  const double hit = s.hit_vol / 64.0;
  if (s.hit == kKick) mix(kit.kick, 0, hit);
  if (s.hit == kSnare) mix(kit.snare, 0, hit);
  if (s.hit == kKickSnare) mix(kit.kick, 0, hit * 0.8), mix(kit.snare, 0, hit * 0.7);
  for (auto [row, inst] : s.hats) {
    const size_t at = static_cast<size_t>(row * row_samples);
    if (inst == kHatClosed) mix(kit.closed, at, song.vol_hat / 64.0);
    if (inst == kHatOpen) mix(kit.open, at, song.vol_hat / 64.0);
    if (inst == kCrash) mix(kit.crash, at, (song.vol_hat + 6) / 64.0);
  }
  // A stroke cut short by the next one fades out over its last 2 ms.
  OneShotEnds(d, 56);
  double peak = 0;
  for (double v : d) peak = std::max(peak, std::fabs(v));
  Sample out;
  out.pitched = false;
  out.fixed_mod_note = kStrokeModNote;
  out.name = "drums";
  if (peak <= 0) {
    out.data = d;
    out.volume = 0;
    return out;
  }
  const double scale = 0.94 / peak;
  for (double& v : d) v *= scale;
  out.data = std::move(d);
  out.volume = std::clamp(static_cast<int>(std::lround(64.0 / scale)), 1, 64);
  return out;
}

// Estimated output energy (amplitude squared times seconds) of one logical channel over a row
// range, following each note through its sample at the rate the MOD plays it: one-shots end,
// loops repeat, a new note or a silencing ends the old one.
double ChannelEnergy(const SongDef& song, const Built& b, int ch, int from, int to,
                     const std::vector<Sample>& samples) {
  const double row_seconds = song.speed * 2.5 / song.bpm;
  double e = 0, gain = 0, pos = 0, step = 0;
  const Sample* cur = nullptr;
  for (int r = from; r < to; ++r) {
    const Cell& c = b.rows[r][ch];
    if (c.midi >= 0) {
      cur = &samples[c.inst];
      gain = (c.vol >= 0 ? c.vol : cur->volume) / 64.0;
      pos = 0;
      step = ModRate(MidiToMod(*cur, c.midi, song.file));
    } else if (c.off) {
      cur = nullptr;
    } else if (c.vol >= 0 && cur) {
      gain = c.vol / 64.0;
    }
    if (c.fx == 9 && cur) pos = c.param * 256.0;
    if (!cur) continue;
    const double n = step * row_seconds;
    double m = 0;
    for (int k = 0; k < static_cast<int>(n); ++k) {
      size_t i = static_cast<size_t>(pos + k);
      if (i >= cur->data.size()) {
        if (!cur->loop_len) break;
        i = cur->loop_start + (i - cur->loop_start) % cur->loop_len;
      }
      m += cur->data[i] * cur->data[i];
    }
    pos += n;
    if (cur->loop_len && pos >= static_cast<double>(cur->data.size()))
      pos = cur->loop_start + std::fmod(pos - cur->loop_start, static_cast<double>(cur->loop_len));
    e += gain * gain * m / step;
  }
  return e;
}

double StrokeEnergy(const Sample& s) {
  const double g = s.volume / 64.0;
  double m = 0;
  for (double v : s.data) m += v * v;
  return g * g * m / ModRate(kStrokeModNote);
}

// Sets a MOD song's default volumes so that bass, melody and chords sit at their planned
// levels against the drums, the loudest part at full volume and the whole song no louder than
// about -15 dBFS. Returns the adjusted song; the caller builds it again.
SongDef LevelMod(const SongDef& song, const Built& b, const std::vector<Sample>& samples,
                 uint64_t seed) {
  const DrumKit kit = MakeDrumKit(song, seed);
  const DrumTrack drums = PlanDrums(song, b, kit);
  double e_drums = 0;
  std::vector<double> stroke_e;
  for (const Stroke& s : drums.kinds) stroke_e.push_back(StrokeEnergy(StrokeSample(song, s, kit)));
  for (int r = 0; r < b.total_rows; ++r)
    if (drums.at_row[r] >= 0) e_drums += stroke_e[drums.at_row[r]];
  const double e_bass = ChannelEnergy(song, b, kBassCh, 0, b.total_rows, samples);
  double e_lead = 0, e_chords = 0;
  e_lead = ChannelEnergy(song, b, kLeadCh, 0, b.total_rows, samples);
  e_chords = ChannelEnergy(song, b, kChordCh, 0, b.total_rows, samples);
  auto gain = [&](double e, double db) {
    return e > 0 ? std::sqrt(e_drums * std::pow(10.0, db / 10.0) / e) : 1.0;
  };
  double g_drums = 1, g_bass = gain(e_bass, song.mix_bass), g_lead = gain(e_lead, song.mix_lead),
         g_chords = gain(e_chords, song.mix_chords);
  // The loudest default volume may reach 64.
  double top = 0;
  top = std::max({song.vol_kick * g_drums, song.vol_snare * g_drums, song.vol_bass * g_bass,
                  song.vol_lead * g_lead, song.vol_arp * g_chords, song.vol_pad * g_chords});
  double k = 64.0 / top;
  // And the whole no louder than the plan (the estimate runs about 8 dB above the rendered level
  // of one channel's left and right together).
  const double total = e_drums * g_drums * g_drums + e_bass * g_bass * g_bass +
                       e_lead * g_lead * g_lead + e_chords * g_chords * g_chords;
  const double planned = song.seconds * std::pow(10.0, (song.mix_total + 3.0 + 8.0) / 10.0);
  k = std::min(k, std::sqrt(planned / total));
  auto vol = [&](int v, double g) {
    return std::clamp(static_cast<int>(std::lround(v * g * k)), 1, 64);
  };
  SongDef out = song;
  out.vol_kick = vol(song.vol_kick, g_drums);
  out.vol_snare = vol(song.vol_snare, g_drums);
  out.vol_hat = vol(song.vol_hat, g_drums);
  out.vol_bass = vol(song.vol_bass, g_bass);
  out.vol_lead = vol(song.vol_lead, g_lead);
  out.vol_arp = vol(song.vol_arp, g_chords);
  out.vol_pad = vol(song.vol_pad, g_chords);
  return out;
}

std::vector<uint8_t> WriteMod(const SongDef& song, const Built& b,
                              const std::vector<Sample>& samples, uint64_t seed) {
  // Samples: the pitched instruments, then the drum strokes.
  const int pitched[] = {kBass, kLead, kArpInst, kPadMinor, kPadMajor};
  std::vector<Sample> out;
  std::vector<int> number(kInstrumentCount, 0);
  for (int i : pitched) {
    out.push_back(samples[i]);
    number[i] = static_cast<int>(out.size());
  }
  const DrumKit kit = MakeDrumKit(song, seed);
  const DrumTrack drums = PlanDrums(song, b, kit);
  const int first_stroke = static_cast<int>(out.size()) + 1;
  for (const Stroke& s : drums.kinds) out.push_back(StrokeSample(song, s, kit));
  if (out.size() > 31)
    Fail(std::string(song.file) + ": " + std::to_string(drums.kinds.size()) +
         " drum strokes do not fit the 31 samples");

  // Channels L R R L: drums, bass, then melody and chords on channels 3 and 4, the two swapping
  // sides from section to section so that both sides carry about the same energy.
  double left = 0, right = 0;
  for (int r = 0; r < b.total_rows; ++r)
    if (drums.at_row[r] >= 0) left += StrokeEnergy(out[first_stroke - 1 + drums.at_row[r]]);
  right += ChannelEnergy(song, b, kBassCh, 0, b.total_rows, samples);
  struct Span {
    int from, to;
    double lead, chords;
    bool lead_left = false;
  };
  std::vector<Span> spans;
  {
    int row = 0;
    for (const Section& sec : song.sections) {
      Span s{row, row + sec.bars * 16, 0, 0};
      s.lead = ChannelEnergy(song, b, kLeadCh, s.from, s.to, samples);
      s.chords = ChannelEnergy(song, b, kChordCh, s.from, s.to, samples);
      spans.push_back(s);
      row = s.to;
    }
  }
  {
    std::vector<size_t> by_weight(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) by_weight[i] = i;
    std::stable_sort(by_weight.begin(), by_weight.end(), [&](size_t a, size_t c) {
      return std::fabs(spans[a].lead - spans[a].chords) > std::fabs(spans[c].lead - spans[c].chords);
    });
    for (size_t i : by_weight) {
      Span& s = spans[i];
      const double keep = std::fabs((left + s.chords) - (right + s.lead));
      const double swap = std::fabs((left + s.lead) - (right + s.chords));
      s.lead_left = swap < keep;
      if (s.lead_left)
        left += s.lead, right += s.chords;
      else
        left += s.chords, right += s.lead;
    }
  }
  std::vector<bool> lead_left(b.total_rows, false);
  for (const Span& s : spans)
    for (int r = s.from; r < s.to; ++r) lead_left[r] = s.lead_left;

  Grid g(b.total_rows, std::vector<PCell>(4));
  for (int r = 0; r < b.total_rows; ++r) {
    const int map[4] = {kDrumCh, kBassCh, lead_left[r] ? kChordCh : kLeadCh,
                        lead_left[r] ? kLeadCh : kChordCh};
    for (int ch = 0; ch < 4; ++ch) {
      PCell& p = g[r][ch];
      if (ch == 0) {
        if (drums.at_row[r] >= 0) {
          p.note = kPeriods[kStrokeModNote];
          p.sample = first_stroke + drums.at_row[r];
        }
        continue;
      }
      const Cell c = b.rows[r][map[ch]];
      if (c.midi >= 0) {
        p.note = kPeriods[MidiToMod(samples[c.inst], c.midi, song.file)];
        p.sample = number[c.inst];
        if (!p.sample) Fail(std::string(song.file) + ": instrument without a MOD sample");
      }
      p.fx = c.fx, p.param = c.param;
      if (c.vol >= 0 && p.fx < 0) p.fx = 0xC, p.param = c.vol;
      if (c.off && c.midi < 0) p.fx = 0xC, p.param = 0;
    }
  }
  AddControls(g, song, b);
  Patterns pats = Slice(g, 4, true);
  if (pats.unique.size() > 64) Fail(std::string(song.file) + ": more than 64 patterns");
  if (pats.order.size() > 128) Fail(std::string(song.file) + ": more than 128 orders");

  std::vector<uint8_t> o;
  PutText(o, song.title, 20);
  std::vector<std::vector<int8_t>> bodies;
  for (int i = 0; i < 31; ++i) {
    if (i < static_cast<int>(out.size())) {
      const Sample& s = out[i];
      std::vector<int8_t> d;
      for (double v : s.data) d.push_back(Quantise8(v));
      if (d.size() % 2) d.push_back(0);
      if (d.size() > 131070) Fail("sample too long");
      PutText(o, s.name, 22);
      Put16be(o, static_cast<int>(d.size() / 2));
      o.push_back(0);
      o.push_back(static_cast<uint8_t>(s.volume));
      if (s.loop_len) {
        Put16be(o, static_cast<int>(s.loop_start / 2));
        Put16be(o, static_cast<int>(s.loop_len / 2));
      } else {
        Put16be(o, 0);
        Put16be(o, 1);
      }
      bodies.push_back(std::move(d));
    } else {
      PutText(o, "", 22);
      Put16be(o, 0);
      o.push_back(0);
      o.push_back(0);
      Put16be(o, 0);
      Put16be(o, 1);
    }
  }
  o.push_back(static_cast<uint8_t>(pats.order.size()));
  o.push_back(0);  // restart at order 0
  for (int i = 0; i < 128; ++i)
    o.push_back(static_cast<uint8_t>(i < static_cast<int>(pats.order.size()) ? pats.order[i] : 0));
  PutText(o, "M.K.", 4);
  for (const auto& pat : pats.unique)
    for (const auto& row : pat)
      for (const PCell& c : row) {
        const int fx = c.fx < 0 ? 0 : c.fx, param = c.fx < 0 ? 0 : c.param;
        o.push_back(static_cast<uint8_t>((c.sample & 0xF0) | (c.note >> 8)));
        o.push_back(static_cast<uint8_t>(c.note & 0xFF));
        o.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | fx));
        o.push_back(static_cast<uint8_t>(param));
      }
  for (const auto& d : bodies)
    for (int8_t v : d) o.push_back(static_cast<uint8_t>(v));
  return o;
}

std::vector<uint8_t> WriteXm(const SongDef& song, const Built& b,
                             const std::vector<Sample>& samples) {
  const int channels = kLogicalChannels;
  Grid g(b.total_rows, std::vector<PCell>(channels));
  for (int r = 0; r < b.total_rows; ++r)
    for (int ch = 0; ch < channels; ++ch) {
      const Cell& c = b.rows[r][ch];
      PCell& p = g[r][ch];
      if (c.midi >= 0) {
        p.note = samples[c.inst].pitched ? c.midi - 11 : 49;  // XM 49 = C-4 = MIDI 60
        if (p.note < 1 || p.note > 96) Fail("XM note out of range");
        p.sample = c.inst + 1;
      } else if (c.off) {
        // Drums and hats are one-shots: silence them with the volume column instead.
        if (ch == kDrumCh || ch == kHatCh)
          p.vol = 0;
        else
          p.note = 97;
      }
      if (c.vol >= 0) p.vol = c.vol;
      p.fx = c.fx, p.param = c.param;
    }
  AddControls(g, song, b);
  Patterns pats = Slice(g, channels, false);
  if (pats.order.size() > 256) Fail("too many orders");

  std::vector<uint8_t> o;
  PutText(o, "Extended Module: ", 17);
  PutText(o, song.title, 20);
  o.push_back(0x1A);
  PutText(o, "FastTracker v2.00", 20);
  Put16le(o, 0x0104);
  Put32le(o, 276);
  Put16le(o, static_cast<int>(pats.order.size()));
  Put16le(o, 0);  // restart position
  Put16le(o, channels);
  Put16le(o, static_cast<int>(pats.unique.size()));
  Put16le(o, kInstrumentCount);
  Put16le(o, 0);  // Amiga frequency table
  Put16le(o, song.speed);
  Put16le(o, song.bpm);
  for (int i = 0; i < 256; ++i)
    o.push_back(static_cast<uint8_t>(i < static_cast<int>(pats.order.size()) ? pats.order[i] : 0));

  for (const auto& pat : pats.unique) {
    std::vector<uint8_t> packed;
    for (const auto& row : pat)
      for (const PCell& c : row) {
        uint8_t mask = 0x80;
        if (c.note) mask |= 1;
        if (c.sample) mask |= 2;
        if (c.vol >= 0) mask |= 4;
        if (c.fx >= 0) mask |= 8 | 16;
        packed.push_back(mask);
        if (c.note) packed.push_back(static_cast<uint8_t>(c.note));
        if (c.sample) packed.push_back(static_cast<uint8_t>(c.sample));
        if (c.vol >= 0) packed.push_back(static_cast<uint8_t>(0x10 + c.vol));
        if (c.fx >= 0)
          packed.push_back(static_cast<uint8_t>(c.fx)),
              packed.push_back(static_cast<uint8_t>(c.param));
      }
    Put32le(o, 9);
    o.push_back(0);
    Put16le(o, static_cast<int>(pat.size()));
    Put16le(o, static_cast<int>(packed.size()));
    o.insert(o.end(), packed.begin(), packed.end());
  }

  for (const Sample& s : samples) {
    const size_t start = o.size();
    Put32le(o, 263);
    PutText(o, s.name, 22);
    o.push_back(0);
    Put16le(o, 1);
    Put32le(o, 40);
    for (int i = 0; i < 96; ++i) o.push_back(0);
    // Volume envelope: held at full level until key-off, then the fade-out.
    int points = 0, fade = 0;
    std::vector<std::pair<int, int>> env;
    switch (s.env) {
      case Env::kNone:
        break;
      case Env::kLead:
        env = {{0, 64}, {4, 60}}, fade = 0x700;
        break;
      case Env::kPad:
        env = {{0, 64}, {1, 64}}, fade = 0x180;
        break;
      case Env::kBass:
        env = {{0, 64}, {6, 54}}, fade = 0xC00;
        break;
    }
    points = static_cast<int>(env.size());
    for (int i = 0; i < 12; ++i) {
      Put16le(o, i < points ? env[i].first : 0);
      Put16le(o, i < points ? env[i].second : 0);
    }
    for (int i = 0; i < 12; ++i) Put16le(o, 0), Put16le(o, 0);
    o.push_back(static_cast<uint8_t>(points));
    o.push_back(0);
    o.push_back(static_cast<uint8_t>(points ? points - 1 : 0));  // sustain on the last point
    o.push_back(0);
    o.push_back(0);
    o.push_back(0);
    o.push_back(0);
    o.push_back(0);
    o.push_back(points ? 3 : 0);  // on, with sustain
    o.push_back(0);
    for (int i = 0; i < 4; ++i) o.push_back(0);
    Put16le(o, fade);
    for (int i = 0; i < 22; ++i) o.push_back(0);
    if (o.size() - start != 263) Fail("instrument header size");
    // Sample header; 16-bit data.
    double x = 0;
    if (s.pitched) {
      x = 12.0 * std::log2(s.cycle * 261.6255653 / 8363.0);
    } else {
      x = 12.0 * std::log2(ModRate(s.fixed_mod_note) / 8363.0);
    }
    const int rel = static_cast<int>(std::lround(x));
    const int ft = static_cast<int>(std::lround(128.0 * (x - rel)));
    Put32le(o, static_cast<uint32_t>(s.data.size() * 2));
    Put32le(o, static_cast<uint32_t>(s.loop_start * 2));
    Put32le(o, static_cast<uint32_t>(s.loop_len * 2));
    o.push_back(static_cast<uint8_t>(s.volume));
    o.push_back(static_cast<uint8_t>(static_cast<int8_t>(std::clamp(ft, -128, 127))));
    o.push_back(static_cast<uint8_t>((s.loop_len ? 1 : 0) | 0x10));
    o.push_back(static_cast<uint8_t>(s.pan));
    o.push_back(static_cast<uint8_t>(static_cast<int8_t>(rel)));
    o.push_back(0);
    PutText(o, s.name, 22);
    int16_t prev = 0;
    for (double v : s.data) {
      const int16_t q = Quantise16(v);
      Put16le(o, static_cast<int16_t>(q - prev));
      prev = q;
    }
  }
  return o;
}

// ---------------------------------------------------------------------------------------------
// The ten songs
// ---------------------------------------------------------------------------------------------

#include "gen_songs_data.h"

}  // namespace

int main(int argc, char** argv) {
  const gen::Args args = gen::ParseArgs(argc, argv, "gen_songs OUTDIR [--only NAME]   (NAME: MOD01 ... MOD10)");
  const std::string& dir = args.out_dir;
  uint64_t seed = 0x4D61727277746E31ull;
  for (SongDef song : Songs()) {
    // Every song keeps its own seed, whether or not the songs before it are made.
    const uint64_t song_seed = seed++;
    const std::string file = song.file;
    if (!args.Wants(file.substr(0, file.find('.')))) continue;
    Built b = Build(song);
    auto samples = MakeSamples(song, song_seed);
    if (!song.xm) {
      song = LevelMod(song, b, samples, song_seed);
      b = Build(song);
      samples = MakeSamples(song, song_seed);
    }
    const auto bytes =
        song.xm ? WriteXm(song, b, samples) : WriteMod(song, b, samples, song_seed);
    const std::string path = dir + "/" + song.file;
    try {
      gen::WriteFile(path, bytes);
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }
  return gen::FinishRun(args, "gen_songs");
}
