// tools/gen/gen_sounds.cpp — synthesises the four sound effects of the intro and writes them as
// RIFF WAVE files (one "fmt " chunk, PCM, mono; one "data" chunk).
//
// Usage: gen_sounds OUTDIR [--only NAME]   (NAME: Commodore, Woosh, Plop or Decrunch)
//
// Writes into OUTDIR:
//   Commodore.wav  22050 Hz 16-bit 133076 samples  a chip-style start-up jingle with echo, in the
//                                                  opening song's key and tempo, ending on its
//                                                  chord
//   Woosh.wav      11025 Hz  8-bit  51954 samples  an airy sweep of filtered noise over the logo
//   zoom Plop.wav       11025 Hz  8-bit    595 samples  a soft round drop for each ball
//   Decrunch.wav   11025 Hz  8-bit  39552 samples  the buzz of data being unpacked
//
// The output is the same bytes on every run: all randomness comes from our own fixed-seed
// generator, and everything is computed in double precision without library distributions.
// Every sound starts and ends on the mid value (short fades), has its DC removed and peaks
// below full scale. Exits non-zero with a message when a file cannot be written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gen_common.h"

namespace {

using gen::kPi;
using gen::Rng;

using Buffer = std::vector<double>;

double MidiToHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Topology-preserving state-variable filter: stable while its cutoff moves every sample.
class Svf {
 public:
  struct Out {
    double low, band, high;
  };
  Out Step(double x, double cutoff_hz, double q, double rate) {
    const double fc = std::clamp(cutoff_hz, 10.0, rate * 0.45);
    const double g = std::tan(kPi * fc / rate);
    const double k = 1.0 / q;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double v3 = x - ic2_;
    const double v1 = a1 * ic1_ + a2 * v3;
    const double v2 = ic2_ + a2 * ic1_ + a3 * v3;
    ic1_ = 2.0 * v1 - ic1_;
    ic2_ = 2.0 * v2 - ic2_;
    return {v2, v1, x - k * v1 - v2};
  }

 private:
  double ic1_ = 0.0, ic2_ = 0.0;
};

// One-pole low-pass.
class OnePole {
 public:
  OnePole(double cutoff_hz, double rate) : a_(1.0 - std::exp(-2.0 * kPi * cutoff_hz / rate)) {}
  double Step(double x) { return y_ += a_ * (x - y_); }

 private:
  double a_;
  double y_ = 0.0;
};

// Band-limited step correction for the pulse oscillator (polynomial BLEP).
double PolyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

// A pulse wave of the given duty at phase 0 … 1, without its DC and with little aliasing.
double Pulse(double phase, double dt, double duty) {
  double v = phase < duty ? 1.0 : -1.0;
  v += PolyBlep(phase, dt);
  double p2 = phase + 1.0 - duty;
  p2 -= std::floor(p2);
  v -= PolyBlep(p2, dt);
  return v - (2.0 * duty - 1.0);
}

double Triangle(double phase) { return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase; }

// Raised-cosine ramp 0 … 1 over x in 0 … 1.
double Ramp(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return 0.5 - 0.5 * std::cos(kPi * x);
}

// Removes DC with a gentle high-pass, fades both ends to exact silence and scales the peak to
// peak_db below full scale.
void Finish(Buffer& x, double rate, double peak_db, double fade_in_s, double fade_out_s) {
  // DC blocker, run forwards and backwards so it shifts no phase.
  const double r = std::exp(-2.0 * kPi * 15.0 / rate);
  for (int pass = 0; pass < 2; ++pass) {
    double prev_x = 0.0, prev_y = 0.0;
    for (size_t k = 0; k < x.size(); ++k) {
      const size_t i = pass == 0 ? k : x.size() - 1 - k;
      const double y = x[i] - prev_x + r * prev_y;
      prev_x = x[i];
      prev_y = y;
      x[i] = y;
    }
  }
  const size_t n = x.size();
  const size_t fin = std::max<size_t>(2, static_cast<size_t>(fade_in_s * rate));
  const size_t fout = std::max<size_t>(2, static_cast<size_t>(fade_out_s * rate));
  for (size_t i = 0; i < n; ++i) {
    double g = 1.0;
    if (i < fin) g *= Ramp(static_cast<double>(i) / static_cast<double>(fin));
    if (i + fout >= n) g *= Ramp(static_cast<double>(n - 1 - i) / static_cast<double>(fout));
    x[i] *= g;
  }
  // Remove what mean is left, shaped like the fades so the ends stay silent.
  double sum = 0.0, wsum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double w = std::sin(kPi * static_cast<double>(i) / static_cast<double>(n - 1));
    sum += x[i];
    wsum += w;
  }
  const double mean = sum / wsum;
  for (size_t i = 0; i < n; ++i)
    x[i] -= mean * std::sin(kPi * static_cast<double>(i) / static_cast<double>(n - 1));

  double peak = 0.0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  if (peak > 0.0) {
    const double scale = std::pow(10.0, -peak_db / 20.0) / peak;
    for (double& v : x) v *= scale;
  }
}

// The sample bytes: 8-bit unsigned around 128 (never 0, so the wave is symmetric) or 16-bit
// signed, both clipped to full scale.
gen::Bytes SampleBytes(const Buffer& x, int bits) {
  gen::Bytes data;
  for (double v : x) {
    if (bits == 8) {
      const long q = std::lround(std::clamp(v, -1.0, 1.0) * 127.0) + 128;
      data.push_back(static_cast<uint8_t>(std::clamp(q, 1L, 255L)));
    } else {
      const long q = std::clamp(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0), -32767L, 32767L);
      gen::Put16(data, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(q))));
    }
  }
  return data;
}

void WriteWave(const std::string& path, const Buffer& x, int rate, int bits) {
  const gen::Bytes data = SampleBytes(x, bits);
  const uint32_t data_size = static_cast<uint32_t>(data.size());
  const uint32_t pad = data_size & 1u;  // chunks are padded to an even length
  const int block = bits / 8;
  gen::Bytes file;
  gen::PutText(file, "RIFF");
  gen::Put32(file, 4 + (8 + 16) + (8 + data_size + pad));
  gen::PutText(file, "WAVEfmt ");
  gen::Put32(file, 16);
  gen::Put16(file, 1);  // PCM
  gen::Put16(file, 1);  // mono
  gen::Put32(file, static_cast<uint32_t>(rate));
  gen::Put32(file, static_cast<uint32_t>(rate * block));
  gen::Put16(file, static_cast<uint32_t>(block));
  gen::Put16(file, static_cast<uint32_t>(bits));
  gen::PutText(file, "data");
  gen::Put32(file, data_size);
  file.insert(file.end(), data.begin(), data.end());
  if (pad) file.push_back(0);
  gen::WriteFile(path, file);
}

// ---------------------------------------------------------------------------------------------
// Plop: a short sine that bends down quickly and dies away fast. Soft attack, no sharp edges,
// so many overlapping copies blend into a patter rather than a rattle.
Buffer MakePlop() {
  constexpr int kRate = 11025;
  constexpr int kSamples = 595;
  Buffer x(kSamples, 0.0);
  double phase = 0.0;
  for (int i = 0; i < kSamples; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double f = 330.0 + (980.0 - 330.0) * std::exp(-t / 0.0075);
    phase += f / kRate;
    phase -= std::floor(phase);
    const double attack = Ramp(t / 0.0025);
    const double decay = std::exp(-t / 0.014);
    const double tail = Ramp((0.054 - t) / 0.012);  // reaches zero exactly at the end
    // A touch of second harmonic gives the drop a little body without losing its roundness.
    const double v = std::sin(2.0 * kPi * phase) + 0.12 * std::sin(4.0 * kPi * phase + 0.6);
    x[i] = v * attack * decay * tail;
  }
  Finish(x, kRate, 3.0, 0.001, 0.003);
  return x;
}

// ---------------------------------------------------------------------------------------------
// Woosh: white noise through a resonant band that sweeps up and back down, a wider shimmer band
// above it and a low body below, with a slowly moving comb (a jet-like flange). The level swells
// in with the logo and fades away after the band has turned.
constexpr int kWooshSamples = 51954;
constexpr int kWooshRate = 11025;

// Flange: the sound mixed with a copy delayed 1.5 … 7 ms, the delay moving against the band.
Buffer Flange(const Buffer& x) {
  constexpr int kSamples = kWooshSamples;
  constexpr int kRate = kWooshRate;
  Buffer y(kSamples, 0.0);
  for (int i = 0; i < kSamples; ++i) {
    const double u = static_cast<double>(i) / (kSamples - 1);
    const double d = (1.5 + 5.5 * (0.5 + 0.5 * std::cos(2.0 * kPi * 0.9 * u))) * 0.001 * kRate;
    const double pos = i - d;
    double delayed = 0.0;
    if (pos >= 0.0) {
      const int j = static_cast<int>(pos);
      const double fr = pos - j;
      delayed = x[j] * (1.0 - fr) + x[std::min(j + 1, kSamples - 1)] * fr;
    }
    y[i] = x[i] + 0.55 * delayed;
  }
  return y;
}

// Swells in to the peak, then fades out; the air lingers a little after the band turns.
void Swell(Buffer& y, double peak_at) {
  constexpr int kSamples = kWooshSamples;
  for (int i = 0; i < kSamples; ++i) {
    const double u = static_cast<double>(i) / (kSamples - 1);
    double env;
    if (u < peak_at + 0.05) {
      env = std::pow(Ramp(u / (peak_at + 0.05)), 1.3);
    } else {
      env = std::pow(Ramp((1.0 - u) / (1.0 - peak_at - 0.05)), 1.6);
    }
    y[i] *= env;
  }
}

Buffer MakeWoosh() {
  constexpr int kRate = kWooshRate;
  constexpr int kSamples = kWooshSamples;
  Rng rng(0x5700C5EEDull);
  Buffer x(kSamples, 0.0);
  Svf band, shimmer, body;
  const double peak_at = 0.62;
  const double warp = std::log(0.5) / std::log(peak_at);  // maps peak_at to the sine's crest
  for (int i = 0; i < kSamples; ++i) {
    const double u = static_cast<double>(i) / (kSamples - 1);
    const double crest = std::sin(kPi * std::pow(u, warp));  // 0 → 1 at peak_at → 0
    const double fc = 170.0 * std::pow(3300.0 / 170.0, crest);
    // Sum of uniforms: noise with a softer, rounder distribution than a single draw.
    // (three separate draws, so every compiler takes them in the same order)
    const double n0 = rng.Signed();
    const double n1 = rng.Signed();
    const double n2 = rng.Signed();
    const double w = (n0 + n1 + n2) * 0.577;
    const double b = band.Step(w, fc, 2.2, kRate).band;
    const double s = shimmer.Step(w, fc * 1.85, 1.4, kRate).band;
    const double l = body.Step(w, 90.0 + 0.35 * fc, 0.7, kRate).low;
    // Energy of a constant-Q band grows with its centre; even it out so the swell is the
    // envelope's, not the filter's.
    const double norm = std::sqrt(600.0 / fc);
    x[i] = (b * 1.0 + s * 0.35) * std::min(norm, 1.6) + l * 0.45;
  }
  Buffer y = Flange(x);
  Swell(y, peak_at);
  Finish(y, kRate, 1.5, 0.02, 0.05);
  return y;
}

// ---------------------------------------------------------------------------------------------
// Decrunch: a low buzz that runs the whole time with bursts on top that change every few
// milliseconds: square buzzes whose pitch wanders and now and then leaps, held noise, and raw
// "bytes" played as samples, at a few fixed levels. Now and then a burst repeats an earlier one,
// as unpacked data repeats its matches, and every few hundred milliseconds a short pause marks
// the next block. The pitch of the underlying buzz creeps up as the work goes on; the last burst
// ends in silence.
constexpr int kDecrunchRate = 11025;
constexpr int kDecrunchSamples = 39552;

// The bursts of the unpacking, up to `end_of_bursts`, each a few milliseconds of one kind.
Buffer DecrunchBursts(Rng& rng, int end_of_bursts) {
  constexpr int kSamples = kDecrunchSamples;
  Buffer bursts(kSamples, 0.0);

  struct Burst {
    int start, length;
  };
  std::vector<Burst> history;
  int pos = 0;
  double period = 20.0;  // samples; wanders between 5 and 56
  int next_block = rng.Range(2400, 4400);
  const double levels[4] = {0.45, 0.6, 0.8, 1.0};
  while (pos < end_of_bursts) {
    if (pos >= next_block) {
      // Block boundary: a brief pause with only the hum beneath.
      pos += rng.Range(90, 200);
      next_block = pos + rng.Range(2400, 4400);
      continue;
    }
    const int length = std::min(rng.Range(22, 170), end_of_bursts - pos);
    const int kind = rng.Range(0, 99);
    const double amp = levels[rng.Range(0, 3)];
    if (kind < 18 && history.size() > 8) {
      // Repeat an earlier burst: a back reference into the data already unpacked.
      const Burst& src = history[history.size() - 1 - static_cast<size_t>(rng.Range(1, 8))];
      for (int k = 0; k < length; ++k) bursts[pos + k] = bursts[src.start + (k % src.length)];
    } else if (kind < 72) {
      // Square buzz: the pitch wanders by small steps and sometimes leaps anywhere.
      if (rng.Range(0, 99) < 15) {
        period = 5.0 + 51.0 * rng.Unit();
      } else {
        period *= std::pow(2.0, 0.45 * rng.Signed());
        period = std::clamp(period, 5.0, 56.0);
      }
      const int per = static_cast<int>(period);
      const int high = std::max(1, static_cast<int>(per * (0.25 + 0.5 * rng.Unit())));
      for (int k = 0; k < length; ++k) bursts[pos + k] = amp * ((k % per) < high ? 1.0 : -1.0);
    } else if (kind < 86) {
      // Noise held for a few samples: a rough, grainy hiss.
      const int hold = rng.Range(2, 9);
      double v = 0.0;
      for (int k = 0; k < length; ++k) {
        if (k % hold == 0) v = rng.Signed();
        bursts[pos + k] = 0.8 * amp * v;
      }
    } else if (kind < 97) {
      // A short run of raw bytes, repeated: data played as a waveform.
      const int run = rng.Range(3, 12);
      double bytes[12];
      for (int k = 0; k < run; ++k) bytes[k] = static_cast<double>(rng.Range(0, 255)) / 127.5 - 1.0;
      const int hold = rng.Range(1, 3);
      for (int k = 0; k < length; ++k) bursts[pos + k] = amp * bytes[(k / hold) % run];
    }  // else: a short gap
    history.push_back({pos, length});
    pos += length;
  }
  return bursts;
}

Buffer MakeDecrunch() {
  constexpr int kRate = kDecrunchRate;
  constexpr int kSamples = kDecrunchSamples;
  Rng rng(0xDEC2C4ull);
  const int end_of_bursts = kSamples - static_cast<int>(0.06 * kRate);
  const Buffer bursts = DecrunchBursts(rng, end_of_bursts);

  // The bursts over a hum whose pitch creeps up, smoothed a little.
  Buffer x(kSamples, 0.0);
  OnePole smooth(3600.0, kRate);
  double hum_phase = 0.0;
  for (int i = 0; i < kSamples; ++i) {
    const double u = static_cast<double>(i) / kSamples;
    const double hum_hz = 52.0 + 26.0 * u;
    hum_phase += hum_hz / kRate;
    hum_phase -= std::floor(hum_phase);
    const double hum = Pulse(hum_phase, hum_hz / kRate, 0.3) * 0.22;
    x[i] = smooth.Step(0.62 * bursts[i] + hum);
  }
  // The buzz stops with the last burst and the tail fades to nothing.
  for (int i = end_of_bursts; i < kSamples; ++i)
    x[i] *= Ramp(1.0 - static_cast<double>(i - end_of_bursts) / (kSamples - end_of_bursts));
  Finish(x, kRate, 2.5, 0.008, 0.01);
  return x;
}

// ---------------------------------------------------------------------------------------------
// Commodore: a bright start-up jingle in the key and tempo of the song that opens the show
// (G major, 187.5 beats per minute), timed to its bars: the sound starts three beats before a
// bar line of that song with a swelling D7 pick-up (the lead's two eighths on top of it) into two
// bars over G – Em – C – D (a pulse-wave lead climbing in eighths, a fast chip arpeggio of the
// chord beneath it, a triangle bass and soft ticks of noise), then a strummed G major chord with a
// sparkle on top rings out while the song's pad holds the same chord. A dotted-eighth echo trails
// the upper voices.
Buffer MakeCommodore() {
  constexpr int kRate = 22050;
  constexpr int kSamples = 133076;
  Rng rng(0xC0FFEE64ull);
  Buffer dry(kSamples, 0.0), wet_send(kSamples, 0.0);
  const double eighth = 60.0 / 187.5 / 2.0;
  const double t0 = 6.0 * eighth;  // the song's bar line

  auto at = [&](double seconds) { return static_cast<int>(std::lround(seconds * kRate)); };

  // Lead: 25 % pulse, short attack, settles to a sustain (which dies away over `fade` seconds
  // when that is set), delayed vibrato.
  auto lead_note = [&](double start, double length, int note, double gain, double fade = 0.0) {
    const double f = MidiToHz(note);
    const int s0 = at(start);
    const int n = at(length + 0.05);
    double phase = 0.0;
    for (int k = 0; k < n && s0 + k < kSamples; ++k) {
      const double t = static_cast<double>(k) / kRate;
      const double vib = 1.0 + 0.004 * Ramp((t - 0.08) / 0.1) * std::sin(2.0 * kPi * 5.5 * t);
      const double dt = f * vib / kRate;
      phase += dt;
      phase -= std::floor(phase);
      double env = Ramp(t / 0.004) * (0.62 + 0.38 * std::exp(-t / 0.05));
      if (fade > 0.0) env *= std::exp(-t / fade);
      if (t > length) env *= Ramp(1.0 - (t - length) / 0.05);
      const double v = Pulse(phase, dt, 0.25) * env * gain;
      dry[s0 + k] += v;
      wet_send[s0 + k] += v;
    }
  };

  // Chip chord: cycles through the chord's notes every 1/50 s on one 50 % pulse voice, its level
  // moving from `gain` to `gain_end` (when that is set).
  auto arp_chord = [&](double start, double length, const std::vector<int>& notes, double gain,
                       double gain_end = -1.0) {
    const int s0 = at(start);
    const int n = at(length);
    const int step = kRate / 50;
    double phase = 0.0;
    for (int k = 0; k < n && s0 + k < kSamples; ++k) {
      const double t = static_cast<double>(k) / kRate;
      const double f = MidiToHz(notes[static_cast<size_t>(k / step) % notes.size()]);
      const double dt = f / kRate;
      phase += dt;
      phase -= std::floor(phase);
      const double env =
          Ramp(t / 0.003) * Ramp((length - t) / 0.01) * (0.75 + 0.25 * std::exp(-t / 0.1));
      const double level = gain_end < 0.0 ? gain : gain + (gain_end - gain) * (t / length);
      const double v = Pulse(phase, dt, 0.5) * env * level;
      dry[s0 + k] += v;
      wet_send[s0 + k] += 0.6 * v;
    }
  };

  // Bass: triangle, staccato.
  auto bass_note = [&](double start, double length, int note, double gain) {
    const double f = MidiToHz(note);
    const int s0 = at(start);
    const int n = at(length);
    double phase = 0.0;
    for (int k = 0; k < n && s0 + k < kSamples; ++k) {
      const double t = static_cast<double>(k) / kRate;
      phase += f / kRate;
      phase -= std::floor(phase);
      const double env =
          Ramp(t / 0.003) * Ramp((length - t) / 0.015) * (0.7 + 0.3 * std::exp(-t / 0.04));
      dry[s0 + k] += Triangle(phase) * env * gain;
    }
  };

  // Tick: a burst of high-passed noise.
  auto tick = [&](double start, double gain) {
    const int s0 = at(start);
    const int n = at(0.03);
    Svf hp;
    for (int k = 0; k < n && s0 + k < kSamples; ++k) {
      const double t = static_cast<double>(k) / kRate;
      const double v = hp.Step(rng.Signed(), 7000.0, 0.8, kRate).high;
      dry[s0 + k] += v * std::exp(-t / 0.008) * Ramp(t / 0.0005) * gain;
    }
  };

  // Held chord voice: pulse with a slowly moving duty, slightly detuned, long decay to silence.
  auto chord_voice = [&](double start, double length, int note, double detune_cents,
                         double pwm_phase, double gain, double send) {
    const double f = MidiToHz(note + detune_cents / 100.0);
    const int s0 = at(start);
    const int n = at(length);
    double phase = 0.0;
    for (int k = 0; k < n && s0 + k < kSamples; ++k) {
      const double t = static_cast<double>(k) / kRate;
      const double dt = f / kRate;
      phase += dt;
      phase -= std::floor(phase);
      const double duty = 0.5 - 0.22 * (0.5 + 0.5 * std::sin(2.0 * kPi * 0.8 * t + pwm_phase));
      const double env =
          Ramp(t / 0.006) * std::exp(-t / 1.4) * std::pow(Ramp((length - t) / length), 0.6);
      const double v = Pulse(phase, dt, duty) * env * gain;
      dry[s0 + k] += v;
      wet_send[s0 + k] += send * v;
    }
  };

  // The pick-up, heard from the first moment: a D7 chord on the chip voice swelling over the
  // three beats before the bar line, a tick on each eighth, the lead's two eighths on top.
  arp_chord(0.004, t0 - 0.004, {62, 66, 69, 72}, 0.05, 0.12);
  for (int k = 0; k < 6; ++k) tick(0.004 + k * eighth, 0.02 + 0.008 * k);
  bass_note(0.004, 4 * eighth, 38, 0.16);
  bass_note(4 * eighth, 2 * eighth * 0.9, 38, 0.24);

  // The two bars.
  lead_note(t0 - 2 * eighth, eighth * 0.82, 62, 0.22);
  lead_note(t0 - eighth, eighth * 0.82, 66, 0.26);
  const int melody[16] = {67, 71, 74, 79, 78, 76, 71, 76, 72, 76, 79, 84, 86, 84, 81, 78};
  for (int k = 0; k < 16; ++k) lead_note(t0 + k * eighth, eighth * 0.82, melody[k], 0.30);

  const std::vector<int> chords[4] = {{67, 71, 74}, {64, 67, 71}, {64, 67, 72}, {66, 69, 72, 74}};
  const int roots[4] = {43, 40, 36, 38};
  for (int c = 0; c < 4; ++c) {
    const double cs = t0 + c * 4 * eighth;
    arp_chord(cs, 4 * eighth, chords[c], 0.13);
    for (int k = 0; k < 4; ++k)
      bass_note(cs + k * eighth, eighth * 0.7, roots[c] + ((k & 1) ? 12 : 0), 0.34);
  }
  for (int k = 0; k < 16; ++k) tick(t0 + k * eighth, (k & 1) ? 0.06 : 0.035);

  // The resolving chord, strummed upwards, and a sparkle above it.
  const double tc = t0 + 16 * eighth;
  const double ring = static_cast<double>(kSamples) / kRate - tc;
  const int voicing[7] = {43, 55, 62, 67, 71, 74, 79};
  for (int v = 0; v < 7; ++v) {
    const double gain = v == 0 ? 0.16 : 0.085;
    chord_voice(tc + v * 0.012, ring - v * 0.012, voicing[v], (v & 1) ? 4.0 : -4.0, v * 0.9, gain,
                v < 2 ? 0.1 : 0.5);
  }
  bass_note(tc, 0.5, 43, 0.3);
  lead_note(tc, 2.2, 79, 0.22, 0.8);
  const int sparkle[5] = {83, 86, 91, 95, 98};
  for (int k = 0; k < 5; ++k) lead_note(tc + 0.04 + k * 0.045, 0.05, sparkle[k], 0.09 - 0.01 * k);
  tick(tc, 0.08);

  // Echo: dotted eighth, a third of the level fed back through a low-pass.
  const int delay = at(1.5 * eighth);
  Buffer echo(kSamples, 0.0);
  OnePole warm(2800.0, kRate);
  for (int i = 0; i < kSamples; ++i) {
    const double back = i >= delay ? echo[i - delay] : 0.0;
    echo[i] = warm.Step(wet_send[i] + 0.36 * back);
  }
  Buffer x(kSamples, 0.0);
  for (int i = 0; i < kSamples; ++i) x[i] = dry[i] + 0.32 * (i >= delay ? echo[i - delay] : 0.0);
  Finish(x, kRate, 1.5, 0.004, 0.12);
  return x;
}

struct Output {
  const char* name;  // the asset; the file is NAME.wav
  int rate;
  int bits;
  size_t samples;
  Buffer (*make)();
};

}  // namespace

int main(int argc, char** argv) {
  const gen::Args args = gen::ParseArgs(argc, argv, "gen_sounds OUTDIR [--only NAME]");
  const Output outputs[] = {
      {"Commodore", 22050, 16, 133076, MakeCommodore},
      {"Woosh", 11025, 8, 51954, MakeWoosh},
      {"Plop", 11025, 8, 595, MakePlop},
      {"Decrunch", 11025, 8, 39552, MakeDecrunch},
  };
  for (const Output& o : outputs) {
    if (!args.Wants(o.name)) continue;
    const Buffer x = o.make();
    if (x.size() != o.samples) {
      std::fprintf(stderr, "gen_sounds: %s has %zu samples, expected %zu\n", o.name, x.size(),
                   o.samples);
      return 1;
    }
    try {
      WriteWave(args.out_dir + "/" + o.name + ".wav", x, o.rate, o.bits);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gen_sounds: %s\n", e.what());
      return 1;
    }
  }
  return gen::FinishRun(args, "gen_sounds");
}
