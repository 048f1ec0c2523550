// bench/mixer_bench.cpp — how fast the mixer renders the device's output with the real module
// player playing one of the shipped songs and 16 copies of an 8-bit 11025 Hz effect over it, in
// frames per second and as a multiple of real time (44100 frames per second); one line per song
// and effect length: a 5 s effect (brought to 44100 Hz as it plays) and a 0.1 s one like the
// balls' bounce (kept at 44100 Hz whole). Also the cost of bringing a whole effect to 44100 Hz.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assets/catalogue.h"
#include "assets/embedded.h"
#include "audio/module_player.h"
#include "platform/components/mixer.h"
#include "platform/host/host_virtual.h"

namespace {

using platform::Mixer;

// The shipped songs as files, the way the program hands them to the player.
struct SongFiles {
  std::string dir;
  SongFiles() {
    char tmpl[] = "/tmp/mt-mixer-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    for (int n = 1; n <= assets::kSongCount; ++n) {
      const auto bytes = assets::FindEmbedded(assets::SongDataFile(n));
      std::ofstream(Path(n), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
  }
  ~SongFiles() { std::filesystem::remove_all(dir); }
  std::string Path(int n) const { return dir + "/" + assets::SongFileName(n); }
};

const SongFiles& Songs() {
  static const SongFiles files;
  return files;
}

// A decaying noisy buzz at 11025 Hz (five seconds unless asked), as the effects are stored.
std::vector<float> Effect11025(int ms = 5000) {
  std::vector<float> s(static_cast<size_t>(11025) * ms / 1000);
  uint32_t seed = 7;
  for (size_t i = 0; i < s.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    s[i] = 0.4f * (0.5f * noise + 0.5f * std::sin(static_cast<float>(i) * 0.2f)) *
           std::exp(-static_cast<float>(i) / 30000.0f);
  }
  return s;
}

void BM_MixSongAnd16Effects(benchmark::State& state) {
  const int song = static_cast<int>(state.range(0));
  constexpr int kCallbackFrames = 1024;  // a typical device callback
  platform::VirtualHost host;
  platform::SetHost(&host);
  Mixer& mixer = Mixer::Instance();
  mixer.Reset();
  if (!BASSMOD_Init(-1, platform::kAudioRate, 0)) {
    state.SkipWithError("no audio device");
    return;
  }
  if (!BASSMOD_MusicLoad(0, Songs().Path(song).c_str(), 0, 0,
                         kMusicRampSensitive | kMusicLoop | kMusicPositionReset | kMusicSurround) ||
      !BASSMOD_MusicPlay()) {
    state.SkipWithError("the song does not load");
    BASSMOD_Free();
    return;
  }
  // Stored as the effects are: 8-bit unsigned samples.
  std::vector<uint8_t> bytes;
  for (const float v : Effect11025(static_cast<int>(state.range(1))))
    bytes.push_back(static_cast<uint8_t>(std::lround(v * 127) + 128));
  const auto voice = std::make_shared<const platform::VoiceSound>(
      platform::WaveSamples(8, std::move(bytes)), 11025);
  std::vector<int> ids(16);
  for (size_t k = 0; k < ids.size(); ++k) ids[k] = mixer.StartVoice(voice, 0.8f);

  std::vector<int16_t> out(2 * static_cast<size_t>(kCallbackFrames));
  int64_t frames = 0;
  for (auto _ : state) {
    mixer.RenderAudio(out.data(), kCallbackFrames);
    benchmark::DoNotOptimize(out.data());
    frames += kCallbackFrames;
    // Copies that ended start again at once: 16 play all the time.
    for (int& id : ids)
      if (!mixer.VoicePlaying(id)) id = mixer.StartVoice(voice, 0.8f);
  }
  // The song really played: the last callback is not silence and the player still runs.
  int peak = 0;
  for (const int16_t v : out) peak = std::max(peak, std::abs(static_cast<int>(v)));
  if (peak == 0 || !module_player::Playing()) state.SkipWithError("the song is silent");
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(frames) / platform::kAudioRate, benchmark::Counter::kIsRate);
  BASSMOD_Free();
  mixer.Reset();
  platform::SetHost(nullptr);
}
BENCHMARK(BM_MixSongAnd16Effects)
    ->ArgsProduct({benchmark::CreateDenseRange(1, assets::kSongCount, 1), {5000, 100}})
    ->ArgNames({"song", "effect_ms"});

void BM_Resample(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  std::vector<float> in = Effect11025();
  in.resize(static_cast<size_t>(rate));  // one second
  for (auto _ : state) benchmark::DoNotOptimize(platform::ResampleTo44100(in, rate));
  state.counters["x_realtime"] =
      benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Resample)->Arg(11025)->Arg(22050)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
