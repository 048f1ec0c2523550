// bench/blit_bench.cpp — the blitters against SDL2's own surface blitters on the same pixels:
// a keyed ball, logo and glyph (ours through their opaque runs, as the picture list draws them,
// against SDL's run-length blits), a full-screen opaque copy, a keyed stretch of the logo, a
// ticker strip OR-ed over the screen (against SDL's best for that picture, white letters on
// black: a run-length keyed blit of the strip's visible part as a surface of its own; and
// against the copy floor, a memcpy of the bytes the strip covers), and a whole main-show-like
// frame (also with the program's own status lines). Before timing, it checks that both sides
// draw identical pixels, and stops if they do not.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/jukebox.h"
#include "controls/controls.h"
#include "platform/components/dxdraw.h"
#include "platform/gfx/surface.h"
#include "platform/host/host_virtual.h"
#include "stage/scene_state.h"

namespace {

constexpr uint16_t kKey = 0x0000;

// ---- Test pictures (deterministic, shaped like the show's) -------------------------------------

uint16_t Rgb(int r, int g, int b) {
  return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

Surface MakeBackground() {
  Surface s(640, 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) s.At(x, y) = Rgb(x / 5, 40 + y / 4, 90 + (x ^ y) % 64);
  return s;
}

// A checkered disc filling its cell: about 78 % of the pixels opaque.
Surface MakeBall() {
  Surface s(114, 114);
  for (int y = 0; y < 114; ++y)
    for (int x = 0; x < 114; ++x) {
      const double dx = x - 56.5, dy = y - 56.5;
      if (dx * dx + dy * dy > 57.0 * 57.0) continue;
      s.At(x, y) = ((x / 14 + y / 14) & 1) ? Rgb(255, 255, 255) : Rgb(220, 20, 30);
    }
  return s;
}

// Block letters in two rows: runs of opaque pixels, a little under half of the picture.
Surface MakeLogo() {
  Surface s(624, 185);
  for (int y = 0; y < 185; ++y)
    for (int x = 0; x < 624; ++x) {
      const int row = y < 90 ? 0 : 1, ly = y % 95, cx = x % 78;
      const bool letter = ly > 8 && ly < 86 && cx > 6 && cx < 70;
      const bool hole = ly > 28 && ly < 66 && cx > 26 && cx < 50 + row * 6;
      if (letter && !hole) s.At(x, y) = Rgb(30 + ly * 2, 80 + cx, 255 - ly);
    }
  return s;
}

// A glyph cell: a thick ring, about 42 % opaque.
Surface MakeGlyph() {
  Surface s(60, 81);
  for (int y = 0; y < 81; ++y)
    for (int x = 0; x < 60; ++x) {
      const double dx = (x - 29.5) / 29.0, dy = (y - 40.0) / 39.0, r = dx * dx + dy * dy;
      if (r < 1.0 && r > 0.32) s.At(x, y) = y < 40 ? Rgb(120, 160, 255) : Rgb(255, 200, 40);
    }
  return s;
}

// White text on black, as the ticker strips are.
Surface MakeStrip() {
  Surface s(1640, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 640; x < 1640; ++x)
      if (((x * 7) ^ (y * 13)) % 5 == 0) s.At(x, y) = 0xFFFF;
  return s;
}

struct Pictures {
  Surface background = MakeBackground(), ball = MakeBall(), logo = MakeLogo(), glyph = MakeGlyph(),
          strip = MakeStrip();
  // The strip's visible part as a picture of its own (what SDL's run-length blit is given).
  Surface strip_part = Part(strip, 501, 0, 640, 8);
  // The opaque runs the picture list keeps for each keyed pattern.
  blit::KeyedRuns ball_runs = blit::BuildKeyedRuns(ball, Rect(0, 0, 114, 114), kKey);
  blit::KeyedRuns logo_runs = blit::BuildKeyedRuns(logo, Rect(0, 0, 624, 185), kKey);
  blit::KeyedRuns glyph_runs = blit::BuildKeyedRuns(glyph, Rect(0, 0, 60, 81), kKey);

  static Surface Part(const Surface& from, int x, int y, int w, int h) {
    Surface s(w, h);
    blit::Copy(s, 0, 0, from, Rect(x, y, x + w, y + h), false, 0);
    return s;
  }
};
Pictures& Pics() {
  static Pictures p;
  return p;
}

// ---- SDL surfaces over the same pixels
// -----------------------------------------------------------

SDL_Surface* Wrap(Surface& s, bool keyed, bool rle) {
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormatFrom(s.Pixels(), s.Width(), s.Height(), 16,
                                                        s.Width() * 2, SDL_PIXELFORMAT_RGB565);
  if (out == nullptr) {
    std::fprintf(stderr, "SDL surface: %s\n", SDL_GetError());
    std::exit(1);
  }
  if (keyed) SDL_SetColorKey(out, SDL_TRUE, kKey);
  if (rle) SDL_SetSurfaceRLE(out, 1);
  return out;
}

struct SdlPictures {
  SDL_Surface *background, *ball, *ball_rle, *logo, *logo_rle, *glyph, *glyph_rle, *strip_rle;
};
SdlPictures& SdlPics() {
  static SdlPictures p{Wrap(Pics().background, false, false), Wrap(Pics().ball, true, false),
                       Wrap(Pics().ball, true, true),         Wrap(Pics().logo, true, false),
                       Wrap(Pics().logo, true, true),         Wrap(Pics().glyph, true, false),
                       Wrap(Pics().glyph, true, true),        Wrap(Pics().strip_part, true, true)};
  return p;
}

void SdlBlit(SDL_Surface* src, SDL_Surface* dest, int x, int y) {
  SDL_Rect at{x, y, 0, 0};
  SDL_BlitSurface(src, nullptr, dest, &at);
}

// ---- The frame
// -----------------------------------------------------------------------------------

struct Placement {
  int x, y;
};
constexpr Placement kBalls[5] = {{121, 35}, {300, 200}, {-40, 330}, {560, 380}, {420, 90}};
Placement GlyphAt(int i) {
  return {i * 44 - 20, 60 + static_cast<int>(std::lround(30.0 * std::sin(i * 0.4)))};
}

void FrameOurs(Surface& screen) {
  const Pictures& p = Pics();
  blit::Copy(screen, 0, 0, p.background, Rect(0, 0, 640, 480), false, 0);
  blit::CopyRuns(screen, 8, 270, p.logo, Rect(0, 0, 624, 185), p.logo_runs);
  for (const Placement& b : kBalls)
    blit::CopyRuns(screen, b.x, b.y, p.ball, Rect(0, 0, 114, 114), p.ball_runs);
  for (int i = 0; i < 16; ++i)
    blit::CopyRuns(screen, GlyphAt(i).x, GlyphAt(i).y, p.glyph, Rect(0, 0, 60, 81), p.glyph_runs);
  blit::Or(screen, 0, 457, p.strip, Rect(300, 0, 940, 8));
  blit::Or(screen, 0, 466, p.strip, Rect(501, 0, 1141, 8));
}

// SDL has no OR blit: both SDL frames OR the strips with ours.
void FrameSdl(SDL_Surface* screen_sdl, Surface& screen, bool rle) {
  const SdlPictures& s = SdlPics();
  SdlBlit(s.background, screen_sdl, 0, 0);
  SdlBlit(rle ? s.logo_rle : s.logo, screen_sdl, 8, 270);
  for (const Placement& b : kBalls) SdlBlit(rle ? s.ball_rle : s.ball, screen_sdl, b.x, b.y);
  for (int i = 0; i < 16; ++i)
    SdlBlit(rle ? s.glyph_rle : s.glyph, screen_sdl, GlyphAt(i).x, GlyphAt(i).y);
  blit::Or(screen, 0, 457, Pics().strip, Rect(300, 0, 940, 8));
  blit::Or(screen, 0, 466, Pics().strip, Rect(501, 0, 1141, 8));
}

// A display on the virtual host whose back buffer the program's own status lines are drawn onto,
// with the main show's state (a song playing, the sound effects on). The font file is not
// registered here, so the lines come in the built-in face (bench/frame_bench.cpp draws them in
// the shipped one).
struct StatusDisplay {
  platform::VirtualHost host;
  TDXDraw draw;
  StatusDisplay() {
    platform::SetHost(&host);
    host.CreateWindow("blit bench", nullptr);
    draw.StartDisplay();
    ResetSceneState();
    TheStage = {};
    TheStage.Draw = &draw;
    FillSongTable();
    CurrentSong = 1;
    SfxEnabled = true;
  }
  ~StatusDisplay() {
    TheStage = {};
    draw.Finalize();
    platform::SetHost(nullptr);
  }
};

// ---- Agreement check
// -----------------------------------------------------------------------------

bool Same(const Surface& a, const Surface& b, const char* what) {
  long differ = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      if (a.At(x, y) != b.At(x, y) && differ < 5)
        std::fprintf(stderr, "  (%d,%d) ours %04x sdl %04x\n", x, y, a.At(x, y), b.At(x, y));
      differ += a.At(x, y) != b.At(x, y);
    }
  if (differ) std::fprintf(stderr, "%s: %ld pixels differ from SDL\n", what, differ);
  return differ == 0;
}

bool CheckAgainstSdl() {
  bool ok = true;
  Surface ours(640, 480), theirs(640, 480), theirs_rle(640, 480);
  SDL_Surface* t = Wrap(theirs, false, false);
  SDL_Surface* tr = Wrap(theirs_rle, false, false);
  FrameSdl(t, theirs, false);
  FrameSdl(tr, theirs_rle, true);
  FrameOurs(ours);
  ok &= Same(ours, theirs, "composite frame");
  ok &= Same(ours, theirs_rle, "composite frame (RLE)");
  // The strip OR-ed, and keyed by SDL's run-length blit: the same for white letters on black.
  {
    Surface a(640, 480), b(640, 480);
    blit::Copy(a, 0, 0, Pics().background, Rect(0, 0, 640, 480), false, 0);
    blit::Copy(b, 0, 0, Pics().background, Rect(0, 0, 640, 480), false, 0);
    SDL_Surface* bs = Wrap(b, false, false);
    blit::Or(a, 0, 466, Pics().strip, Rect(501, 0, 1141, 8));
    SdlBlit(SdlPics().strip_rle, bs, 0, 466);
    ok &= Same(a, b, "strip");
    SDL_FreeSurface(bs);
  }
  // Keyed stretch of the logo into 300 x 90. (Clipped stretches are not compared: SDL rescales
  // the clipped part on its own, which shifts the sampling; ours stays the unclipped picture cut.)
  {
    const SDL_Rect r{170, 195, 300, 90};
    Surface a(640, 480), b(640, 480);
    blit::Fill(a, Rect(0, 0, 640, 480), 0x1234);
    blit::Fill(b, Rect(0, 0, 640, 480), 0x1234);
    SDL_Surface* bs = Wrap(b, false, false);
    blit::Stretch(a, Rect(r.x, r.y, r.x + r.w, r.y + r.h), Pics().logo, Rect(0, 0, 624, 185), true,
                  kKey);
    SDL_Rect to = r;
    SDL_BlitScaled(SdlPics().logo, nullptr, bs, &to);
    ok &= Same(a, b, "keyed stretch");
    SDL_FreeSurface(bs);
  }
  SDL_FreeSurface(t);
  SDL_FreeSurface(tr);
  return ok;
}

// ---- Benchmarks
// ----------------------------------------------------------------------------------

struct Screen {
  Surface surface{640, 480};
  SDL_Surface* sdl = Wrap(surface, false, false);
  Screen() { blit::Copy(surface, 0, 0, Pics().background, Rect(0, 0, 640, 480), false, 0); }
  ~Screen() { SDL_FreeSurface(sdl); }
};

void BM_KeyedBall_Ours(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    blit::CopyRuns(s.surface, 263, 183, Pics().ball, Rect(0, 0, 114, 114), Pics().ball_runs);
    benchmark::ClobberMemory();
  }
}
// The keyed copy without runs (the blitter for pictures drawn once).
void BM_KeyedBall_OursPlain(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    blit::Copy(s.surface, 263, 183, Pics().ball, Rect(0, 0, 114, 114), true, kKey);
    benchmark::ClobberMemory();
  }
}
void BM_KeyedBall_Sdl(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    SdlBlit(SdlPics().ball, s.sdl, 263, 183);
    benchmark::ClobberMemory();
  }
}
void BM_KeyedBall_SdlRle(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    SdlBlit(SdlPics().ball_rle, s.sdl, 263, 183);
    benchmark::ClobberMemory();
  }
}

void BM_KeyedLogo_Ours(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    blit::CopyRuns(s.surface, 8, 270, Pics().logo, Rect(0, 0, 624, 185), Pics().logo_runs);
    benchmark::ClobberMemory();
  }
}
void BM_KeyedLogo_SdlRle(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    SdlBlit(SdlPics().logo_rle, s.sdl, 8, 270);
    benchmark::ClobberMemory();
  }
}
void BM_KeyedGlyph_Ours(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    blit::CopyRuns(s.surface, 300, 60, Pics().glyph, Rect(0, 0, 60, 81), Pics().glyph_runs);
    benchmark::ClobberMemory();
  }
}
void BM_KeyedGlyph_SdlRle(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    SdlBlit(SdlPics().glyph_rle, s.sdl, 300, 60);
    benchmark::ClobberMemory();
  }
}

void BM_OpaqueScreen_Ours(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    blit::Copy(s.surface, 0, 0, Pics().background, Rect(0, 0, 640, 480), false, 0);
    benchmark::ClobberMemory();
  }
}
void BM_OpaqueScreen_Sdl(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    SdlBlit(SdlPics().background, s.sdl, 0, 0);
    benchmark::ClobberMemory();
  }
}

void BM_KeyedStretchLogo_Ours(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    blit::Stretch(s.surface, Rect(170, 195, 470, 285), Pics().logo, Rect(0, 0, 624, 185), true,
                  kKey);
    benchmark::ClobberMemory();
  }
}
void BM_KeyedStretchLogo_Sdl(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    SDL_Rect r{170, 195, 300, 90};
    SDL_BlitScaled(SdlPics().logo, nullptr, s.sdl, &r);
    benchmark::ClobberMemory();
  }
}

void BM_OrStrip_Ours(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    blit::Or(s.surface, 0, 466, Pics().strip, Rect(501, 0, 1141, 8));
    benchmark::ClobberMemory();
  }
}
// SDL has no OR; for white letters on black a keyed copy looks the same, and its run-length
// blit of the visible part on a surface of its own is the fastest it has.
void BM_OrStrip_SdlRle(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    SdlBlit(SdlPics().strip_rle, s.sdl, 0, 466);
    benchmark::ClobberMemory();
  }
}
// The copy floor: a memcpy of the rows the strip covers, from the visible part.
void BM_OrStrip_CopyFloor(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    for (int y = 0; y < 8; ++y)
      std::memcpy(s.surface.Row(466 + y), Pics().strip_part.Row(y), 640 * sizeof(uint16_t));
    benchmark::ClobberMemory();
  }
}

void BM_Frame_Ours(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    FrameOurs(s.surface);
    benchmark::ClobberMemory();
  }
}
void BM_Frame_OursWithStatusText(benchmark::State& state) {
  StatusDisplay display;
  for (auto _ : state) {
    FrameOurs(display.draw.BackBuffer());
    DrawStatusOverlay();
    benchmark::ClobberMemory();
  }
}
void BM_Frame_Sdl(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    FrameSdl(s.sdl, s.surface, false);
    benchmark::ClobberMemory();
  }
}
void BM_Frame_SdlRle(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    FrameSdl(s.sdl, s.surface, true);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_KeyedBall_Ours);
BENCHMARK(BM_KeyedBall_OursPlain);
BENCHMARK(BM_KeyedBall_Sdl);
BENCHMARK(BM_KeyedBall_SdlRle);
BENCHMARK(BM_KeyedLogo_Ours);
BENCHMARK(BM_KeyedLogo_SdlRle);
BENCHMARK(BM_KeyedGlyph_Ours);
BENCHMARK(BM_KeyedGlyph_SdlRle);
BENCHMARK(BM_OpaqueScreen_Ours);
BENCHMARK(BM_OpaqueScreen_Sdl);
BENCHMARK(BM_KeyedStretchLogo_Ours);
BENCHMARK(BM_KeyedStretchLogo_Sdl);
BENCHMARK(BM_OrStrip_Ours);
BENCHMARK(BM_OrStrip_SdlRle);
BENCHMARK(BM_OrStrip_CopyFloor);
BENCHMARK(BM_Frame_Ours);
BENCHMARK(BM_Frame_OursWithStatusText);
BENCHMARK(BM_Frame_Sdl);
BENCHMARK(BM_Frame_SdlRle);

}  // namespace

int main(int argc, char** argv) {
  if (!CheckAgainstSdl()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
