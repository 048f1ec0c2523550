// platform/components/mixer.cpp — the mixer behind the one audio device and its output limiter.
#include "platform/components/mixer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace platform {

// --- The limiter ---------------------------------------------------------------------------

float SoftLimit(float x) {
  const float a = std::fabs(x);
  if (a <= kLimiterKnee) return x;
  if (std::isnan(x)) return 0.0f;
  constexpr float kRoom = 1.0f - kLimiterKnee;
  // Slope 1 at the knee, so the curve joins the straight part without a corner.
  const float y = kLimiterKnee + kRoom * std::tanh((a - kLimiterKnee) / kRoom);
  return x < 0 ? -y : y;
}

// --- The mixer -----------------------------------------------------------------------------

Mixer::Mixer() : scratch_(4 * kChunkFrames), window_(VoiceSound::kMinWindow) {}

Mixer& Mixer::Instance() {
  // Never destroyed: an audio thread still running at exit must not find it gone.
  static Mixer* const mixer = new Mixer();
  return *mixer;
}

void Mixer::LockAudio() {
  if (host_) host_->LockAudio();
}
void Mixer::UnlockAudio() {
  if (host_) host_->UnlockAudio();
}

bool Mixer::Acquire() {
  if (users_ == 0) {
    // The scratch buffers hold one chunk; any callback size is rendered chunk by chunk.
    if (scratch_.size() < 4 * static_cast<size_t>(kChunkFrames)) scratch_.resize(4 * kChunkFrames);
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
  // The device is closed, so no callback runs: the voices end here.
  for (Voice& v : voices_) v = Voice{};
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
  VoiceData old;  // released after the lock, so no free happens while the audio thread waits
  LockAudio();
  // A free voice, else the one with the least left to play.
  Voice* slot = nullptr;
  size_t least_left = SIZE_MAX;
  for (Voice& v : voices_) {
    if (!v.active) {
      slot = &v;
      break;
    }
    const size_t left = v.data->size() - v.pos;
    if (left < least_left) {
      least_left = left;
      slot = &v;
    }
  }
  const int id = next_id_;
  next_id_ = next_id_ == INT32_MAX ? 1 : next_id_ + 1;
  // A sound whose filter needs a longer window than any before grows it here, never while mixing.
  if (data && data->WindowNeeded() > window_.size()) window_.resize(data->WindowNeeded());
  old = std::exchange(slot->data, data);
  slot->pos = 0;
  slot->gain = gain;
  slot->id = id;
  slot->active = data && !data->empty();
  UnlockAudio();
  return id;
}

bool Mixer::VoicePlaying(int id) {
  if (users_ <= 0 || id <= 0) return false;
  LockAudio();
  bool playing = false;
  for (const Voice& v : voices_) {
    if (v.active && v.id == id) {
      playing = true;
      break;
    }
  }
  UnlockAudio();
  return playing;
}

void Mixer::StopVoice(int id) {
  if (users_ <= 0 || id <= 0) return;
  LockAudio();
  for (Voice& v : voices_)
    if (v.active && v.id == id) v.active = false;
  UnlockAudio();
}

void Mixer::SetMusicSource(MusicSource* source) {
  LockAudio();
  music_ = source;
  UnlockAudio();
}

void Mixer::RenderAudio(int16_t* interleaved, int frames) {
  // Runs on the audio thread with the host lock held: no allocation, no waiting.
  while (frames > 0) {
    const int n = std::min(frames, kChunkFrames);
    MixChunk(interleaved, n);
    interleaved += 2 * n;
    frames -= n;
  }
}

void Mixer::MixChunk(int16_t* out, int frames) {
  float* const stereo = scratch_.data();
  float* const mono = stereo + 2 * kChunkFrames;
  float* const src = mono + kChunkFrames;
  std::fill(stereo, stereo + 2 * frames, 0.0f);
  std::fill(mono, mono + frames, 0.0f);
  if (music_) music_->RenderMusic(stereo, frames);

  for (Voice& v : voices_) {
    if (!v.active) continue;
    const VoiceSound& sound = *v.data;
    const size_t left = sound.size() - v.pos;
    const int n = static_cast<int>(std::min(left, static_cast<size_t>(frames)));
    sound.Render(v.pos, n, src, window_.data(), window_.size());
    const float g = v.gain * kVoiceLevel;
    for (int i = 0; i < n; ++i) mono[i] += g * src[i];
    v.pos += static_cast<size_t>(n);
    // The data stays referenced until the slot is reused on the main thread.
    if (v.pos >= sound.size()) v.active = false;
  }

  for (int i = 0; i < frames; ++i) {
    const float l = SoftLimit(stereo[2 * i] + mono[i]);
    const float r = SoftLimit(stereo[2 * i + 1] + mono[i]);
    out[2 * i] = static_cast<int16_t>(std::lround(l * 32767.0f));
    out[2 * i + 1] = static_cast<int16_t>(std::lround(r * 32767.0f));
  }
}

}  // namespace platform
