// platform/components/mixer.h — the one audio device and the mixer behind it: playing wave copies
// (kept in their own sample format and rate, brought to 44100 Hz as they play) summed with the
// music slot, limited smoothly, written as 16-bit stereo. The sound-effect output and the module
// player each acquire the device; it closes with the last.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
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

// Mono samples as a sound file has them (8-bit unsigned, 16-bit signed little-endian) or as floats,
// read as -1 ... 1. Copies share the bytes.
class WaveSamples {
 public:
  WaveSamples() = default;
  // bits 8 or 16: the bytes of a file's data chunk.
  WaveSamples(int bits, std::vector<uint8_t> bytes);
  explicit WaveSamples(std::vector<float> samples);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  int bits() const { return bits_; }
  float operator[](size_t i) const {
    if (floats_) return (*floats_)[i];
    const uint8_t* b = bytes_->data();
    if (bits_ != 16) return (static_cast<float>(b[i]) - 128.0f) / 128.0f;
    const auto v = static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8);
    return static_cast<float>(v) / 32768.0f;
  }
  // Samples first ... first + count - 1 as floats.
  void Read(size_t first, size_t count, float* out) const;
  std::vector<float> ToFloat() const;

 private:
  int bits_ = 8;
  size_t count_ = 0;
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  std::shared_ptr<const std::vector<float>> floats_;
};

// A sound as the mixer plays it: its samples at their own rate, brought to 44100 Hz piece by piece
// while it plays through the same windowed-sinc low-pass as ResampleTo44100, each output sample
// exactly the one that function gives. Only the filter's table is kept beside the samples; a
// short sound is kept at 44100 Hz instead (kWholeBytes).
class VoiceSound {
 public:
  // A sound of at most whole_bytes at 44100 Hz is filtered once and kept there whole.
  VoiceSound(WaveSamples samples, int rate, size_t whole_bytes = kWholeBytes);
  // Samples at 44100 Hz.
  size_t size() const { return out_count_; }
  bool empty() const { return out_count_ == 0; }
  // Writes the samples pos ... pos + count - 1 at 44100 Hz (inside size()), without allocating.
  // window (window_size floats, at least kMinWindow) holds the input samples they need as floats,
  // a part at a time.
  void Render(size_t pos, int count, float* out, float* window, size_t window_size) const;
  // The whole sound at 44100 Hz.
  std::vector<float> RenderAll() const;
  static constexpr size_t kMinWindow = 8192;
  // A sound at most this large at 44100 Hz (0.37 s) is kept there whole, filtered once.
  static constexpr size_t kWholeBytes = 64 * 1024;
  // The window Render needs: kMinWindow unless the filter is longer than a few thousand taps.
  size_t WindowNeeded() const { return std::max(kMinWindow, 2 * static_cast<size_t>(taps_) + 64); }

 private:
  // Input samples the outputs pos ... pos + count - 1 read: [first, end).
  void InputSpan(size_t pos, size_t count, long& first, long& end) const;

  WaveSamples samples_;
  bool pass_ = false;  // already at 44100 Hz
  long step_ = 1;      // input advance per output sample, in 1 / exact_phases_
  long exact_phases_ = 1;
  long phases_ = 1;  // filter phases in the table
  int half_ = 0;     // input samples on each side of an output position
  int taps_ = 0;
  std::vector<float> table_;  // phases_ + 1 rows of taps_ weights
  size_t out_count_ = 0;
};

using VoiceData = std::shared_ptr<const VoiceSound>;
// A voice of samples already at 44100 Hz.
inline VoiceData MakeVoice(std::vector<float> samples) {
  return std::make_shared<const VoiceSound>(WaveSamples(std::move(samples)), kAudioRate);
}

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
  std::vector<float> scratch_;  // one chunk of interleaved stereo, one of mono, one voice's
  std::vector<float> window_;   // a voice's input samples for the chunk
  MusicSource* music_ = nullptr;
  Host* host_ = nullptr;  // the host whose device is open
  int users_ = 0;
  int next_id_ = 1;
};

// The output limiter, in full-scale units: the identity up to kLimiterKnee, then a tanh-shaped
// curve that approaches 1 smoothly (continuous in value and slope, odd, increasing).
inline constexpr float kLimiterKnee = 0.8f;
float SoftLimit(float x);

// Resamples mono samples from rate to 44100 Hz with a windowed-sinc filter (a VoiceSound rendered
// whole).
std::vector<float> ResampleTo44100(const std::vector<float>& samples, int rate);

}  // namespace platform
