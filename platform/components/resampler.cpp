// platform/components/resampler.cpp — brings a wave copy to the device rate once, when it is
// loaded (sound.cpp), through a Kaiser-windowed sinc low-pass.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "platform/components/mixer.h"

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

std::vector<float> ResampleTo44100(const std::vector<float>& samples, int rate) {
  if (rate <= 0 || samples.empty()) return {};
  if (rate == kAudioRate) return samples;

  // Output sample n lies at input position n * rate / 44100 = n * step / phases.
  const long g = std::gcd(static_cast<long>(rate), static_cast<long>(kAudioRate));
  const long step = rate / g;  // input advance per output sample, in 1/phases
  const long exact_phases = kAudioRate / g;
  const long phases = std::min(exact_phases, kMaxPhases);

  // Cut-off in cycles per input sample, below the Nyquist frequency of the lower rate.
  const double scale = std::min(1.0, static_cast<double>(kAudioRate) / rate);
  const double cutoff = 0.5 * scale * kPassFraction;
  const int half = static_cast<int>(std::ceil(kZeroCrossings / scale));  // input samples per side
  const int taps = 2 * half;

  // Table row p holds the filter for a fractional position p / phases: tap k weighs the input
  // sample at i + k - half + 1, where i is the integer position. Each row sums to 1.
  std::vector<float> table(static_cast<size_t>(phases + 1) * taps);
  const double i0_beta = BesselI0(kKaiserBeta);
  for (long p = 0; p <= phases; ++p) {
    const double frac = static_cast<double>(p) / phases;
    double sum = 0.0;
    std::vector<double> row(taps);
    for (int k = 0; k < taps; ++k) {
      const double t = (k - half + 1) - frac;  // distance from the output position
      const double x = 2.0 * cutoff * t;
      const double sinc = t == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
      const double w_arg = t / half;
      const double window = std::fabs(w_arg) >= 1.0
                                ? 0.0
                                : BesselI0(kKaiserBeta * std::sqrt(1.0 - w_arg * w_arg)) / i0_beta;
      row[k] = sinc * window;
      sum += row[k];
    }
    for (int k = 0; k < taps; ++k)
      table[static_cast<size_t>(p) * taps + k] = static_cast<float>(row[k] / sum);
  }

  const long in_count = static_cast<long>(samples.size());
  // As many output samples as cover the same time, rounded up.
  const long out_count =
      static_cast<long>((static_cast<long long>(in_count) * exact_phases + step - 1) / step);
  std::vector<float> out(static_cast<size_t>(out_count));
  std::vector<float> coef(taps);
  for (long n = 0; n < out_count; ++n) {
    const long long pos = static_cast<long long>(n) * step;
    const long i = static_cast<long>(pos / exact_phases);
    const long rem = static_cast<long>(pos % exact_phases);
    const float* c;
    if (phases == exact_phases) {
      c = &table[static_cast<size_t>(rem) * taps];
    } else {
      const double f = static_cast<double>(rem) * phases / exact_phases;
      const long p0 = static_cast<long>(f);
      const float a = static_cast<float>(f - p0);
      const float* r0 = &table[static_cast<size_t>(p0) * taps];
      const float* r1 = r0 + taps;
      for (int k = 0; k < taps; ++k) coef[k] = r0[k] + a * (r1[k] - r0[k]);
      c = coef.data();
    }
    const long first = i - half + 1;
    const int k0 = static_cast<int>(std::max(0L, -first));
    const int k1 = static_cast<int>(std::min(static_cast<long>(taps), in_count - first));
    const float* x = samples.data() + first;
    // Eight running sums, so the loop vectorises without reordering a single sum.
    float acc[8] = {};
    int k = k0;
    for (; k + 8 <= k1; k += 8)
      for (int j = 0; j < 8; ++j) acc[j] += c[k + j] * x[k + j];
    for (; k < k1; ++k) acc[0] += c[k] * x[k];
    out[static_cast<size_t>(n)] =
        ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
  }
  return out;
}

}  // namespace platform
