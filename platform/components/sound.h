// platform/components/sound.h — sound effects: the RIFF WAVE reader, the sound-effect output
// TDXSound and the wave list whose items start overlapping copies of their sound.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/components/mixer.h"

class EWaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A wave's samples as the file has them (8-bit unsigned or 16-bit signed little-endian).
using WaveSamples = platform::WaveSamples;

// A parsed PCM wave: mono, 8-bit unsigned or 16-bit signed.
struct WaveFormat {
  int rate = 0;
  int bits = 0;
  int channels = 0;
  size_t sample_count = 0;
  WaveSamples samples;  // at the file's own rate
};
// Throws EWaveError with a clear message for anything but a well-formed file of that layout.
WaveFormat ReadWave(std::span<const uint8_t> riff_file);

// The sound-effect output. With AutoInitialize it opens when the form is loaded; a machine
// without a sound device leaves it closed without complaint.
class TDXSound {
 public:
  ~TDXSound();
  bool AutoInitialize = true;
  unsigned Options = 0;
  void Initialize();  // swallows its own failure
  void Finalize();
  bool Initialized() const { return initialized_; }

 private:
  bool initialized_ = false;
};

class TDXWaveList;

class TWaveCollectionItem {
 public:
  std::string Name;
  bool Looped = false;
  int MaxPlayingCount = 0;  // 0: any number of copies
  WaveFormat Wave;

  // Starts a copy that is not playing, or adds a copy when all are busy. With wait, returns when
  // the sound has ended, checking every 10 ms. Does nothing without an open output.
  void Play(bool wait);
  // Copies this item holds (tests).
  int CopyCount() const { return static_cast<int>(copies_.size()); }
  // Lets the samples go when they can be read again from lasting bytes (true then): copies that
  // play go on to their end, and the next Play reads the file anew. Without lasting bytes the
  // samples are the sound and stay (false).
  bool ReleaseSamples();
  // Whether the samples are held now (tests).
  bool HoldsSamples() const { return !Wave.samples.empty() || voice_ != nullptr; }

 private:
  friend class TDXWaveList;
  TDXWaveList* owner_ = nullptr;
  platform::VoiceData voice_;         // the samples as the mixer plays them, made when first played
  std::vector<int> copies_;           // mixer voice ids
  std::span<const uint8_t> lasting_;  // the file, readable as long as the item lives
  std::function<void()> after_reading_;  // run after each reading of it
};

class TDXWaveList {
 public:
  explicit TDXWaveList(TDXSound* sound) : DXSound(sound) {}
  TDXSound* DXSound;
  std::vector<std::unique_ptr<TWaveCollectionItem>> Items;
  // Reads the file (throws EWaveError). The samples stay in the file's format and rate.
  TWaveCollectionItem& Add(const std::string& name, std::span<const uint8_t> riff_file);
  // The same for a file whose bytes stay readable, unchanged, as long as the list (embedded in
  // the program): it is checked and measured now, and its samples are read from it when the
  // sound is first played, and again after ReleaseSamples. after_reading runs after each reading
  // (it may give the bytes' memory back).
  TWaveCollectionItem& AddLasting(const std::string& name, std::span<const uint8_t> riff_file,
                                  std::function<void()> after_reading);
  TWaveCollectionItem& operator[](int index) { return *Items.at(index); }
  int Count() const { return static_cast<int>(Items.size()); }
};
