// platform/sdl/internal/sdl_host.h — the SDL host's one class, its members defined in four files
// by their job: host_sdl.cpp (making and ending the host), window.cpp (the window, its modes, the
// message box), present.cpp (the two present paths and the pacing), events.cpp (the event queue,
// the clock and sleeping) and audio.cpp (the audio device); and the helpers they share.
#pragma once
#include "platform/gfx/frame_pages.h"
#include "platform/host/host.h"
#include "platform/sdl/host_sdl.h"
#include "platform/sdl/internal/frame_pacer.h"
#include "platform/sdl/internal/soft_present.h"
#include "platform/sdl/internal/window_geometry.h"

#include <SDL.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace platform {
namespace sdl_host {

// The first quit signal's number, set by the signals' handler; the event pump turns it into a
// quit request.
extern volatile std::sig_atomic_t g_quit_signal;
// The monotonic clock in nanoseconds, and a sleep to a deadline on it (cut short by a quit signal).
int64_t NowNs();
void SleepUntilNs(int64_t deadline);
bool PathExists(const char* path);
bool EnvironmentSet(const char* name);
// True once a call to the sound driver did not come back in time (audio.cpp): nothing more may be
// asked of SDL's sound, SDL_Quit included.
bool AudioLeftBehind();

// With MT_PRESENT_LOG=FILE set, the times of every present are kept and written to FILE when the
// host ends (tools/measure_pacing.sh reads it): a first line "start MONOTONIC_NS REALTIME_NS" from
// the host's creation, then one line per frame "ENTER DRAWN DEADLINE BEFORE AFTER DROPPED" in
// monotonic nanoseconds: Present called, frame converted and drawn, the deadline paced to (0 when
// vsync alone paces), the swap begun, the swap returned; DROPPED is 1 for a frame whose present
// was dropped (it could not reach the screen in its slot: nothing drawn, no swap), else 0.
class PresentLog {
 public:
  PresentLog() {
    const char* path = std::getenv("MT_PRESENT_LOG");
    if (!path || !*path) return;
    path_ = path;
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    start_ = NowNs();
    start_real_ = int64_t{real.tv_sec} * 1'000'000'000 + real.tv_nsec;
    frames_.reserve(1 << 16);
  }
  ~PresentLog() {
    if (path_.empty()) return;
    std::FILE* f = std::fopen(path_.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "start %lld %lld\n", static_cast<long long>(start_),
                 static_cast<long long>(start_real_));
    for (const Frame& r : frames_)
      std::fprintf(f, "%lld %lld %lld %lld %lld %d\n", static_cast<long long>(r.enter),
                   static_cast<long long>(r.drawn), static_cast<long long>(r.deadline),
                   static_cast<long long>(r.before), static_cast<long long>(r.after),
                   r.dropped ? 1 : 0);
    std::fclose(f);
  }
  bool On() const { return !path_.empty(); }
  struct Frame {
    int64_t enter, drawn, deadline, before, after;
    bool dropped;
  };
  void Add(const Frame& frame) { frames_.push_back(frame); }
  // A frame whose present was dropped: its times all at its return, after the pacer's wait.
  void AddDropped(int64_t enter, int64_t deadline) {
    if (!On()) return;
    const int64_t now = NowNs();
    frames_.push_back(Frame{enter, enter, deadline, now, now, true});
  }

 private:
  std::string path_;
  int64_t start_ = 0, start_real_ = 0;
  std::vector<Frame> frames_;
};

class SdlHost : public Host {
 public:
  explicit SdlHost(const SdlHostSettings& settings);
  ~SdlHost() override;
  bool CreateWindow(const std::string& title, const IconImage* icon) override;
  void DestroyWindow() override;
  void ShowWindow() override;
  bool EnterFullscreen() override;
  void LeaveFullscreen() override;
  void Present(const uint16_t* pixels) override;
  void SetCursorVisible(bool visible) override;
  uint32_t Milliseconds() override;
  void Sleep(uint32_t ms) override;
  bool QuitPending() override;
  bool PollEvent(HostEvent& event) override;
  void WaitEvent(int timeout_ms) override;
  void Wake() override;
  bool OpenAudio(AudioCallback* callback) override;
  void CloseAudio() override;
  void LockAudio() override;
  void UnlockAudio() override;
  void ShowMessageBox(const std::string& caption, const std::string& text,
                      MessageBoxIcon icon) override;
  uint32_t RandomSeed() override;

 private:
  void ChoosePresentPath();
  SDL_Surface* SoftSurface();
  bool DrawSoftFrame(const uint16_t* pixels, bool over_shown = false);
  void UpdateSoftWindow();
  void ShowSoftFrame(const uint16_t* pixels);
  void PresentSoft(const uint16_t* pixels);
  bool CreateTextures();
  void DestroyTextures();
  void DrawFrame();
  void Redraw();
  void ToggleFullscreen();
  static SDL_Rect DisplayBounds(int display);
  static WindowRect UsableArea(int display);
  void Push(HostEvent::Kind kind, uint8_t ch = 0) { pending_.push_back(HostEvent{kind, ch}); }
  void ForgetLostDisplay();
  void Pump(int);
  bool StartVideo();

  PresentLog log_;  // first, so its start time is the host's
  std::chrono::steady_clock::time_point start_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* stream_ = nullptr;
  SDL_Texture* scaled_ = nullptr;
  int scaled_factor_ = 0;
  bool targets_ = false;
  SDL_ScaleMode stream_mode_ = SDL_ScaleModeNearest;
  bool video_ = false, vsync_ = false, fullscreen_window_ = false, has_frame_ = false;
  const bool start_windowed_;
  bool shown_ = false, have_windowed_ = false;
  WindowRect windowed_;
  bool cursor_visible_ = true, quit_signalled_ = false;
  bool display_lost_ = false;
  SDL_AudioDeviceID device_ = 0;
  FramePacer pacer_{PacerClock{NowNs, SleepUntilNs}};
  // The software present: our scaler into the window surface.
  bool soft_ = false, whole_update_ = false;
  SoftPresenter presenter_;
  SDL_Surface* surface_ = nullptr;
  void* surface_pixels_ = nullptr;
  int surface_w_ = 0, surface_h_ = 0;
  PictureRect picture_;
  // The frame the window shows (when shows_kept_), and how the next one differs from it.
  // Compared with every frame: from the frame pages.
  std::vector<uint16_t, FramePagesAllocator<uint16_t>> last_frame_ =
      std::vector<uint16_t, FramePagesAllocator<uint16_t>>(size_t{kScreenWidth} * kScreenHeight, 0,
                                                           FramePagesAllocator<uint16_t>(true));
  bool shows_kept_ = false;
  std::vector<RowChange> changes_ = std::vector<RowChange>(kScreenHeight);
  std::vector<PictureRect> written_, updates_;  // written (in the picture) and put on screen
  std::vector<SDL_Rect> rects_;
  std::deque<HostEvent> pending_;
  std::atomic<bool> woken_{false};
};

}  // namespace sdl_host
}  // namespace platform
