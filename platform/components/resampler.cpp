// platform/components/resampler.cpp — the samples of a sound in their own format, and their way to
// the device rate while they play: a Kaiser-windowed sinc low-pass, computed for the output samples
// the mixer asks for from a window of the input converted to floats.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/components/mixer.h"
#include "platform/gfx/vector_clones.h"

namespace platform {

namespace {

// Zeroth-order modified Bessel function of the first kind, for the Kaiser window.
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 64; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

constexpr double kPi = 3.14159265358979323846;
// Kaiser window shape: about 85 dB of stop-band attenuation.
constexpr double kKaiserBeta = 8.6;
// Half the filter length in zero crossings of the low-pass at the lower of the two rates.
constexpr int kZeroCrossings = 40;
// The pass band ends a little below the lower Nyquist frequency, so that the transition band
// lies wholly under it and nothing folds back as a whistle.
constexpr double kPassFraction = 0.90;
// Most filter phases kept in the table; beyond that the phases are interpolated.
constexpr long kMaxPhases = 4096;

}  // namespace

// --- The samples -----------------------------------------------------------------------------

WaveSamples::WaveSamples(int bits, std::vector<uint8_t> bytes)
    : bits_(bits == 16 ? 16 : 8),
      count_(bits_ == 16 ? bytes.size() / 2 : bytes.size()),
      bytes_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}

WaveSamples::WaveSamples(std::vector<float> samples)
    : bits_(32),
      count_(samples.size()),
      floats_(std::make_shared<const std::vector<float>>(std::move(samples))) {}

void WaveSamples::Read(size_t first, size_t count, float* out) const {
  if (floats_) {
    std::memcpy(out, floats_->data() + first, count * sizeof(float));
  } else if (bits_ == 16) {
    const uint8_t* b = bytes_->data() + 2 * first;
    for (size_t i = 0; i < count; ++i)
      out[i] = static_cast<float>(static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8)) / 32768.0f;
  } else {
    const uint8_t* b = bytes_->data() + first;
    for (size_t i = 0; i < count; ++i) out[i] = (static_cast<float>(b[i]) - 128.0f) / 128.0f;
  }
}

std::vector<float> WaveSamples::ToFloat() const {
  std::vector<float> out(size());
  if (!out.empty()) Read(0, out.size(), out.data());
  return out;
}

// --- The sound at the device rate ---------------------------------------------------------------

VoiceSound::VoiceSound(WaveSamples samples, int rate, size_t whole_bytes)
    : samples_(std::move(samples)) {
  if (rate <= 0 || samples_.empty()) return;
  if (rate == kAudioRate) {
    pass_ = true;
    out_count_ = samples_.size();
    return;
  }
  // Output sample n lies at input position n * rate / 44100 = n * step / phases.
  const long g = std::gcd(static_cast<long>(rate), static_cast<long>(kAudioRate));
  step_ = rate / g;
  exact_phases_ = kAudioRate / g;
  phases_ = std::min(exact_phases_, kMaxPhases);

  // Cut-off in cycles per input sample, below the Nyquist frequency of the lower rate.
  const double scale = std::min(1.0, static_cast<double>(kAudioRate) / rate);
  const double cutoff = 0.5 * scale * kPassFraction;
  half_ = static_cast<int>(std::ceil(kZeroCrossings / scale));
  taps_ = 2 * half_;

  // Table row p holds the filter for a fractional position p / phases: tap k weighs the input
  // sample at i + k - half + 1, where i is the integer position. Each row sums to 1.
  table_.resize(static_cast<size_t>(phases_ + 1) * taps_);
  const double i0_beta = BesselI0(kKaiserBeta);
  std::vector<double> row(taps_);
  for (long p = 0; p <= phases_; ++p) {
    const double frac = static_cast<double>(p) / phases_;
    double sum = 0.0;
    for (int k = 0; k < taps_; ++k) {
      const double t = (k - half_ + 1) - frac;  // distance from the output position
      const double x = 2.0 * cutoff * t;
      const double sinc = t == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
      const double w_arg = t / half_;
      const double window = std::fabs(w_arg) >= 1.0
                                ? 0.0
                                : BesselI0(kKaiserBeta * std::sqrt(1.0 - w_arg * w_arg)) / i0_beta;
      row[k] = sinc * window;
      sum += row[k];
    }
    for (int k = 0; k < taps_; ++k)
      table_[static_cast<size_t>(p) * taps_ + k] = static_cast<float>(row[k] / sum);
  }
  // As many output samples as cover the same time, rounded up.
  const auto in_count = static_cast<long long>(samples_.size());
  out_count_ = static_cast<size_t>((in_count * exact_phases_ + step_ - 1) / step_);
  // A short sound (the balls' bounce) is played in many copies at once but costs little memory at
  // 44100 Hz: it is filtered once, whole, and its voices only copy, so that many copies do not
  // each run the filter. A longer one is filtered piece by piece as it plays.
  if (out_count_ * sizeof(float) <= whole_bytes) {
    std::vector<float> whole = RenderAll();
    samples_ = WaveSamples(std::move(whole));
    pass_ = true;
    table_ = {};
  }
}

void VoiceSound::InputSpan(size_t pos, size_t count, long& first, long& end) const {
  const auto in_count = static_cast<long>(samples_.size());
  const long i0 = static_cast<long>(static_cast<long long>(pos) * step_ / exact_phases_);
  const long i1 =
      static_cast<long>(static_cast<long long>(pos + count - 1) * step_ / exact_phases_);
  first = std::max(0L, i0 - half_ + 1);
  end = std::min(in_count, i1 + half_ + 1);
}

namespace {

// Eight running sums: the filter's sum over its taps is taken in this order everywhere, so that it
// vectorises without reordering a single addition.
using Sums = float __attribute__((vector_size(32)));

// acc += c[0 ... 7] * x[0 ... 7], lane by lane.
inline void MulAdd(Sums& acc, const float* c, const float* x) {
  Sums cs, xs;
  std::memcpy(&cs, c, sizeof cs);
  std::memcpy(&xs, x, sizeof xs);
  acc += cs * xs;
}

// The leftover taps past the last eight (from k on) added to the first sum, then the total.
inline float Finish(const Sums& acc, const float* c, const float* x, int k, int count) {
  float a[8];
  std::memcpy(a, &acc, sizeof a);
  for (; k < count; ++k) a[0] += c[k] * x[k];
  return ((a[0] + a[4]) + (a[1] + a[5])) + ((a[2] + a[6]) + (a[3] + a[7]));
}

// One output sample: count weights c over the inputs x.
inline float Dot(const float* c, const float* x, int count) {
  Sums acc = {};
  int k = 0;
  for (; k + 8 <= count; k += 8) MulAdd(acc, c + k, x + k);
  return Finish(acc, c, x, k, count);
}

// Four output samples, each as Dot gives it, computed side by side so that the four chains of
// additions overlap.
inline void Dot4(const float* c0, const float* c1, const float* c2, const float* c3,
                 const float* x0, const float* x1, const float* x2, const float* x3, int count,
                 float* out) {
  Sums a0 = {}, a1 = {}, a2 = {}, a3 = {};
  int k = 0;
  for (; k + 8 <= count; k += 8) {
    MulAdd(a0, c0 + k, x0 + k);
    MulAdd(a1, c1 + k, x1 + k);
    MulAdd(a2, c2 + k, x2 + k);
    MulAdd(a3, c3 + k, x3 + k);
  }
  out[0] = Finish(a0, c0, x0, k, count);
  out[1] = Finish(a1, c1, x1, k, count);
  out[2] = Finish(a2, c2, x2, k, count);
  out[3] = Finish(a3, c3, x3, k, count);
}

// The filter over one window of the input (window[0] is input sample w0). A table with a row for
// every phase is read as it is; any other has its rows interpolated into coef.
struct Filter {
  const float* table;
  int taps, half;
  long step, exact_phases, phases;
  long in_count;
};

// count outputs from the one at input sample i, phase rem (in 1 / exact_phases).
MT_VECTOR_CLONES void FilterWindow(const Filter& f, long i, long rem, const float* window, long w0,
                                   int count, float* out, float* coef) {
  const bool interpolate = f.phases != f.exact_phases;
  const long step = f.step, phases = f.exact_phases;
  const int taps = f.taps;
  // The position of the next output.
  auto advance = [step, phases](long& at, long& r) {
    r += step;
    while (r >= phases) {
      r -= phases;
      ++at;
    }
  };
  int j = 0;
  while (j < count) {
    if (!interpolate && count - j >= 4) {
      long i1 = i, r1 = rem;
      advance(i1, r1);
      long i2 = i1, r2 = r1;
      advance(i2, r2);
      long i3 = i2, r3 = r2;
      advance(i3, r3);
      // Four outputs whose taps all lie inside the sound.
      if (i - f.half + 1 >= 0 && i3 + f.half + 1 <= f.in_count) {
        // The inputs of each output start at its tap 0, inside the window.
        const long base = 1 - f.half - w0;
        const float* const t = f.table;
        Dot4(t + rem * taps, t + r1 * taps, t + r2 * taps, t + r3 * taps, window + (i + base),
             window + (i1 + base), window + (i2 + base), window + (i3 + base), taps, out + j);
        i = i3;
        rem = r3;
        advance(i, rem);
        j += 4;
        continue;
      }
    }
    const float* c;
    if (!interpolate) {
      c = f.table + rem * taps;
    } else {
      const double fp = static_cast<double>(rem) * f.phases / f.exact_phases;
      const long p0 = static_cast<long>(fp);
      const float a = static_cast<float>(fp - p0);
      const float* r0 = f.table + p0 * taps;
      const float* r1 = r0 + taps;
      for (int k = 0; k < taps; ++k) coef[k] = r0[k] + a * (r1[k] - r0[k]);
      c = coef;
    }
    // Taps before the sound's start or past its end are left out.
    const long first = i - f.half + 1;
    const int k0 = static_cast<int>(std::max(0L, -first));
    const int k1 = static_cast<int>(std::min(static_cast<long>(taps), f.in_count - first));
    out[j] = Dot(c + k0, window + (first + k0 - w0), k1 - k0);
    advance(i, rem);
    ++j;
  }
}

}  // namespace

void VoiceSound::Render(size_t pos, int count, float* out, float* window,
                        size_t window_size) const {
  if (count <= 0) return;
  if (pass_) {
    samples_.Read(pos, static_cast<size_t>(count), out);
    return;
  }
  const Filter f{table_.data(),
                 taps_,
                 half_,
                 step_,
                 exact_phases_,
                 phases_,
                 static_cast<long>(samples_.size())};
  // The weights of a phase between two of the table's rows go at the window's end.
  const bool interpolate = phases_ != exact_phases_;
  float* const coef = window + window_size - taps_;
  // Outputs per window: their inputs span at most (outputs - 1) * step / phases + 1 + taps.
  const long room = static_cast<long>(window_size) - (interpolate ? 2 * taps_ : taps_) - 2;
  const long per_window =
      std::max(1L, static_cast<long>(static_cast<long long>(room) * exact_phases_ / step_));
  while (count > 0) {
    const int n_here = static_cast<int>(std::min(static_cast<long>(count), per_window));
    long w0 = 0, w_end = 0;
    InputSpan(pos, static_cast<size_t>(n_here), w0, w_end);
    samples_.Read(static_cast<size_t>(w0), static_cast<size_t>(w_end - w0), window);
    const long long at = static_cast<long long>(pos) * step_;
    FilterWindow(f, static_cast<long>(at / exact_phases_), static_cast<long>(at % exact_phases_),
                 window, w0, n_here, out, coef);
    out += n_here;
    pos += static_cast<size_t>(n_here);
    count -= n_here;
  }
}

std::vector<float> VoiceSound::RenderAll() const {
  std::vector<float> out(size());
  std::vector<float> window(WindowNeeded());
  for (size_t pos = 0; pos < out.size(); pos += 4096) {
    const int n = static_cast<int>(std::min<size_t>(4096, out.size() - pos));
    Render(pos, n, out.data() + pos, window.data(), window.size());
  }
  return out;
}

std::vector<float> ResampleTo44100(const std::vector<float>& samples, int rate) {
  if (rate <= 0 || samples.empty()) return {};
  if (rate == kAudioRate) return samples;
  return VoiceSound(WaveSamples(samples), rate, 0).RenderAll();
}

}  // namespace platform
