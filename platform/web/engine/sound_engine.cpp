// platform/web/engine/sound_engine.cpp — the browser version's sound engine, in the page's
// AudioWorklet: the program's own mixer (the effects' voices, the music slot, the limiter) on a
// host of the audio thread's own. The show hands it voices through the page; the music slot is
// filled by the module player library that the worklet loads beside it (sound.worklet.js).
#include <emscripten.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/components/mixer.h"
#include "platform/host/host.h"

namespace {

// The worklet's side of the seam: one audio device, always there, pulled by the worklet.
class EngineHost final : public platform::Host {
 public:
  bool CreateWindow(const std::string&, const platform::IconImage*) override { return false; }
  void DestroyWindow() override {}
  bool EnterFullscreen() override { return false; }
  void LeaveFullscreen() override {}
  void Present(const uint16_t*) override {}
  void SetCursorVisible(bool) override {}
  uint32_t Milliseconds() override { return 0; }
  void Sleep(uint32_t) override {}
  bool PollEvent(platform::HostEvent&) override { return false; }
  void WaitEvent(int) override {}
  bool OpenAudio(platform::AudioCallback* callback) override { return callback != nullptr; }
  void CloseAudio() override {}
  void LockAudio() override {}
  void UnlockAudio() override {}
  void ShowMessageBox(const std::string&, const std::string&, platform::MessageBoxIcon) override {}
  uint32_t RandomSeed() override { return 0; }
};

EM_JS(void, js_render_music, (float* interleaved, int frames),
      { Module.renderMusic(interleaved, frames); });

// The music slot: the worklet's module player adds its frames.
class WorkletMusic final : public platform::MusicSource {
 public:
  void RenderMusic(float* interleaved, int frames) override {
    js_render_music(interleaved, frames);
  }
};

EngineHost g_host;
WorkletMusic g_music;
std::vector<float> g_upload;
std::vector<int16_t> g_out;
std::map<int, int> g_voice_ids;  // the show's voice id -> the mixer's

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int engine_init() {
  platform::SetHost(&g_host);
  platform::Mixer& mixer = platform::Mixer::Instance();
  if (!mixer.Acquire()) return 0;
  mixer.SetMusicSource(&g_music);
  return 1;
}

// Room for the next voice's samples (mono float at 44100 Hz).
EMSCRIPTEN_KEEPALIVE float* engine_voice_buffer(int samples) {
  g_upload.assign(samples > 0 ? static_cast<size_t>(samples) : 0, 0.0f);
  return g_upload.data();
}

EMSCRIPTEN_KEEPALIVE void engine_start_voice(int show_id, float gain) {
  platform::Mixer& mixer = platform::Mixer::Instance();
  // Ids of voices that have ended are forgotten.
  for (auto it = g_voice_ids.begin(); it != g_voice_ids.end();)
    it = mixer.VoicePlaying(it->second) ? std::next(it) : g_voice_ids.erase(it);
  const platform::VoiceData data = platform::MakeVoice(std::move(g_upload));
  g_upload.clear();
  const int id = mixer.StartVoice(data, gain);
  if (id > 0) g_voice_ids[show_id] = id;
}

EMSCRIPTEN_KEEPALIVE void engine_stop_voice(int show_id) {
  const auto it = g_voice_ids.find(show_id);
  if (it == g_voice_ids.end()) return;
  platform::Mixer::Instance().StopVoice(it->second);
  g_voice_ids.erase(it);
}

EMSCRIPTEN_KEEPALIVE void engine_clear_voices() {
  for (const auto& [show, id] : g_voice_ids) platform::Mixer::Instance().StopVoice(id);
  g_voice_ids.clear();
}

EMSCRIPTEN_KEEPALIVE int engine_voices() {
  int n = 0;
  for (const auto& [show, id] : g_voice_ids)
    n += platform::Mixer::Instance().VoicePlaying(id) ? 1 : 0;
  return n;
}

// The next frames of the mix, interleaved stereo 16-bit.
EMSCRIPTEN_KEEPALIVE const int16_t* engine_render(int frames) {
  g_out.resize(2 * static_cast<size_t>(frames));
  platform::Mixer::Instance().RenderAudio(g_out.data(), frames);
  return g_out.data();
}

}  // extern "C"
