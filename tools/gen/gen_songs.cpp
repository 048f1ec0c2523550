// tools/gen/gen_songs.cpp — turns the ten song files (tools/gen/songs/songNN.txt, in the notation
// of song_notation.h) into the intro's tracker modules.
//
// Usage: gen_songs [--only FILE] OUTDIR [SONGDIR]
//        gen_songs --list-settings    prints the instrument settings and the effect names
//
// Writes into OUTDIR:
//   MOD01.xm               FastTracker 2 module, version 0x0104, 6 channels, Amiga frequency table
//   MOD02.mod … MOD10.mod  31-instrument ProTracker modules ("M.K."), 4 channels
//
// Each song's instruments are synthesised here from the settings in its file: drums from pitch-
// and filter-swept sines and noise, pitched instruments from band-limited oscillators (detuned,
// pulse-width swept, frequency-modulated or plucked) through a resonant filter with its own
// envelope, each looping a stretch that repeats exactly. Every module is timed to the play time
// its song file gives (the file is also the source of its title and format): the generator
// counts the ticks, sets the tempo on the first row and absorbs the last few ticks in the final
// rows, so the song ends exactly on time and loops to its start.
// The output is the same bytes on every run. Exits non-zero with a message when a song does not
// read, does not fit its format or its play time, or a file cannot be written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/gen/gen_common.h"
#include "tools/gen/song_notation.h"

#ifndef MT_SONG_DIR
#define MT_SONG_DIR "songs"
#endif

namespace {

using songtext::Cell;

using gen::kPi;
using gen::Rng;
constexpr double kPaulaClock = 3546895.0;  // PAL: a period P plays at kPaulaClock / P Hz
constexpr int kDrumCycle = 64;             // drums play at their own rate at C4 (MOD C-3)

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// ProTracker periods at finetune 0, C-1 … B-3 (MOD note index 0 … 35).
constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                              428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                              214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

double Hz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// The rate at which a MOD plays a sample at note index 0 (C-1), as the equal-tempered line that
// fits the period table best: the table's periods are whole numbers, so each note lies a few
// cents off that line, and fitting it (rather than taking C-1's own period, which sits below it)
// halves the worst note's error. A sample looping one cycle in kModScale · cycle samples sounds
// at its written pitch; the table's own rounding stays within ±4.2 cents of it.
double ModRateAtC1() {
  double sum = 0;
  for (int i = 0; i < 36; ++i) sum += std::log2(kPaulaClock / kPeriods[i]) - i / 12.0;
  return std::exp2(sum / 36.0);
}
// Samples per cycle, per sample of `cycle`, for a pitch that the player sounds exactly in tune:
// a sample of cycle 32 plays MIDI 48 at MOD note index 0.
double ModScale() { return ModRateAtC1() / (32.0 * Hz(48.0)); }

// ---------------------------------------------------------------------------------------------
// Synthesis
// ---------------------------------------------------------------------------------------------

struct Sample {
  std::string name;
  std::vector<double> data;             // -1 … 1
  size_t loop_start = 0, loop_len = 0;  // loop_len 0: one-shot
  int volume = 64;
  int cycle = 32;  // samples per period at the written pitch: MIDI 60 plays at 261.6 Hz · cycle
  int pan = 128;   // XM only
  std::vector<std::pair<int, int>> env;  // XM volume envelope (tick, level); sustain on the last
  int fade = 0;                          // XM fade-out after key-off
};

// Topology-preserving state-variable filter: stable while its cutoff moves every sample.
class Svf {
 public:
  // cutoff in cycles per sample (0 … 0.45); q ≥ 0.5.
  double Step(double x, double cutoff, double q, int mode) {
    const double g = std::tan(kPi * std::clamp(cutoff, 1e-4, 0.45));
    const double k = 1.0 / q;
    const double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
    const double v3 = x - ic2_;
    const double v1 = a1 * ic1_ + a2 * v3;
    const double v2 = ic2_ + a2 * ic1_ + a3 * v3;
    ic1_ = 2.0 * v1 - ic1_;
    ic2_ = 2.0 * v2 - ic2_;
    if (mode == 1) return v1;               // band
    if (mode == 2) return x - k * v1 - v2;  // high
    return v2;                              // low
  }

 private:
  double ic1_ = 0, ic2_ = 0;
};

int FilterMode(const std::string& s) { return s == "bp" ? 1 : s == "hp" ? 2 : 0; }

void Normalise(std::vector<double>& d, double peak = 0.94) {
  double m = 0;
  for (double v : d) m = std::max(m, std::fabs(v));
  if (m > 0)
    for (double& v : d) v *= peak / m;
}

void RemoveMean(std::vector<double>& d, size_t from, size_t len) {
  double mean = 0;
  for (size_t i = from; i < from + len; ++i) mean += d[i];
  mean /= static_cast<double>(len);
  for (size_t i = from; i < from + len; ++i) d[i] -= mean;
}

// One-shots start on a silent word (which a ProTracker keeps looping after the end) and fade out.
void OneShotEnds(std::vector<double>& d, size_t fade = 96) {
  RemoveMean(d, 0, d.size());
  d[0] = d[1] = 0;
  for (size_t i = 0; i < fade && i < d.size(); ++i)
    d[d.size() - 1 - i] *= static_cast<double>(i) / fade;
  for (size_t i = 2; i < 40 && i < d.size(); ++i) d[i] *= static_cast<double>(i) / 40.0;
}

// Envelope from `start` towards `end` at `rate` per second, forced to arrive exactly by `settle`
// seconds so the loop after it is steady.
double Approach(double start, double end, double rate, double t, double settle) {
  if (t >= settle) return end;
  const double w = 1.0 - (t / settle) * (t / settle);
  return end + (start - end) * std::exp(-rate * t) * w * w;
}

// Band-limited oscillator value at phase p (in cycles) with `nu` cycles per sample.
double Osc(const std::string& wave, double p, double nu, double duty) {
  const int top = std::max(1, static_cast<int>(0.45 / nu));
  double v = 0;
  if (wave == "sine") return std::sin(2 * kPi * p);
  if (wave == "saw") {
    for (int h = 1; h <= top; ++h) v += std::sin(2 * kPi * h * p) / h;
    return v * 0.6;
  }
  if (wave == "square") duty = 0.5;
  if (wave == "tri") {
    for (int h = 1; h <= top; h += 2)
      v += (((h / 2) % 2) ? -1.0 : 1.0) * std::sin(2 * kPi * h * p) / (h * h);
    return v * 0.8;
  }
  // Pulse of the given duty without its mean.
  for (int h = 1; h <= top; ++h)
    v += 2.0 * std::sin(kPi * h * duty) / (kPi * h) * std::cos(2 * kPi * h * p - kPi * h * duty);
  return v;
}

std::vector<int> Intervals(const std::string& s) {
  std::vector<int> out;
  std::istringstream in(s);
  for (std::string part; std::getline(in, part, ',');) out.push_back(std::stoi(part));
  return out;
}

// The voices of a tone, as whole cycles in one loop: every voice, chord note and sweep repeats
// exactly over the loop, so the loop is seamless.
struct LoopPlan {
  size_t length = 0;                     // samples in the loop
  std::vector<std::vector<int>> counts;  // per chord note, per voice: cycles in the loop
};

// The voice offsets in cents: a centre voice at the pitch and the others spread evenly up to
// `detune` cents either side (with two voices, the second sits `detune` above the centre).
std::vector<double> VoiceCents(int voices, double detune) {
  std::vector<double> out{0.0};
  if (voices == 2) out.push_back(detune);
  for (int v = 1; voices > 2 && v < voices; ++v) {
    const int step = (v + 1) / 2, side = (voices - 1) / 2;
    out.push_back((v % 2 ? 1.0 : -1.0) * detune * step / side);
  }
  return out;
}

// Finds the shortest loop of at least `min_cycles` cycles of the centre voice whose length in
// samples holds those cycles at `period` samples each within half a cent, the chord's notes within
// three cents, and every detuned voice within a quarter of its detune (a cent and a half at
// least): a detuned
// voice needs at least one cycle more or less than the centre per loop, so a small detune needs a
// long loop. `even` asks for an even count (a sub-octave voice at half the cycles).
LoopPlan PlanLoop(double period, int min_cycles, const std::vector<int>& chord,
                  const std::vector<double>& cents, bool even, size_t max_len,
                  const std::string& name) {
  auto cost = [&](int k, LoopPlan* out) {
    const double len = std::round(k * period);
    const double ratio = len / (k * period);  // the centre's own error
    double worst = std::fabs(1200.0 * std::log2(ratio)) / 0.5;
    if (out) out->length = static_cast<size_t>(len), out->counts.clear();
    for (int note : chord) {
      std::vector<int> row;
      for (double c : cents) {
        const double want = k * std::pow(2.0, (100.0 * note + c) / 1200.0);
        const double got = std::max(1.0, std::round(want));
        const double err = std::fabs(1200.0 * std::log2(got / want));
        const double allowed = note == 0 && c == 0 ? 1e9
                               : c == 0            ? 3.0
                                                   : std::max(1.5, std::fabs(c) / 4.0);
        worst = std::max(worst, err / allowed);
        row.push_back(static_cast<int>(got));
      }
      if (out) out->counts.push_back(row);
    }
    return worst;
  };
  int best = min_cycles;
  double best_cost = 1e18;
  for (int k = min_cycles; k * period <= static_cast<double>(max_len); ++k) {
    if ((even && k % 2) || static_cast<long>(std::round(k * period)) % 2) continue;
    const double c = cost(k, nullptr);
    if (c < best_cost) best = k, best_cost = c;
    if (c <= 1.0) break;
  }
  if (best_cost > 1.0)
    Fail("instrument " + name + ": no loop short enough holds its voices in tune");
  LoopPlan plan;
  cost(best, &plan);
  return plan;
}

// A pitched tone: oscillators (several voices, detuned in cents around a centre voice at the
// pitch and spread as a chord, pulse width swept, or frequency-modulated) through a filter with
// its envelope and an amplitude envelope. The loop holds whole cycles of every voice, so every
// voice and sweep repeats exactly. `scale` is the player's tuning: a cycle lasts cycle · scale
// samples at the written pitch.
Sample Tone(const songtext::Instrument& in, double scale) {
  Sample s;
  s.cycle = static_cast<int>(in.Num("cycle"));
  const double c = s.cycle * scale;  // samples per cycle at the sample's base note
  const int cycles = static_cast<int>(in.Num("cycles"));
  const double rate = c * Hz(60.0 + in.Num("ref"));  // sample rate at the reference note
  const std::string wave = in.Text("wave");
  const double duty = in.Num("duty"), pwm = in.Num("pwm");
  const double detune = in.Num("detune");  // cents from the centre voice to the outermost
  const int voices = static_cast<int>(in.Has("voices") ? in.Num("voices") : detune > 0 ? 3 : 1);
  const std::vector<int> chord = Intervals(in.Text("chord"));
  const double sub = in.Num("sub");
  const double ratio = in.Num("ratio"), index0 = in.Num("index"), index1 = in.Num("index_end"),
               idecay = in.Num("idecay");
  const double cut0 = in.Num("cut"), cut1 = in.Num("cut_end"), fdecay = in.Num("fdecay"),
               q = in.Num("q");
  const int mode = FilterMode(in.Text("filter"));
  const double attack = in.Num("attack"), adecay = in.Num("decay"), sus = in.Num("sus");
  const bool oneshot = in.Num("oneshot") > 0;
  double settle = in.Num("settle");
  const double length = in.Num("len");
  size_t prefix = static_cast<size_t>(settle * rate);
  if (oneshot) prefix = static_cast<size_t>(length * rate), settle = length;
  const std::vector<double> cents = VoiceCents(voices, detune);
  const LoopPlan plan =
      PlanLoop(c, cycles, chord, cents, sub > 0, oneshot ? 1u << 20 : 120000 - prefix, in.name);
  const size_t loop = plan.length;
  const int centre = plan.counts[0][0];
  const size_t total = prefix + (oneshot ? 0 : loop);
  if (total > 120000) Fail("instrument " + in.name + " is longer than a sample may be");
  s.data.assign(total, 0.0);
  Svf filter;
  double fb = 0;
  const double dloop = static_cast<double>(loop);
  for (size_t i = 0; i < total; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double di = static_cast<double>(i);
    double x = 0;
    const double lfo = std::sin(2 * kPi * static_cast<double>(i % loop) / dloop);
    for (size_t n = 0; n < chord.size(); ++n) {
      for (size_t v = 0; v < cents.size(); ++v) {
        const double nu = plan.counts[n][v] / dloop;
        const double p = nu * di + 0.37 * static_cast<double>(v) + 0.11 * chord[n];
        const double amp = v == 0 ? 1.0 : 0.75;
        if (ratio > 0) {
          const double index = Approach(index0, index1, idecay, t, settle);
          const double m = std::sin(2 * kPi * ratio * nu * di + fb);
          x += amp * std::sin(2 * kPi * p + index * m);
          continue;
        }
        const double d = std::clamp(duty + pwm * lfo, 0.03, 0.97);
        x += amp * Osc(wave, p, nu, d);
      }
    }
    if (sub > 0) x += sub * Osc("sine", di * (centre / 2) / dloop, 0, 0);
    fb = in.Num("feedback") * x;
    const double cut = Approach(cut0, cut1, fdecay, t, settle) / c;
    if (cut0 < 60 || cut1 < 60 || mode != 0) x = filter.Step(x, cut, q, mode);
    double env = t < attack
                     ? t / attack
                     : Approach(1.0, sus, adecay, t - attack, std::max(1e-3, settle - attack));
    if (oneshot) env = (t < attack ? t / attack : std::exp(-adecay * (t - attack)));
    s.data[i] = x * env;
  }
  if (oneshot) {
    OneShotEnds(s.data, static_cast<size_t>(rate * 0.03));
  } else {
    RemoveMean(s.data, prefix, loop);
    s.loop_start = prefix;
    s.loop_len = loop;
    // Even offsets and lengths: the MOD stores the loop in words.
    if (s.loop_start % 2) s.data.insert(s.data.begin(), 0.0), ++s.loop_start;
    if (s.loop_len % 2) Fail("instrument " + in.name + ": its loop is an odd number of samples");
  }
  Normalise(s.data);
  return s;
}

// A plucked string (Karplus-Strong): a burst of filtered noise circulating through a delay line,
// a symmetric three-tap low-pass (one sample of delay) and a first-order all-pass that adds the
// fraction of a sample the period needs, so the string sounds at its pitch in the player's tuning.
Sample Pluck(const songtext::Instrument& in, Rng& rng, double scale) {
  Sample s;
  s.cycle = static_cast<int>(in.Num("cycle"));
  const double c = s.cycle * scale;
  const double rate = c * Hz(60.0 + in.Num("ref"));
  const size_t n = static_cast<size_t>(in.Num("len") * rate);
  const double bright = in.Num("bright"), damp = in.Num("damp");
  // The line, the low-pass's sample and the all-pass's fraction (kept between 0.5 and 1.5,
  // where the all-pass's delay is nearly flat over the string's partials).
  const auto line_len = static_cast<size_t>(std::floor(c - 1.5));
  const double frac = c - 1.0 - static_cast<double>(line_len);
  const double ap = (1.0 - frac) / (1.0 + frac);
  std::vector<double> line(line_len);
  double lp = 0;
  double mean = 0;
  for (double& v : line) {
    lp += bright * (rng.Signed() - lp);
    v = lp;
    mean += v / static_cast<double>(line.size());
  }
  // No DC in the string: a short note cut off early would otherwise leave an offset.
  for (double& v : line) v -= mean;
  s.data.assign(n, 0.0);
  size_t at = 0;
  double prev = 0, prev2 = 0, ap_in = 0, ap_out = 0;
  for (size_t i = 0; i < n; ++i) {
    const double y = line[at];
    const double low = 0.25 * y + 0.5 * prev + 0.25 * prev2;
    const double out = ap * low + ap_in - ap * ap_out;
    ap_in = low;
    ap_out = out;
    line[at] = damp * out;
    prev2 = prev;
    prev = y;
    at = (at + 1) % line.size();
    s.data[i] = y;
  }
  Svf body;
  for (double& v : s.data) v = body.Step(v, in.Num("cut") / c, 0.7, 0);
  OneShotEnds(s.data, static_cast<size_t>(rate * 0.05));
  Normalise(s.data);
  return s;
}

// Drums: a tone with a falling pitch, noise through a swept filter, metallic squares, and
// repeated bursts for hand claps; all at the MOD's C-3 rate.
Sample Drum(const songtext::Instrument& in, Rng& rng) {
  Sample s;
  s.cycle = kDrumCycle;
  const double rate = kPaulaClock / kPeriods[24];
  const size_t n = static_cast<size_t>(in.Num("len") * rate);
  const double f0 = in.Num("tone"),
               f1 = in.Has("tone_end") ? in.Num("tone_end") : 0.4 * in.Num("tone"),
               pdecay = in.Num("pdecay"), tdecay = in.Num("tdecay"), tone = in.Num("tone_amt");
  const double noise = in.Num("noise"), ndecay = in.Num("ndecay");
  const double c0 = in.Num("cut"), c1 = in.Num("cut_end"), cdecay = in.Num("cdecay"),
               q = in.Num("q");
  const int mode = FilterMode(in.Text("filter"));
  const double metal = in.Num("metal"), drive = in.Num("drive");
  const int bursts = static_cast<int>(in.Num("bursts"));
  const double gap = in.Num("gap");
  const std::string body = in.Text("body");
  const double click = in.Num("click");
  const auto hold = static_cast<size_t>(in.Num("hold"));
  constexpr double kMetal[6] = {263.0, 400.0, 421.0, 474.0, 587.0, 845.0};
  s.data.assign(n, 0.0);
  Svf filter;
  double phase = 0, held = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    double x = 0;
    if (f0 > 0) {
      const double f = f1 + (f0 - f1) * std::exp(-pdecay * t);
      phase += f / rate;
      const double sine = std::sin(2 * kPi * phase);
      double v = sine;
      if (body == "square") v = std::tanh(6.0 * sine);
      if (body == "tri") v = 2.0 / kPi * std::asin(sine);
      x += tone * v * std::exp(-tdecay * t);
    }
    // The beater's click: a short bright blip at the hit.
    x += click * std::sin(2 * kPi * 2600.0 * t) * std::exp(-t / 0.0009);
    // Noise held for `hold` samples at a time: coarser, grainier noise, as old sound chips made.
    if (i % hold == 0) held = rng.Signed();
    double nz = noise * held;
    for (double m : kMetal)
      if (metal > 0) nz += metal * 0.3 * (std::fmod(t * m * 1.5, 1.0) < 0.5 ? 1.0 : -1.0);
    double shape = std::exp(-ndecay * t);
    if (bursts > 1) {
      const double last = gap * (bursts - 1);
      shape = t < last ? std::exp(-ndecay * 4 * std::fmod(t, gap)) : std::exp(-ndecay * (t - last));
    }
    const double cut = (c1 + (c0 - c1) * std::exp(-cdecay * t)) / rate;
    x += filter.Step(nz, cut, q, mode) * shape;
    s.data[i] = std::tanh(drive * x) / std::tanh(drive);
  }
  OneShotEnds(s.data, 64);
  Normalise(s.data);
  return s;
}

Sample MakeSample(const songtext::Instrument& in, int master, bool xm, Rng& rng) {
  const std::string& synth = in.synth;
  // The XM's sample rate is set from the cycle itself (its relative note and finetune), so a
  // cycle is whole there; a MOD's rate comes from the period table.
  const double scale = xm ? 1.0 : ModScale();
  Sample s = synth == "drum"    ? Drum(in, rng)
             : synth == "pluck" ? Pluck(in, rng, scale)
                                : Tone(in, scale);
  s.name = in.name;
  s.volume = std::clamp(static_cast<int>(std::lround(in.Num("vol") * master / 100.0)), 0, 64);
  s.pan = std::clamp(static_cast<int>(in.Num("pan")), 0, 255);
  if (xm) {
    // Envelope "attack,decay,sustain,fade": ticks to full level, ticks down to the sustain
    // level (0 … 64) held until key-off, then the fade-out per tick.
    const std::string e = in.Text("env");
    if (!e.empty()) {
      const auto v = Intervals(e);
      if (v.size() != 4) Fail("instrument " + in.name + ": env needs four numbers");
      s.env = {{0, v[0] > 0 ? 0 : 64},
               {std::max(1, v[0]), 64},
               {std::max(1, v[0]) + std::max(1, v[1]), v[2]}};
      s.fade = v[3];
    }
  }
  if (s.data.size() > 131070) Fail("instrument " + in.name + " is too long for a MOD");
  if (s.data.size() % 2) s.data.push_back(0.0);
  return s;
}

// ---------------------------------------------------------------------------------------------
// The module
// ---------------------------------------------------------------------------------------------

// One cell in the module's own terms.
struct PCell {
  int note = 0;  // MOD: period; XM: 1 … 96, 97 key-off
  int sample = 0;
  int vol = -1;  // XM volume column
  int fx = -1, param = 0;
  bool operator==(const PCell&) const = default;
};
using Row = std::vector<PCell>;

struct Built {
  std::vector<Row> rows;
  std::vector<size_t> starts;  // first row of each order entry
};

int ModIndex(const Sample& s, int midi, const std::string& where) {
  const int base = 48 - static_cast<int>(std::lround(12.0 * std::log2(s.cycle / 32.0)));
  const int n = midi - base;
  if (n < 0 || n > 35)
    Fail(where + ": note " + std::to_string(midi) + " outside the MOD range of " + s.name);
  return n;
}

// Lays out the order's rows in the module's own terms. A pattern below full level plays every
// note quieter: an XM through its volume column, a MOD through a volume command, or, where the
// row's effect is taken, through a twin of the note's sample with a lower own volume (added to
// `samples` once per instrument and level, as long as the credits keep their free slots).
Built Build(const songtext::Song& song, std::vector<Sample>& samples, std::vector<int>& defaults,
            bool xm, int channels) {
  Built b;
  std::map<std::pair<int, int>, int> twins;  // (instrument, level) -> sample slot
  auto twin = [&](int inst, int level) {
    auto it = twins.find({inst, level});
    if (it != twins.end()) return it->second;
    size_t slot = 1, used = 0;
    for (size_t k = 1; k < samples.size(); ++k) used += samples[k].data.empty() ? 0 : 1;
    while (slot < samples.size() && !samples[slot].data.empty()) ++slot;
    // The free slots after the twins still hold the credits.
    if (used + song.credits.size() >= 31) return -1;
    if (slot >= samples.size()) samples.resize(slot + 1);
    samples[slot] = samples[static_cast<size_t>(inst)];
    samples[slot].volume =
        static_cast<int>(std::lround(defaults[static_cast<size_t>(inst)] * level / 100.0));
    if (defaults.size() <= slot) defaults.resize(slot + 1, -1);
    defaults[slot] = samples[slot].volume;
    twins[{inst, level}] = static_cast<int>(slot);
    return static_cast<int>(slot);
  };
  for (size_t o = 0; o < song.order.size(); ++o) {
    const songtext::Pattern& p = song.patterns.at(song.order[o]);
    if (static_cast<int>(p.channels.size()) > channels)
      Fail("pattern " + p.name + " has more channels than the module");
    if (!xm && p.rows > 64) Fail("pattern " + p.name + " is longer than 64 rows");
    b.starts.push_back(b.rows.size());
    const auto rows = songtext::PatternRows(song, p);
    for (size_t r = 0; r < rows.size(); ++r) {
      Row out(static_cast<size_t>(channels));
      for (size_t ch = 0; ch < rows[r].size(); ++ch) {
        const Cell& c = rows[r][ch];
        PCell& pc = out[ch];
        const std::string where = "pattern " + p.name + " row " + std::to_string(r) + " channel " +
                                  std::to_string(ch + 1);
        pc.fx = c.fx, pc.param = c.param;
        if (!xm && pc.fx > 15) Fail(where + ": effect beyond F in a MOD");
        auto level = [&](int v) { return static_cast<int>(std::lround(v * p.level / 100.0)); };
        if (pc.fx == 0xC && p.level < 100) pc.param = level(std::min(pc.param, 64));
        int vol =
            c.vol >= 0 ? level(static_cast<int>(std::lround(c.vol * song.master / 100.0))) : -1;
        if (c.note >= 0) {
          if (c.inst < 1 || c.inst >= static_cast<int>(samples.size()) ||
              samples[c.inst].data.empty())
            Fail(where + ": instrument " + std::to_string(c.inst) + " is not defined");
          pc.sample = c.inst;
          if (p.level < 100 && vol < 0) {
            // A MOD row whose effect is taken (or the first row, which sets the tempo) plays a
            // quieter twin of the sample.
            const bool busy = !xm && (pc.fx >= 0 || (o == 0 && r == 0));
            const int slot = busy ? twin(c.inst, p.level) : -1;
            if (slot > 0)
              pc.sample = slot;
            else
              vol = level(defaults[static_cast<size_t>(c.inst)]);
          }
          const Sample& s = samples[static_cast<size_t>(c.inst)];
          if (xm) {
            const int n = c.note - 11;  // XM 49 = C-4 = MIDI 60
            if (n < 1 || n > 96) Fail(where + ": note outside the XM range");
            pc.note = n;
          } else {
            pc.note = kPeriods[ModIndex(s, c.note, where)];
          }
          if (vol == defaults[static_cast<size_t>(pc.sample)]) vol = -1;
        } else if (c.note == Cell::kOff) {
          if (xm)
            pc.note = 97;
          else
            vol = 0;
        }
        if (vol >= 0) {
          if (xm) {
            pc.vol = std::min(vol, 64);
          } else {
            if (pc.fx >= 0)
              Fail(
                  where +
                  (c.vol < 0
                       ? ": no sample slot left for a quieter twin (fewer pattern levels would fit)"
                       : ": a volume and an effect on one row of a MOD"));
            pc.fx = 0xC, pc.param = std::min(vol, 64);
          }
        }
      }
      b.rows.push_back(std::move(out));
    }
  }
  return b;
}

// Puts an effect into a free effect slot of the row.
void PlaceControl(Row& row, int fx, int param, const std::string& what) {
  for (auto it = row.rbegin(); it != row.rend(); ++it)
    if (it->fx < 0) {
      it->fx = fx, it->param = param;
      return;
    }
  Fail("no free effect slot for " + what);
}

// Plays the song once, row by row, and counts its ticks: speed changes, pattern delays and
// pattern loops included.
long CountTicks(const Built& b, int speed) {
  long ticks = 0;
  for (size_t o = 0; o < b.starts.size(); ++o) {
    const size_t begin = b.starts[o],
                 end = o + 1 < b.starts.size() ? b.starts[o + 1] : b.rows.size();
    size_t loop_row = begin;
    int loop_left = -1;
    for (size_t r = begin; r < end; ++r) {
      int delay = 0;
      bool jump = false, brk = false;
      for (const PCell& c : b.rows[r]) {
        if (c.fx == 0xF && c.param > 0 && c.param < 0x20) speed = c.param;
        if (c.fx == 0xE && (c.param >> 4) == 0xE) delay = c.param & 15;
        if (c.fx == 0xE && (c.param >> 4) == 0x6) {
          const int x = c.param & 15;
          if (x == 0) {
            loop_row = r;
          } else if (loop_left < 0) {
            loop_left = x, jump = true;
          } else if (--loop_left > 0) {
            jump = true;
          } else {
            loop_left = -1;
          }
        }
        if (c.fx == 0xD || c.fx == 0xB) brk = true;
      }
      ticks += static_cast<long>(speed) * (1 + delay);
      if (jump) {
        r = loop_row - 1;
        continue;
      }
      if (brk) break;
    }
  }
  return ticks;
}

// The ticks of the last pass's final speed, for the fix at the end.
int FinalSpeed(const Built& b, int speed) {
  for (const Row& row : b.rows)
    for (const PCell& c : row)
      if (c.fx == 0xF && c.param > 0 && c.param < 0x20) speed = c.param;
  return speed;
}

void TimeToPlayTime(Built& b, const songtext::Song& song, bool xm) {
  // Row 0: the speed and the tempo, so every pass starts alike.
  PlaceControl(b.rows[0], 0xF, song.speed, "the speed on row 0");
  if (!xm) PlaceControl(b.rows[0], 0xF, song.bpm, "the tempo on row 0");
  // Short MOD patterns end with a break.
  if (!xm)
    for (size_t o = 0; o < b.starts.size(); ++o) {
      const size_t end = o + 1 < b.starts.size() ? b.starts[o + 1] : b.rows.size();
      if (end - b.starts[o] < 64)
        PlaceControl(b.rows[end - 1], o + 1 < b.starts.size() ? 0xD : 0xB, 0, "a pattern break");
    }
  const long want = static_cast<long>(song.seconds) * song.bpm * 2 / 5;
  if (static_cast<long>(song.seconds) * song.bpm * 2 % 5)
    Fail("the tempo cannot fill the play time in whole ticks");
  const long have = CountTicks(b, song.speed);
  const long d = want - have;
  const int s = FinalSpeed(b, song.speed);
  const std::string tell = "the song has " + std::to_string(have) + " ticks, its play time needs " +
                           std::to_string(want) + " (" + std::to_string(d / s) + " rows more)";
  if (d > 0) {
    if (s + d > 31) Fail(tell);
    PlaceControl(b.rows.back(), 0xF, static_cast<int>(s + d), "the last row's speed");
  } else if (d < 0) {
    const size_t k = static_cast<size_t>(-d);
    if (s < 2 || k > b.rows.size() - b.starts.back()) Fail(tell);
    PlaceControl(b.rows[b.rows.size() - k], 0xF, s - 1, "the closing speed");
  }
  if (CountTicks(b, song.speed) != want) Fail("timing fix failed: " + tell);
}

struct Sliced {
  std::vector<std::vector<Row>> unique;
  std::vector<int> order;
};

Sliced Slice(const Built& b, int channels, bool pad_to_64) {
  Sliced p;
  for (size_t o = 0; o < b.starts.size(); ++o) {
    const size_t end = o + 1 < b.starts.size() ? b.starts[o + 1] : b.rows.size();
    std::vector<Row> pat(b.rows.begin() + static_cast<long>(b.starts[o]),
                         b.rows.begin() + static_cast<long>(end));
    while (pad_to_64 && pat.size() < 64) pat.emplace_back(static_cast<size_t>(channels));
    auto it = std::find(p.unique.begin(), p.unique.end(), pat);
    p.order.push_back(static_cast<int>(it - p.unique.begin()));
    if (it == p.unique.end()) p.unique.push_back(std::move(pat));
  }
  return p;
}

using gen::Put16;
using gen::Put32;
void Put16be(gen::Bytes& o, int v) { gen::Put16Be(o, static_cast<uint32_t>(v)); }
void Put16le(gen::Bytes& o, int v) { Put16(o, static_cast<uint32_t>(v)); }
void Put32le(gen::Bytes& o, uint32_t v) { Put32(o, v); }
// A fixed-width text field, padded with NULs.
void PutText(gen::Bytes& o, std::string_view s, size_t n) {
  for (size_t i = 0; i < n; ++i) o.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

// The names of the 31 (MOD) or `count` (XM) sample slots: the instruments' own names, and the
// song's credits in the free slots after them.
std::vector<std::string> SlotNames(const songtext::Song& song, const std::vector<Sample>& samples,
                                   size_t count) {
  std::vector<std::string> names(count + 1);
  for (size_t i = 1; i < samples.size() && i <= count; ++i) names[i] = samples[i].name;
  size_t at = 1;
  for (const std::string& line : song.credits) {
    while (at <= count && !(at >= samples.size() || samples[at].data.empty())) ++at;
    if (at > count) Fail("the credits do not fit the free sample slots");
    names[at++] = line;
  }
  return names;
}

std::vector<uint8_t> WriteMod(const songtext::Song& song, const Built& b,
                              const std::vector<Sample>& samples) {
  const Sliced pats = Slice(b, 4, true);
  if (pats.unique.size() > 64) Fail(std::to_string(pats.unique.size()) + " patterns, more than 64");
  if (pats.order.size() > 128) Fail("more than 128 orders");
  const auto names = SlotNames(song, samples, 31);
  std::vector<uint8_t> o;
  PutText(o, songtext::TitleName(song.title), 20);
  std::vector<std::vector<int8_t>> bodies;
  for (size_t i = 1; i <= 31; ++i) {
    PutText(o, names[i], 22);
    if (i < samples.size() && !samples[i].data.empty()) {
      const Sample& s = samples[i];
      std::vector<int8_t> d;
      for (double v : s.data)
        d.push_back(static_cast<int8_t>(std::clamp(std::lround(v * 127.0), -127L, 127L)));
      Put16be(o, static_cast<int>(d.size() / 2));
      o.push_back(0);
      o.push_back(static_cast<uint8_t>(s.volume));
      Put16be(o, s.loop_len ? static_cast<int>(s.loop_start / 2) : 0);
      Put16be(o, s.loop_len ? static_cast<int>(s.loop_len / 2) : 1);
      bodies.push_back(std::move(d));
    } else {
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
    for (const Row& row : pat)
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

std::vector<uint8_t> WriteXm(const songtext::Song& song, const Built& b,
                             const std::vector<Sample>& samples) {
  const int channels = 6;
  const Sliced pats = Slice(b, channels, false);
  if (pats.order.size() > 256 || pats.unique.size() > 256) Fail("too many orders or patterns");
  const size_t count = std::max<size_t>(
      samples.size() - 1, song.credits.empty() ? 0 : samples.size() - 1 + song.credits.size());
  const auto names = SlotNames(song, samples, count);
  std::vector<uint8_t> o;
  PutText(o, "Extended Module: ", 17);
  PutText(o, songtext::TitleName(song.title), 20);
  o.push_back(0x1A);
  PutText(o, "FastTracker v2.00", 20);
  Put16le(o, 0x0104);
  Put32le(o, 276);
  Put16le(o, static_cast<int>(pats.order.size()));
  Put16le(o, 0);  // restart position
  Put16le(o, channels);
  Put16le(o, static_cast<int>(pats.unique.size()));
  Put16le(o, static_cast<int>(count));
  Put16le(o, 0);  // Amiga frequency table
  Put16le(o, song.speed);
  Put16le(o, song.bpm);
  for (int i = 0; i < 256; ++i)
    o.push_back(static_cast<uint8_t>(i < static_cast<int>(pats.order.size()) ? pats.order[i] : 0));
  for (const auto& pat : pats.unique) {
    std::vector<uint8_t> packed;
    for (const Row& row : pat)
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
  for (size_t i = 1; i <= count; ++i) {
    const bool has = i < samples.size() && !samples[i].data.empty();
    const size_t start = o.size();
    Put32le(o, 263);
    PutText(o, names[i], 22);
    o.push_back(0);
    Put16le(o, has ? 1 : 0);
    Put32le(o, 40);
    for (int k = 0; k < 96; ++k) o.push_back(0);
    const Sample empty;
    const Sample& s = has ? samples[i] : empty;
    const int points = static_cast<int>(s.env.size());
    for (int k = 0; k < 12; ++k) {
      Put16le(o, k < points ? s.env[static_cast<size_t>(k)].first : 0);
      Put16le(o, k < points ? s.env[static_cast<size_t>(k)].second : 0);
    }
    for (int k = 0; k < 12; ++k) Put16le(o, 0), Put16le(o, 0);
    o.push_back(static_cast<uint8_t>(points));
    o.push_back(0);
    o.push_back(static_cast<uint8_t>(points ? points - 1 : 0));  // sustain on the last point
    for (int k = 0; k < 5; ++k) o.push_back(0);
    o.push_back(points ? 3 : 0);  // on, with sustain
    o.push_back(0);
    for (int k = 0; k < 4; ++k) o.push_back(0);
    Put16le(o, s.fade);
    for (int k = 0; k < 22; ++k) o.push_back(0);
    if (o.size() - start != 263) Fail("instrument header size");
    if (!has) continue;
    const double x = 12.0 * std::log2(s.cycle * Hz(60) / 8363.0);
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
      const auto q = static_cast<int16_t>(std::clamp(std::lround(v * 32767.0), -32767L, 32767L));
      Put16le(o, static_cast<int16_t>(q - prev));
      prev = q;
    }
  }
  return o;
}

// Reads song N's file and makes its module; the file names the module's title, play time and
// format.
std::vector<uint8_t> MakeSong(const songtext::Song& song, const std::string& path) {
  if (song.title.empty()) Fail(path + ": no 'title' line");
  if (song.seconds == 0) Fail(path + ": no 'seconds' line");
  const bool xm = song.xm;
  Rng rng(0x4D61727277746E31ull + static_cast<uint64_t>(song.number));
  std::vector<Sample> samples(32);
  std::vector<int> defaults(32, -1);
  for (const auto& [n, inst] : song.instruments) {
    samples[static_cast<size_t>(n)] = MakeSample(inst, song.master, xm, rng);
    defaults[static_cast<size_t>(n)] = samples[static_cast<size_t>(n)].volume;
  }
  while (samples.size() > 1 && samples.back().data.empty()) samples.pop_back();
  Built b = Build(song, samples, defaults, xm, xm ? 6 : 4);
  TimeToPlayTime(b, song, xm);
  return xm ? WriteXm(song, b, samples) : WriteMod(song, b, samples);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--list-settings") {
    std::fputs(songtext::SettingsListing().c_str(), stdout);
    return 0;
  }
  const gen::Args args = gen::ParseArgs(
      argc, argv, "gen_songs [--only FILE] OUTDIR [SONGDIR]\n       gen_songs --list-settings", 1);
  const std::string song_dir = args.positional.empty() ? MT_SONG_DIR : args.positional[0];
  for (int number = 1; number <= 10; ++number) {
    char file[32];
    std::snprintf(file, sizeof file, "song%02d.txt", number);
    const std::string path = song_dir + "/" + file;
    try {
      std::ifstream in(path, std::ios::binary);
      if (!in) Fail("cannot read " + path);
      std::ostringstream text;
      text << in.rdbuf();
      const songtext::Song song = songtext::Parse(text.str(), path);
      if (song.number != number) Fail(path + ": 'song' does not say " + std::to_string(number));
      char name[16];
      std::snprintf(name, sizeof name, "MOD%02d.%s", number, song.xm ? "xm" : "mod");
      if (!args.Wants(name)) continue;
      try {
        gen::WriteFile(args.out_dir + "/" + name, MakeSong(song, path));
      } catch (const std::exception& e) {
        Fail(std::string(name) + ": " + e.what());
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gen_songs: %s\n", e.what());
      return 1;
    }
  }
  return gen::FinishRun(args, "gen_songs");
}
