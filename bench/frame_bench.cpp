// bench/frame_bench.cpp — what one frame of the main show costs, drawn by the program's own code
// with the shipped pictures, font and ticker texts: the background, the big logo, five balls,
// sixteen big-font glyphs on the wave, the two ticker strips and the status lines. Beside it, in
// the same run:
//   the floor: a memcpy of the bytes the frame writes (every rectangle it draws, once);
//   the same frame with SDL2's run-length-accelerated colour-key blits, each pattern its own
//   surface (a pattern cut out of a wide sheet would make SDL walk every run of the sheet's full
//   rows, which is not the best use of SDL). The tickers and the text are ours on both sides: SDL
//   has no OR copy and no text.
// Before timing, both frames are checked to be identical. Then the presenting path: the RGB565 to
// ARGB8888 conversion, and the conversion with the texture upload on an SDL renderer without a
// screen.
//
// --png=FILE writes the composed frame as a PNG, to look at.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assets/catalogue.h"
#include "assets/embedded.h"
#include "audio/jukebox.h"
#include "controls/controls.h"
#include "platform/components/dxdraw.h"
#include "platform/components/fonts.h"
#include "platform/components/forms.h"
#include "platform/components/image_list.h"
#include "platform/gfx/dib.h"
#include "platform/host/host.h"
#include "platform/host/host_virtual.h"
#include "platform/sdl/internal/frame_convert.h"
#include "scrollers/big_font.h"
#include "scrollers/tickers.h"
#include "sprites/balls.h"
#include "sprites/sprite_engine.h"
#include "stage/scene_state.h"

namespace {

// ---- The main show's state, set up as start-up leaves it ----------------------------------------

struct Show {
  platform::VirtualHost host;
  TDXDraw draw;
  TDXImageList images{&draw};
  std::unique_ptr<TSpriteEngine> engine;
  std::string dir;
  std::vector<Surface> converted;  // per picture, its RGB565 pixels

  Show() {
    platform::SetHost(&host);
    host.CreateWindow("frame bench", nullptr);
    assets::LoadPictures(images);
    // The pictures as SDL's side gets them, converted from their files (the list keeps no
    // indices: it reads the files again when a picture is first drawn).
    for (const assets::PictureEntry& e : assets::kPictures)
      converted.push_back(DibToSurface(ReadDib(assets::FindEmbedded(e.file))));
    draw.StartDisplay();
    engine = std::make_unique<TSpriteEngine>(&draw.BackBuffer());
    TheStage = {&draw, &images, nullptr, engine.get(), nullptr};
    ResetSceneState();
    FillSongTable();
    CurrentSong = 10;
    SfxEnabled = true;
    ScrollersActive = true;
    RegisterFont();
    BuildTickers();
    PlaceSprites();
  }
  ~Show() {
    engine.reset();
    ReleaseTickerStrip(UrlTicker);
    ReleaseTickerStrip(GreetTicker);
    RemoveFontResourceA(FontPath().c_str());
    std::filesystem::remove_all(dir);
    TheStage = {};
    draw.Finalize();
    platform::SetHost(nullptr);
  }

  std::string FontPath() const { return dir + "/" + assets::kFontFile; }

  void RegisterFont() {
    char tmpl[] = "/tmp/mt-frame-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    const auto bytes = assets::FindEmbedded(assets::kFontFile);
    std::ofstream(FontPath(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (AddFontResourceA(FontPath().c_str()) == 0) {
      std::fprintf(stderr, "frame bench: the embedded font does not load\n");
      std::exit(1);
    }
  }

  void BuildTickers() {
    auto memo = [](assets::TextCarrier carrier) {
      auto m = std::make_unique<TMemo>();
      m->Lines = assets::CarrierLines(carrier);
      return m;
    };
    auto greet = memo(assets::GreetingsScroller), url = memo(assets::URLScroller);
    BuildTickerStrip(GreetTicker, greet, true);
    BuildTickerStrip(UrlTicker, url, false);
    // Well into the texts, so both strips show letters across the screen.
    GreetTicker.Offset = 900;
    UrlTicker.Offset = 1300;
  }

  // Five balls in the box at different roll frames, and sixteen glyphs on the standing wave,
  // 40 pixels apart from the left edge to the right one (the show runs them 60 apart, so this
  // frame draws a few more than the show ever does).
  void PlaceSprites() {
    const double balls[5][2] = {{74, 354}, {150, 200}, {260, 40}, {340, 300}, {456, 120}};
    for (int i = 0; i < 5; ++i) {
      TBall* b = engine->Create<TBall>(balls[i][0], balls[i][1], 1.0, 0.0, 0, 0);
      b->FramePos = i;
    }
    const char text[] = "MARROWTUNE1 2024";
    for (int i = 0; i < 16; ++i) {
      const double x = -20 + 40 * i;
      TBigFont* g = engine->Create<TBigFont>(x, 0.0, 3, std::string(1, text[i]));
      g->FramePos = 0;  // where the first frame step leaves it
      g->WavePhase = 0.03 * (880 - x) / 4;
      g->Y = std::sin(g->WavePhase) * (std::cos(g->WavePhase) * 80) + 80;
    }
  }

  void Tickers() {
    DrawUrlTicker();
    DrawGreetTicker();
    DrawStatusOverlay();
  }

  // The drawing of the main show's tick, as the frame handler does it.
  void ComposeOurs() {
    DrawPattern(assets::Background, 0, 0, 0);
    DrawPattern(assets::Biglogo, LogoX(), 270, 0);
    engine->DrawAll();
    Tickers();
  }

  int LogoX() const { return (640 - PictureItem(assets::Biglogo).Width()) / 2; }
};

Show& TheShow() {
  static Show show;
  return show;
}

// ---- The same pictures as SDL surfaces with run-length-accelerated colour keys -----------------

struct SdlFrame {
  // surfaces[item][pattern]: each pattern of each picture cut out into its own RGB565 surface.
  std::vector<std::vector<SDL_Surface*>> surfaces;
  SDL_Surface* screen = nullptr;

  explicit SdlFrame(Show& show) {
    for (size_t i = 0; i < show.images.Items.size(); ++i) {
      const auto& item = show.images.Items[i];
      const Surface& pixels = show.converted[i];
      std::vector<SDL_Surface*>& patterns = surfaces.emplace_back();
      for (int p = 0; p < item->PatternTotal(); ++p) {
        const TRect r = item->PatternRect(p);
        SDL_Surface* s =
            SDL_CreateRGBSurfaceWithFormat(0, r.Width(), r.Height(), 16, SDL_PIXELFORMAT_RGB565);
        if (!s) {
          std::fprintf(stderr, "frame bench: SDL surface: %s\n", SDL_GetError());
          std::exit(1);
        }
        for (int y = 0; y < r.Height(); ++y)
          std::memcpy(static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch,
                      pixels.Row(r.Top + y) + r.Left, static_cast<size_t>(r.Width()) * 2);
        if (item->Transparent)
          SDL_SetColorKey(s, SDL_TRUE | SDL_RLEACCEL, ColorToRGB565(item->TransparentColor));
        patterns.push_back(s);
      }
    }
    Surface& back = show.draw.BackBuffer();
    screen = SDL_CreateRGBSurfaceWithFormatFrom(back.Pixels(), back.Width(), back.Height(), 16,
                                                back.Width() * 2, SDL_PIXELFORMAT_RGB565);
  }
  ~SdlFrame() {
    for (auto& patterns : surfaces)
      for (SDL_Surface* s : patterns) SDL_FreeSurface(s);
    SDL_FreeSurface(screen);
  }

  void Blit(int item, int pattern, int x, int y) {
    SDL_Rect at{x, y, 0, 0};
    SDL_BlitSurface(surfaces[static_cast<size_t>(item)][static_cast<size_t>(pattern)], nullptr,
                    screen, &at);
  }

  void Compose(Show& show) {
    Blit(assets::Background, 0, 0, 0);
    Blit(assets::Biglogo, 0, show.LogoX(), 270);
    for (TSprite* sprite : show.engine->DrawOrder()) {
      auto* image = static_cast<TImageSprite*>(sprite);
      int index = 0;
      while (index < assets::kPictureCount - 1 && &PictureItem(index) != image->PictureItem)
        ++index;
      Blit(index, image->Pattern(), static_cast<int>(std::trunc(image->X)),
           static_cast<int>(std::trunc(image->Y)));
    }
    show.Tickers();
  }
};

// The bytes the frame writes: each picture's rectangle clipped to the screen, and the two ticker
// strips (640 x 8 each). The status lines' few glyphs are left out (well under 1 %).
size_t FrameBytes(Show& show) {
  auto clipped = [](int x, int y, int w, int h) {
    const int l = std::max(0, x), t = std::max(0, y), r = std::min(640, x + w),
              b = std::min(480, y + h);
    return r > l && b > t ? static_cast<size_t>(r - l) * static_cast<size_t>(b - t) : size_t{0};
  };
  size_t pixels = 640 * 480 + clipped(show.LogoX(), 270, PictureItem(assets::Biglogo).Width(),
                                      PictureItem(assets::Biglogo).Height());
  for (TSprite* sprite : show.engine->DrawOrder()) {
    auto* image = static_cast<TImageSprite*>(sprite);
    pixels +=
        clipped(static_cast<int>(std::trunc(image->X)), static_cast<int>(std::trunc(image->Y)),
                image->PictureItem->Width(), image->PictureItem->Height());
  }
  pixels += 2 * 640 * 8;
  return pixels * 2;
}

SdlFrame& TheSdlFrame() {
  static SdlFrame frame(TheShow());
  return frame;
}

// Both composers draw the same pixels (and the frame is not blank).
bool CheckFrames(const char* png) {
  Show& show = TheShow();
  const int url = UrlTicker.Offset, greet = GreetTicker.Offset;
  show.ComposeOurs();
  const std::vector<uint16_t> ours(show.draw.BackBuffer().Pixels(),
                                   show.draw.BackBuffer().Pixels() + 640 * 480);
  if (png && !platform::WritePng565(png, ours.data(), 640, 480))
    std::fprintf(stderr, "frame bench: cannot write %s\n", png);
  UrlTicker.Offset = url;
  GreetTicker.Offset = greet;
  blit::Fill(show.draw.BackBuffer(), Rect(0, 0, 640, 480), 0x1234);
  TheSdlFrame().Compose(show);
  const uint16_t* theirs = show.draw.BackBuffer().Pixels();
  long differ = 0;
  for (int i = 0; i < 640 * 480; ++i) differ += ours[static_cast<size_t>(i)] != theirs[i];
  if (differ) std::fprintf(stderr, "frame bench: %ld pixels differ from SDL's frame\n", differ);
  if (show.engine->Count() != 21) {
    std::fprintf(stderr, "frame bench: %d sprites, not 21\n", show.engine->Count());
    return false;
  }
  return differ == 0;
}

void BM_MainShowFrame(benchmark::State& state) {
  Show& show = TheShow();
  for (auto _ : state) {
    show.ComposeOurs();
    benchmark::ClobberMemory();
  }
}

void BM_MainShowFrame_Floor(benchmark::State& state) {
  const size_t bytes = FrameBytes(TheShow());
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(bytes) + " bytes");
}

void BM_MainShowFrame_SdlRle(benchmark::State& state) {
  Show& show = TheShow();
  SdlFrame& sdl = TheSdlFrame();
  for (auto _ : state) {
    sdl.Compose(show);
    benchmark::ClobberMemory();
  }
}

// The parts of our frame, to see where the time goes.
void BM_Part_Background(benchmark::State& state) {
  TheShow();
  for (auto _ : state) {
    DrawPattern(assets::Background, 0, 0, 0);
    benchmark::ClobberMemory();
  }
}
void BM_Part_Logo(benchmark::State& state) {
  Show& show = TheShow();
  for (auto _ : state) {
    DrawPattern(assets::Biglogo, show.LogoX(), 270, 0);
    benchmark::ClobberMemory();
  }
}
void BM_Part_Sprites(benchmark::State& state) {
  Show& show = TheShow();
  for (auto _ : state) {
    show.engine->DrawAll();
    benchmark::ClobberMemory();
  }
}
void BM_Part_TickersAndStatus(benchmark::State& state) {
  Show& show = TheShow();
  for (auto _ : state) {
    show.Tickers();
    benchmark::ClobberMemory();
  }
}

// ---- Presenting ---------------------------------------------------------------------------------

void BM_Present_Convert(benchmark::State& state) {
  Show& show = TheShow();
  show.ComposeOurs();
  std::vector<uint32_t> out(640 * 480);
  for (auto _ : state) {
    platform::ConvertRgb565ToArgb(show.draw.BackBuffer().Pixels(), 640, 480, out.data(), 640 * 4);
    benchmark::ClobberMemory();
  }
}

// The conversion into a streaming texture and its upload, on a window of SDL's screenless
// drivers: the off-screen one renders with OpenGL (a real upload), the dummy one in software.
struct Screenless {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::string label;

  explicit Screenless(const char* driver) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    window = SDL_CreateWindow("frame bench", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    if (window) renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer)
      texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  640, 480);
    SDL_RendererInfo info{};
    if (renderer && SDL_GetRendererInfo(renderer, &info) == 0)
      label = std::string(driver) + " driver, " + info.name + " renderer";
  }
  ~Screenless() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

void ConvertAndUpload(benchmark::State& state, const char* driver, bool draw) {
  Show& show = TheShow();
  show.ComposeOurs();
  Screenless screen(driver);
  if (!screen.texture) {
    state.SkipWithError((std::string("no texture on the ") + driver + " driver").c_str());
    return;
  }
  for (auto _ : state) {
    void* dest = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(screen.texture, nullptr, &dest, &pitch) == 0) {
      platform::ConvertRgb565ToArgb(show.draw.BackBuffer().Pixels(), 640, 480, dest, pitch);
      SDL_UnlockTexture(screen.texture);
    }
    if (draw) {
      SDL_RenderCopy(screen.renderer, screen.texture, nullptr, nullptr);
      SDL_RenderFlush(screen.renderer);
    }
  }
  state.SetLabel(screen.label);
}

void BM_Present_ConvertUpload_Offscreen(benchmark::State& state) {
  ConvertAndUpload(state, "offscreen", false);
}
void BM_Present_ConvertUploadDraw_Offscreen(benchmark::State& state) {
  ConvertAndUpload(state, "offscreen", true);
}
void BM_Present_ConvertUpload_Dummy(benchmark::State& state) {
  ConvertAndUpload(state, "dummy", false);
}

BENCHMARK(BM_MainShowFrame_Floor);
BENCHMARK(BM_MainShowFrame);
BENCHMARK(BM_MainShowFrame_SdlRle);
BENCHMARK(BM_Part_Background);
BENCHMARK(BM_Part_Logo);
BENCHMARK(BM_Part_Sprites);
BENCHMARK(BM_Part_TickersAndStatus);
BENCHMARK(BM_Present_Convert);
BENCHMARK(BM_Present_ConvertUpload_Offscreen);
BENCHMARK(BM_Present_ConvertUploadDraw_Offscreen);
BENCHMARK(BM_Present_ConvertUpload_Dummy);

}  // namespace

int main(int argc, char** argv) {
  const char* png = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--png=", 6) == 0) {
      png = argv[i] + 6;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  if (!CheckFrames(png)) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
