// platform/sdl/audio.cpp — the SDL host's audio device: a driver that can play here brought up, one
// 44100 Hz stereo 16-bit device opened and fed by the callback on SDL's audio thread.
#include "platform/sdl/internal/sdl_host.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace sdl_host {
namespace {

void AudioTrampoline(void* userdata, Uint8* stream, int len) {
  auto* callback = static_cast<AudioCallback*>(userdata);
  callback->RenderAudio(reinterpret_cast<int16_t*>(stream), len / 4);
}

}  // namespace

  bool SdlHost::OpenAudio(AudioCallback* callback) {
    if (!callback) return false;
    CloseAudio();
    if (!StartAudioDriver()) return false;
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = AudioTrampoline;
    want.userdata = callback;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      audio_driver_ = false;
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void SdlHost::CloseAudio() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (audio_driver_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_driver_ = false;
  }

  void SdlHost::LockAudio() {
    if (device_ != 0) SDL_LockAudioDevice(device_);
  }

  void SdlHost::UnlockAudio() {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
  }

  // Brings up an audio driver: the one the environment names, else the first that starts in
  // SDL's own order, leaving out only the drivers that play straight to sound hardware this
  // machine does not have. Without sound hardware, SDL's own first choices there (ALSA, then
  // sndio) start, fail to open and fill the terminal with their libraries' complaints, where the
  // sound servers fail quietly.
  bool SdlHost::StartAudioDriver() {
    if (audio_driver_) return true;
    const char* named = std::getenv("SDL_AUDIODRIVER");
    if (named && *named) {
      audio_driver_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
      return audio_driver_;
    }
    struct Device {
      const char* driver;
      const char* path;  // the device it plays to
    };
    static constexpr Device kDevices[] = {{"alsa", "/dev/snd"}, {"sndio", "/dev/snd"}, {"dsp", "/dev/dsp"}};
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
      const char* driver = SDL_GetAudioDriver(i);
      // SDL itself only ever uses these two when they are asked for by name.
      if (!driver || std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0) continue;
      bool missing = false;
      for (const Device& d : kDevices)
        if (std::strcmp(driver, d.driver) == 0 && !PathExists(d.path)) missing = true;
      if (missing) continue;
      SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        audio_driver_ = true;
        return true;
      }
    }
    return false;
  }

}  // namespace sdl_host
}  // namespace platform
