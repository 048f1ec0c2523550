// Sound output: the WAVE reader, the resampler, the mixer and the wave list, run on a small host
// whose clock advances only in Sleep and which pulls the mixer's output as that time passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/components/mixer.h"
#include "platform/components/sound.h"
#include "platform/host/host.h"
#include "platform/host/host_virtual.h"

namespace {

using platform::Mixer;

constexpr double kPi = 3.14159265358979323846;

// --- The virtual host, capturing what the mixer renders ---------------------------------------

class SoundTest : public ::testing::Test {
 protected:
  // Each test starts on a default host. A test that needs another configuration calls UseHost
  // again itself, which replaces this one.
  void SetUp() override { UseHost({}); }
  void TearDown() override {
    // The mixer is a single instance that outlives the fixture, so it is reset while its host
    // still exists. The host pointer is cleared next, and the host itself goes only when the
    // members are destroyed.
    Mixer::Instance().Reset();
    platform::SetHost(nullptr);
  }
  // The order matters when a host is being replaced. The mixer is reset first, because the
  // assignment to host destroys the old one. The new host has its sink before SetHost makes it the
  // current one.
  void UseHost(platform::VirtualHostConfig config) {
    Mixer::Instance().Reset();
    host = std::make_unique<platform::VirtualHost>(config);
    host->SetAudioSink(&sink);
    sink.samples.clear();
    platform::SetHost(host.get());
  }
  uint32_t Now() const { return host->Milliseconds(); }
  // Moves virtual time on by exactly this many audio frames.
  void Pull(int64_t frames) {
    // The present time is turned into whole frames rounding down, and the target back into
    // nanoseconds rounding up, so repeated pulls do not drift. From 0, one frame gives 22676 ns,
    // which converts back to 1; rounding down would give 22675 ns, which converts back to 0
    // frames.
    const int64_t total = host->NowNs() * 44100 / 1000000000 + frames;
    host->AdvanceTo((total * 1000000000 + 44099) / 44100);
  }
  std::vector<int16_t>& Captured() { return sink.samples; }
  // The left channel of what was captured.
  std::vector<int> Left() const {
    // The capture is interleaved stereo, so it holds half as many frames as samples, with the left
    // channel at the even indexes.
    std::vector<int> l(sink.samples.size() / 2);
    for (size_t i = 0; i < l.size(); ++i) l[i] = sink.samples[2 * i];
    return l;
  }

  // Declared before host on purpose: members are destroyed in reverse order, so the host that was
  // handed this address goes first.
  platform::MemoryAudioSink sink;
  std::unique_ptr<platform::VirtualHost> host;
};

// --- Building wave files ---------------------------------------------------------------------

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  // Low byte first, as WAVE files store numbers. The casts drop all higher bits, so 0xfffe is
  // written as fe ff and anything above 16 bits is cut without notice.
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xffff);
  Put16(b, v >> 16);
}

// One chunk to be written by Riff. The id is written as it stands and must have four characters,
// trailing space included, as in "fmt ". A declared size of 0 or more replaces the body's size in
// the header only, which is how the tests make headers that lie.
struct Chunk {
  std::string id;
  std::vector<uint8_t> body;
  int64_t declared = -1;  // the size written in the header, when not the body's
};

void PutId(std::vector<uint8_t>& b, const std::string& id) {
  for (char c : id) b.push_back(static_cast<uint8_t>(c));
}

std::vector<uint8_t> Riff(const std::vector<Chunk>& chunks, const char* form = "WAVE") {
  std::vector<uint8_t> b;
  PutId(b, "RIFF");
  // The size is not known yet; these four bytes hold the place until the end of the function.
  Put32(b, 0);
  PutId(b, form);
  for (const Chunk& c : chunks) {
    PutId(b, c.id);
    // The 64-bit field lets sizes such as 0xfffffff0 stay positive and reach the file unchanged.
    // In 32 signed bits they would be negative and be taken for "not set".
    Put32(b, static_cast<uint32_t>(c.declared >= 0 ? c.declared
                                                   : static_cast<int64_t>(c.body.size())));
    b.insert(b.end(), c.body.begin(), c.body.end());
    // RIFF chunks start at even offsets. The pad byte follows the real body and is not counted in
    // the chunk's own size.
    if (c.body.size() % 2 == 1) b.push_back(0);
  }
  // The RIFF size counts what follows the first 8 bytes. A 16-byte fmt chunk and 3 bytes of data
  // make 12 + 24 + 12 = 48 bytes, so the field holds 40.
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);  // little-endian machine
  return b;
}

Chunk Fmt(int tag, int channels, int rate, int bits, int extra = 0) {
  // Bytes per frame: 2 for 16-bit mono, 1 for 8-bit mono. The byte rate below is derived from it,
  // so both fields agree unless a test changes one afterwards.
  const int align = channels * bits / 8;
  Chunk c{"fmt ", {}};
  Put16(c.body, tag);
  Put16(c.body, channels);
  Put32(c.body, rate);
  Put32(c.body, rate * align);
  Put16(c.body, align);
  Put16(c.body, bits);
  // The value of extra counts all bytes after the 16 basic ones, including the two of the
  // extension's size field. With extra = 2 the body is 18 bytes long and declares an empty
  // extension.
  if (extra > 0) {
    Put16(c.body, static_cast<uint32_t>(extra - 2));  // the extension's own size, then its bytes
    for (int i = 2; i < extra; ++i) c.body.push_back(0);
  }
  return c;
}

// Scales by 32767, while the expected values in the tests divide by 32768. So 0.5 becomes 16383.5,
// is rounded to 16384 and reads back as exactly 0.5, but -1.0 reads back as -32767/32768. Input
// must lie in [-1, 1] to fit in 16 bits.
Chunk Data16(const std::vector<float>& s) {
  Chunk c{"data", {}};
  for (float v : s)
    Put16(c.body, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0f))));
  return c;
}

std::vector<uint8_t> Wave16(const std::vector<float>& s, int rate) {
  return Riff({Fmt(1, 1, rate, 16), Data16(s)});
}

std::vector<float> Sine(double freq, int rate, int count, double amp) {
  std::vector<float> s(count);
  for (int i = 0; i < count; ++i)
    s[i] = static_cast<float>(amp * std::sin(2 * kPi * freq * i / rate));
  return s;
}

// Pseudo-random values in [-amp, amp], the same each run.
std::vector<float> Noise(int count, double amp, uint32_t seed = 12345) {
  std::vector<float> s(count);
  for (float& v : s) {
    // A linear congruential generator that relies on unsigned arithmetic wrapping at 32 bits.
    seed = seed * 1664525u + 1013904223u;
    // The upper 24 bits divided by 2^23 lie in [0, 2), and taking off 1 centres them on zero. The
    // low 8 bits are dropped because they repeat with short periods in such a generator.
    v = static_cast<float>(amp * ((seed >> 8) / 8388608.0 - 1.0));
  }
  return s;
}

// --- Analysis ------------------------------------------------------------------------------

// Amplitude of the component at freq (a single-bin DFT over the whole signal).
double ToneAmplitude(const std::vector<float>& s, double freq, int rate, size_t from, size_t to) {
  // Correlating with both cosine and sine makes the result independent of the tone's phase. The
  // factor 2 / length turns the sum into an amplitude, so a sine of amplitude 0.5 gives about 0.5;
  // it is exact only over whole cycles. The range from..to must not be empty.
  double re = 0, im = 0;
  for (size_t i = from; i < to; ++i) {
    re += s[i] * std::cos(2 * kPi * freq * i / rate);
    im += s[i] * std::sin(2 * kPi * freq * i / rate);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

// --- The WAVE reader ------------------------------------------------------------------------

TEST(ReadWave, ReadsWellFormedFiles) {
  Chunk data8{"data", {0, 128, 255}};  // odd size, padded
  // Also of odd size, so the reader has to step over its pad byte to find the chunk that follows.
  Chunk list{"LIST", {'I', 'N', 'F', 'O', 'x'}};
  // This file is 48 bytes long when padded. Without the last byte it has 47, and the RIFF size is
  // rewritten to 39 so that the missing pad is its only peculiarity.
  std::vector<uint8_t> unpadded_end = Riff({Fmt(1, 1, 11025, 8), data8});
  unpadded_end.pop_back();  // the last chunk's pad byte missing
  const uint32_t riff = static_cast<uint32_t>(unpadded_end.size() - 8);
  std::memcpy(unpadded_end.data() + 4, &riff, 4);

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int rate, bits;
    std::vector<float> samples;
  } cases[] = {
      {"8-bit", Riff({Fmt(1, 1, 11025, 8), data8}), 11025, 8, {-1.0f, 0.0f, 127.0f / 128}},
      {"16-bit, extended fmt, other chunks around, data first",
       Riff({list, Data16({-1.0f, 0.0f, 0.5f}), Fmt(1, 1, 22050, 16, 2), list}),
       22050,
       16,
       {-32767.0f / 32768, 0.0f, 16384.0f / 32768}},
      {"unpadded last chunk", unpadded_end, 11025, 8, {-1.0f, 0.0f, 127.0f / 128}},
      {"no samples", Riff({Fmt(1, 1, 44100, 16), Chunk{"data", {}}}), 44100, 16, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WaveFormat w = ReadWave(c.file);
    EXPECT_EQ(w.rate, c.rate);
    EXPECT_EQ(w.bits, c.bits);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.sample_count, c.samples.size());
    // Stops this test on a wrong length, since the loop below indexes both vectors.
    ASSERT_EQ(w.samples.size(), c.samples.size());
    for (size_t i = 0; i < c.samples.size(); ++i) EXPECT_FLOAT_EQ(w.samples[i], c.samples[i]) << i;
  }
}

TEST(ReadWave, RejectsBrokenFilesWithAClearMessage) {
  const std::vector<uint8_t> good = Wave16(Sine(440, 11025, 100, 0.5), 11025);
  // Overwrites bytes in a copy of the good file without changing its length, so the position plus
  // the replacement must stay inside it.
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
    return f;
  };
  // Takes the file by value, so the caller's bytes stay as they were. The size field is at offset
  // 4.
  auto with_riff_size = [](std::vector<uint8_t> f, uint32_t size) {
    std::memcpy(f.data() + 4, &size, 4);
    return f;
  };
  // The good file has 244 bytes and this one 194. Used as it is, its RIFF size of 236 is what
  // fails; with that field corrected, the reader gets as far as the data chunk, whose 200 bytes
  // are no longer there.
  std::vector<uint8_t> cut = good;
  cut.resize(good.size() - 50);
  Chunk fmt = Fmt(1, 1, 11025, 8);
  Chunk bad_align = fmt;
  // Offset 12 is the low byte of the block align, which is 1 for 8-bit mono.
  bad_align.body[12] = 2;
  Chunk bad_rate = fmt;
  // Offset 8 is the low byte of the byte rate: 11025 (0x2b11) becomes 11009 (0x2b01), which no
  // longer equals rate times block align.
  bad_rate.body[8] = 1;
  Chunk short_fmt = fmt;
  // Leaves out the last field, the bits per sample.
  short_fmt.body.resize(14);
  // Four bytes follow the last chunk, half of the eight a chunk header takes. The RIFF size is
  // made to include them, so that they are inside the file and not trailing matter.
  std::vector<uint8_t> stray_header = Riff({fmt, Chunk{"data", {1, 2}}});
  stray_header.insert(stray_header.end(), {'j', 'u', 'n', 'k'});
  stray_header = with_riff_size(stray_header, static_cast<uint32_t>(stray_header.size() - 8));

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* message;
  } cases[] = {
      {"empty", {}, "too short"},
      {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 11),
       "too short"},
      {"not RIFF", patched(0, {'R', 'I', 'F', 'X'}), "not a RIFF file"},
      {"not WAVE", Riff({fmt, Chunk{"data", {1}}}, "AVI "), "\"AVI \", not \"WAVE\""},
      {"truncated file", cut, "does not fit"},
      {"RIFF size absurd", with_riff_size(good, 0xffffffffu), "does not fit"},
      {"RIFF size too small", with_riff_size(good, 3), "does not fit"},
      {"truncated data", with_riff_size(cut, static_cast<uint32_t>(cut.size() - 8)),
       "runs past the end"},
      {"data size absurd", Riff({fmt, Chunk{"data", {1, 2}, 0x7ffffff0}}), "runs past the end"},
      {"fmt size absurd", Riff({Chunk{"fmt ", fmt.body, 0xfffffff0}, Chunk{"data", {1}}}),
       "runs past the end"},
      {"truncated chunk header", stray_header, "truncated chunk header"},
      {"float samples", Riff({Fmt(3, 1, 11025, 32), Chunk{"data", {0, 0, 0, 0}}}), "format tag 3"},
      {"extensible format", Riff({Fmt(0xfffe, 1, 11025, 16), Chunk{"data", {0, 0}}}),
       "format tag 65534"},
      {"stereo", Riff({Fmt(1, 2, 11025, 16), Chunk{"data", {0, 0, 0, 0}}}), "2 channels"},
      {"no channels", Riff({Fmt(1, 0, 11025, 16), Chunk{"data", {}}}), "0 channels"},
      {"24-bit", Riff({Fmt(1, 1, 11025, 24), Chunk{"data", {0, 0, 0}}}), "24-bit"},
      {"rate zero", Riff({Fmt(1, 1, 0, 8), Chunk{"data", {1}}}), "sample rate 0"},
      {"block align wrong", Riff({bad_align, Chunk{"data", {1, 2}}}), "block align 2"},
      {"byte rate wrong", Riff({bad_rate, Chunk{"data", {1, 2}}}), "byte rate"},
      {"fmt too short", Riff({short_fmt, Chunk{"data", {1}}}), "too short"},
      {"no fmt chunk", Riff({Chunk{"data", {1, 2}}}), "no \"fmt \" chunk"},
      {"no data chunk", Riff({fmt, Chunk{"LIST", {1, 2}}}), "no \"data\" chunk"},
      {"two data chunks", Riff({fmt, Chunk{"data", {1}}, Chunk{"data", {1}}}),
       "more than one \"data\""},
      {"two fmt chunks", Riff({fmt, fmt, Chunk{"data", {1}}}), "more than one \"fmt \""},
      {"half a 16-bit sample", Riff({Fmt(1, 1, 11025, 16), Chunk{"data", {1, 2, 3}}}),
       "whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An exactly sized copy, so that the sanitizer sees any read past the bytes given.
    const std::vector<uint8_t> exact(c.file.begin(), c.file.end());
    // Only EWaveError counts as a refusal. An exception of another type is not caught here and
    // fails the test.
    try {
      ReadWave(exact);
      ADD_FAILURE() << "accepted";
    } catch (const EWaveError& e) {
      // Only a part of the message is compared, enough to tell that the file was refused for the
      // intended reason and not for some earlier one.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(ReadWave, EveryCutOrDamagedFileIsAcceptedOrRefusedCleanly) {
  // The data chunk comes last and has an even size of 80 bytes. Even the longest prefix therefore
  // lacks a real sample byte and not just a pad byte.
  const std::vector<uint8_t> good =
      Riff({Fmt(1, 1, 11025, 16, 2), Chunk{"LIST", {1, 2, 3}}, Data16(Noise(40, 0.5))});
  // Every proper prefix, with the RIFF size made to agree, lacks a chunk or part of one.
  for (size_t n = 12; n < good.size(); ++n) {
    std::vector<uint8_t> f(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    const uint32_t riff = static_cast<uint32_t>(n - 8);
    // Without this the mismatch in the RIFF size would refuse each prefix at once, and the checks
    // on the chunks would not be reached.
    std::memcpy(f.data() + 4, &riff, 4);
    try {
      const WaveFormat w = ReadWave(f);
      ADD_FAILURE() << "prefix " << n << " accepted with " << w.sample_count << " samples";
    } catch (const EWaveError&) {
    }
  }
  // Damaged bytes anywhere: a clean answer either way, never a read outside the file.
  uint32_t seed = 99;
  for (int round = 0; round < 3000; ++round) {
    // Each round starts from the good file again, so damage does not add up; at most three bytes
    // differ.
    std::vector<uint8_t> f = good;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1664525u + 1013904223u;
      f[(seed >> 8) % f.size()] = static_cast<uint8_t>(seed >> 24);
    }
    try {
      const WaveFormat w = ReadWave(f);
      // Damage that hits only sample values may well be accepted. Then the declared count must
      // still match the samples delivered.
      EXPECT_EQ(w.samples.size(), w.sample_count);
    } catch (const EWaveError&) {
    }
  }
}

// --- The resampler --------------------------------------------------------------------------

TEST(Resample, KeepsTonesAndAddsNoImages) {
  struct Case {
    int rate;
    double freq;  // a tone below the pass-band edge of the lower rate
  } cases[] = {{11025, 1000}, {11025, 4000},  {22050, 9000},
               {8000, 3000},  {48000, 15000}, {32000, 440}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, tone " << c.freq);
    const int n = c.rate / 2;  // half a second
    const std::vector<float> out = platform::ResampleTo44100(Sine(c.freq, c.rate, n, 0.5), c.rate);
    // The length is the input's duration in output frames, rounded up. For 11025 Hz, 5512 samples
    // give 22048 frames.
    EXPECT_EQ(out.size(),
              static_cast<size_t>((static_cast<int64_t>(n) * 44100 + c.rate - 1) / c.rate));
    // Away from the ends, the output is the same tone sampled at 44100 Hz.
    const size_t from = 2000, to = out.size() - 2000;
    double err = 0;
    for (size_t i = from; i < to; ++i)
      err = std::max(err, std::fabs(out[i] - 0.5 * std::sin(2 * kPi * c.freq * i / 44100)));
    EXPECT_LT(err, 0.5 * 0.01);  // within 1 % of the amplitude
    // The images of the tone around the input rate (and its multiples) stay below -70 dB.
    for (int m = 1; m * c.rate < 44100 + c.rate; ++m) {
      for (double image : {m * c.rate - c.freq, m * c.rate + c.freq}) {
        // Frequencies from half the output rate up cannot be told apart from lower ones at 44100
        // Hz, and an image falling on the tone would measure the tone itself. At 48000 and 32000
        // Hz nothing is left to check here.
        if (image >= 22050 || std::fabs(image - c.freq) < 1) continue;
        EXPECT_LT(ToneAmplitude(out, image, 44100, from, to), 0.5 * 3.2e-4) << "image at " << image;
      }
    }
  }
}

TEST(Resample, PassesTheDeviceRateThroughAndHandlesNothing) {
  const std::vector<float> s = Noise(1000, 0.9);
  // Compared for equality, not nearness: at the device rate no filter may touch the samples.
  EXPECT_EQ(platform::ResampleTo44100(s, 44100), s);
  EXPECT_TRUE(platform::ResampleTo44100({}, 11025).empty());
  EXPECT_TRUE(platform::ResampleTo44100(s, 0).empty());
  // One sample: the output stays bounded and short.
  const std::vector<float> one = platform::ResampleTo44100({1.0f}, 11025);
  // One sample at 11025 Hz lasts four frames at 44100 Hz. The bound of 1.2 leaves the filter some
  // room to overshoot.
  EXPECT_EQ(one.size(), 4u);
  for (float v : one) EXPECT_LE(std::fabs(v), 1.2f);
}

// Bytes of a sound's samples in a file's formats: 8-bit unsigned or 16-bit little-endian.
std::vector<uint8_t> FileBytes(const std::vector<float>& s, int bits) {
  std::vector<uint8_t> b;
  for (float v : s) {
    // 8-bit samples are centred on 128, so -1.0 becomes 1, 0.0 becomes 128 and 1.0 becomes 255.
    if (bits == 8)
      b.push_back(static_cast<uint8_t>(std::lround(v * 127.0f) + 128));
    else
      Put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0f))));
  }
  return b;
}

TEST(VoiceSound, PlayedInPiecesIsExactlyTheSoundResampledWhole) {
  // Rates of every kind: whole multiples below 44100, a table of every phase, interpolated phases
  // (11127 Hz), the device rate itself and rates above it, where windows split a long piece.
  struct Case {
    int rate, bits, count;
  } cases[] = {{11025, 8, 5000},    {22050, 16, 5000}, {8000, 16, 3000},
               {11127, 8, 3000},    {44100, 16, 2000}, {48000, 8, 4000},
               {384000, 16, 40000}, {11025, 16, 1},    {22050, 8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.bits << "-bit, " << c.count);
    const platform::WaveSamples samples(c.bits, FileBytes(Noise(c.count, 0.9), c.bits));
    // The reference starts from the stored samples converted back to float, not from the noise
    // itself, so both paths see the same rounding to 8 or 16 bits.
    const std::vector<float> whole = platform::ResampleTo44100(samples.ToFloat(), c.rate);
    // Filtered as it plays, and (when short enough) kept whole at 44100 Hz.
    for (const size_t whole_bytes : {size_t{0}, platform::VoiceSound::kWholeBytes}) {
      const platform::VoiceSound sound(samples, c.rate, whole_bytes);
      ASSERT_EQ(sound.size(), whole.size());
      // Scratch space that the caller supplies to Render. One buffer of the size the sound asks
      // for serves all its pieces, one after another.
      std::vector<float> window(sound.WindowNeeded());
      for (int piece : {1, 7, 512, 4096}) {
        // Filled with NaN so that a frame Render fails to write cannot pass for a correct value.
        std::vector<float> out(whole.size(), NAN);
        for (size_t pos = 0; pos < out.size(); pos += static_cast<size_t>(piece)) {
          // The last piece is cut to what is left, so Render is not asked for frames past the
          // sound's end.
          const int n = static_cast<int>(std::min<size_t>(piece, out.size() - pos));
          sound.Render(pos, n, out.data() + pos, window.data(), window.size());
        }
        // Compares bits, not values: even a zero of the other sign would fail.
        ASSERT_EQ(std::memcmp(out.data(), whole.data(), whole.size() * sizeof(float)), 0)
            << "in pieces of " << piece << ", kept whole up to " << whole_bytes << " bytes";
      }
    }
  }
}

TEST(VoiceSound, KeepsTheFiltersOutput) {
  // The filter's output bit for bit (FNV-1a over the floats' bits), as the record tool's sound
  // depends on it: a change to the filter shows here first.
  auto hash = [](const std::vector<float>& v) {
    uint64_t h = 14695981039346656037ull;
    for (float f : v) {
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      // Takes the bytes from the integer, lowest first, so the hash does not depend on the
      // machine's byte order.
      for (int i = 0; i < 4; ++i) h = (h ^ ((bits >> (8 * i)) & 0xff)) * 1099511628211ull;
    }
    return h;
  };
  // These values also depend on Noise, its default seed and its amplitude. A change there alters
  // them though the filter is the same.
  EXPECT_EQ(hash(platform::ResampleTo44100(Noise(20000, 0.9), 11025)), 6447484809560040231ull);
  EXPECT_EQ(hash(platform::ResampleTo44100(Noise(20000, 0.9), 22050)), 8020774198961535426ull);
}

// --- The limiter ----------------------------------------------------------------------------

TEST(SoftLimit, IsLinearBelowTheKneeAndSmoothAboveIt) {
  using platform::SoftLimit;
  // The knee is at 0.8, and up to and including it the result must be exactly the input.
  for (float x : {0.0f, 0.1f, -0.5f, 0.79f, -0.8f}) EXPECT_EQ(SoftLimit(x), x);
  float prev = SoftLimit(0.0f), prev_slope = 1.0f;
  for (int i = 1; i <= 40000; ++i) {
    const float x = i * 1e-4f;  // up to 4 x full scale
    const float y = SoftLimit(x);
    ASSERT_GE(y, prev) << x;
    ASSERT_LE(y, 1.0f) << x;
    // Both signs are limited alike, without any rounding difference, so the walk needs only
    // positive inputs.
    ASSERT_EQ(SoftLimit(-x), -y);
    const float slope = (y - prev) / 1e-4f;
    // The tolerance covers rounding: floats just below 1 are about 6e-8 apart, which a step of
    // 1e-4 turns into about 6e-4 of slope.
    ASSERT_LE(slope, prev_slope + 2e-2f) << "a corner at " << x;  // no kink: the slope only falls
    prev = y;
    prev_slope = slope;
  }
  EXPECT_GT(SoftLimit(1.0f), 0.9f);  // still loud where hard clipping would start
  EXPECT_LT(SoftLimit(2.0f), 1.0f);
  EXPECT_EQ(SoftLimit(NAN), 0.0f);
  EXPECT_EQ(SoftLimit(INFINITY), 1.0f);
}

// --- The mixer ------------------------------------------------------------------------------

struct RampMusic : platform::MusicSource {
  // Frames rendered so far, kept between calls so that the wave runs on without a jump however the
  // output is divided. Setting it to 0 replays the same music.
  int64_t frame = 0;
  void RenderMusic(float* out, int frames) override {
    for (int i = 0; i < frames; ++i, ++frame) {
      // Adds to the buffer instead of overwriting it, so the caller has to clear it first. Left
      // gets a sine and right a constant, so swapped or merged channels would show.
      out[2 * i] += 0.25f * std::sin(frame * 0.01f);
      out[2 * i + 1] += -0.125f;
    }
  }
};

TEST_F(SoundTest, DeviceOpensWithTheFirstUserAndClosesWithTheLast) {
  Mixer& m = Mixer::Instance();
  TDXSound sound;
  // Either user may come first and leave first.
  for (bool sound_first : {true, false}) {
    SCOPED_TRACE(sound_first ? "effects first" : "music first");
    if (sound_first) sound.Initialize();
    ASSERT_TRUE(m.Acquire());
    if (!sound_first) sound.Initialize();
    sound.Initialize();  // a second call counts nothing
    EXPECT_TRUE(sound.Initialized());
    // The user who came first also leaves first, so the device must stay open for the one who came
    // second.
    if (sound_first) {
      sound.Finalize();
    } else {
      m.Release();
    }
    EXPECT_TRUE(host->AudioOpen());
    if (sound_first) {
      m.Release();
    } else {
      sound.Finalize();
    }
    EXPECT_FALSE(host->AudioOpen());
    EXPECT_FALSE(m.DeviceOpen());
    m.Release();  // one too many counts nothing: the next user opens the device again
    ASSERT_TRUE(m.Acquire());
    EXPECT_TRUE(host->AudioOpen());
    m.Release();
    EXPECT_FALSE(host->AudioOpen());
  }
  {
    TDXSound scoped;
    scoped.Initialize();
    EXPECT_TRUE(host->AudioOpen());
  }
  EXPECT_FALSE(host->AudioOpen());  // the destructor let it go
}

TEST_F(SoundTest, WithoutADeviceNothingOpensAndNothingPlays) {
  platform::VirtualHostConfig config;
  config.no_sound_device = true;
  // Replaces the host made by SetUp, since the missing device is part of the configuration.
  UseHost(config);
  TDXSound sound;
  sound.Initialize();
  EXPECT_FALSE(sound.Initialized());
  EXPECT_FALSE(Mixer::Instance().Acquire());
  EXPECT_FALSE(Mixer::Instance().DeviceOpen());
  EXPECT_EQ(Mixer::Instance().StartVoice(platform::MakeVoice(std::vector<float>(100, 0.5f))), -1);

  TDXWaveList list(&sound);
  // Six seconds long, so a waiting start that really waited would show clearly on the clock.
  TWaveCollectionItem& w = list.Add("Long", Wave16(Sine(500, 11025, 11025 * 6, 0.5), 11025));
  w.Play(true);
  w.Play(false);
  EXPECT_EQ(Now(), 0u);
  EXPECT_EQ(w.CopyCount(), 0);
}

TEST_F(SoundTest, EffectsWaitForTheOutputOfTheirOwnList) {
  // The music holds the device, but the effects' output was never opened: effects stay silent.
  ASSERT_TRUE(Mixer::Instance().Acquire());
  TDXSound sound;
  TDXWaveList list(&sound);
  TWaveCollectionItem& w = list.Add("Tone", Wave16(Sine(500, 11025, 1000, 0.5), 11025));
  w.Play(true);
  EXPECT_EQ(Now(), 0u);
  Pull(1000);
  for (int16_t s : Captured()) ASSERT_EQ(s, 0);
}

TEST_F(SoundTest, OutputIsTheSameWhateverTheCallbackSize) {
  ASSERT_TRUE(Mixer::Instance().Acquire());
  RampMusic music;
  Mixer::Instance().SetMusicSource(&music);
  const auto voice = platform::MakeVoice(Noise(7000, 0.6));
  // Each run must start from the same state: the music rewound, the capture empty and no voice
  // left over. The last holds because a voice of 7000 frames ends well within the 20000 of a run.
  auto render = [&](const std::vector<int>& sizes) {
    music.frame = 0;
    Captured().clear();
    Mixer::Instance().StartVoice(voice);
    // Goes through the sizes in turn until there are at least 20000 frames. The last pull may
    // bring more, so the capture is then cut to the same length for each run.
    for (int i = 0; Captured().size() < 2 * 20000; ++i) Pull(sizes[i % sizes.size()]);
    Captured().resize(2 * 20000);
    return Captured();
  };
  const std::vector<int16_t> reference = render({735});
  for (const std::vector<int>& sizes : std::vector<std::vector<int>>{
           {1}, {511, 512, 513}, {4096}, {Mixer::kChunkFrames * 3 + 7}, {1, 2000, 3}}) {
    SCOPED_TRACE(sizes[0]);
    EXPECT_EQ(render(sizes), reference);
  }
}

TEST_F(SoundTest, MusicAndEffectsAreSummedEffectsCentred) {
  TDXSound sound;
  sound.Initialize();
  // Two separate sources with their own frame counters: one is played by the mixer, the other
  // works out what the music should have been.
  RampMusic music, expected_music;
  Mixer::Instance().SetMusicSource(&music);
  TDXWaveList list(&sound);
  const std::vector<float> noise = Noise(3000, 0.5);
  // Stored at 44100 Hz so that no resampling takes place and the expected output can be calculated
  // directly from the noise.
  list.Add("Noise", Wave16(noise, 44100)).Play(false);
  Pull(4000);
  std::vector<float> m(2 * 4000, 0.0f);
  expected_music.RenderMusic(m.data(), 4000);
  const float g = Mixer::kVoiceLevel;
  for (int i = 0; i < 4000; ++i) {
    // The effect as the mixer sees it: rounded to 16 bits, read back over 32768 and scaled by the
    // voice level. It ends after 3000 frames, and from there on only the music remains.
    const float fx = i < 3000 ? g * std::lround(noise[i] * 32767.0f) / 32768.0f : 0.0f;
    ASSERT_NEAR(Captured()[2 * i], (m[2 * i] + fx) * 32767, 1.0) << i;
    ASSERT_NEAR(Captured()[2 * i + 1], (m[2 * i + 1] + fx) * 32767, 1.0) << i;
  }
  // Without a source the music slot is silent.
  Mixer::Instance().SetMusicSource(nullptr);
  Captured().clear();
  Pull(100);
  for (int16_t s : Captured()) ASSERT_EQ(s, 0);
}

TEST_F(SoundTest, RapidStartsOverlapAndEndedCopiesAreReused) {
  TDXSound sound;
  sound.Initialize();
  TDXWaveList list(&sound);
  const std::vector<float> s = Noise(2000, 0.7);  // sums stay within the limiter's linear range
  TWaveCollectionItem& w = list.Add("Noise", Wave16(s, 44100));
  w.Play(false);
  host->Sleep(10);  // 441 frames
  w.Play(false);
  EXPECT_EQ(w.CopyCount(), 2);
  // Brings the capture to 441 + 2646 = 3087 frames. The second copy ends at frame 2441, so both
  // are over by then.
  host->Sleep(60);

  const std::vector<int> out = Left();
  ASSERT_GE(out.size(), 3000u);
  const float g = Mixer::kVoiceLevel;
  // The stored value of sample i, or 0 outside the sound. Adding q(i) and q(i - 441) gives the two
  // overlapping copies; frame 500, for instance, is sample 500 plus sample 59.
  auto q = [&](int i) { return i >= 0 && i < 2000 ? std::lround(s[i] * 32767.0f) / 32768.0 : 0.0; };
  for (int i = 0; i < 3000; ++i) ASSERT_NEAR(out[i], g * (q(i) + q(i - 441)) * 32767, 1.0) << i;

  // Both copies have ended: the next starts reuse them instead of adding copies.
  w.Play(false);
  w.Play(false);
  EXPECT_EQ(w.CopyCount(), 2);
  // No time has passed since the last two starts, so both copies are busy again and a third is
  // needed.
  w.Play(false);
  EXPECT_EQ(w.CopyCount(), 3);
}

TEST_F(SoundTest, ALastingFileIsReadWhenPlayedAndItsSamplesGoWhileACopyPlaysOn) {
  TDXSound sound;
  sound.Initialize();
  TDXWaveList list(&sound);
  const std::vector<float> s = Noise(2000, 0.7);
  const std::vector<uint8_t> file = Wave16(s, 44100);
  int readings = 0;
  // Three bytes short, so that its sizes no longer fit and adding it must throw.
  std::vector<uint8_t> broken = file;
  broken.resize(broken.size() - 3);
  EXPECT_THROW(list.AddLasting("Broken", broken, [&] { ++readings; }), EWaveError);
  TWaveCollectionItem& w = list.AddLasting("Noise", file, [&] { ++readings; });
  // The count after both calls to AddLasting, the refused one included.
  EXPECT_EQ(readings, 1);  // checked and measured
  EXPECT_EQ(w.Wave.sample_count, 2000u);
  EXPECT_FALSE(w.HoldsSamples());

  w.Play(false);
  EXPECT_EQ(readings, 2);
  // The copy just started is still playing here; only the item's own samples are let go.
  EXPECT_TRUE(w.ReleaseSamples());
  EXPECT_FALSE(w.HoldsSamples());
  host->Sleep(60);  // the copy started before plays to its end
  w.Play(false);    // read anew
  EXPECT_EQ(readings, 3);
  host->Sleep(60);
  const std::vector<int> out = Left();
  // The second start came 60 ms after the first, which is 2646 frames. The same sound must
  // therefore appear again at that offset, sample for sample.
  ASSERT_GE(out.size(), 2646u + 2000u);
  const float g = Mixer::kVoiceLevel;
  for (int i = 0; i < 2000; ++i) {
    const double q = std::lround(s[i] * 32767.0f) / 32768.0;
    ASSERT_NEAR(out[i], g * q * 32767, 1.0) << i;
    ASSERT_EQ(out[2646 + i], out[i]) << i;
  }

  // Without lasting bytes the samples are the sound: they stay.
  TWaveCollectionItem& kept = list.Add("Kept", file);
  EXPECT_FALSE(kept.ReleaseSamples());
  EXPECT_TRUE(kept.HoldsSamples());
}

TEST_F(SoundTest, ManyCopiesOfAShortSoundAllSound) {
  TDXSound sound;
  sound.Initialize();
  TDXWaveList list(&sound);
  const std::vector<float> s(600, 0.01f);  // a short click, well inside the linear range
  TWaveCollectionItem& w = list.Add("Click", Wave16(s, 44100));
  // The clock stands still between these starts, so no copy can end and be reused: each start
  // needs a copy of its own.
  for (int i = 0; i < 40; ++i) w.Play(false);
  EXPECT_EQ(w.CopyCount(), 40);
  Pull(600);
  const double level = 40 * Mixer::kVoiceLevel * std::lround(0.01f * 32767.0f) / 32768.0 * 32767;
  // The first and the last frame of the sound must both hold the sum of all 40 copies, which shows
  // that they start and end together.
  EXPECT_NEAR(Captured()[0], level, 1.0);
  EXPECT_NEAR(Captured()[2 * 599], level, 1.0);
}

TEST_F(SoundTest, WhenEveryVoiceIsBusyTheOneNearestItsEndMakesRoom) {
  ASSERT_TRUE(Mixer::Instance().Acquire());
  Mixer& m = Mixer::Instance();
  std::vector<int> ids;
  // Fills every voice. All get 20000 frames except number 37, which has 500 and so is the nearest
  // to its end. The samples are zero, as the test looks only at which voices play.
  for (int i = 0; i < Mixer::kMaxVoices; ++i)
    ids.push_back(
        m.StartVoice(platform::MakeVoice(std::vector<float>(i == 37 ? 500 : 20000, 0.0f))));
  const int extra = m.StartVoice(platform::MakeVoice(std::vector<float>(10, 0.0f)));
  EXPECT_GT(extra, 0);
  EXPECT_TRUE(m.VoicePlaying(extra));
  for (int i = 0; i < Mixer::kMaxVoices; ++i) EXPECT_EQ(m.VoicePlaying(ids[i]), i != 37) << i;
}

TEST_F(SoundTest, ALimitOfCopiesRestartsTheOldest) {
  TDXSound sound;
  sound.Initialize();
  TDXWaveList list(&sound);
  TWaveCollectionItem& w = list.Add("Long", Wave16(std::vector<float>(10000, 0.01f), 44100));
  w.MaxPlayingCount = 2;
  // At 10000 frames each, none of the copies ends on its own, so the third and later starts meet
  // the limit.
  for (int i = 0; i < 5; ++i) w.Play(false);
  EXPECT_EQ(w.CopyCount(), 2);
  Pull(1);
  // The level of two copies; five sounding together would give two and a half times as much.
  EXPECT_NEAR(Captured()[0], 2 * Mixer::kVoiceLevel * 0.01 * 32767, 1.0);
}

TEST_F(SoundTest, AWaitingStartBlocksForTheSoundsLengthInTenMillisecondSteps) {
  TDXSound sound;
  sound.Initialize();
  TDXWaveList list(&sound);
  struct Case {
    int rate, samples;
    // The sound's duration rounded up to the next 10 ms. 595 samples at 11025 Hz last 53.97 ms and
    // take 60, while 1764 frames at 44100 Hz last exactly 40 ms and take 40.
    uint32_t expected_ms;
  } cases[] = {
      {44100, 1, 10},                              // one sample: one check
      {44100, 441 * 4, 40},                        // exactly 40 ms: four checks, not five
      {44100, 441 * 4 + 1, 50}, {11025, 595, 60},  // a short effect: 2380 frames
      {11025, 39552, 3590},                        // 3587.5 ms
      {22050, 133076, 6040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.samples << " samples at " << c.rate);
    TWaveCollectionItem& w = list.Add("W", Wave16(std::vector<float>(c.samples, 0.01f), c.rate));
    const uint32_t start = Now();
    w.Play(true);
    EXPECT_EQ(Now() - start, c.expected_ms);
  }
  // An empty sound does not wait at all.
  const uint32_t start = Now();
  list.Add("Empty", Wave16({}, 11025)).Play(true);
  EXPECT_EQ(Now(), start);
}

TEST_F(SoundTest, AToneComesOutAtTheRightLengthLevelAndPitch) {
  TDXSound sound;
  sound.Initialize();
  TDXWaveList list(&sound);
  // Half a second of 1 kHz at 11025 Hz, 8-bit, as the effects are stored.
  Chunk data{"data", {}};
  for (int i = 0; i < 5513; ++i)
    data.body.push_back(
        static_cast<uint8_t>(std::lround(128 + 100 * std::sin(2 * kPi * 1000 * i / 11025))));
  list.Add("Tone", Riff({Fmt(1, 1, 11025, 8), data})).Play(true);
  // Adds silence after the sound, so that its end can be found in the capture.
  host->Sleep(100);
  const std::vector<int> out = Left();
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(Captured()[2 * i + 1], out[i]) << "centred";

  // Length: the sound spans 5513 / 11025 s.
  size_t first = 0, last = out.size();
  while (first < out.size() && std::abs(out[first]) < 200) ++first;
  while (last > 0 && std::abs(out[last - 1]) < 200) --last;
  EXPECT_LT(first, 10u);
  // Four output frames for each stored sample, 22052 in all. The tolerance allows for the quiet
  // frames under the threshold of 200 and for the filter's tail.
  EXPECT_NEAR(static_cast<double>(last), 5513 * 4, 15);
  // Level: RMS of a sine of amplitude 100/128, at the voice level.
  double sum = 0;
  int crossings = 0;
  // These 20000 frames lie well inside the sound's 22052, so neither its start nor its end affects
  // the level or the pitch.
  for (size_t i = 1000; i < 21000; ++i) {
    sum += static_cast<double>(out[i]) * out[i];
    // Counts changes of sign. A 1000 Hz tone should give about 907 in these 0.4535 seconds.
    if ((out[i - 1] < 0) != (out[i] < 0)) ++crossings;
  }
  const double rms = std::sqrt(sum / 20000);
  EXPECT_NEAR(rms, 100.0 / 128 * Mixer::kVoiceLevel * 32767 / std::sqrt(2.0), 0.01 * rms);
  // Pitch: two zero crossings per cycle over 20000 frames.
  EXPECT_NEAR(crossings / 2.0 / (20000 / 44100.0), 1000, 3);
}

TEST_F(SoundTest, ALoudSumIsLimitedWithoutFlatTops) {
  TDXSound sound;
  sound.Initialize();
  TDXWaveList list(&sound);
  // Three copies of a full 1 kHz tone start together: 1.5 x full scale before the limiter.
  const std::vector<float> tone = Sine(1000, 44100, 4410, 1.0);
  TWaveCollectionItem& w = list.Add("Tone", Wave16(tone, 44100));
  for (int i = 0; i < 3; ++i) w.Play(false);
  Pull(4410);
  const std::vector<int> out = Left();
  int peak = 0, longest_run = 1, run = 1;
  for (size_t i = 1; i < out.size(); ++i) {
    peak = std::max(peak, std::abs(out[i]));
    // Length of the current run of equal samples, counted only near the peaks. A smooth crest can
    // give two equal neighbours, one on each side of its top, whereas clipping would give many.
    run = out[i] == out[i - 1] ? run + 1 : 1;
    if (std::abs(out[i]) > 30000) longest_run = std::max(longest_run, run);
  }
  EXPECT_LT(peak, 32767);  // never at the rail
  EXPECT_GT(peak, 32000);  // but still loud
  EXPECT_LE(longest_run, 2) << "a flat top, as hard clipping makes";
  // Below the knee the sum passes unchanged.
  const double g = 3 * Mixer::kVoiceLevel * 32767.0 / 32768.0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double x = g * std::lround(tone[i] * 32767.0f);
    // Stops at 0.75 of full scale, a little under the limiter's knee, so that rounding cannot
    // bring a limited sample into this check.
    if (std::fabs(x) < 0.75 * 32767) {
      ASSERT_NEAR(out[i], x, 1.0) << i;
    }
  }
}

TEST_F(SoundTest, ClosingTheDeviceEndsEveryVoice) {
  TDXSound sound;
  sound.Initialize();
  const int id =
      Mixer::Instance().StartVoice(platform::MakeVoice(std::vector<float>(100000, 0.1f)));
  EXPECT_TRUE(Mixer::Instance().VoicePlaying(id));
  // The sound was the only user, so this closes the device. The voice had more than two seconds
  // left and must not resume when the device opens again.
  sound.Finalize();
  EXPECT_FALSE(Mixer::Instance().VoicePlaying(id));
  sound.Initialize();
  Pull(10);
  for (int16_t s : Captured()) ASSERT_EQ(s, 0);
}

TEST_F(SoundTest, ABrokenWaveIsNotAdded) {
  // Not initialized: a file is checked when it is added, whether or not the output is open.
  TDXSound sound;
  TDXWaveList list(&sound);
  try {
    list.Add("Plop", Riff({Fmt(1, 2, 11025, 8), Chunk{"data", {1, 2}}}));
    ADD_FAILURE() << "accepted";
  } catch (const EWaveError& e) {
    // The message must name the item, so that a bad file can be found among many.
    EXPECT_NE(std::string(e.what()).find("Plop"), std::string::npos) << e.what();
  }
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
