// platform/sdl/audio.cpp — the SDL host's audio device: a driver that can play here brought up, one
// 44100 Hz stereo 16-bit device opened and fed by the callback on SDL's audio thread; every call
// that waits on the driver bounded, so a frozen sound server never holds the program.
#include "platform/sdl/internal/sdl_host.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {
namespace sdl_host {
namespace {

// --- The sound device, which can never hold the program ------------------------------------
//
// A sound server can freeze, and a device can stop taking samples or never answer its open: the
// driver's call then never returns. So every call that waits on the driver (bringing the driver
// up and opening the device, closing it and taking the driver down) runs on a thread of its own
// that the program waits for only so long; a thread that does not come back is left where it is,
// never joined, and the process ends without it. From then on nothing more is asked of SDL's
// sound (and SDL_Quit, which would wait for it, is not called). The audio thread reaches the
// program only through the link below, under our own lock, which no driver call ever holds.

// How long the device may take to open before the program goes on without sound, and to close
// before the program ends without waiting for it.
constexpr int kAudioOpenMs = 2000;
constexpr int kAudioCloseMs = 400;

// Set once a call to the sound driver did not come back in time.
std::atomic<bool> g_audio_stuck{false};

// What the audio thread calls into. Never freed: an audio thread that outlives the host still
// finds it.
struct AudioLink {
  std::mutex mutex;  // held while rendering, and while the program changes what is rendered
  AudioCallback* target = nullptr;
};

AudioLink& Link() {
  static AudioLink* const link = new AudioLink();
  return *link;
}

void AudioTrampoline(void* userdata, Uint8* stream, int len) {
  auto* link = static_cast<AudioLink*>(userdata);
  std::lock_guard<std::mutex> lock(link->mutex);
  if (link->target)
    link->target->RenderAudio(reinterpret_cast<int16_t*>(stream), len / 4);
  else
    std::memset(stream, 0, static_cast<size_t>(len));
}

// Runs job on a thread of its own and waits for it at most timeout_ms, and not past a quit
// signal when quit_ends_wait. True when it has finished; else it is left running, unjoined. The
// job must reach nothing but what it owns: it may finish after everything else is gone.
bool RunBounded(std::function<void()> job, int timeout_ms, bool quit_ends_wait) {
  struct State {
    std::function<void()> job;
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
  };
  // One reference for the thread, one for the waiter.
  auto* held = new std::shared_ptr<State>(std::make_shared<State>());
  std::shared_ptr<State> state = *held;
  state->job = std::move(job);
  // An SDL thread: SDL's own per-thread data is freed when it ends, and it takes no signals
  // (they are the main thread's).
  auto run = [](void* data) -> int {
    std::unique_ptr<std::shared_ptr<State>> mine(static_cast<std::shared_ptr<State>*>(data));
    State& s = **mine;
    s.job();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.done = true;
    s.done_changed.notify_all();
    return 0;
  };
  SDL_Thread* thread = SDL_CreateThread(run, "mt-sound", held);
  if (!thread) {
    delete held;
    return false;  // no thread to be had: as if the device did not answer
  }
  SDL_DetachThread(thread);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock(state->mutex);
  while (!state->done && std::chrono::steady_clock::now() < end) {
    if (quit_ends_wait && g_quit_signal) break;
    // In slices, so a quit signal is noticed soon.
    state->done_changed.wait_for(lock, std::chrono::milliseconds(20));
  }
  return state->done;
}

// Brings up an audio driver (on a thread of its own, see OpenAudio): the one the environment names,
// else the first that starts in SDL's own order, leaving out only the drivers that play straight to
// sound hardware this machine does not have. Without sound hardware, SDL's own first choices there
// (ALSA, then sndio) start, fail to open and fill the terminal with their libraries' complaints,
// where the sound servers fail quietly.
bool StartAudioDriver() {
  const char* named = std::getenv("SDL_AUDIODRIVER");
  if (named && *named) return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  struct Device {
    const char* driver;
    const char* path;  // the device it plays to
  };
  static constexpr Device kDevices[] = {
      {"alsa", "/dev/snd"}, {"sndio", "/dev/snd"}, {"dsp", "/dev/dsp"}};
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    const char* driver = SDL_GetAudioDriver(i);
    // SDL itself only ever uses these two when they are asked for by name.
    if (!driver || std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0) continue;
    bool missing = false;
    for (const Device& d : kDevices)
      if (std::strcmp(driver, d.driver) == 0 && !PathExists(d.path)) missing = true;
    if (missing) continue;
    SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
  }
  return false;
}

}  // namespace

bool AudioLeftBehind() { return g_audio_stuck; }

bool SdlHost::OpenAudio(AudioCallback* callback) {
  if (!callback) return false;
  CloseAudio();
  if (g_audio_stuck) return false;
  {
    std::lock_guard<std::mutex> lock(Link().mutex);
    Link().target = callback;
  }
  // The result is the thread's own until it has finished.
  auto opened = std::make_shared<SDL_AudioDeviceID>(0);
  const bool answered = RunBounded(
      [opened] {
        if (!StartAudioDriver()) return;
        SDL_AudioSpec want{};
        SDL_AudioSpec have{};
        want.freq = kAudioRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = AudioTrampoline;
        want.userdata = &Link();
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
          SDL_QuitSubSystem(SDL_INIT_AUDIO);
          return;
        }
        SDL_PauseAudioDevice(device, 0);
        *opened = device;
      },
      kAudioOpenMs, true);
  if (!answered) {
    g_audio_stuck = true;
    if (!g_quit_signal)
      std::fprintf(stderr,
                   "Marrowtune1: the sound device does not answer; going on without sound\n");
  }
  if (!answered || *opened == 0) {
    std::lock_guard<std::mutex> lock(Link().mutex);
    Link().target = nullptr;
    return false;
  }
  device_ = *opened;
  return true;
}

void SdlHost::CloseAudio() {
  if (device_ == 0) return;
  // Nothing more reaches the mixer, whatever the device does from now on.
  {
    std::lock_guard<std::mutex> lock(Link().mutex);
    Link().target = nullptr;
  }
  const SDL_AudioDeviceID device = std::exchange(device_, 0);
  const bool answered = RunBounded(
      [device] {
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
      },
      kAudioCloseMs, false);
  if (!answered) {
    g_audio_stuck = true;
    std::fprintf(stderr, "Marrowtune1: the sound device does not answer; it is left behind\n");
  }
}

void SdlHost::LockAudio() { Link().mutex.lock(); }
void SdlHost::UnlockAudio() { Link().mutex.unlock(); }

}  // namespace sdl_host
}  // namespace platform
