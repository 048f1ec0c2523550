// The ten embedded songs: the module layouts read byte by byte, and, through the module library,
// each song's length against its jukebox slot, its loop back to the first row, and a clean mix
// (headroom, no DC, no silent stretch).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "assets/catalogue.h"
#include "assets/embedded.h"
#include "assets/song_facts.h"
#include "audio/module_player.h"

namespace {

struct SongCase {
  int song;
  int seconds;
};

// The play times as the jukebox slots have them.
const SongCase kSongs[] = {{1, 115}, {2, 139}, {3, 296}, {4, 132}, {5, 259},
                           {6, 128}, {7, 129}, {8, 207}, {9, 156}, {10, 188}};

uint32_t Le16(std::span<const uint8_t> b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}
uint32_t Be16(std::span<const uint8_t> b, size_t at) { return (b[at] << 8) | b[at + 1]; }
std::string Text(std::span<const uint8_t> b, size_t at, size_t n) {
  return std::string(b.begin() + at, b.begin() + at + n);
}

std::span<const uint8_t> SongBytes(int song) {
  return assets::FindEmbedded(assets::SongDataFile(song));
}

// Walks a whole XM: header, every pattern and every instrument with its samples, and checks that
// the walk ends exactly at the end of the file.
void CheckXm(std::span<const uint8_t> f) {
  ASSERT_GE(f.size(), 336u);
  EXPECT_EQ(Text(f, 0, 17), "Extended Module: ");
  EXPECT_EQ(f[37], 0x1A);
  EXPECT_EQ(Le16(f, 58), 0x0104u);
  ASSERT_EQ(Le32(f, 60), 276u);
  const uint32_t orders = Le16(f, 64), channels = Le16(f, 68), patterns = Le16(f, 70),
                 instruments = Le16(f, 72);
  EXPECT_GE(orders, 1u);
  EXPECT_EQ(Le16(f, 66), 0u) << "restart position";
  EXPECT_EQ(channels, 6u);
  EXPECT_EQ(Le16(f, 74), 0u) << "flags: Amiga frequency table";
  EXPECT_GE(Le16(f, 76), 1u);
  EXPECT_GE(Le16(f, 78), 32u);
  for (uint32_t i = 0; i < orders; ++i) EXPECT_LT(f[80 + i], patterns) << "order " << i;
  size_t at = 336;
  for (uint32_t p = 0; p < patterns; ++p) {
    ASSERT_LE(at + 9, f.size());
    ASSERT_EQ(Le32(f, at), 9u) << "pattern " << p;
    const uint32_t rows = Le16(f, at + 5);
    EXPECT_GE(rows, 1u);
    EXPECT_LE(rows, 256u);
    at += 9 + Le16(f, at + 7);
  }
  for (uint32_t i = 0; i < instruments; ++i) {
    ASSERT_LE(at + 29, f.size());
    const uint32_t size = Le32(f, at), samples = Le16(f, at + 27);
    ASSERT_EQ(size, 263u) << "instrument " << i;
    ASSERT_LE(at + size, f.size());
    const size_t headers = at + size;
    size_t data = 0;
    for (uint32_t s = 0; s < samples; ++s) {
      const size_t h = headers + 40 * s;
      ASSERT_LE(h + 40, f.size());
      const uint32_t length = Le32(f, h), loop_start = Le32(f, h + 4), loop_len = Le32(f, h + 8);
      EXPECT_LE(f[h + 12], 64) << "volume of instrument " << i;
      if (f[h + 14] & 3) {
        EXPECT_LE(loop_start + loop_len, length) << "loop of instrument " << i;
        EXPECT_GE(loop_len, 1024u) << "loop of instrument " << i;
      }
      data += length;
    }
    at = headers + 40 * samples + data;
  }
  EXPECT_EQ(at, f.size()) << "the file holds exactly its patterns and instruments";
}

// A 31-instrument MOD: its size must be the header, the stored patterns and the sample bodies.
void CheckMod(std::span<const uint8_t> f) {
  ASSERT_GE(f.size(), 1084u);
  EXPECT_EQ(Text(f, 1080, 4), "M.K.");
  size_t bodies = 0;
  for (int i = 0; i < 31; ++i) {
    const size_t h = 20 + 30 * i;
    const uint32_t length = Be16(f, h + 22), loop_start = Be16(f, h + 26),
                   loop_len = Be16(f, h + 28);
    EXPECT_LE(f[h + 25], 64) << "volume of sample " << i + 1;
    if (length > 0) {
      EXPECT_GE(loop_len, 1u) << "sample " << i + 1;
      EXPECT_LE(loop_start + loop_len, length) << "loop of sample " << i + 1;
      // A looped instrument repeats many cycles (1 KiB at least), not one short wave.
      if (loop_len > 1) {
        EXPECT_GE(2 * loop_len, 1024u) << "loop of sample " << i + 1;
      }
    }
    bodies += 2 * length;
  }
  const uint32_t orders = f[950];
  EXPECT_GE(orders, 1u);
  EXPECT_LE(orders, 128u);
  EXPECT_EQ(f[951], 0) << "restart position";
  uint32_t patterns = 0;
  for (int i = 0; i < 128; ++i) patterns = std::max<uint32_t>(patterns, f[952 + i] + 1u);
  EXPECT_LE(patterns, 64u);
  EXPECT_EQ(f.size(), 1084 + 1024 * patterns + bodies);
  // One-shot samples start with a silent word, which a ProTracker keeps looping after the end.
  size_t body = 1084 + 1024 * patterns;
  for (int i = 0; i < 31; ++i) {
    const size_t h = 20 + 30 * i;
    const uint32_t length = Be16(f, h + 22);
    if (length > 0 && Be16(f, h + 28) == 1 && body + 1 < f.size()) {
      EXPECT_EQ(f[body], 0) << "sample " << i + 1;
      EXPECT_EQ(f[body + 1], 0) << "sample " << i + 1;
    }
    body += 2 * length;
  }
}

TEST(SongFiles, LayoutsAreWellFormed) {
  for (const SongCase& c : kSongs) {
    SCOPED_TRACE(assets::SongDataFile(c.song));
    const auto bytes = SongBytes(c.song);
    ASSERT_FALSE(bytes.empty());
    if (c.song == 1)
      CheckXm(bytes);
    else
      CheckMod(bytes);
  }
}

// The song table and the modules agree: the play time of each slot, the format, and the
// module's own title field holding the name inside the brackets of the displayed title.
TEST(SongFiles, ModulesCarryTheNamesOfTheSongTable) {
  for (const assets::SongFact& f : assets::kSongFacts) {
    SCOPED_TRACE(f.title);
    EXPECT_EQ(f.seconds, kSongs[f.number - 1].seconds);
    EXPECT_EQ(f.format == assets::SongFormat::kXm, f.number == 1);
    const auto bytes = SongBytes(f.number);
    ASSERT_GE(bytes.size(), 37u);
    std::string field = Text(bytes, f.number == 1 ? 17 : 0, 20);
    field.resize(field.find_last_not_of('\0') + 1);
    EXPECT_EQ(field, assets::SongName(f));
    const std::string title = f.title;
    EXPECT_EQ(title.substr(0, field.size() + 6), "[" + field + "] by ");
  }
}

// The power spectrum of one loop, bin k holding k cycles per loop: a DFT of any length through
// a chirp and power-of-two FFTs.
std::vector<double> LoopSpectrum(const std::vector<double>& x) {
  using C = std::complex<double>;
  auto fft = [](std::vector<C>& a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
      size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
      const C w = std::polar(1.0, (inverse ? 2 : -2) * M_PI / static_cast<double>(len));
      for (size_t i = 0; i < n; i += len) {
        C wk = 1;
        for (size_t k = 0; k < len / 2; ++k, wk *= w) {
          const C u = a[i + k], v = a[i + k + len / 2] * wk;
          a[i + k] = u + v, a[i + k + len / 2] = u - v;
        }
      }
    }
  };
  const size_t n = x.size();
  size_t m = 1;
  while (m < 2 * n) m <<= 1;
  std::vector<C> chirp(n), a(m), b(m);
  for (size_t k = 0; k < n; ++k) {
    const double sq = static_cast<double>((k * k) % (2 * n));
    chirp[k] = std::polar(1.0, -M_PI * sq / static_cast<double>(n));
    a[k] = x[k] * chirp[k];
    b[k] = std::conj(chirp[k]);
    if (k) b[m - k] = b[k];
  }
  fft(a, false), fft(b, false);
  for (size_t k = 0; k < m; ++k) a[k] *= b[k];
  fft(a, true);
  std::vector<double> power(n / 2);
  for (size_t k = 0; k < n / 2; ++k) power[k] = std::norm(chirp[k] * a[k] / static_cast<double>(m));
  return power;
}

// The loop's pitch in cycles per loop: of the partials within 20 dB of the strongest, the one
// whose family (it and its harmonics) holds the most power.
size_t StrongestFamily(const std::vector<double>& power) {
  const double top = *std::max_element(power.begin() + 1, power.end());
  size_t best = 0;
  double best_sum = 0;
  for (size_t k = 1; k < power.size(); ++k) {
    if (power[k] < top / 100) continue;
    double sum = 0;
    for (size_t h = 1; h <= 8 && h * k < power.size(); ++h) sum += power[h * k];
    if (sum > best_sum) best = k, best_sum = sum;
  }
  return best;
}

struct LoopedSample {
  std::vector<double> loop;
  double rate_at_c4 = 0;  // XM: the sample rate at C-4 from the relative note and finetune
};

// Every note a module plays on a looped sample sounds within 10 cents of an equal-tempered A440
// pitch: the loop's strongest partial family at the rate the note plays it (a MOD's period from
// the table, an XM's note through its relative note and finetune). Detuned voices must spread
// around a centre voice at the pitch for this to hold.
TEST(SongFiles, LoopedSamplesSoundAtEqualTemperedPitches) {
  for (const SongCase& c : kSongs) {
    SCOPED_TRACE(assets::SongDataFile(c.song));
    const auto f = SongBytes(c.song);
    std::map<int, LoopedSample> looped;
    std::set<std::pair<int, int>> notes;  // (sample, MOD period or XM note)
    if (c.song == 1) {
      const uint32_t patterns = Le16(f, 70), instruments = Le16(f, 72);
      size_t at = 336;
      for (uint32_t p = 0; p < patterns; ++p) {
        const size_t end = at + 9 + Le16(f, at + 7);
        std::vector<int> last(6, 0);
        size_t cell = 0;
        for (size_t i = at + 9; i < end; ++cell) {
          uint8_t mask = f[i], note = 0, inst = 0;
          if (mask & 0x80)
            ++i;
          else
            mask = 0x1F;
          if (mask & 1) note = f[i++];
          if (mask & 2) inst = f[i++];
          i += ((mask >> 2) & 1) + ((mask >> 3) & 1) + ((mask >> 4) & 1);
          if (inst) last[cell % 6] = inst;
          if (note >= 1 && note <= 96 && last[cell % 6]) notes.insert({last[cell % 6], note});
        }
        at = end;
      }
      for (uint32_t n = 1; n <= instruments; ++n) {
        const size_t headers = at + Le32(f, at);
        const uint32_t samples = Le16(f, at + 27);
        size_t data = headers + 40 * samples;
        for (uint32_t s = 0; s < samples; ++s) {
          const size_t h = headers + 40 * s;
          const uint32_t length = Le32(f, h), loop_start = Le32(f, h + 4),
                         loop_len = Le32(f, h + 8);
          if ((f[h + 14] & 3) && f[h + 14] & 0x10) {
            LoopedSample ls;
            const double semis =
                static_cast<int8_t>(f[h + 16]) + static_cast<int8_t>(f[h + 13]) / 128.0;
            ls.rate_at_c4 = 8363.0 * std::exp2(semis / 12.0);
            int16_t v = 0;
            for (uint32_t i = 0; i < length / 2; ++i) {
              v = static_cast<int16_t>(v + static_cast<int16_t>(Le16(f, data + 2 * i)));
              if (2 * i >= loop_start && 2 * i < loop_start + loop_len)
                ls.loop.push_back(v / 32768.0);
            }
            looped[static_cast<int>(n)] = ls;
          }
          data += length;
        }
        at = data;
      }
    } else {
      uint32_t patterns = 0;
      for (int i = 0; i < 128; ++i) patterns = std::max<uint32_t>(patterns, f[952 + i] + 1u);
      for (size_t i = 1084; i < 1084 + 1024 * patterns; i += 4) {
        const int sample = (f[i] & 0xF0) | (f[i + 2] >> 4),
                  period = ((f[i] & 0x0F) << 8) | f[i + 1];
        if (sample && period) notes.insert({sample, period});
      }
      size_t body = 1084 + 1024 * patterns;
      for (int i = 0; i < 31; ++i) {
        const size_t h = 20 + 30 * i;
        const uint32_t length = 2 * Be16(f, h + 22), loop_start = 2 * Be16(f, h + 26),
                       loop_len = 2 * Be16(f, h + 28);
        EXPECT_EQ(f[h + 24] & 15, 0) << "finetune of sample " << i + 1;
        if (loop_len > 2) {
          LoopedSample ls;
          for (uint32_t k = loop_start; k < loop_start + loop_len; ++k)
            ls.loop.push_back(static_cast<int8_t>(f[body + k]) / 128.0);
          looped[i + 1] = ls;
        }
        body += length;
      }
    }
    ASSERT_FALSE(looped.empty());
    size_t checked = 0;
    for (const auto& [sample, ls] : looped) {
      const double cycles_per_sample = static_cast<double>(StrongestFamily(LoopSpectrum(ls.loop))) /
                                       static_cast<double>(ls.loop.size());
      for (const auto& [s, key] : notes) {
        if (s != sample) continue;
        const double rate =
            c.song == 1 ? ls.rate_at_c4 * std::exp2((key - 49) / 12.0) : 3546895.0 / key;
        const double midi = 69 + 12 * std::log2(rate * cycles_per_sample / 440.0);
        EXPECT_NEAR(midi, std::round(midi), 0.10) << "sample " << sample << " at " << key;
        ++checked;
      }
    }
    EXPECT_GT(checked, 0u);
  }
}

class SongPlayback : public testing::TestWithParam<SongCase> {};

// The library's own length of one pass, and the loop: played past its end, the song is back at
// its first order.
TEST_P(SongPlayback, LastsItsSlotAndLoopsToTheStart) {
  const SongCase c = GetParam();
  const auto bytes = SongBytes(c.song);
  ASSERT_FALSE(bytes.empty());
  openmpt::module m(bytes.data(), bytes.size());
  EXPECT_EQ(m.get_num_channels(), c.song == 1 ? 6 : 4);
  EXPECT_NEAR(m.get_duration_seconds(), c.seconds, 0.02);
  m.set_repeat_count(1);
  m.set_position_seconds(c.seconds - 0.5);
  std::vector<float> buffer(2 * 44100);
  ASSERT_EQ(m.read_interleaved_stereo(44100, 44100, buffer.data()), 44100u);
  EXPECT_EQ(m.get_current_order(), 0);
  EXPECT_LE(m.get_current_row(), 8);
}

// Rendered at the library's default separation and at the image the player uses: at least
// 1 dB of headroom, no DC, a sensible loudness, no second without sound, and both sides about
// equally loud. At the player's image the two sides also move together (a correlation of at
// least 0.5, so nothing cancels in mono) but are not one (at most 0.9, a stereo image), and no
// band of the spectrum leans more than 3 dB to one side.
TEST_P(SongPlayback, MixIsClean) {
  const SongCase c = GetParam();
  const auto bytes = SongBytes(c.song);
  for (int separation : {100, kSurroundSeparationPercent}) {
    SCOPED_TRACE("stereo separation " + std::to_string(separation));
    openmpt::module m(bytes.data(), bytes.size());
    m.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, separation);
    m.ctl_set_text("play.at_end", "stop");
    m.ctl_set_integer("dither", 0);
    std::vector<float> buffer(2 * 44100);
    double peak = 0, energy = 0, sum_l = 0, sum_r = 0, quietest = 1, energy_l = 0, cross = 0;
    // Bands split by one-pole low-passes at 250 Hz and 2.5 kHz: low, middle, high.
    const double a1 = 1 - std::exp(-2 * M_PI * 250.0 / 44100),
                 a2 = 1 - std::exp(-2 * M_PI * 2500.0 / 44100);
    double low_l = 0, low_r = 0, mid_l = 0, mid_r = 0, band[3][2] = {};
    size_t frames = 0;
    for (;;) {
      const size_t got = m.read_interleaved_stereo(44100, 44100, buffer.data());
      if (got == 0) break;
      double second = 0;
      for (size_t i = 0; i < got; ++i) {
        const double l = buffer[2 * i], r = buffer[2 * i + 1];
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
        second += l * l + r * r;
        energy_l += l * l;
        cross += l * r;
        sum_l += l, sum_r += r;
        low_l += a1 * (l - low_l), low_r += a1 * (r - low_r);
        mid_l += a2 * (l - mid_l), mid_r += a2 * (r - mid_r);
        const double parts[3][2] = {
            {low_l, low_r}, {mid_l - low_l, mid_r - low_r}, {l - mid_l, r - mid_r}};
        for (int b = 0; b < 3; ++b)
          for (int s = 0; s < 2; ++s) band[b][s] += parts[b][s] * parts[b][s];
      }
      energy += second;
      if (got == 44100) quietest = std::min(quietest, std::sqrt(second / (2.0 * got)));
      frames += got;
    }
    ASSERT_GT(frames, 0u);
    EXPECT_NEAR(frames / 44100.0, c.seconds, 0.02);
    EXPECT_LE(20 * std::log10(peak), -1.0);
    EXPECT_LT(std::fabs(sum_l / frames), 0.005);
    EXPECT_LT(std::fabs(sum_r / frames), 0.005);
    const double rms_db = 10 * std::log10(energy / (2.0 * frames));
    EXPECT_GT(rms_db, -21.0);
    EXPECT_LT(rms_db, -12.0);
    EXPECT_GT(20 * std::log10(quietest), -45.0) << "a second of near silence";
    // Neither side dominates: left and right within 1.5 dB over the whole song.
    EXPECT_NEAR(10 * std::log10(energy_l / (energy - energy_l)), 0.0, 1.5) << "left over right, dB";
    if (separation == kSurroundSeparationPercent) {
      const double correlation = cross / std::sqrt(energy_l * (energy - energy_l));
      EXPECT_GE(correlation, 0.5) << "left-right correlation";
      EXPECT_LE(correlation, 0.9) << "left-right correlation: nearly mono";
      for (int b = 0; b < 3; ++b)
        EXPECT_NEAR(10 * std::log10(band[b][0] / band[b][1]), 0.0, 3.0)
            << "band " << b << ", left over right, dB";
    }
  }
}

// The loudness range (EBU Tech 3342) of one song rendered at 48 kHz at the player's image: the
// spread from the 10th to the 95th percentile of its 3-second loudness, K-weighted, gated at
// -70 LUFS and 20 LU under the song's mean.
double LoudnessRange(int song) {
  const auto bytes = SongBytes(song);
  openmpt::module m(bytes.data(), bytes.size());
  m.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, kSurroundSeparationPercent);
  m.ctl_set_text("play.at_end", "stop");
  constexpr int kRate = 48000, kHop = kRate / 10;
  // The K-weighting's two stages at 48 kHz: a high shelf, then a high-pass.
  const double b1[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
  const double a1[3] = {1.0, -1.69065929318241, 0.73248077421585};
  const double b2[3] = {1.0, -2.0, 1.0}, a2[3] = {1.0, -1.99004745483398, 0.99007225036621};
  double st[2][2][4] = {};  // per side, per stage: x1 x2 y1 y2
  auto stage = [](double x, const double* b, const double* a, double* z) {
    const double y = b[0] * x + b[1] * z[0] + b[2] * z[1] - a[1] * z[2] - a[2] * z[3];
    z[1] = z[0], z[0] = x, z[3] = z[2], z[2] = y;
    return y;
  };
  std::vector<float> buffer(2 * kHop);
  std::vector<double> hops;  // mean square of each 100 ms, both sides summed
  for (;;) {
    const size_t got = m.read_interleaved_stereo(kRate, kHop, buffer.data());
    if (got < static_cast<size_t>(kHop)) break;
    double sum = 0;
    for (size_t i = 0; i < got; ++i)
      for (int c = 0; c < 2; ++c) {
        const double y = stage(stage(buffer[2 * i + c], b1, a1, st[c][0]), b2, a2, st[c][1]);
        sum += y * y;
      }
    hops.push_back(sum / static_cast<double>(got));
  }
  std::vector<double> loud;
  for (size_t i = 30; i <= hops.size(); ++i) {
    double e = 0;
    for (size_t k = i - 30; k < i; ++k) e += hops[k] / 30.0;
    const double l = -0.691 + 10 * std::log10(e + 1e-20);
    if (l > -70) loud.push_back(l);
  }
  double mean = 0;
  for (double l : loud) mean += std::pow(10.0, l / 10) / static_cast<double>(loud.size());
  const double gate = 10 * std::log10(mean) - 20;
  std::erase_if(loud, [gate](double l) { return l < gate; });
  std::sort(loud.begin(), loud.end());
  auto at = [&](double q) {
    return loud[static_cast<size_t>(std::lround(q * static_cast<double>(loud.size() - 1)))];
  };
  return at(0.95) - at(0.10);
}

// The songs breathe: intros, breakdowns and builds set apart from the full sections, a loudness
// range of at least 3 LU in eight of the ten songs.
TEST(SongFiles, SongsHaveALoudnessRange) {
  int wide = 0;
  for (const SongCase& c : kSongs) {
    const double lra = LoudnessRange(c.song);
    if (lra >= 3.0) ++wide;
    std::printf("song %d: loudness range %.1f LU\n", c.song, lra);
  }
  EXPECT_GE(wide, 8);
}

INSTANTIATE_TEST_SUITE_P(AllSongs, SongPlayback, testing::ValuesIn(kSongs),
                         [](const testing::TestParamInfo<SongCase>& info) {
                           return "Song" + std::to_string(info.param.song);
                         });

}  // namespace
