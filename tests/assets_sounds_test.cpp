// The four embedded sound effects: their RIFF layout, rates, sample sizes and lengths, and that
// each one is clean at both ends, peaks below full scale, carries no DC and is not silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "asset_files.h"
#include "assets/embedded.h"
#include "platform/components/sound.h"

namespace {

struct Parsed {
  uint32_t format = 0, channels = 0, rate = 0, byte_rate = 0, block_align = 0, bits = 0;
  std::span<const uint8_t> data;
  int chunks = 0;
  std::string error;
};

// Walks the chunks of a RIFF WAVE file; anything but "fmt " and "data" is reported as an error.
Parsed Parse(std::span<const uint8_t> f) {
  Parsed p;
  if (f.size() < 12 || std::string(f.begin(), f.begin() + 4) != "RIFF" ||
      std::string(f.begin() + 8, f.begin() + 12) != "WAVE") {
    p.error = "not a RIFF WAVE file";
    return p;
  }
  if (Le32(f, 4) != f.size() - 8) {
    p.error = "RIFF size does not match the file";
    return p;
  }
  size_t at = 12;
  while (at + 8 <= f.size()) {
    const std::string id(f.begin() + at, f.begin() + at + 4);
    const uint32_t size = Le32(f, at + 4);
    if (at + 8 + size > f.size()) {
      p.error = "chunk " + id + " runs past the end";
      return p;
    }
    auto body = f.subspan(at + 8, size);
    if (id == "fmt " && size == 16) {
      p.format = Le16(body, 0);
      p.channels = Le16(body, 2);
      p.rate = Le32(body, 4);
      p.byte_rate = Le32(body, 8);
      p.block_align = Le16(body, 12);
      p.bits = Le16(body, 14);
    } else if (id == "data") {
      p.data = body;
    } else {
      p.error = "unexpected chunk " + id;
      return p;
    }
    ++p.chunks;
    at += 8 + size + (size & 1);
  }
  if (at != f.size()) p.error = "trailing bytes after the last chunk";
  return p;
}

// Sample i as -1 ... 1.
double Sample(const Parsed& p, size_t i) {
  if (p.bits == 8) return (static_cast<int>(p.data[i]) - 128) / 128.0;
  return static_cast<int16_t>(Le16(p.data, 2 * i)) / 32768.0;
}

using WaveCase = ShippedWave;

class SoundsTest : public ::testing::TestWithParam<WaveCase> {};

TEST_P(SoundsTest, HeaderMatchesTheWaveList) {
  const WaveCase& c = GetParam();
  const auto file = assets::FindEmbedded(c.file);
  ASSERT_FALSE(file.empty()) << c.file << " is not embedded";
  const Parsed p = Parse(file);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.chunks, 2);
  EXPECT_EQ(p.format, 1u);
  EXPECT_EQ(p.channels, 1u);
  EXPECT_EQ(p.rate, c.rate);
  EXPECT_EQ(p.bits, c.bits);
  EXPECT_EQ(p.block_align, c.bits / 8);
  EXPECT_EQ(p.byte_rate, c.rate * c.bits / 8);
  EXPECT_EQ(p.data.size(), c.samples * c.bits / 8);
}

// The wave reader the show uses accepts the file and sees the same format and length.
TEST_P(SoundsTest, WaveReaderAgrees) {
  const WaveCase& c = GetParam();
  const WaveFormat w = ReadWave(assets::FindEmbedded(c.file));
  EXPECT_EQ(w.rate, static_cast<int>(c.rate));
  EXPECT_EQ(w.bits, static_cast<int>(c.bits));
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.sample_count, c.samples);
  EXPECT_EQ(w.samples.size(), c.samples);
}

TEST_P(SoundsTest, CleanEndsNoClippingNoDc) {
  const WaveCase& c = GetParam();
  const Parsed p = Parse(assets::FindEmbedded(c.file));
  ASSERT_EQ(p.error, "");
  ASSERT_GT(p.bits, 0u);
  const size_t n = p.data.size() / (p.bits / 8);
  ASSERT_EQ(n, c.samples);

  // The very first and last sample lie on the mid value, and the first and last half
  // millisecond stay within two 8-bit steps of it: the sound fades in and out, no click.
  const size_t edge = c.rate / 2000;
  const double quiet = 2.0 / 128.0;
  EXPECT_EQ(Sample(p, 0), 0.0);
  EXPECT_EQ(Sample(p, n - 1), 0.0);
  for (size_t i = 0; i < edge; ++i) {
    EXPECT_LE(std::fabs(Sample(p, i)), quiet) << "sample " << i;
    EXPECT_LE(std::fabs(Sample(p, n - 1 - i)), quiet) << "sample " << n - 1 - i;
  }

  double peak = 0.0, sum = 0.0, squares = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double v = Sample(p, i);
    peak = std::max(peak, std::fabs(v));
    sum += v;
    squares += v * v;
  }
  const double mean = sum / static_cast<double>(n);
  const double rms = std::sqrt(squares / static_cast<double>(n));
  EXPECT_LE(peak, std::pow(10.0, -1.0 / 20.0)) << "peak above -1 dBFS";
  EXPECT_GE(peak, 0.5) << "far too quiet";
  EXPECT_GE(rms, 0.05) << "mostly silent";
  EXPECT_LE(std::fabs(mean), 0.002) << "DC offset";
}

// The picture's sound is heard from its first tenth of a second: the picture never stands in
// silence while its sound is starting.
TEST(PictureSound, HeardFromTheStart) {
  const Parsed p = Parse(assets::FindEmbedded("Commodore.wav"));
  ASSERT_EQ(p.error, "");
  double squares = 0.0;
  const size_t window = p.rate / 20;  // 50 ms from 50 to 100 ms
  for (size_t i = window; i < 2 * window; ++i) squares += Sample(p, i) * Sample(p, i);
  EXPECT_GT(20 * std::log10(std::sqrt(squares / static_cast<double>(window))), -30.0);
}

INSTANTIATE_TEST_SUITE_P(Waves, SoundsTest, ::testing::ValuesIn(kShippedWaves),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
