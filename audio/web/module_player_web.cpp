// audio/web/module_player_web.cpp — the module player of the browser version: the same device user
// of the mixer as the native adapter, one module at a time, read whole from its file. The module
// player library itself runs in the page's AudioWorklet (site/sound.worklet.js) and fills the
// music slot of the mixer there: this side hands it the module and its play and stop.
#include <emscripten.h>

#include <vector>

#include "audio/module_player.h"
#include "platform/components/mixer.h"
#include "platform/components/own_files.h"
#include "platform/host/host.h"

namespace {

class Player : public platform::MusicSource {
 public:
  void RenderMusic(float*, int) override {}
  bool initialized = false;
  bool loaded = false;
  bool playing = false;
};

Player g_player;

constexpr size_t kMaxModuleFile = size_t{64} << 20;

}  // namespace

EM_JS(void, js_music_load, (const uint8_t* bytes, size_t size, int loop, int ramp, int separation),
      {
        Module.page.music({
          cmd : 'load',
          bytes : HEAPU8.slice(bytes, bytes + size),
          loop : loop != 0,
          ramp : ramp != 0,
          separation
        });
      });
EM_JS(void, js_music, (const char* cmd), { Module.page.music({cmd : UTF8ToString(cmd)}); });

BOOL BASSMOD_Init(int, DWORD frequency, DWORD) {
  if (g_player.initialized) return 1;
  if (frequency != static_cast<DWORD>(platform::kAudioRate)) return 0;
  if (!platform::Mixer::Instance().Acquire()) return 0;
  g_player.initialized = true;
  platform::Mixer::Instance().SetMusicSource(&g_player);
  return 1;
}

BOOL BASSMOD_MusicLoad(BOOL mem, const void* file, DWORD offset, DWORD length, DWORD flags) {
  if (mem || !file || offset != 0 || length != 0) return 0;
  std::vector<uint8_t> bytes;
  if (!platform::ReadFileBack(static_cast<const char*>(file), bytes, kMaxModuleFile) ||
      bytes.empty())
    return 0;
  js_music_load(bytes.data(), bytes.size(), (flags & kMusicLoop) ? 1 : 0,
                (flags & kMusicRampSensitive) ? 1 : 0,
                (flags & kMusicSurround) ? kSurroundSeparationPercent : kPlainSeparationPercent);
  g_player.loaded = true;
  g_player.playing = false;
  return 1;
}

BOOL BASSMOD_MusicPlay() {
  if (!g_player.loaded) return 0;
  js_music("play");
  g_player.playing = true;
  return 1;
}

BOOL BASSMOD_MusicStop() {
  js_music("stop");
  g_player.playing = false;
  return 1;
}

void BASSMOD_MusicFree() {
  if (g_player.loaded) js_music("free");
  g_player.loaded = false;
  g_player.playing = false;
}

void BASSMOD_Free() {
  BASSMOD_MusicFree();
  if (!g_player.initialized) return;
  platform::Mixer::Instance().SetMusicSource(nullptr);
  platform::Mixer::Instance().Release();
  g_player.initialized = false;
}

namespace module_player {
bool Playing() { return g_player.loaded && g_player.playing; }
}  // namespace module_player
