// platform/host_sdl.cpp — the real machine for marrowtune1: a fullscreen-desktop SDL window (the
// desktop mode is never changed), or a decorated resizable one in the window mode (Alt+Enter and
// F11 switch), showing the 640 x 480 RGB565 back buffer 4:3 centred on black, sharp at the
// largest integer scale and smooth from there to the final size (our own scaler into the window
// surface when there is no GPU); vsync kept on displays of 60 Hz and faster, our own 60 Hz clock
// elsewhere, presents dropped rather than the show slowed when a frame cannot make its slot; key
// characters from text input; focus as activation; quit on window close, SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and the display server's loss; the SDL audio device; message boxes.
#include "platform/host_sdl.h"

#include "platform/cp1252.h"
#include "platform/display_watch.h"
#include "platform/frame_convert.h"
#include "platform/frame_pacer.h"
#include "platform/soft_present.h"
#include "platform/window_geometry.h"

#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace platform {
namespace {

// The first quit signal's number.
volatile std::sig_atomic_t g_quit_signal = 0;
extern "C" void OnQuitSignal(int sig) {
  if (!g_quit_signal) g_quit_signal = sig;
}

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void SleepUntilNs(int64_t deadline) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(deadline % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    if (g_quit_signal) return;
  }
}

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

bool PathExists(const char* path) {
  struct stat st{};
  return ::stat(path, &st) == 0;
}

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The kernel drivers of the DRM cards (/sys/class/drm/cardN/device/driver), empty when none.
std::vector<std::string> DrmCardDrivers() {
  std::vector<std::string> drivers;
  DIR* dir = opendir("/sys/class/drm");
  if (!dir) return drivers;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // "card0", not its connectors ("card0-HDMI-A-1") nor the render nodes.
    if (name.size() < 5 || name.compare(0, 4, "card") != 0 ||
        name.find_first_not_of("0123456789", 4) != std::string::npos)
      continue;
    char target[512];
    const std::string link = "/sys/class/drm/" + name + "/device/driver";
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    const char* base = std::strrchr(target, '/');
    drivers.emplace_back(base ? base + 1 : target);
  }
  closedir(dir);
  return drivers;
}

// A kernel graphics device that hardware OpenGL could run on: NVIDIA's own, or a DRM card whose
// driver draws more than a plain frame buffer (a virtual machine's or a firmware frame buffer
// gets software OpenGL, which is dearer than our own software present).
bool HasGraphicsDevice() {
  if (PathExists("/dev/nvidiactl")) return true;
  if (!PathExists("/dev/dri")) return false;
  const std::vector<std::string> drivers = DrmCardDrivers();
  if (drivers.empty()) return true;  // cannot tell: let OpenGL's own name decide
  for (const std::string& d : drivers)
    if (!IsDisplayOnlyDrmDriver(d)) return true;
  return false;
}

// The name of the OpenGL implementation behind an OpenGL renderer (its context is current right
// after the renderer is made); empty for other renderers.
std::string GlRendererName(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name ||
      std::strncmp(info.name, "opengl", 6) != 0)
    return {};
  using GetString = const unsigned char* (*)(unsigned int);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* name = get ? get(kGlRenderer) : nullptr;
  return name ? reinterpret_cast<const char*>(name) : "";
}

// The window surface's pixels as our scaler writes them: 32-bit with 8-bit channels on byte
// boundaries. False for any other format (the renderer then presents).
bool SurfaceLayout(const SDL_Surface* surface, PixelLayout& layout) {
  if (!surface || !surface->format || surface->format->BytesPerPixel != 4) return false;
  const SDL_PixelFormat* f = surface->format;
  auto byte_channel = [](Uint32 mask, Uint8 shift) {
    return mask == (0xFFu << shift) && shift % 8 == 0;
  };
  if (!byte_channel(f->Rmask, f->Rshift) || !byte_channel(f->Gmask, f->Gshift) ||
      !byte_channel(f->Bmask, f->Bshift))
    return false;
  layout = PixelLayout{f->Rshift, f->Gshift, f->Bshift};
  return true;
}

void AudioTrampoline(void* userdata, Uint8* stream, int len) {
  auto* callback = static_cast<AudioCallback*>(userdata);
  callback->RenderAudio(reinterpret_cast<int16_t*>(stream), len / 4);
}

class SdlHost : public Host {
 public:
  explicit SdlHost(const SdlHostSettings& settings)
      : start_(std::chrono::steady_clock::now()), start_windowed_(settings.windowed) {
    // Interrupt, termination, hang-up (the terminal closed) and quit all end the show through
    // the normal shutdown. A hang-up the user asked to ignore (nohup) stays ignored.
    struct sigaction sa{};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGQUIT}) sigaction(sig, &sa, nullptr);
    struct sigaction hangup{};
    if (sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN)
      sigaction(SIGHUP, &sa, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // How the desktop names us in its lists of sound streams and of programs that keep the
    // screen saver away. The window's title and class stay as they are.
    SDL_SetHint(SDL_HINT_APP_NAME, "Marrowtune1");
    SDL_SetHint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, "Playing a music intro");
  }

  ~SdlHost() override {
    CloseAudio();
    // The display server is gone: nothing more is asked of the dead connection.
    if (display_lost_) return;
    DestroyWindow();
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }

  bool CreateWindow(const std::string& title, const IconImage* icon) override {
    if (window_) return true;
    if (!video_) {
      if (!StartVideo()) return false;
      video_ = true;
    }
    // The window is made hidden and shown once start-up is done (ShowWindow), so that a message
    // box of start-up stands over the desktop. Full screen, it is made as large as the display:
    // without a window manager nothing else would make it cover the screen.
    const SDL_Rect bounds = DisplayBounds(0);
    const WindowRect rect = start_windowed_ ? WindowedRect(UsableArea(0))
                                            : WindowRect{bounds.x, bounds.y, bounds.w, bounds.h};
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!start_windowed_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(title.c_str(), rect.x, rect.y, rect.w, rect.h, flags);
    if (!window_) {
      std::fprintf(stderr, "Marrowtune1: cannot create the window: %s\n", SDL_GetError());
      return false;
    }
    WatchDisplayConnection(window_);
    SDL_SetWindowMinimumSize(window_, kScreenWidth / 4, kScreenHeight / 4);
    fullscreen_window_ = !start_windowed_;
    shown_ = false;
    if (icon && icon->width > 0 && icon->height > 0 &&
        icon->argb.size() >= static_cast<size_t>(icon->width) * icon->height) {
      SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<uint32_t*>(icon->argb.data()), icon->width, icon->height, 32,
          icon->width * 4, SDL_PIXELFORMAT_ARGB8888);
      if (surface) {
        SDL_SetWindowIcon(window_, surface);
        SDL_FreeSurface(surface);
      }
    }
    ChoosePresentPath();
    SDL_StartTextInput();
    return true;
  }

  void DestroyWindow() override {
    DestroyTextures();
    soft_ = false;
    surface_ = nullptr;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    shown_ = false;
  }

  void ShowWindow() override {
    if (!window_ || shown_) return;
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);  // and the keyboard focus with it
    shown_ = true;
  }

  bool EnterFullscreen() override {
    // The window is already in the mode it was made in (full screen, or the window mode).
    if (!window_ || (!renderer_ && !soft_)) return false;
    if (!soft_ && !CreateTextures()) return false;
    has_frame_ = false;
    pacer_.Reset(vsync_);
    return true;
  }

  void LeaveFullscreen() override {
    DestroyTextures();
    has_frame_ = false;
    if (soft_) {
      ShowSoftFrame(nullptr);
    } else if (renderer_) {
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
      SDL_RenderPresent(renderer_);
    }
  }

  void Present(const uint16_t* pixels) override {
    if (soft_) {
      PresentSoft(pixels);
      return;
    }
    if (!renderer_ || !stream_) return;
    PresentLog::Frame times{};
    if (log_.On()) times.enter = NowNs();
    if (!pacer_.BeginFrame()) {
      log_.AddDropped(times.enter, pacer_.LastDeadline());
      return;
    }
    void* dest = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(stream_, nullptr, &dest, &pitch) == 0) {
      ConvertRgb565ToArgb(pixels, kScreenWidth, kScreenHeight, dest, pitch);
      SDL_UnlockTexture(stream_);
      has_frame_ = true;
    }
    DrawFrame();
    // The drawing is done now, before the wait, so that at the retrace only the finished
    // picture goes out (the renderer would otherwise draw its batch inside the swap).
    SDL_RenderFlush(renderer_);
    if (log_.On()) times.drawn = NowNs();
    pacer_.BeforePresent();
    if (log_.On()) {
      times.deadline = pacer_.LastDeadline();
      times.before = NowNs();
    }
    SDL_RenderPresent(renderer_);
    if (log_.On()) {
      times.after = NowNs();
      log_.Add(times);
    }
    if (pacer_.AfterPresent()) {
      SDL_RenderSetVSync(renderer_, 0);  // our own pacing from now on; never both
      vsync_ = false;
    }
  }

  void SetCursorVisible(bool visible) override {
    cursor_visible_ = visible;
    if (video_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }

  uint32_t Milliseconds() override {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }

  // The window's events are read (and only queued) while the program sleeps, so the desktop does
  // not take a long blocking wait for a hung window; keys are still handled afterwards, in order.
  void Sleep(uint32_t ms) override {
    Pump(0);
    SleepUntilNs(NowNs() + int64_t{ms} * 1'000'000);
  }

  bool QuitPending() override {
    Pump(0);
    return std::any_of(pending_.begin(), pending_.end(),
                       [](const HostEvent& e) { return e.kind == HostEvent::Kind::Quit; });
  }

  bool PollEvent(HostEvent& event) override {
    Pump(0);
    if (pending_.empty()) return false;
    event = pending_.front();
    pending_.pop_front();
    return true;
  }

  void WaitEvent(int timeout_ms) override {
    const int64_t end = timeout_ms < 0 ? INT64_MAX : NowNs() + int64_t{timeout_ms} * 1'000'000;
    while (true) {
      Pump(0);
      if (!pending_.empty()) return;
      const int64_t now = NowNs();
      if (now >= end) return;
      // In slices, so a quit signal is noticed soon.
      const int64_t slice = std::min<int64_t>(end - now, 50'000'000);
      if (video_) {
        SDL_WaitEventTimeout(nullptr, static_cast<int>(std::max<int64_t>(1, slice / 1'000'000)));
      } else {
        SleepUntilNs(now + slice);
      }
    }
  }

  bool OpenAudio(AudioCallback* callback) override {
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

  void CloseAudio() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (audio_driver_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_driver_ = false;
  }

  void LockAudio() override {
    if (device_ != 0) SDL_LockAudioDevice(device_);
  }
  void UnlockAudio() override {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
  }

  void ShowMessageBox(const std::string& caption, const std::string& text,
                      MessageBoxIcon icon) override {
    const std::string utf8_caption = cp1252::ToUtf8Text(caption);
    const std::string utf8_text = cp1252::ToUtf8Text(text);
    const Uint32 flags =
        icon == MessageBoxIcon::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    bool shown = false;
    if (video_) {
      // The box must be visible over the full-screen picture and usable with the mouse.
      const bool cursor = cursor_visible_;
      SDL_ShowCursor(SDL_ENABLE);
      // A hidden window is no parent: the box then stands on its own over the desktop.
      SDL_Window* parent = shown_ ? window_ : nullptr;
      shown = SDL_ShowSimpleMessageBox(flags, utf8_caption.c_str(), utf8_text.c_str(), parent) == 0;
      SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
    }
    if (!shown || !window_) std::fprintf(stderr, "%s: %s\n", utf8_caption.c_str(), utf8_text.c_str());
  }

  uint32_t RandomSeed() override {
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count();
    return static_cast<uint32_t>(ns ^ (ns >> 32));
  }

 private:
  // Without a graphics device, OpenGL is a software rasteriser: it costs a JIT compiler's memory
  // and start-up time, and a long, uneven swap; with only a software OpenGL the same holds. There
  // our own scaler writes the final picture into the window surface (no renderer at all). A
  // renderer named in the environment is always used as asked.
  void ChoosePresentPath() {
    const bool named = EnvironmentSet("SDL_RENDER_DRIVER");
    bool software = !named && !HasGraphicsDevice();
    if (!software) {
      renderer_ = SDL_CreateRenderer(window_, -1,
                                     SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC |
                                         SDL_RENDERER_TARGETTEXTURE);
      if (!named && renderer_) {
        SDL_RendererInfo info{};
        const bool soft_renderer = SDL_GetRendererInfo(renderer_, &info) == 0 &&
                                   (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        if (soft_renderer || IsSoftwareGlRenderer(GlRendererName(renderer_))) {
          SDL_DestroyRenderer(renderer_);
          renderer_ = nullptr;
          software = true;
        }
      }
    }
    if (software) {
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      PixelLayout layout;
      soft_ = SurfaceLayout(SDL_GetWindowSurface(window_), layout);
      if (soft_) {
        vsync_ = false;
        ShowSoftFrame(nullptr);
        return;
      }
      // A window format our scaler does not write: SDL's software renderer into the window.
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
      vsync_ = false;
    }
    if (!renderer_)
      renderer_ = SDL_CreateRenderer(window_, -1,
                                     SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC |
                                         SDL_RENDERER_TARGETTEXTURE);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_) {
      SDL_RendererInfo info{};
      vsync_ = !software && SDL_GetRendererInfo(renderer_, &info) == 0 &&
               (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
      SDL_RenderPresent(renderer_);
    }
  }

  // Makes sure the scaler fits the window surface as it is now (it is made anew when the window
  // changes size). A new surface is cleared to black once; later frames only write the picture.
  SDL_Surface* SoftSurface() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    PixelLayout layout;
    if (!surface || !SurfaceLayout(surface, layout)) {
      surface_ = nullptr;
      return nullptr;
    }
    if (surface != surface_ || surface->w != surface_w_ || surface->h != surface_h_ ||
        surface->pixels != surface_pixels_) {
      surface_ = surface;
      surface_w_ = surface->w;
      surface_h_ = surface->h;
      surface_pixels_ = surface->pixels;
      picture_ = FitPicture(surface->w, surface->h);
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      whole_update_ = true;
      presenter_.Configure(kScreenWidth, kScreenHeight, picture_.w, picture_.h, layout);
    }
    return surface;
  }

  // Writes a frame (or black, for null) into the window surface; true when there is one to show.
  bool DrawSoftFrame(const uint16_t* pixels) {
    SDL_Surface* surface = SoftSurface();
    if (!surface) return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    if (pixels && picture_.w > 0) {
      auto* at = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(picture_.y) * surface->pitch +
                 static_cast<ptrdiff_t>(picture_.x) * 4;
      presenter_.Present(pixels, at, surface->pitch);
    } else {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      whole_update_ = true;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return true;
  }

  // Puts the surface on screen: all of it after a change, else only the picture.
  void UpdateSoftWindow() {
    if (!surface_) return;
    if (whole_update_ || picture_.w <= 0) {
      if (SDL_UpdateWindowSurface(window_) == 0) whole_update_ = false;
    } else {
      const SDL_Rect rect{picture_.x, picture_.y, picture_.w, picture_.h};
      SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    }
  }

  // Shows a frame, or black for null, at once (unpaced).
  void ShowSoftFrame(const uint16_t* pixels) {
    if (DrawSoftFrame(pixels)) UpdateSoftWindow();
  }

  void PresentSoft(const uint16_t* pixels) {
    if (!pixels) return;
    PresentLog::Frame times{};
    if (log_.On()) times.enter = NowNs();
    if (!pacer_.BeginFrame()) {
      log_.AddDropped(times.enter, pacer_.LastDeadline());
      return;
    }
    // The frame is kept for a redraw after the window is uncovered or resized.
    std::memcpy(last_frame_.data(), pixels, last_frame_.size() * sizeof last_frame_[0]);
    has_frame_ = true;
    const bool drawn = DrawSoftFrame(pixels);
    if (log_.On()) times.drawn = NowNs();
    pacer_.BeforePresent();
    if (log_.On()) {
      times.deadline = pacer_.LastDeadline();
      times.before = NowNs();
    }
    if (drawn) UpdateSoftWindow();
    if (log_.On()) {
      times.after = NowNs();
      log_.Add(times);
    }
    pacer_.AfterPresent();  // no vsync here: it only learns what a frame costs
  }

  bool CreateTextures() {
    if (!stream_) {
      stream_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  kScreenWidth, kScreenHeight);
      if (!stream_) {
        std::fprintf(stderr, "Marrowtune1: cannot create the frame texture: %s\n", SDL_GetError());
        return false;
      }
      // Without render targets there is no sharp integer step: smooth all the way.
      targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
      stream_mode_ = targets_ ? SDL_ScaleModeNearest : SDL_ScaleModeLinear;
      SDL_SetTextureScaleMode(stream_, stream_mode_);
    }
    return true;
  }

  void DestroyTextures() {
    if (scaled_) SDL_DestroyTexture(scaled_);
    scaled_ = nullptr;
    scaled_factor_ = 0;
    if (stream_) SDL_DestroyTexture(stream_);
    stream_ = nullptr;
  }

  // Draws the current frame: 4:3, centred on black; nearest to the largest integer multiple
  // that fits, then linear to the final size.
  void DrawFrame() {
    int out_w = 0, out_h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0 || out_w <= 0 || out_h <= 0)
      return;
    SDL_Rect dst{};
    if (int64_t{out_w} * 3 >= int64_t{out_h} * 4) {
      dst.h = out_h;
      dst.w = out_h * 4 / 3;
    } else {
      dst.w = out_w;
      dst.h = out_w * 3 / 4;
    }
    dst.x = (out_w - dst.w) / 2;
    dst.y = (out_h - dst.h) / 2;
    const int factor = std::max(1, std::min(dst.w / kScreenWidth, dst.h / kScreenHeight));

    // At scale 1 the sharp step would be a plain copy: the frame goes smooth straight to the
    // final size. A texture's scale mode only changes here, between frames: the renderer
    // batches its copies, so a mode changed between two copies would apply to both.
    SDL_Texture* source = stream_;
    const bool sharp_step = targets_ && factor > 1;
    const SDL_ScaleMode stream_mode = sharp_step ? SDL_ScaleModeNearest : SDL_ScaleModeLinear;
    if (stream_mode_ != stream_mode && SDL_SetTextureScaleMode(stream_, stream_mode) == 0)
      stream_mode_ = stream_mode;
    if (sharp_step) {
      if (scaled_factor_ != factor) {
        if (scaled_) SDL_DestroyTexture(scaled_);
        scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                    kScreenWidth * factor, kScreenHeight * factor);
        scaled_factor_ = scaled_ ? factor : 0;
        if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
      }
      if (scaled_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
        SDL_RenderCopy(renderer_, stream_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        source = scaled_;
      }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source, nullptr, &dst);
  }

  // Shows the last frame again (after the window was uncovered or resized), unpaced.
  void Redraw() {
    if (soft_) {
      ShowSoftFrame(has_frame_ ? last_frame_.data() : nullptr);
      return;
    }
    if (!renderer_) return;
    if (stream_ && has_frame_) {
      DrawFrame();
    } else {
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
    }
    SDL_RenderPresent(renderer_);
  }

  // Between full screen and the window mode; the show runs on. The window comes back where and
  // as large as it last was, the first time at its starting size. Its place is kept as its
  // frame's corner, which is what a window manager places: SDL adds the border it knows of.
  void ToggleFullscreen() {
    if (!window_) return;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    int top = 0, left = 0, bottom = 0, right = 0;
    if (fullscreen_window_) {
      if (SDL_SetWindowFullscreen(window_, 0) != 0) return;
      fullscreen_window_ = false;
      if (!have_windowed_) windowed_ = WindowedRect(UsableArea(display));
      SDL_SetWindowBordered(window_, SDL_TRUE);
      SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
      if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = 0;
      SDL_SetWindowPosition(window_, windowed_.x + left, windowed_.y + top);
    } else {
      if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = 0;
      SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
      SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
      windowed_.x -= left;
      windowed_.y -= top;
      have_windowed_ = true;
      // Over the whole display first: without a window manager nothing else puts it there.
      const SDL_Rect bounds = DisplayBounds(display);
      SDL_SetWindowPosition(window_, bounds.x, bounds.y);
      SDL_SetWindowSize(window_, bounds.w, bounds.h);
      if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
      fullscreen_window_ = true;
    }
    Redraw();
  }

  static SDL_Rect DisplayBounds(int display) {
    SDL_Rect r{0, 0, 2 * kScreenWidth, 2 * kScreenHeight};
    if (SDL_GetDisplayBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0)
      r = SDL_Rect{0, 0, 2 * kScreenWidth, 2 * kScreenHeight};
    return r;
  }

  // The display less the desktop's panels and docks, where the window manager tells.
  static WindowRect UsableArea(int display) {
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0)
      r = DisplayBounds(display);
    return WindowRect{r.x, r.y, r.w, r.h};
  }

  void Push(HostEvent::Kind kind, uint8_t ch = 0) { pending_.push_back(HostEvent{kind, ch}); }

  // The display server went away: a quit request, and from now on the window and everything on
  // it are forgotten unasked (any call would go to the dead connection).
  void ForgetLostDisplay() {
    if (display_lost_ || !DisplayConnectionLost()) return;
    display_lost_ = true;
    std::fprintf(stderr, "Marrowtune1: the connection to the display was lost\n");
    Push(HostEvent::Kind::Quit);
    stream_ = scaled_ = nullptr;
    renderer_ = nullptr;
    surface_ = nullptr;
    soft_ = false;
    window_ = nullptr;
    video_ = false;
  }

  // Turns pending SDL events (and a quit signal, and the display's loss) into host events.
  void Pump(int) {
    if (g_quit_signal && !quit_signalled_) {
      quit_signalled_ = true;
      Push(HostEvent::Kind::Quit);
    }
    ForgetLostDisplay();
    if (!video_) return;
    SDL_Event e;
    while (!DisplayConnectionLost() && SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          Push(HostEvent::Kind::Quit);
          break;
        case SDL_TEXTINPUT:
          for (const char byte : cp1252::FromUtf8(e.text.text))
            Push(HostEvent::Kind::Char, static_cast<uint8_t>(byte));
          break;
        case SDL_KEYDOWN: {
          const SDL_Keycode key = e.key.keysym.sym;
          const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
          if (((key == SDLK_RETURN || key == SDLK_KP_ENTER) && alt) || key == SDLK_F11) {
            if (!e.key.repeat) ToggleFullscreen();
          } else if (key == SDLK_ESCAPE) {
            Push(HostEvent::Kind::Char, 27);
          } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
            Push(HostEvent::Kind::Char, 13);
          } else if (key == SDLK_BACKSPACE) {
            Push(HostEvent::Kind::Char, 8);
          } else if (key == SDLK_TAB && !alt) {
            Push(HostEvent::Kind::Char, 9);
          }
          break;
        }
        case SDL_WINDOWEVENT:
          switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED:
              Push(HostEvent::Kind::Activate);
              break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
              Push(HostEvent::Kind::Deactivate);
              break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
              Redraw();
              break;
            default:
              break;
          }
          break;
        case SDL_RENDER_DEVICE_RESET:
          // Every texture is gone: make the frame texture again, the scaled one on demand.
          if (stream_) {
            DestroyTextures();
            CreateTextures();
            has_frame_ = false;
          }
          break;
        default:
          break;
      }
    }
    ForgetLostDisplay();
  }

  // Brings up a video driver that shows on a real screen: the one the environment names, else
  // the display servers this session has and then the console. SDL's off-screen and dummy
  // drivers show nothing, so without a display the window cannot be made.
  bool StartVideo() {
    const char* named = std::getenv("SDL_VIDEODRIVER");
    const bool chosen = named && *named;
    if (!chosen) {
      std::string order;
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      const char* x11 = std::getenv("DISPLAY");
      if (wayland && *wayland) order += "wayland,";
      if (x11 && *x11) order += "x11,";
      order += "kmsdrm";
      SDL_SetHint(SDL_HINT_VIDEODRIVER, order.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "Marrowtune1: no display (%s)\n", SDL_GetError());
      return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!chosen && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      std::fprintf(stderr, "Marrowtune1: no display\n");
      return false;
    }
    return true;
  }

  // Brings up an audio driver: the one the environment names, else the first that starts in
  // SDL's own order, leaving out only the drivers that play straight to sound hardware this
  // machine does not have. Without sound hardware, SDL's own first choices there (ALSA, then
  // sndio) start, fail to open and fill the terminal with their libraries' complaints, where the
  // sound servers fail quietly.
  bool StartAudioDriver() {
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
  bool cursor_visible_ = true, quit_signalled_ = false, audio_driver_ = false;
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
  std::vector<uint16_t> last_frame_ = std::vector<uint16_t>(size_t{kScreenWidth} * kScreenHeight);
  std::deque<HostEvent> pending_;
};

}  // namespace

std::unique_ptr<Host> CreateSdlHost(const SdlHostSettings& settings) {
  return std::make_unique<SdlHost>(settings);
}

int QuitSignal() { return g_quit_signal; }

}  // namespace platform
