// platform/components/mixer.h — the one audio device and the mixer behind it: playing wave copies
// (already resampled to 44100 Hz) summed with the music slot, limited smoothly, written as 16-bit
// stereo. The sound-effect output and the module player each acquire the device; it closes with the
// last.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/host.h"

namespace platform {

// The music slot's source: adds (or writes) frames of interleaved stereo float, full scale 1.0.
// Called with the audio lock held.
class MusicSource {
 public:
  virtual ~MusicSource() = default;
  virtual void RenderMusic(float* interleaved, int frames) = 0;
};

// Mono float samples at 44100 Hz.
using VoiceData = std::shared_ptr<const std::vector<float>>;

class Mixer : public AudioCallback {
 public:
  static constexpr int kMaxVoices = 128;
  // The audio callback is rendered in pieces of at most this many frames.
  static constexpr int kChunkFrames = 512;
  // Level of a voice of gain 1 in each channel: effects sit beside the music, not on top of it.
  static constexpr float kVoiceLevel = 0.5f;
  static Mixer& Instance();

  // Device users: the first Acquire opens the device, the last Release closes it.
  // Acquire returns false (and counts nothing) when the device cannot be opened.
  bool Acquire();
  void Release();
  bool DeviceOpen() const { return users_ > 0; }

  // Starts a voice from the beginning; returns its id, or -1 when the device is closed. When all
  // voices are busy, the one nearest its end makes room.
  int StartVoice(const VoiceData& data, float gain = 1.0f);
  bool VoicePlaying(int id);
  void StopVoice(int id);
  void SetMusicSource(MusicSource* source);

  void RenderAudio(int16_t* interleaved, int frames) override;

  // Back to no voices, no music and the device closed (tests).
  void Reset();

 private:
  struct Voice {
    VoiceData data;
    size_t pos = 0;
    float gain = 1.0f;
    int id = 0;
    bool active = false;
  };
  Mixer();
  void LockAudio();
  void UnlockAudio();
  void MixChunk(int16_t* out, int frames);

  std::array<Voice, kMaxVoices> voices_{};
  std::vector<float> scratch_;  // one chunk of interleaved stereo
  MusicSource* music_ = nullptr;
  Host* host_ = nullptr;  // the host whose device is open
  int users_ = 0;
  int next_id_ = 1;
};

// The output limiter, in full-scale units: the identity up to kLimiterKnee, then a tanh-shaped
// curve that approaches 1 smoothly (continuous in value and slope, odd, increasing).
inline constexpr float kLimiterKnee = 0.8f;
float SoftLimit(float x);

// Resamples mono samples from rate to 44100 Hz with a windowed-sinc filter.
std::vector<float> ResampleTo44100(const std::vector<float>& samples, int rate);

}  // namespace platform
