// platform/host/host.h — the one seam between the program and the machine.
// host_sdl.cpp implements it with a real window, keyboard and sound card (marrowtune1);
// host_virtual.cpp on a virtual clock with scripted keys and captured output (record tool, tests).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kAudioRate = 44100;

struct HostEvent {
  enum class Kind { Char, Activate, Deactivate, Quit };
  Kind kind = Kind::Char;
  uint8_t ch = 0;  // Char: the code-page 1252 character (Escape is 27)
};

// Produces interleaved stereo 16-bit samples at 44100 Hz. Called on the audio thread by the SDL
// host, and on the main thread by the virtual host as virtual time passes.
class AudioCallback {
 public:
  virtual ~AudioCallback() = default;
  virtual void RenderAudio(int16_t* interleaved, int frames) = 0;
};

enum class MessageBoxIcon { None, Error };

// 32-bit ARGB pixels, top row first.
struct IconImage {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};

class Host {
 public:
  virtual ~Host() = default;

  // The main window, captioned with the title and not yet shown. False when no window can be made.
  virtual bool CreateWindow(const std::string& title, const IconImage* icon) = 0;
  virtual void DestroyWindow() = 0;
  // Shows the window made hidden by CreateWindow; called once start-up is done.
  virtual void ShowWindow() {}
  // Takes the screen over at 640 x 480 (shown scaled on the SDL host). False when that fails.
  virtual bool EnterFullscreen() = 0;
  virtual void LeaveFullscreen() = 0;
  // Shows a 640 x 480 RGB565 frame at the next 60 Hz retrace; waits for it.
  virtual void Present(const uint16_t* pixels) = 0;
  virtual void SetCursorVisible(bool visible) = 0;

  // The millisecond clock (timeGetTime) and a sleep on the same clock.
  virtual uint32_t Milliseconds() = 0;
  virtual void Sleep(uint32_t ms) = 0;

  // Takes the next pending event; false when there is none.
  virtual bool PollEvent(HostEvent& event) = 0;
  // Waits at most timeout_ms (or forever when negative) for an event to be pending.
  virtual void WaitEvent(int timeout_ms) = 0;
  // Makes a WaitEvent that waits now, or the next one, return at once. Safe from any thread.
  virtual void Wake() {}
  // True when a quit request (a window close, a signal, the display gone) is among the pending
  // events; it stays pending. Key characters are not quit requests.
  virtual bool QuitPending() { return false; }

  // One audio device, 44100 Hz stereo 16-bit, fed by the callback. False without a sound device.
  virtual bool OpenAudio(AudioCallback* callback) = 0;
  virtual void CloseAudio() = 0;
  // Serialise changes to the callback's state with the audio thread.
  virtual void LockAudio() = 0;
  virtual void UnlockAudio() = 0;

  virtual void ShowMessageBox(const std::string& caption, const std::string& text,
                              MessageBoxIcon icon) = 0;

  // The random seed the program starts from: the clock on the SDL host, a setting on the virtual
  // one.
  virtual uint32_t RandomSeed() = 0;
};

// The host the program runs on; set once by main before anything else.
Host& CurrentHost();
void SetHost(Host* host);

}  // namespace platform
