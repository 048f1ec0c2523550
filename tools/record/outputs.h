// tools/record/outputs.h — where the virtual host's film and sound go during a recording: the
// film writer, the PNG frames, the WAV file, the progress line, and the recording's end (its
// length, or an interruption), after which nothing more is written so picture and sound end at
// the same film frame.
#pragma once
#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_virtual.h"
#include "tools/record/film.h"

namespace record {

// Film frame numbers wanted as PNG, looked up in constant time.
class FrameSelection {
 public:
  FrameSelection() = default;
  explicit FrameSelection(const std::vector<std::pair<long, long>>& ranges);
  bool Contains(long frame) const {
    return frame >= 0 && static_cast<size_t>(frame) < wanted_.size() && wanted_[frame];
  }

 private:
  std::vector<bool> wanted_;
};

// A progress line on standard error: show time done and total, film frames per second of wall
// time, and the time left; rewritten in place a few times a second.
class Progress {
 public:
  Progress(const std::string& program, long total_frames);
  void Update(long frame);
  // Clears the line.
  void End();

 private:
  std::string program_;
  long total_;
  std::chrono::steady_clock::time_point start_, last_;
  bool shown_ = false;
};

class Outputs : public platform::FilmSink, public platform::AudioSink {
 public:
  // film, wav, progress may be null. total_frames is the recording's length; a stop request
  // (a signal's number in *stop, read on every film frame) ends the recording at that frame.
  Outputs(platform::VirtualHost& host, long total_frames, Film* film, platform::WavAudioSink* wav,
          std::string png_dir, FrameSelection png, Progress* progress,
          volatile std::sig_atomic_t* stop, std::string program);

  void FilmFrame(long index, const uint16_t* pixels, bool repeat) override;
  void Samples(const int16_t* interleaved, int frames) override;

  // Ends the recording with the last film frame written (an output that failed).
  void EndNow() { End(written_); }

  long FramesWritten() const { return written_; }
  int64_t SamplesWritten() const { return samples_; }
  // False once a PNG frame could not be written.
  bool PngOk() const { return png_ok_; }
  // The signal that ended the recording, 0 when it ran its length.
  int StoppedBy() const { return stopped_by_; }

 private:
  void End(long last_frame);
  platform::VirtualHost& host_;
  long limit_;
  int64_t sample_limit_;
  Film* film_;
  platform::WavAudioSink* wav_;
  std::string png_dir_;
  FrameSelection png_;
  Progress* progress_;
  volatile std::sig_atomic_t* stop_;
  std::string program_;
  long written_ = 0;
  int64_t samples_ = 0;
  bool png_ok_ = true, ended_ = false;
  int stopped_by_ = 0;
};

// The sound frames due by the end of film frame n: the sound that plays under n frames.
int64_t SoundFramesUnder(long film_frames);

}  // namespace record
