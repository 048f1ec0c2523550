// audio/module_player_openmpt.cpp — the module player on libopenmpt, feeding the mixer's music
// slot. The only file that sees libopenmpt.
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <thread>
#include <vector>

#include "audio/module_player.h"
#include "platform/components/mixer.h"
#include "platform/components/own_files.h"
#include "platform/host/host.h"

namespace {

class Player : public platform::MusicSource {
 public:
  void RenderMusic(float* interleaved, int frames) override {
    if (!module_ || !playing_) return;
    // In chunks of the buffer sized at start-up: the audio thread never allocates.
    while (frames > 0) {
      const int chunk = frames < kChunk ? frames : kChunk;
      const size_t got =
          module_->read_interleaved_stereo(platform::kAudioRate, chunk, buffer_.data());
      for (size_t i = 0; i < got * 2; ++i) interleaved[i] += buffer_[i];
      interleaved += 2 * chunk;
      frames -= chunk;
    }
  }

  static constexpr int kChunk = 1024;

  bool initialized = false;
  std::unique_ptr<openmpt::module> module_;
  bool playing_ = false;
  std::vector<float> buffer_ = std::vector<float>(2 * kChunk);
};

Player g_player;

// The library builds its shared tables (the resampler's filters among them) when the first module
// of the process is made: about 25 ms, long enough to cost a frame if the first song were loaded
// in the middle of the show. A module of one empty pattern is made on a thread of its own as soon
// as the player opens, and every load waits for it first, so the tables are made once, away from
// the frames, and never by two threads at a time.
class Warmup {
 public:
  void Start() {
    if (started_) return;
    started_ = true;
    thread_ = std::thread([] {
      // 20-byte title, 31 empty sample headers of 30 bytes, song length 1, restart byte, the
      // order table and the four-channel tag, then one pattern of 64 rows x 4 notes x 4 bytes.
      std::vector<uint8_t> bytes(1084 + 1024, 0);
      bytes[950] = 1;
      bytes[951] = 127;
      std::memcpy(&bytes[1080], "M.K.", 4);
      try {
        openmpt::module module(bytes.data(), bytes.size());
      } catch (...) {
      }
    });
  }
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }
  ~Warmup() { Wait(); }

 private:
  bool started_ = false;
  std::thread thread_;
};

Warmup g_warmup;

struct AudioLock {
  AudioLock() { platform::CurrentHost().LockAudio(); }
  ~AudioLock() { platform::CurrentHost().UnlockAudio(); }
};

// A module larger than this is not one of ours.
constexpr size_t kMaxModuleFile = size_t{64} << 20;

std::unique_ptr<openmpt::module> LoadModule(const char* file_name, DWORD flags) {
  g_warmup.Wait();
  // Read without following links or waiting on a FIFO or device: a regular file only, the one
  // this run wrote when it wrote one under that name, up to its written size.
  std::vector<uint8_t> bytes;
  if (!platform::ReadFileBack(file_name, bytes, kMaxModuleFile) || bytes.empty()) return nullptr;
  try {
    auto module = std::make_unique<openmpt::module>(bytes.data(), bytes.size());
    module->set_repeat_count((flags & kMusicLoop) ? -1 : 0);
    module->ctl_set_text("play.at_end", (flags & kMusicLoop) ? "continue" : "stop");
    module->ctl_set_integer("dither", 0);
    // Sensitive ramping: the library's default ramping strength; none otherwise.
    module->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH,
                             (flags & kMusicRampSensitive) ? -1 : 0);
    module->set_render_param(
        openmpt::module::RENDER_STEREOSEPARATION_PERCENT,
        (flags & kMusicSurround) ? kSurroundSeparationPercent : kPlainSeparationPercent);
    return module;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

BOOL BASSMOD_Init(int device, DWORD frequency, DWORD flags) {
  (void)device;
  (void)flags;
  g_warmup.Start();
  if (g_player.initialized) return 1;
  if (frequency != static_cast<DWORD>(platform::kAudioRate)) return 0;
  if (!platform::Mixer::Instance().Acquire()) return 0;
  g_player.initialized = true;
  platform::Mixer::Instance().SetMusicSource(&g_player);
  return 1;
}

BOOL BASSMOD_MusicLoad(BOOL mem, const void* file, DWORD offset, DWORD length, DWORD flags) {
  if (mem || !file || offset != 0 || length != 0) return 0;
  // The whole file is read here; nothing keeps it open afterwards.
  auto module = LoadModule(static_cast<const char*>(file), flags);
  if (!module) return 0;
  AudioLock lock;
  g_player.module_ = std::move(module);
  g_player.playing_ = false;
  return 1;
}

BOOL BASSMOD_MusicPlay() {
  AudioLock lock;
  if (!g_player.module_) return 0;
  g_player.module_->set_position_order_row(0, 0);
  g_player.playing_ = true;
  return 1;
}

BOOL BASSMOD_MusicStop() {
  AudioLock lock;
  g_player.playing_ = false;
  return 1;
}

void BASSMOD_MusicFree() {
  std::unique_ptr<openmpt::module> old;
  {
    AudioLock lock;
    old = std::move(g_player.module_);
    g_player.playing_ = false;
  }
}

void BASSMOD_Free() {
  g_warmup.Wait();
  BASSMOD_MusicFree();
  if (!g_player.initialized) return;
  platform::Mixer::Instance().SetMusicSource(nullptr);
  platform::Mixer::Instance().Release();
  g_player.initialized = false;
}

namespace module_player {
bool Playing() { return g_player.module_ && g_player.playing_; }
}  // namespace module_player
