// platform/host/host_virtual.h — the virtual host: a virtual clock that advances only when the
// program waits (one retrace period per present, the asked time per sleep), scripted key
// characters, frames and audio handed to sinks, and fault switches. Used by the record tool and the
// tests.
#pragma once
#include <csignal>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/key_list.h"

namespace platform {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // index counts presented frames from 1.
  virtual void Frame(long index, const uint16_t* pixels) = 0;
};

// The film: a constant-rate stream of one frame per 1/60 s of virtual time. Film frame n (from 1)
// covers the time from (n-1)/60 s to n/60 s and shows the picture presented at retrace n; when
// nothing was presented at that retrace (the show was waiting: a sound played to its end, a long
// tick) it shows the previous film frame's picture again and `repeat` is true. Before the first
// present the picture is black.
class FilmSink {
 public:
  virtual ~FilmSink() = default;
  virtual void FilmFrame(long index, const uint16_t* pixels, bool repeat) = 0;
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void Samples(const int16_t* interleaved, int frames) = 0;
};

struct VirtualHostConfig {
  uint32_t seed = 1;
  bool no_window = false;        // CreateWindow fails
  bool no_display = false;       // EnterFullscreen fails
  bool no_sound_device = false;  // OpenAudio fails
  std::vector<ScriptedKey> keys;
  int64_t quit_at_ms = -1;      // a quit request once virtual time reaches it
  long quit_after_frames = -1;  // a quit request after that many presented frames
  // A quit request as soon as this reads non-zero (a signal handler sets it).
  const volatile std::sig_atomic_t* quit_flag = nullptr;
  // The sound device stops taking samples from this virtual time on (a stalled device).
  int64_t audio_stall_at_ms = -1;
};

class VirtualHost : public Host {
 public:
  explicit VirtualHost(VirtualHostConfig config = {});

  bool CreateWindow(const std::string& title, const IconImage* icon) override;
  void DestroyWindow() override;
  bool EnterFullscreen() override;
  void LeaveFullscreen() override;
  void Present(const uint16_t* pixels) override;
  void SetCursorVisible(bool visible) override;
  uint32_t Milliseconds() override;
  void Sleep(uint32_t ms) override;
  bool PollEvent(HostEvent& event) override;
  void WaitEvent(int timeout_ms) override;
  bool QuitPending() override;
  bool OpenAudio(AudioCallback* callback) override;
  void CloseAudio() override;
  void LockAudio() override {}
  void UnlockAudio() override {}
  void ShowMessageBox(const std::string& caption, const std::string& text,
                      MessageBoxIcon icon) override;
  uint32_t RandomSeed() override { return config_.seed; }

  // Virtual time in nanoseconds since the start.
  int64_t NowNs() const { return now_ns_; }
  // Moves the clock forward, pulling audio for the time that passed.
  void AdvanceTo(int64_t ns);
  void SetFrameSink(FrameSink* sink) { frame_sink_ = sink; }
  void SetFilmSink(FilmSink* sink) { film_sink_ = sink; }
  void SetAudioSink(AudioSink* sink) { audio_sink_ = sink; }
  // Queues a key character or an activation change now.
  void PushEvent(const HostEvent& event) { pending_.push_back(event); }

  long PresentCount() const { return presents_; }
  // Film frames so far: the retraces the virtual clock has reached.
  long FilmFrameCount() const { return film_frames_; }
  bool WindowOpen() const { return window_; }
  bool Fullscreen() const { return fullscreen_; }
  bool CursorVisible() const { return cursor_visible_; }
  bool AudioOpen() const { return audio_ != nullptr; }
  const std::string& WindowTitle() const { return title_; }
  // Every message box shown, as "CAPTION: TEXT" (the text as given, line breaks unchanged).
  const std::vector<std::string>& MessageBoxes() const { return message_boxes_; }
  // The last presented frame (empty before the first).
  const std::vector<uint16_t>& LastFrame() const { return last_frame_; }

 private:
  void QueueDueEvents();
  // Hands the film sink every retrace up to `last` not handed yet, as the last picture again.
  void HoldFilmUntil(long last);
  VirtualHostConfig config_;
  int64_t now_ns_ = 0;
  int64_t audio_frames_done_ = 0;
  size_t next_key_ = 0;
  bool quit_sent_ = false;
  bool quit_flag_seen_ = false;
  std::deque<HostEvent> pending_;
  FrameSink* frame_sink_ = nullptr;
  FilmSink* film_sink_ = nullptr;
  long film_frames_ = 0;
  long presenting_ = -1;  // the retrace a present is moving the clock to
  AudioSink* audio_sink_ = nullptr;
  AudioCallback* audio_ = nullptr;
  long presents_ = 0;
  bool window_ = false, fullscreen_ = false, cursor_visible_ = true;
  std::string title_;
  std::vector<std::string> message_boxes_;
  std::vector<uint16_t> last_frame_;
  std::vector<int16_t> audio_buffer_;
};

// Sinks the record tool and tests use.
// Writes the listed frames (1-based presented-frame numbers) as PNG files DIR/frame_NNNNNN.png.
class PngFrameSink : public FrameSink {
 public:
  PngFrameSink(std::string dir, std::vector<long> frames);
  void Frame(long index, const uint16_t* pixels) override;
  // False once a frame could not be written.
  bool Ok() const { return !failed_; }

 private:
  std::string dir_;
  std::vector<long> frames_;
  bool failed_ = false;
};
// Keeps the listed frames in memory (all frames when the list is empty).
class MemoryFrameSink : public FrameSink {
 public:
  explicit MemoryFrameSink(std::vector<long> frames = {}) : wanted_(std::move(frames)) {}
  void Frame(long index, const uint16_t* pixels) override;
  struct Kept {
    long index;
    std::vector<uint16_t> pixels;
  };
  std::vector<Kept> frames;

 private:
  std::vector<long> wanted_;
};
// Writes a 44100 Hz stereo 16-bit WAV file. In a regular file the header's lengths are patched
// at the end; a pipe or other stream gets a streaming header (both lengths 0xFFFFFFFF, "read to
// the end"), as it cannot be rewound.
class WavAudioSink : public AudioSink {
 public:
  explicit WavAudioSink(const std::string& path);
  // Writes to an open stream (standard output); name is used in messages.
  WavAudioSink(void* stdio_file, std::string name);
  ~WavAudioSink() override;
  void Samples(const int16_t* interleaved, int frames) override;
  // Finishes the header and closes the file; false when that or any write failed.
  bool Close();
  // False when the file could not be created or a write failed.
  bool Ok() const { return error_.empty(); }
  // What went wrong, as "cannot create NAME: REASON" or "write error on NAME: REASON".
  const std::string& Error() const { return error_; }

 private:
  void Start();
  void Failed(const char* what);
  void* file_ = nullptr;
  std::string name_, error_;
  bool seekable_ = false;
  uint64_t frames_ = 0;
};
class MemoryAudioSink : public AudioSink {
 public:
  void Samples(const int16_t* interleaved, int frames) override {
    samples.insert(samples.end(), interleaved, interleaved + 2 * frames);
  }
  std::vector<int16_t> samples;  // interleaved stereo
};

// Writes an RGB565 640 x 480 frame as an RGB PNG; false on failure.
bool WritePng565(const std::string& path, const uint16_t* pixels, int width, int height);

}  // namespace platform
