// bench/mixer_bench.cpp — how fast the mixer renders the device's output with 16 copies of an
// 11025 Hz effect playing over a busy music slot, in frames per second and as a multiple of real
// time (44100 frames per second). Also the one-off cost of bringing an effect to 44100 Hz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host_virtual.h"
#include "platform/mixer.h"

namespace {

using platform::Mixer;

// A music source that writes a stereo signal, as the module player does: two detuned tones.
class ToneMusic : public platform::MusicSource {
 public:
  void RenderMusic(float* out, int frames) override {
    for (int i = 0; i < frames; ++i) {
      // Rotating phasors: a sine each without calling sin per sample.
      const float l = ls_ * lc_step_ + lc_ * ls_step_;
      lc_ = lc_ * lc_step_ - ls_ * ls_step_;
      ls_ = l;
      const float r = rs_ * rc_step_ + rc_ * rs_step_;
      rc_ = rc_ * rc_step_ - rs_ * rs_step_;
      rs_ = r;
      out[2 * i] += 0.3f * ls_;
      out[2 * i + 1] += 0.3f * rs_;
    }
    // Keep the phasors on the unit circle.
    const float ln = 1.0f / std::sqrt(ls_ * ls_ + lc_ * lc_), rn = 1.0f / std::sqrt(rs_ * rs_ + rc_ * rc_);
    ls_ *= ln, lc_ *= ln, rs_ *= rn, rc_ *= rn;
  }

 private:
  float ls_ = 0, lc_ = 1, rs_ = 0, rc_ = 1;
  const float ls_step_ = std::sin(2 * 3.14159265f * 220 / 44100), lc_step_ = std::cos(2 * 3.14159265f * 220 / 44100);
  const float rs_step_ = std::sin(2 * 3.14159265f * 331 / 44100), rc_step_ = std::cos(2 * 3.14159265f * 331 / 44100);
};

// Five seconds of a decaying noisy buzz at 11025 Hz, as the effects are stored.
std::vector<float> Effect11025() {
  std::vector<float> s(11025 * 5);
  uint32_t seed = 7;
  for (size_t i = 0; i < s.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    s[i] = 0.4f * (0.5f * noise + 0.5f * std::sin(static_cast<float>(i) * 0.2f)) *
           std::exp(-static_cast<float>(i) / 30000.0f);
  }
  return s;
}

void BM_MixMusicAnd16Effects(benchmark::State& state) {
  const int callback_frames = static_cast<int>(state.range(0));
  platform::VirtualHost host;
  platform::SetHost(&host);
  Mixer& mixer = Mixer::Instance();
  mixer.Reset();
  if (!mixer.Acquire()) {
    state.SkipWithError("no audio device");
    return;
  }
  ToneMusic music;
  mixer.SetMusicSource(&music);
  const auto voice = std::make_shared<const std::vector<float>>(platform::ResampleTo44100(Effect11025(), 11025));
  std::vector<int> ids(16);
  for (size_t k = 0; k < ids.size(); ++k) ids[k] = mixer.StartVoice(voice, 0.8f);

  std::vector<int16_t> out(2 * static_cast<size_t>(callback_frames));
  int64_t frames = 0, round = 0;
  for (auto _ : state) {
    mixer.RenderAudio(out.data(), callback_frames);
    benchmark::DoNotOptimize(out.data());
    frames += callback_frames;
    // Copies that ended start again, staggered as the balls would start them.
    if (++round % 32 == 0)
      for (int& id : ids)
        if (!mixer.VoicePlaying(id)) id = mixer.StartVoice(voice, 0.8f);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / platform::kAudioRate, benchmark::Counter::kIsRate);
  mixer.Reset();
  platform::SetHost(nullptr);
}
// 735 frames: one 60 Hz frame of the virtual host; 1024 and 4096: typical device callbacks.
BENCHMARK(BM_MixMusicAnd16Effects)->Arg(735)->Arg(1024)->Arg(4096);

void BM_Resample(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  std::vector<float> in = Effect11025();
  in.resize(static_cast<size_t>(rate));  // one second
  for (auto _ : state) benchmark::DoNotOptimize(platform::ResampleTo44100(in, rate));
  state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Resample)->Arg(11025)->Arg(22050)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
