// platform/sdl/present.cpp — the SDL host's presents: the choice between the renderer (a streaming
// texture drawn scaled by the GPU) and our own scaler into the window surface, each frame paced,
// converted and drawn 4:3 centred on black, and the last frame shown again on demand.
#include "platform/sdl/internal/frame_convert.h"
#include "platform/sdl/internal/frame_pacer.h"
#include "platform/sdl/internal/sdl_host.h"
#include "platform/sdl/internal/soft_present.h"

#include <SDL.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace sdl_host {
namespace {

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

}  // namespace

bool SdlHost::EnterFullscreen() {
  // The window is already in the mode it was made in (full screen, or the window mode).
  if (!window_ || (!renderer_ && !soft_)) return false;
  if (!soft_ && !CreateTextures()) return false;
  has_frame_ = false;
  shows_kept_ = false;
  pacer_.Reset(vsync_);
  return true;
}

void SdlHost::LeaveFullscreen() {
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

void SdlHost::Present(const uint16_t* pixels) {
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

// Without a graphics device, OpenGL is a software rasteriser: it costs a JIT compiler's memory
// and start-up time, and a long, uneven swap; with only a software OpenGL the same holds. There
// our own scaler writes the final picture into the window surface (no renderer at all). A
// renderer named in the environment is always used as asked.
void SdlHost::ChoosePresentPath() {
  const bool named = EnvironmentSet("SDL_RENDER_DRIVER");
  bool software = !named && !HasGraphicsDevice();
  if (!software) {
    renderer_ = SDL_CreateRenderer(
        window_, -1,
        SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!named && renderer_) {
      SDL_RendererInfo info{};
      const bool soft_renderer =
          SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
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
    renderer_ = SDL_CreateRenderer(
        window_, -1,
        SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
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
SDL_Surface* SdlHost::SoftSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  PixelLayout layout;
  if (!surface || !SurfaceLayout(surface, layout)) {
    surface_ = nullptr;
    shows_kept_ = false;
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
    shows_kept_ = false;
    presenter_.Configure(kScreenWidth, kScreenHeight, picture_.w, picture_.h, layout);
  }
  return surface;
}

// Writes a frame (or black, for null) into the window surface; true when there is one to show.
// A frame presented over the one the window shows is written only where it differs from it
// (the X server then copies only that too); any other is written whole.
bool SdlHost::DrawSoftFrame(const uint16_t* pixels, bool over_shown) {
  SDL_Surface* surface = SoftSurface();
  if (!surface) return false;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  written_.clear();
  if (pixels && picture_.w > 0) {
    auto* at = static_cast<uint8_t*>(surface->pixels) +
               static_cast<ptrdiff_t>(picture_.y) * surface->pitch +
               static_cast<ptrdiff_t>(picture_.x) * 4;
    if (over_shown && shows_kept_) {
      TrackChanges(pixels, last_frame_.data(), kScreenWidth, kScreenHeight, changes_.data());
      presenter_.PresentChanges(pixels, changes_.data(), at, surface->pitch, written_);
    } else {
      if (pixels != last_frame_.data())
        std::memcpy(last_frame_.data(), pixels, last_frame_.size() * sizeof last_frame_[0]);
      presenter_.Present(pixels, at, surface->pitch);
      written_.push_back(PictureRect{0, 0, picture_.w, picture_.h});
    }
    shows_kept_ = true;
  } else {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    whole_update_ = true;
    shows_kept_ = false;
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return true;
}

// Puts the surface on screen: all of it after a change, else what was written, as whole window
// rows where it is wide (the X server copies whole rows of a window's image much faster than
// parts of rows: all of a window faster than the picture alone).
void SdlHost::UpdateSoftWindow() {
  if (!surface_) return;
  if (whole_update_ || picture_.w <= 0) {
    if (SDL_UpdateWindowSurface(window_) == 0) whole_update_ = false;
    return;
  }
  WindowUpdates(written_, picture_, surface_w_, updates_);
  rects_.clear();
  for (const PictureRect& r : updates_) rects_.push_back(SDL_Rect{r.x, r.y, r.w, r.h});
  if (!rects_.empty())
    SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
}

// Shows a frame, or black for null, at once (unpaced).
void SdlHost::ShowSoftFrame(const uint16_t* pixels) {
  if (DrawSoftFrame(pixels)) UpdateSoftWindow();
}

void SdlHost::PresentSoft(const uint16_t* pixels) {
  if (!pixels) return;
  PresentLog::Frame times{};
  if (log_.On()) times.enter = NowNs();
  if (!pacer_.BeginFrame()) {
    log_.AddDropped(times.enter, pacer_.LastDeadline());
    return;
  }
  // The frame is kept, for the next frame's changes and for a redraw after the window is
  // uncovered or resized.
  has_frame_ = true;
  const bool drawn = DrawSoftFrame(pixels, true);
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

bool SdlHost::CreateTextures() {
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

void SdlHost::DestroyTextures() {
  if (scaled_) SDL_DestroyTexture(scaled_);
  scaled_ = nullptr;
  scaled_factor_ = 0;
  if (stream_) SDL_DestroyTexture(stream_);
  stream_ = nullptr;
}

// Draws the current frame: 4:3, centred on black; nearest to the largest integer multiple
// that fits, then linear to the final size.
void SdlHost::DrawFrame() {
  int out_w = 0, out_h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0 || out_w <= 0 || out_h <= 0) return;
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
void SdlHost::Redraw() {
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

}  // namespace sdl_host
}  // namespace platform
