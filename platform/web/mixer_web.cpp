// platform/web/mixer_web.cpp — the mixer as the show's side of the browser version sees it. The
// mixing itself runs in the page's AudioWorklet (engine/sound_engine.cpp, the same mixer code);
// here each voice is handed to it, and a voice plays for its known length on the host's audio
// clock, so the show's waits for a sound end on the page's clock (or exactly as the record tool's
// on the virtual clock) without the main thread ever waiting on the sound.
#include "platform/components/mixer.h"

#include <emscripten.h>

#include <algorithm>

#include "platform/web/host_web.h"

EM_JS(void, js_voice_start, (int id, const float* samples, int count, float gain), {
  Module.page.voice(
      {cmd : 'voice', id, samples : HEAPF32.slice(samples >> 2, (samples >> 2) + count), gain});
});
EM_JS(void, js_voice_stop, (int id), { Module.page.voice({cmd : 'stop-voice', id}); });
EM_JS(void, js_voices_clear, (), { Module.page.voice({cmd : 'clear-voices'}); });

namespace platform {

// A voice's pos holds the audio frame it started at; it plays until that frame plus its length.
Mixer::Mixer() = default;

Mixer& Mixer::Instance() {
  static Mixer* const mixer = new Mixer();
  return *mixer;
}

void Mixer::LockAudio() {}
void Mixer::UnlockAudio() {}

bool Mixer::Acquire() {
  if (users_ == 0) {
    Host& host = CurrentHost();
    if (!host.OpenAudio(this)) return false;
    host_ = &host;
  }
  ++users_;
  return true;
}

void Mixer::Release() {
  if (users_ <= 0) return;
  if (--users_ > 0) return;
  Host* host = std::exchange(host_, nullptr);
  host->CloseAudio();
  for (Voice& v : voices_) v = Voice{};
  js_voices_clear();
}

void Mixer::Reset() {
  if (users_ > 0) {
    users_ = 1;
    Release();
  }
  for (Voice& v : voices_) v = Voice{};
  music_ = nullptr;
  next_id_ = 1;
}

int Mixer::StartVoice(const VoiceData& data, float gain) {
  if (users_ <= 0) return -1;
  const int64_t now = web::AudioFrameNow();
  auto sounding = [now](const Voice& v) {
    return v.active && v.data && now < static_cast<int64_t>(v.pos + v.data->size());
  };
  // A free voice, else the one with the least left to play, as the mixer itself chooses.
  Voice* slot = nullptr;
  int64_t least_left = INT64_MAX;
  for (Voice& v : voices_) {
    if (!sounding(v)) {
      slot = &v;
      break;
    }
    const int64_t left = static_cast<int64_t>(v.pos + v.data->size()) - now;
    if (left < least_left) {
      least_left = left;
      slot = &v;
    }
  }
  const int id = next_id_;
  next_id_ = next_id_ == INT32_MAX ? 1 : next_id_ + 1;
  slot->data = data;
  slot->pos = static_cast<size_t>(now);
  slot->gain = gain;
  slot->id = id;
  slot->active = data && !data->empty();
  if (slot->active) {
    // The worklet takes the sound at its rate; the page copies the samples at once.
    const std::vector<float> samples = data->RenderAll();
    js_voice_start(id, samples.data(), static_cast<int>(samples.size()), gain);
  }
  return id;
}

bool Mixer::VoicePlaying(int id) {
  if (users_ <= 0 || id <= 0) return false;
  const int64_t now = web::AudioFrameNow();
  for (const Voice& v : voices_)
    if (v.active && v.data && v.id == id && now < static_cast<int64_t>(v.pos + v.data->size()))
      return true;
  return false;
}

void Mixer::StopVoice(int id) {
  if (users_ <= 0 || id <= 0) return;
  for (Voice& v : voices_)
    if (v.active && v.id == id) {
      v.active = false;
      js_voice_stop(id);
    }
}

void Mixer::SetMusicSource(MusicSource* source) { music_ = source; }

// The sound is the worklet's: the host's pull gets silence.
void Mixer::RenderAudio(int16_t* interleaved, int frames) {
  std::fill(interleaved, interleaved + 2 * frames, int16_t{0});
}

void Mixer::MixChunk(int16_t*, int) {}

}  // namespace platform
