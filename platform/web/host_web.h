// platform/web/host_web.h — the browser host: the page's canvas, keyboard and sound, behind the
// same seam as the SDL and virtual hosts. On the page's clock it paces presents to absolute 60 Hz
// deadlines whatever rate the display gives animation frames, dropping presents rather than
// slowing down; on the virtual clock it ticks exactly as the record tool does. Every wait
// (a present, a sleep, an event wait) suspends the program and returns to the browser.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/web/page_options.h"

namespace platform::web {

// The audio frame (at 44100 Hz) the host's clock has reached: where a voice starting now begins.
int64_t AudioFrameNow();

// Shows a 640 x 480 RGB565 picture on the page's canvas now.
void Paint565(const uint16_t* pixels);

// What the page's status() reports of the host side.
struct HostFigures {
  int64_t show_ms = 0;
  long presented = 0;
  long dropped = 0;
};

class WebHost : public Host {
 public:
  explicit WebHost(const PageOptions& options);
  ~WebHost() override;

  bool CreateWindow(const std::string& title, const IconImage* icon) override;
  void DestroyWindow() override;
  bool EnterFullscreen() override { return true; }
  void LeaveFullscreen() override {}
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
  uint32_t RandomSeed() override;

  // A key character or a focus change from the page.
  void Push(const HostEvent& event) { pending_.push_back(event); }
  // Shows the last presented frame now (the page asks before it reads the picture).
  void Flush();
  HostFigures Figures();
  int64_t AudioFrame() { return AudioFramesAtNs(NowNs()); }
  static int64_t AudioFramesAtNs(int64_t ns);
  // The page came back from hidden: the tick schedule starts again at the next present.
  void RestartSchedule() { restart_ = true; }

 private:
  int64_t NowNs();
  void AdvanceVirtual(int64_t ns);
  void PullAudio(int64_t ns);
  void QueueDueKeys();

  PageOptions options_;
  bool virtual_ = false;
  std::deque<HostEvent> pending_;
  size_t next_key_ = 0;
  // Virtual clock.
  int64_t virtual_ns_ = 0;
  double yielded_at_ = 0.0;  // page time of the last return to the browser (virtual clock)
  // Page clock.
  double start_ms_ = 0.0;  // page time of the host's start: show time 0
  double t0_ms_ = 0.0;     // the schedule's start
  int64_t slot_ = 0;       // the slot of the last present since t0
  bool restart_ = true;
  // Frames.
  std::vector<uint16_t> frame_;
  bool frame_unshown_ = false;
  long presented_ = 0, dropped_ = 0;
  // Sound: pulled from the callback as time passes.
  AudioCallback* audio_ = nullptr;
  int64_t audio_frames_done_ = 0;
  std::vector<int16_t> audio_buffer_;
};

}  // namespace platform::web
