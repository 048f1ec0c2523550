// tools/gen/gen_pictures.cpp — draws the scene pictures of the intro with cairo, reduces each to
// 256 colours with libimagequant and writes it as an 8-bit palettised BMP file.
//
// Usage: gen_pictures OUTDIR [--only NAME]   (NAME: one picture, e.g. Background)
//
// Writes into OUTDIR:
//   Biglogo.bmp     624 x 185  transparent  3-D block letters "MARROW" over "TUNE" in the big
//                                           font's blue-over-gold chrome, chrome speed bars
//   Background.bmp  640 x 480  opaque       a blue-green room of metal panels open towards the
//                                           viewer (inset panels, vent grilles, a conduit, small
//                                           lamps, floor guide lights), a window onto a nebula
//                                           and a ringed planet in its back wall, a lighter
//                                           floor band
//   C64Rules.bmp    640 x 480  opaque       an ink drawing: hooded figures kneeling on a tiled
//                                           floor before an emblem hanging on chains, a torch
//   sc_Logo.bmp     240 x  81  transparent  small lettering in the big font's blue-over-gold
//                                           chrome with a claw hammer
//   sc_Dildo.bmp    180 x  81  transparent  a flesh-coloured toy lying on its side, tip to the
//                                           left, navy outline and chrome-style shading
//   sc_Popeye.bmp   120 x  81  transparent  an old sailor's face: chrome-blue captain's cap over
//                                           a gold band, eyes, nose, grin, gold pipe, smoke
//
// Every file: BITMAPFILEHEADER, 40-byte BITMAPINFOHEADER, uncompressed, 8 bits, a 256-entry
// palette, bottom row first, rows padded to 4 bytes. In a transparent picture palette index 0 is
// pure black and is the only black: it marks the see-through pixels, and every visible pixel keeps
// a colour that stays non-black at 16 bits (RGB565), so the show's colour key matches exactly.
//
// The output is the same bytes on every run: all randomness comes from our own fixed-seed
// generator, the quantiser runs on one thread, and the shapes are our own paths (no system
// fonts). Exits non-zero with a message when a picture cannot be made or written.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gen_common.h"
#include "gen_quantise.h"

namespace {

using gen::kPi;
using gen::Rng;

// ---------------------------------------------------------------------------------------------
// Drawing helpers over cairo.

struct Stop {
  double at;
  uint32_t rgb;
  double alpha = 1.0;
};

double Ch(uint32_t rgb, int shift) { return ((rgb >> shift) & 0xFF) / 255.0; }

void Colour(cairo_t* cr, uint32_t rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, Ch(rgb, 16), Ch(rgb, 8), Ch(rgb, 0), alpha);
}

void AddStops(cairo_pattern_t* p, std::initializer_list<Stop> stops) {
  for (const Stop& s : stops)
    cairo_pattern_add_color_stop_rgba(p, s.at, Ch(s.rgb, 16), Ch(s.rgb, 8), Ch(s.rgb, 0), s.alpha);
}

// Sets a linear gradient from (x0, y0) to (x1, y1) as the source.
void Linear(cairo_t* cr, double x0, double y0, double x1, double y1,
            std::initializer_list<Stop> stops) {
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
  AddStops(p, stops);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

// Sets a radial gradient between two circles as the source.
void Radial(cairo_t* cr, double cx0, double cy0, double r0, double cx1, double cy1, double r1,
            std::initializer_list<Stop> stops) {
  cairo_pattern_t* p = cairo_pattern_create_radial(cx0, cy0, r0, cx1, cy1, r1);
  AddStops(p, stops);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

using Points = std::vector<std::pair<double, double>>;

void PolyPath(cairo_t* cr, const Points& pts) {
  for (size_t i = 0; i < pts.size(); ++i) {
    if (i == 0)
      cairo_move_to(cr, pts[i].first, pts[i].second);
    else
      cairo_line_to(cr, pts[i].first, pts[i].second);
  }
  cairo_close_path(cr);
}

void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry, double angle = 0.0) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, angle);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

void RoundRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// A four-pointed glint: thin crossed rays with a soft core.
void Sparkle(cairo_t* cr, double x, double y, double size, double alpha = 1.0) {
  cairo_save(cr);
  Radial(cr, x, y, 0, x, y, size * 0.45, {{0, 0xFFFFFF, alpha * 0.9}, {1, 0xBFE6FF, 0}});
  cairo_arc(cr, x, y, size * 0.45, 0, 2 * kPi);
  cairo_fill(cr);
  Colour(cr, 0xFFFFFF, alpha);
  for (int k = 0; k < 4; ++k) {
    const double a = k * kPi / 2, l = (k % 2 ? 0.7 : 1.0) * size, w = size * 0.07;
    cairo_move_to(cr, x + std::cos(a) * l, y + std::sin(a) * l);
    cairo_line_to(cr, x + std::cos(a + kPi / 2) * w, y + std::sin(a + kPi / 2) * w);
    cairo_line_to(cr, x - std::cos(a) * w * 0.2, y - std::sin(a) * w * 0.2);
    cairo_line_to(cr, x + std::cos(a - kPi / 2) * w, y + std::sin(a - kPi / 2) * w);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

// ---------------------------------------------------------------------------------------------
// Block letters: our own chunky outlines on a 10 x 12 grid (width varies), holes filled even-odd.

struct Glyph {
  double width;
  std::vector<Points> contours;
};

const Glyph& GlyphFor(char c) {
  static const Glyph kM{10,
                        {{{0, 0},
                          {3.2, 0},
                          {5, 3.6},
                          {6.8, 0},
                          {10, 0},
                          {10, 12},
                          {7, 12},
                          {7, 5.6},
                          {5, 9},
                          {3, 5.6},
                          {3, 12},
                          {0, 12}}}};
  static const Glyph kA{10,
                        {{{0, 12},
                          {0, 2.6},
                          {2.6, 0},
                          {7.4, 0},
                          {10, 2.6},
                          {10, 12},
                          {7, 12},
                          {7, 8.4},
                          {3, 8.4},
                          {3, 12}},
                         {{3.6, 3}, {6.4, 3}, {7, 3.6}, {7, 5.6}, {3, 5.6}, {3, 3.6}}}};
  static const Glyph kR{10,
                        {{{0, 0},
                          {7.6, 0},
                          {10, 2.4},
                          {10, 5.2},
                          {8.6, 6.6},
                          {10, 8},
                          {10, 12},
                          {7, 12},
                          {7, 8.8},
                          {6.4, 8.2},
                          {3, 8.2},
                          {3, 12},
                          {0, 12}},
                         {{3, 3}, {6.4, 3}, {7, 3.6}, {7, 4.8}, {6.4, 5.4}, {3, 5.4}}}};
  static const Glyph kO{
      10,
      {{{2.6, 0}, {7.4, 0}, {10, 2.6}, {10, 9.4}, {7.4, 12}, {2.6, 12}, {0, 9.4}, {0, 2.6}},
       {{3.6, 3}, {6.4, 3}, {7, 3.6}, {7, 8.4}, {6.4, 9}, {3.6, 9}, {3, 8.4}, {3, 3.6}}}};
  static const Glyph kW{12,
                        {{{0, 0},
                          {3, 0},
                          {3, 6.6},
                          {4.6, 4.4},
                          {7.4, 4.4},
                          {9, 6.6},
                          {9, 0},
                          {12, 0},
                          {12, 12},
                          {9, 12},
                          {6, 8},
                          {3, 12},
                          {0, 12}}}};
  static const Glyph kT{
      10, {{{0, 0}, {10, 0}, {10, 3}, {6.5, 3}, {6.5, 12}, {3.5, 12}, {3.5, 3}, {0, 3}}}};
  static const Glyph kU{10,
                        {{{0, 0},
                          {3, 0},
                          {3, 8.4},
                          {3.6, 9},
                          {6.4, 9},
                          {7, 8.4},
                          {7, 0},
                          {10, 0},
                          {10, 9.4},
                          {7.4, 12},
                          {2.6, 12},
                          {0, 9.4}}}};
  static const Glyph kN{
      10,
      {{{0, 0}, {3, 0}, {7, 6.4}, {7, 0}, {10, 0}, {10, 12}, {7, 12}, {3, 5.6}, {3, 12}, {0, 12}}}};
  static const Glyph kE{9.4,
                        {{{0, 0},
                          {9.4, 0},
                          {9.4, 3},
                          {3, 3},
                          {3, 4.6},
                          {7.8, 4.6},
                          {7.8, 7.4},
                          {3, 7.4},
                          {3, 9},
                          {9.4, 9},
                          {9.4, 12},
                          {0, 12}}}};
  static const Glyph kSpace{6, {}};
  switch (c) {
    case 'M':
      return kM;
    case 'A':
      return kA;
    case 'R':
      return kR;
    case 'O':
      return kO;
    case 'W':
      return kW;
    case 'T':
      return kT;
    case 'U':
      return kU;
    case 'N':
      return kN;
    case 'E':
      return kE;
    default:
      return kSpace;
  }
}

constexpr double kGlyphGap = 1.3;  // grid units between letters

double TextUnits(const std::string& s) {
  double w = 0;
  for (size_t i = 0; i < s.size(); ++i)
    w += GlyphFor(s[i]).width + (i + 1 < s.size() ? kGlyphGap : 0);
  return w;
}

// Appends the outline of `s` with its top-left corner at (x, y), `unit` pixels per grid step
// across and `unit_y` down, slanted to the right by `slant` (x shift per pixel of height).
void TextPath(cairo_t* cr, const std::string& s, double x, double y, double unit, double unit_y,
              double slant) {
  double pen = 0;
  for (char c : s) {
    const Glyph& g = GlyphFor(c);
    for (const Points& contour : g.contours) {
      Points p;
      for (auto [gx, gy] : contour) {
        const double py = gy * unit_y;
        p.push_back({x + (pen + gx) * unit + slant * (12 * unit_y - py), y + py});
      }
      PolyPath(cr, p);
    }
    pen += g.width + kGlyphGap;
  }
}

// ---------------------------------------------------------------------------------------------
// Output: quantising and the BMP file.

// True for colours that turn pure black at 16 bits per pixel.
bool BlackAt16(int r, int g, int b) {
  return gen::BlackAt16(gen::Rgb{uint8_t(r), uint8_t(g), uint8_t(b)});
}

// Lifts a colour out of the range that turns black at 16 bits, keeping its hue roughly.
void LiftFromBlack(uint8_t& r, uint8_t& g, uint8_t& b) {
  if (!BlackAt16(r, g, b)) return;
  r = std::max<uint8_t>(r, 10);
  g = std::max<uint8_t>(g, 8);
  b = std::max<uint8_t>(b, 12);
}

// Pixels of a transparent picture with less coverage than this become see-through; the rest are
// taken as drawn over black and kept fully visible.
constexpr int kCoverageCut = 96;

// The quantiser's settings for the scene pictures: up to 256 colours, the full quality range.
constexpr gen::QuantiseSettings kPictureQuantiser{256, 2, true, 0, 100};

// The drawn surface as RGBA for the quantiser: see-through pixels (less coverage than the cut in
// a transparent picture) are alpha 0 and marked in `clear`, everything else opaque.
std::vector<uint8_t> SurfaceRgba(cairo_surface_t* surface, bool transparent,
                                 std::vector<bool>& clear) {
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  clear.assign(static_cast<size_t>(w) * h, false);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];  // premultiplied ARGB: the colour as drawn over black
      const size_t i = static_cast<size_t>(y) * w + x;
      uint8_t a = static_cast<uint8_t>(p >> 24), r = static_cast<uint8_t>(p >> 16),
              g = static_cast<uint8_t>(p >> 8), b = static_cast<uint8_t>(p);
      if (!transparent) a = 255;
      if (transparent && a < kCoverageCut) {
        clear[i] = true;
        r = g = b = a = 0;
      } else {
        if (transparent) LiftFromBlack(r, g, b);
        a = 255;
      }
      rgba[i * 4 + 0] = r;
      rgba[i * 4 + 1] = g;
      rgba[i * 4 + 2] = b;
      rgba[i * 4 + 3] = a;
    }
  }
  return rgba;
}

// Our palette from the quantiser's: for a transparent picture index 0 is black and the visible
// colours follow from 1; the see-through entry (alpha 0) maps to 0. Fills `map` (quantiser index
// to ours) and `visible` (our indices of visible colours).
std::vector<gen::Rgb> OwnPalette(const liq_palette& pal, bool transparent,
                                 std::array<int, 256>& map, std::vector<int>& visible) {
  std::vector<gen::Rgb> palette(256);
  map.fill(-1);
  int next = transparent ? 1 : 0;
  for (unsigned i = 0; i < pal.count; ++i) {
    const liq_color c = pal.entries[i];
    if (transparent && c.a < 128) {
      map[i] = 0;
      continue;
    }
    if (next > 255) throw std::runtime_error("palette overflow");
    uint8_t r = c.r, g = c.g, b = c.b;
    if (transparent) LiftFromBlack(r, g, b);
    palette[static_cast<size_t>(next)] = {r, g, b};
    visible.push_back(next);
    map[i] = next++;
  }
  return palette;
}

// The nearest visible palette colour to an RGBA pixel.
int NearestVisible(const std::vector<gen::Rgb>& palette, const std::vector<int>& visible,
                   const uint8_t* px) {
  int best = visible.empty() ? 0 : visible[0];
  long best_d = -1;
  for (int v : visible) {
    const gen::Rgb p = palette[static_cast<size_t>(v)];
    const long dr = static_cast<long>(p.r) - px[0];
    const long dg = static_cast<long>(p.g) - px[1];
    const long db = static_cast<long>(p.b) - px[2];
    const long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) best_d = d, best = v;
  }
  return best;
}

// An opaque picture reduced for the 16-bit screen: the quantiser's colours moved to the nearest
// colours the screen can show, and the pixels diffused onto those, so what the screen shows is
// exactly the picture (no entry changes in the conversion, so no banding appears there).
gen::IndexedPicture QuantiseOn565Grid(const std::vector<uint8_t>& rgba, int w, int h,
                                      double dither) {
  gen::Quantiser q(kPictureQuantiser, rgba, w, h);
  const liq_palette& pal = q.Palette();
  gen::IndexedPicture out;
  out.width = w;
  out.height = h;
  for (unsigned i = 0; i < pal.count; ++i) {
    const gen::Rgb c = gen::SnapTo565({pal.entries[i].r, pal.entries[i].g, pal.entries[i].b});
    if (std::find(out.palette.begin(), out.palette.end(), c) == out.palette.end())
      out.palette.push_back(c);
  }
  out.index = gen::DiffuseOnto(rgba, w, h, out.palette, dither);
  out.palette.resize(256, gen::Rgb{});
  return out;
}

gen::IndexedPicture Quantise(cairo_surface_t* surface, bool transparent, double dither,
                             bool on_565_grid) {
  std::vector<bool> clear;
  const std::vector<uint8_t> rgba = SurfaceRgba(surface, transparent, clear);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  if (on_565_grid) {
    if (transparent) throw std::runtime_error("the 16-bit grid reduction is for opaque pictures");
    return QuantiseOn565Grid(rgba, w, h, dither);
  }
  gen::Quantiser q(kPictureQuantiser, rgba, w, h);
  const std::vector<uint8_t> remapped =
      q.Remap(dither);  // before reading the palette: remapping refines it

  gen::IndexedPicture out;
  out.width = w;
  out.height = h;
  out.index.assign(static_cast<size_t>(w) * h, 0);
  std::array<int, 256> map{};
  std::vector<int> visible;
  out.palette = OwnPalette(q.Palette(), transparent, map, visible);
  for (size_t i = 0; i < remapped.size(); ++i) {
    if (transparent && clear[i]) {
      out.index[i] = 0;
      continue;
    }
    int m = map[remapped[i]];
    // A visible pixel the remap sent to the see-through entry: take the nearest visible colour.
    if (m <= 0 && transparent) m = NearestVisible(out.palette, visible, &rgba[i * 4]);
    out.index[i] = static_cast<uint8_t>(std::max(m, 0));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The pictures.

// The house chrome, the big font's: sky blue above the middle, a dark horizon, gold below with
// a bright band. Every chrome surface of the show (the font, both logos, the speed bars, the
// small pictures' metal) takes its colours from these stops.
const Stop kChromeStops[] = {{0.00, 0x6EA0FA}, {0.07, 0xC8E4FF}, {0.13, 0xFAFDFF},
                             {0.20, 0x96BEFA}, {0.36, 0x385CD2}, {0.49, 0x2234A0},
                             {0.50, 0x763C0A}, {0.56, 0xAA6816}, {0.66, 0xFACD5A},
                             {0.72, 0xFFF6C8}, {0.80, 0xF5B93C}, {1.00, 0x96480A}};
// The same chrome for a bar too thin to carry a dark horizon line: a soft turn from blue to gold.
const Stop kThinChromeStops[] = {{0.00, 0x78AAFA}, {0.22, 0xF5FAFF}, {0.45, 0x5078E1},
                                 {0.55, 0xCD8C28}, {0.75, 0xFFEEB4}, {1.00, 0xAA5A10}};

// The navy of every chrome outline, and of the extrusions behind chrome letters.
constexpr uint32_t kChromeRim = 0x141640;
constexpr uint32_t kNavyDeep = 0x0C1040, kNavyNear = 0x28348A;

// One channel of `rgb` moved a share `t` of the way to `to` (0 or 255).
uint32_t Toward(uint32_t rgb, double t, int to) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double v =
        ((rgb >> shift) & 0xFF) + (to - static_cast<double>((rgb >> shift) & 0xFF)) * t;
    out |= static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))) << shift;
  }
  return out;
}

// Sets a vertical chrome gradient over rows y ... y + h as the source; `lift` > 0 lightens it
// towards white, < 0 darkens it towards black (facets turned to or away from the light).
template <size_t N>
void ChromeGradient(cairo_t* cr, double y, double h, const Stop (&stops)[N], double lift = 0) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
  for (const Stop& s : stops) {
    const uint32_t c = lift >= 0 ? Toward(s.rgb, lift, 255) : Toward(s.rgb, -lift, 0);
    cairo_pattern_add_color_stop_rgb(p, s.at, Ch(c, 16), Ch(c, 8), Ch(c, 0));
  }
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

void ChromeFace(cairo_t* cr, double y, double h) { ChromeGradient(cr, y, h, kChromeStops); }

// A chiselled bevel round the inside of the letters' faces, `w` pixels wide, lit from the upper
// left: the facets that face the light are the chrome lightened, those turned away the chrome
// darkened, the rest a little under the face; each keeps the horizon. Drawn inside the current
// clip (the faces).
void DrawChromeFacets(cairo_t* cr, const std::string& s, double x, double y, double unit,
                      double unit_y, double slant, double w, double height) {
  auto band = [&] {
    cairo_new_path(cr);
    TextPath(cr, s, x, y, unit, unit_y, slant);
    cairo_set_line_width(cr, 2 * w);
    cairo_stroke(cr);
  };
  // Everything of the band outside the faces moved by (dx, dy): the facets on the side the move
  // comes from.
  auto clip_away_from = [&](double dx, double dy) {
    cairo_new_path(cr);
    cairo_rectangle(cr, -100, -100, 1000, 1000);
    TextPath(cr, s, x + dx, y + dy, unit, unit_y, slant);
    cairo_clip(cr);
  };
  ChromeGradient(cr, y, height, kChromeStops, -0.18);
  band();
  cairo_save(cr);
  clip_away_from(-w * 0.8, -w * 0.8);
  ChromeGradient(cr, y, height, kChromeStops, -0.5);
  band();
  cairo_restore(cr);
  cairo_save(cr);
  clip_away_from(w * 0.8, w * 0.8);
  ChromeGradient(cr, y, height, kChromeStops, 0.42);
  band();
  cairo_restore(cr);
}

// Chrome block letters: a navy extrusion towards the lower right, the navy outline, the chrome
// face with its chiselled bevel and a fine light along the inner edge.
void DrawChromeText(cairo_t* cr, const std::string& s, double x, double y, double unit,
                    double unit_y, double slant, double depth, double facet) {
  const double height = 12 * unit_y;
  constexpr double kSlope = 0.55, kRim = 3.0;
  cairo_save(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  const int steps = static_cast<int>(depth);
  for (int i = steps; i >= 1; --i) {
    const double t = static_cast<double>(i) / steps;
    cairo_new_path(cr);
    TextPath(cr, s, x + i * kSlope, y + i, unit, unit_y, slant);
    if (i == steps) {
      Colour(cr, kChromeRim);
      cairo_set_line_width(cr, kRim);
      cairo_stroke_preserve(cr);
    }
    const double r = Ch(kNavyNear, 16) + (Ch(kNavyDeep, 16) - Ch(kNavyNear, 16)) * t;
    const double g = Ch(kNavyNear, 8) + (Ch(kNavyDeep, 8) - Ch(kNavyNear, 8)) * t;
    const double b = Ch(kNavyNear, 0) + (Ch(kNavyDeep, 0) - Ch(kNavyNear, 0)) * t;
    cairo_set_source_rgb(cr, r, g, b);
    cairo_fill(cr);
  }
  cairo_new_path(cr);
  TextPath(cr, s, x, y, unit, unit_y, slant);
  Colour(cr, kChromeRim);
  cairo_set_line_width(cr, kRim);
  cairo_stroke_preserve(cr);
  ChromeFace(cr, y, height);
  cairo_fill_preserve(cr);
  cairo_clip_preserve(cr);
  cairo_new_path(cr);
  DrawChromeFacets(cr, s, x, y, unit, unit_y, slant, facet, height);
  TextPath(cr, s, x, y, unit, unit_y, slant);
  Linear(cr, 0, y, 0, y + height,
         {{0, 0xFFFFFF, 0.9}, {0.45, 0xFFFFFF, 0.25}, {0.5, 0xFFFFFF, 0}, {1, 0xFFF4C0, 0.6}});
  cairo_set_line_width(cr, 2.2);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// A speed bar: a slanted chrome bar with the navy outline and a navy shadow, from x0 to x1 at
// row y, `h` high.
void ChromeBar(cairo_t* cr, double x0, double x1, double y, double h, double slant) {
  const double sl = slant * h;
  auto path = [&](double dx, double dy) {
    cairo_new_path(cr);
    PolyPath(cr, {{x0 + sl + dx, y + dy},
                  {x1 + sl + dx, y + dy},
                  {x1 + dx, y + h + dy},
                  {x0 + dx, y + h + dy}});
  };
  cairo_save(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  path(3, 3);
  Colour(cr, kChromeRim);
  cairo_set_line_width(cr, 2.4);
  cairo_stroke_preserve(cr);
  Colour(cr, kNavyDeep);
  cairo_fill(cr);
  path(0, 0);
  Colour(cr, kChromeRim);
  cairo_stroke_preserve(cr);
  ChromeGradient(cr, y, h, kThinChromeStops);
  cairo_fill(cr);
  cairo_restore(cr);
}

void DrawBiglogo(cairo_t* cr) {
  const double depth = 11, slope = 0.55;
  const double unit = 8.6, unit_y = 6.3, slant = 0.14;
  const double row = 12 * unit_y;
  const std::string top = "MARROW", bottom = "TUNE";
  const double top_w = TextUnits(top) * unit + slant * row,
               bottom_w = TextUnits(bottom) * unit + slant * row;
  const double top_x = (624 - top_w - depth * slope) / 2, top_y = 4;
  const double bottom_x = (624 - bottom_w - depth * slope) / 2, bottom_y = top_y + row + 14;

  // Speed lines on both sides of the lower row: chrome bars that break up into shorter and
  // shorter pieces away from the letters, as if the word had just shot in.
  for (int side = 0; side < 2; ++side)
    for (int ki = 0; ki < 3; ++ki) {
      const double k = ki;
      const double by = bottom_y + 12 + k * 20, bh = 13;
      // The bar's end near the letters, following their slant.
      const double near = side == 0 ? bottom_x - 10 + slant * (row - (by - bottom_y)) - k * 4
                                    : bottom_x + bottom_w + 14 - slant * (by - bottom_y) + k * 4;
      // The room up to the picture's edge, shared out between a long bar and a short piece;
      // the lower bars reach a little less far.
      const double room = (side == 0 ? near - 3 : 621 - near) - k * 10;
      const double pieces[][2] = {{0, 0.72}, {0.82, 1.0}};
      for (const auto& p : pieces) {
        const double from = p[0] * room, to = p[1] * room;
        ChromeBar(cr, side == 0 ? near - to : near + from, side == 0 ? near - from : near + to, by,
                  bh, slant);
      }
    }

  DrawChromeText(cr, top, top_x, top_y, unit, unit_y, slant, depth, 5.5);
  DrawChromeText(cr, bottom, bottom_x, bottom_y, unit, unit_y, slant, depth, 5.5);

  // Glints on a few corners.
  Sparkle(cr, top_x + slant * row + 3, top_y + 2, 14);
  Sparkle(cr, top_x + top_w - 30, top_y + row * 0.55, 10, 0.9);
  Sparkle(cr, bottom_x + bottom_w - 8, bottom_y + 3, 13);
  Sparkle(cr, bottom_x + 40, bottom_y + row - 4, 8, 0.8);
}

// Value noise on an integer lattice, hashed from the lattice point and a seed, smoothly
// interpolated; Fbm sums octaves of it. Both are pure arithmetic, so every run gets the same field.
double LatticeValue(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
               seed * 0xCB1AB31Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return (h & 0xFFFFFF) / 16777215.0;
}

double ValueNoise(double x, double y, uint32_t seed) {
  const double fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const double tx = x - fx, ty = y - fy;
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const double a = LatticeValue(ix, iy, seed), b = LatticeValue(ix + 1, iy, seed);
  const double c = LatticeValue(ix, iy + 1, seed), d = LatticeValue(ix + 1, iy + 1, seed);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

double Fbm(double x, double y, uint32_t seed, int octaves) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * ValueNoise(x, y, seed + static_cast<uint32_t>(o) * 101u);
    norm += amp;
    amp *= 0.5;
    x = x * 2.03 + 17.1;
    y = y * 2.03 + 5.3;
  }
  return sum / norm;
}

struct Rgbf {
  double r, g, b;
};
Rgbf Mix(Rgbf a, Rgbf b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgbf FromHex(uint32_t rgb) { return {Ch(rgb, 16), Ch(rgb, 8), Ch(rgb, 0)}; }

// Deep space with a nebula: clouds of teal and sea blue with darker lanes through them, painted
// pixel by pixel into a w x h surface.
cairo_surface_t* NebulaSurface(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot create the nebula");
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const Rgbf deep = FromHex(0x020E16), sea = FromHex(0x0A3A4C), teal = FromHex(0x1E7872),
             blue = FromHex(0x234E8C), glow = FromHex(0x8FE0D0);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const double u = x / 64.0, v = y / 64.0;
      // Warp the cloud field a little so the clouds swirl instead of blobbing.
      const double wx = Fbm(u * 0.8 + 3.1, v * 0.8, 11, 3), wy = Fbm(u * 0.8, v * 0.8 + 7.7, 12, 3);
      const double cloud = Fbm(u + wx * 1.6, v + wy * 1.6, 21, 5);
      const double lanes = Fbm(u * 1.7 + 9, v * 1.7 - 2, 31, 4);
      const double hue = Fbm(u * 0.6 - 4, v * 0.6 + 1, 41, 3);
      // A band of cloud running from the lower left to the upper right of the window.
      const double across = (x / static_cast<double>(w)) - (1 - y / static_cast<double>(h));
      const double band = std::exp(-across * across * 5.5);
      double d = std::clamp((cloud - 0.34) * 2.8, 0.0, 1.0) * (0.3 + 0.7 * band);
      d *= 1 - 0.8 * std::clamp((lanes - 0.48) * 3.2, 0.0, 1.0);
      const Rgbf tint = Mix(teal, blue, std::clamp((hue - 0.35) * 2.4, 0.0, 1.0));
      Rgbf c = Mix(deep, sea, 0.35 + 0.4 * (y / static_cast<double>(h)));
      c = Mix(c, tint, std::min(1.0, d * 1.1));
      c = Mix(c, glow, std::pow(d, 2.5) * 0.45);
      auto byte = [](double c01) {
        return static_cast<uint32_t>(std::lround(std::clamp(c01, 0.0, 1.0) * 255));
      };
      row[x] = 0xFF000000u | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The ringed planet and its moon, in the upper right of the window.
void Planet(cairo_t* cr) {
  const double px = 402, py = 128, pr = 46;
  auto ring_half = [&](double from, double to, std::initializer_list<Stop> stops) {
    cairo_save(cr);
    cairo_translate(cr, px, py);
    cairo_rotate(cr, -0.35);
    cairo_save(cr);
    cairo_scale(cr, 1, 0.26);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, pr * 1.75, from, to);
    cairo_arc_negative(cr, 0, 0, pr * 1.3, to, from);
    cairo_close_path(cr);
    cairo_restore(cr);
    Linear(cr, -pr * 1.8, 0, pr * 1.8, 0, stops);
    cairo_fill(cr);
    cairo_restore(cr);
  };
  // Glow of the planet's atmosphere on the nebula.
  Radial(cr, px, py, pr, px, py, pr * 2.2, {{0, 0x4FB0A0, 0.25}, {1, 0x4FB0A0, 0}});
  cairo_arc(cr, px, py, pr * 2.2, 0, 2 * kPi);
  cairo_fill(cr);
  ring_half(kPi, 2 * kPi, {{0, 0x5AA6A0, 0.2}, {0.5, 0x9FE8DC, 0.75}, {1, 0x5AA6A0, 0.2}});
  // Body.
  Radial(cr, px - pr * 0.45, py - pr * 0.5, pr * 0.1, px, py, pr,
         {{0, 0xB8F0D8}, {0.35, 0x3FA890}, {0.75, 0x14585A}, {1, 0x062A30}});
  cairo_arc(cr, px, py, pr, 0, 2 * kPi);
  cairo_fill(cr);
  // Bands.
  cairo_save(cr);
  cairo_arc(cr, px, py, pr, 0, 2 * kPi);
  cairo_clip(cr);
  for (int k = -3; k <= 3; ++k) {
    cairo_save(cr);
    cairo_translate(cr, px, py);
    cairo_rotate(cr, -0.35);
    EllipsePath(cr, 0, k * pr * 0.28, pr * 1.3, pr * 0.06 + (k % 2 ? 1.5 : 0.5));
    cairo_restore(cr);
    Colour(cr, k % 2 ? 0x0E4048 : 0x8ED8C0, 0.25);
    cairo_fill(cr);
  }
  // Night side, and the shadow of the ring across the body.
  Radial(cr, px + pr * 0.7, py + pr * 0.6, pr * 0.2, px + pr * 0.7, py + pr * 0.6, pr * 1.3,
         {{0, 0x01080C, 0.85}, {1, 0x01080C, 0}});
  cairo_paint(cr);
  cairo_restore(cr);
  ring_half(0, kPi, {{0, 0x6FC0B4, 0.45}, {0.5, 0xD0FFF4, 0.95}, {1, 0x3F8A88, 0.45}});
  // Atmosphere rim.
  cairo_arc(cr, px, py, pr + 1.5, 0, 2 * kPi);
  Linear(cr, px - pr, py - pr, px + pr, py + pr,
         {{0, 0xCFFFF0, 0.6}, {0.6, 0x4FB0A0, 0.1}, {1, 0x4FB0A0, 0}});
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  // A small moon.
  Radial(cr, 268, 96, 1, 272, 100, 9, {{0, 0xCFEFE8}, {0.7, 0x4F8A88}, {1, 0x123A40}});
  cairo_arc(cr, 272, 100, 9, 0, 2 * kPi);
  cairo_fill(cr);
}

// The window in the back wall of the room: its left, top, right and bottom edges.
struct Window {
  double l, t, r, b;
};

// Space seen through the window: the nebula, dust and stars, the planet.
void DrawSpace(cairo_t* cr, Rng& rng, const Window& win) {
  const double bl = win.l, bt = win.t, br = win.r, bb = win.b;
  const double bw = br - bl, bh = bb - bt;
  cairo_save(cr);
  cairo_rectangle(cr, bl, bt, bw, bh);
  cairo_clip(cr);
  cairo_surface_t* nebula = NebulaSurface(static_cast<int>(bw), static_cast<int>(bh));
  cairo_set_source_surface(cr, nebula, bl, bt);
  cairo_paint(cr);
  cairo_surface_destroy(nebula);
  for (int i = 0; i < 300; ++i) {
    const double x = rng.In(bl, br), y = rng.In(bt, bb), s = rng.Unit();
    const double size = 0.35 + s * s * s * 1.5;
    const double bright = 0.35 + 0.65 * rng.Unit();
    if (size > 1.2) {
      Radial(cr, x, y, 0, x, y, size * 3, {{0, 0xBFF4EE, 0.35 * bright}, {1, 0x6FD0C8, 0}});
      cairo_arc(cr, x, y, size * 3, 0, 2 * kPi);
      cairo_fill(cr);
    }
    Colour(cr, rng.Unit() < 0.3 ? 0xC8E8FF : 0xBFF4E6, bright);
    cairo_arc(cr, x, y, size, 0, 2 * kPi);
    cairo_fill(cr);
  }
  for (auto [x, y, size] : std::initializer_list<std::array<double, 3>>{
           {196, 118, 9}, {462, 262, 7}, {238, 286, 6}, {330, 84, 5}})
    Sparkle(cr, x, y, size, 0.85);
  Planet(cr);
  cairo_restore(cr);
}

void DrawRoomPanels(cairo_t* cr, Rng& rng, const Window& win) {
  const double bl = win.l, bt = win.t, br = win.r, bb = win.b;
  const double bw = br - bl;
  // Perspective of the room: the screen's frame is the nearest ring (depth 1), the window's the
  // farthest. A point at depth z lies a share Along(z) of the way from the frame to the window.
  const double far_z = 640.0 / bw;
  auto along = [&](double z) { return (1 - 1 / z) / (1 - 1 / far_z); };
  auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
  constexpr int kDepthPanels = 4;
  std::array<double, kDepthPanels + 1> depth{};  // shares of the panel seams, nearest first
  for (int k = 0; k <= kDepthPanels; ++k) depth[k] = along(1 + (far_z - 1) * k / kDepthPanels);

  // One surface: its four corners at the frame (a0, a1) and at the window (b0, b1), cut into
  // `across` strips and the depth panels; each panel shaded from dark near the viewer to lit
  // near the window, with a seam of a dark groove and a lit lip.
  struct Surface {
    std::array<double, 2> a0, a1, b0, b1;
    int across;
    uint32_t near, far;
  };
  auto point = [&](const Surface& s, double u, double t) {
    const double ax = lerp(s.a0[0], s.a1[0], u), ay = lerp(s.a0[1], s.a1[1], u);
    const double bx = lerp(s.b0[0], s.b1[0], u), by = lerp(s.b0[1], s.b1[1], u);
    return std::pair<double, double>{lerp(ax, bx, t), lerp(ay, by, t)};
  };
  const Surface surfaces[] = {
      {{0, 0}, {640, 0}, {bl, bt}, {br, bt}, 8, 0x031318, 0x0C3A44},      // ceiling
      {{0, 0}, {0, 480}, {bl, bt}, {bl, bb}, 6, 0x04181E, 0x0E4450},      // left wall
      {{640, 0}, {640, 480}, {br, bt}, {br, bb}, 6, 0x04181E, 0x0E4450},  // right wall
      {{0, 480}, {640, 480}, {bl, bb}, {br, bb}, 8, 0x06262A, 0x145254},  // floor
  };
  // The detail of one surface (0 ceiling, 1 left wall, 2 right wall, 3 floor): a recessed inset
  // in every panel, lit on its near edge and shaded on its far one; on the walls a conduit
  // along the depth with its brackets, vent grilles in the lower panels and small indicator
  // lights; guide lights along the floor's edges. All of it quiet beside the window, so the
  // scroller and the balls stay the loudest things on screen.
  auto quad = [&](const Surface& s, double u0, double u1, double t0, double t1) {
    cairo_new_path(cr);
    PolyPath(cr, {point(s, u0, t0), point(s, u1, t0), point(s, u1, t1), point(s, u0, t1)});
  };
  auto edge = [&](const Surface& s, double u0, double t0, double u1, double t1, uint32_t rgb,
                  double alpha, double width) {
    const auto a = point(s, u0, t0), b = point(s, u1, t1);
    cairo_move_to(cr, a.first, a.second);
    cairo_line_to(cr, b.first, b.second);
    Colour(cr, rgb, alpha);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
  };
  auto glow = [&](double x, double y, double r, uint32_t rgb) {
    Radial(cr, x, y, 0, x, y, r * 4, {{0, rgb, 0.45}, {0.35, rgb, 0.14}, {1, rgb, 0}});
    cairo_arc(cr, x, y, r * 4, 0, 2 * kPi);
    cairo_fill(cr);
    Colour(cr, rgb);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    cairo_fill(cr);
    Colour(cr, 0xFFFFFF, 0.85);
    cairo_arc(cr, x - r * 0.2, y - r * 0.2, r * 0.45, 0, 2 * kPi);
    cairo_fill(cr);
  };
  auto DrawPanelDetail = [&](const Surface& s, int which) {
    const bool wall = which == 1 || which == 2;
    for (int k = 0; k < kDepthPanels; ++k)
      for (int i = 0; i < s.across; ++i) {
        const double u0 = static_cast<double>(i) / s.across,
                     u1 = static_cast<double>(i + 1) / s.across;
        const double du = (u1 - u0) * 0.16, dt = (depth[k + 1] - depth[k]) * 0.16;
        const double a0 = u0 + du, a1 = u1 - du, b0 = depth[k] + dt, b1 = depth[k + 1] - dt;
        const double fade = 1 - depth[k] * 0.5;
        quad(s, a0, a1, b0, b1);
        Colour(cr, 0x010A0E, 0.16);
        cairo_fill(cr);
        edge(s, a0, b0, a1, b0, 0x7FE8E0, 0.16 * fade, 1.0);  // near edge, lit
        edge(s, a0, b1, a1, b1, 0x010A0E, 0.45 * fade, 1.2);  // far edge, in shade
        edge(s, a0, b0, a0, b1, 0x010A0E, 0.25 * fade, 0.9);
        edge(s, a1, b0, a1, b1, 0x6FD8D0, 0.10 * fade, 0.8);
        // Vent grilles in the lowest panel but one of each wall, nearest two depths.
        if (wall && i == s.across - 2 && k < 2) {
          for (int n = 1; n <= 6; ++n) {
            const double u = a0 + (a1 - a0) * n / 7.0;
            edge(s, u, b0 + dt * 0.6, u, b1 - dt * 0.6, 0x010A0E, 0.7 * fade, 1.6 * fade + 0.4);
            edge(s, u + 0.004, b0 + dt * 0.6, u + 0.004, b1 - dt * 0.6, 0x6FD8D0, 0.22 * fade, 0.8);
          }
        }
      }
    if (wall) {
      // A conduit low along the wall, from the viewer to the window, held by a bracket at every
      // depth seam.
      constexpr double kU = 0.72, kW = 0.012;
      // Its roundness as bands along it, so the shading keeps to the pipe in perspective: the
      // lit side towards the ceiling light, the shade underneath.
      const struct {
        double from, to;
        uint32_t rgb;
      } bands[] = {{-1, -0.6, 0x0E4A50},
                   {-0.6, -0.2, 0x3FA8A4},
                   {-0.2, 0.15, 0x8FE8E0},
                   {0.15, 0.55, 0x2A7C7E},
                   {0.55, 1, 0x062A2E}};
      for (const auto& b : bands) {
        quad(s, kU + kW * b.from, kU + kW * b.to, 0, 1);
        Colour(cr, b.rgb);
        cairo_fill(cr);
      }
      for (int k = 1; k < kDepthPanels; ++k) {
        const double t = depth[k], w = (depth[k + 1] - depth[k]) * 0.05;
        quad(s, kU - kW * 1.6, kU + kW * 1.6, t - w, t + w);
        Colour(cr, 0x062226);
        cairo_fill(cr);
        edge(s, kU - kW * 1.6, t - w, kU + kW * 1.6, t - w, 0x8FF0E8, 0.5, 0.8);
      }
      // Indicator lights: a few small lamps on panels near the viewer and half way down.
      struct Lamp {
        double u, t;
        uint32_t rgb;
      };
      const Lamp lamps[] = {{0.58, 0.1, 0x7FFFE8},
                            {0.58, 0.16, 0x7FFFE8},
                            {0.58, 0.22, 0xFFB848},
                            {0.86, 0.45, 0xFF5A40},
                            {0.3, 0.62, 0x7FFFE8}};
      for (const Lamp& l : lamps) {
        const auto p = point(s, which == 1 ? l.u : l.u, l.t);
        const double flicker = rng.In(0.85, 1.15);
        glow(p.first, p.second, 1.7 * (1 - l.t * 0.5) * flicker, l.rgb);
      }
    }
    if (which == 3) {
      // Guide lights along both edges of the floor, leading to the window.
      for (int n = 0; n < 7; ++n) {
        const double t = 0.06 + n * 0.14;
        for (double u : {0.05, 0.95}) {
          const auto p = point(s, u, t);
          glow(p.first, p.second, 1.5 * (1 - t * 0.5), 0x8FFFF0);
        }
      }
    }
  };
  for (const Surface& s : surfaces) {
    for (int k = 0; k < kDepthPanels; ++k)
      for (int i = 0; i < s.across; ++i) {
        const double u0 = static_cast<double>(i) / s.across,
                     u1 = static_cast<double>(i + 1) / s.across;
        const double t0 = depth[k], t1 = depth[k + 1];
        const auto p0 = point(s, u0, t0), p1 = point(s, u1, t0), p2 = point(s, u1, t1),
                   p3 = point(s, u0, t1);
        PolyPath(cr, {p0, p1, p2, p3});
        // Light falls from the window: the far edge of each panel is lighter, and panels in the
        // middle of a surface a little more than those at its sides.
        const double mid = 1 - std::abs((u0 + u1) / 2 - 0.5) * 0.8;
        const double jitter = rng.In(-0.04, 0.04);
        const Rgbf n = FromHex(s.near), f = FromHex(s.far);
        const Rgbf c0 = Mix(n, f, std::clamp(t0 * mid + jitter, 0.0, 1.0));
        const Rgbf c1 = Mix(n, f, std::clamp(t1 * mid + 0.08 + jitter, 0.0, 1.0));
        const auto m0 = point(s, 0.5, t0), m1 = point(s, 0.5, t1);
        cairo_pattern_t* g = cairo_pattern_create_linear(m0.first, m0.second, m1.first, m1.second);
        cairo_pattern_add_color_stop_rgb(g, 0, c0.r, c0.g, c0.b);
        cairo_pattern_add_color_stop_rgb(g, 1, c1.r, c1.g, c1.b);
        cairo_set_source(cr, g);
        cairo_pattern_destroy(g);
        cairo_fill(cr);
      }
    // Seams across the depth: a dark groove with a lit lip on the window's side.
    for (int k = 1; k < kDepthPanels; ++k) {
      const double t = depth[k];
      const double lip = (depth[k + 1] - depth[k]) * 0.04;
      const auto a = point(s, 0, t), b = point(s, 1, t);
      const auto c = point(s, 0, t + lip), d = point(s, 1, t + lip);
      cairo_move_to(cr, a.first, a.second);
      cairo_line_to(cr, b.first, b.second);
      Colour(cr, 0x010A0E, 0.8);
      cairo_set_line_width(cr, 2.2 - 0.3 * k);
      cairo_stroke(cr);
      cairo_move_to(cr, c.first, c.second);
      cairo_line_to(cr, d.first, d.second);
      Colour(cr, 0x6FD8D0, 0.22 + 0.06 * k);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    // Seams along the depth.
    for (int i = 1; i < s.across; ++i) {
      const double u = static_cast<double>(i) / s.across;
      const auto a = point(s, u, 0), b = point(s, u, 1);
      cairo_move_to(cr, a.first, a.second);
      cairo_line_to(cr, b.first, b.second);
      Linear(cr, a.first, a.second, b.first, b.second, {{0, 0x010A0E, 0.7}, {1, 0x010A0E, 0.35}});
      cairo_set_line_width(cr, 1.6);
      cairo_stroke(cr);
      const auto c = point(s, u + 0.004, 0), d = point(s, u + 0.004, 1);
      cairo_move_to(cr, c.first + 1, c.second);
      cairo_line_to(cr, d.first + 1, d.second);
      Linear(cr, c.first, c.second, d.first, d.second, {{0, 0x5FC8C0, 0.05}, {1, 0x7FE8E0, 0.25}});
      cairo_set_line_width(cr, 0.8);
      cairo_stroke(cr);
    }
    // Rivets at the panel corners.
    for (int k = 1; k < kDepthPanels; ++k)
      for (int i = 0; i < s.across; ++i) {
        const double lip = (depth[k + 1] - depth[k]) * 0.12;
        for (double du : {0.12, 0.88}) {
          const auto p = point(s, (i + du) / s.across, depth[k] + lip);
          const double r = 1.6 * (1 - depth[k] * 0.45);
          cairo_arc(cr, p.first, p.second, r, 0, 2 * kPi);
          Radial(cr, p.first - r * 0.4, p.second - r * 0.4, 0.1, p.first, p.second, r,
                 {{0, 0x8FF0E8, 0.7}, {1, 0x041A1E, 0.6}});
          cairo_fill(cr);
        }
      }
    DrawPanelDetail(s, static_cast<int>(&s - surfaces));
  }
}

// The corner edges of the room, catching the light.
void DrawRoomCorners(cairo_t* cr, const Window& win) {
  const double bl = win.l, bt = win.t, br = win.r, bb = win.b;
  for (auto [x0, y0, x1, y1] : std::initializer_list<std::array<double, 4>>{
           {0, 0, bl, bt}, {640, 0, br, bt}, {0, 480, bl, bb}, {640, 480, br, bb}}) {
    Linear(cr, x0, y0, x1, y1, {{0, 0x6FD8D0, 0.05}, {1, 0x9FF8EC, 0.6}});
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  }
}

void DrawWindowFrame(cairo_t* cr, const Window& win) {
  const double bl = win.l, bt = win.t, br = win.r, bb = win.b;
  const double bw = br - bl, bh = bb - bt;
  // Glow of the window spilling onto the surfaces round it, then its bright frame.
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, 640, 480);
  cairo_rectangle(cr, bl, bt, bw, bh);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  for (int k = 14; k >= 1; --k) {
    cairo_rectangle(cr, bl, bt, bw, bh);
    Colour(cr, 0x3FC0B4, 0.035);
    cairo_set_line_width(cr, k * 4.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  cairo_rectangle(cr, bl - 2, bt - 2, bw + 4, bh + 4);
  Colour(cr, 0x0A2E34);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  cairo_rectangle(cr, bl - 0.5, bt - 0.5, bw + 1, bh + 1);
  Linear(cr, bl, bt, br, bb, {{0, 0xCFFFF6, 0.95}, {0.5, 0x7FE0D8, 0.7}, {1, 0xAFF8EE, 0.9}});
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);
  // Glints where the frame's corners catch the light.
  Sparkle(cr, bl, bt, 10, 0.9);
  Sparkle(cr, br, bb, 8, 0.7);
}

// Reflection of the window on the polished floor.
void DrawFloorReflection(cairo_t* cr, const Window& win) {
  const double bl = win.l, br = win.r, bb = win.b;
  cairo_save(cr);
  PolyPath(cr, {{0, 480}, {bl, bb}, {br, bb}, {640, 480}});
  cairo_clip(cr);
  Linear(cr, 0, bb, 0, 470, {{0, 0x3FA8A0, 0.32}, {0.5, 0x2F8A84, 0.1}, {1, 0x2F8A84, 0}});
  PolyPath(cr, {{bl + 30, bb}, {br - 30, bb}, {br + 40, 480}, {bl - 40, 480}});
  cairo_fill(cr);
  cairo_restore(cr);
}

void DrawSill(cairo_t* cr, Rng& rng) {
  // The lighter floor band along the bottom: a metal sill with a lit top edge.
  const double band = 452;
  Linear(cr, 0, band, 0, 480, {{0, 0x3A9490}, {0.08, 0x2A7C78}, {0.3, 0x1E6664}, {1, 0x123E44}});
  cairo_rectangle(cr, 0, band, 640, 480 - band);
  cairo_fill(cr);
  Linear(cr, 0, 0, 640, 0, {{0, 0x9FF0E0, 0.2}, {0.5, 0xCFFFF4, 0.9}, {1, 0x9FF0E0, 0.2}});
  cairo_rectangle(cr, 0, band, 640, 1.2);
  cairo_fill(cr);
  Colour(cr, 0x021216, 0.8);
  cairo_rectangle(cr, 0, band - 1.5, 640, 1.5);
  cairo_fill(cr);
  // Brushed streaks along the sill.
  for (int i = 0; i < 60; ++i) {
    const double y = rng.In(band + 3, 479), x = rng.In(-40, 640), len = rng.In(30, 160);
    Colour(cr, 0x8FE8DC, rng.In(0.03, 0.08));
    cairo_rectangle(cr, x, y, len, 0.7);
    cairo_fill(cr);
  }
}

// The room's front lintel is a strip light across the whole top: a frosted panel in a metal
// housing, its glow falling on the ceiling and the tops of the walls. It is the light area the
// status lines are written on, bright enough for pure blue text to read on it.
constexpr double kLightBottom = 37;  // the panel covers rows 0 ... 36

void DrawCeilingLight(cairo_t* cr) {
  // Glow on the ceiling and walls below the light.
  Linear(cr, 0, kLightBottom, 0, kLightBottom + 70,
         {{0, 0x7FE8DC, 0.34}, {0.35, 0x4FC8BC, 0.12}, {1, 0x3FB0A8, 0}});
  cairo_rectangle(cr, 0, kLightBottom, 640, 70);
  cairo_fill(cr);
  // The frosted panel: brightest along its middle, a little dimmer towards both ends.
  Linear(cr, 0, 0, 0, kLightBottom,
         {{0, 0x8ED2CC}, {0.3, 0xB4ECE4}, {0.62, 0xC4F4EC}, {1, 0x9EDCD4}});
  cairo_rectangle(cr, 0, 0, 640, kLightBottom);
  cairo_fill(cr);
  Linear(cr, 0, 0, 640, 0,
         {{0, 0x0A3038, 0.22}, {0.2, 0x0A3038, 0.0}, {0.8, 0x0A3038, 0.0}, {1, 0x0A3038, 0.22}});
  cairo_rectangle(cr, 0, 0, 640, kLightBottom);
  cairo_fill(cr);
  // Thin frames between its panes, in line with the ceiling's seams.
  for (int i = 1; i < 8; ++i) {
    cairo_rectangle(cr, i * 80 - 1, 0, 2, kLightBottom);
    Colour(cr, 0x2A6A70, 0.35);
    cairo_fill(cr);
  }
  // The housing's lip: a dark edge with a lit lower rim.
  cairo_rectangle(cr, 0, kLightBottom, 640, 3);
  Colour(cr, 0x06222A);
  cairo_fill(cr);
  cairo_rectangle(cr, 0, kLightBottom + 3, 640, 1);
  Colour(cr, 0x6FD8D0, 0.6);
  cairo_fill(cr);
}

// The room: a window onto space in the back wall; ceiling, walls and floor of metal panels in
// perspective, lit by the window; a lighter floor band along the bottom for the tickers.
void DrawBackground(cairo_t* cr) {
  Rng rng(0x5EED0B61);
  const Window win{150, 62, 490, 318};
  DrawSpace(cr, rng, win);
  DrawRoomPanels(cr, rng, win);
  DrawRoomCorners(cr, win);
  DrawWindowFrame(cr, win);
  DrawFloorReflection(cr, win);
  DrawSill(cr, rng);
  // A soft vignette keeps the corners quiet.
  Radial(cr, 320, 220, 220, 320, 220, 470, {{0, 0x000000, 0}, {1, 0x000000, 0.4}});
  cairo_paint(cr);
  DrawCeilingLight(cr);
}

// ---------------------------------------------------------------------------------------------
// The ink drawing.

constexpr uint32_t kInk = 0x15120F;
constexpr uint32_t kPaper = 0xF1ECDF;

// A slightly wavering ink line.
void InkLine(cairo_t* cr, Rng& rng, double x0, double y0, double x1, double y1, double width,
             double wobble = 0.6) {
  const double mx = (x0 + x1) / 2 + rng.In(-wobble, wobble),
               my = (y0 + y1) / 2 + rng.In(-wobble, wobble);
  cairo_move_to(cr, x0, y0);
  cairo_curve_to(cr, mx, my, mx, my, x1, y1);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// A brush stroke along a cubic curve: filled, thickest in the middle and tapering to fine points
// at both ends, as a pen or brush lays down ink. `ends` is the width left at the tips.
void Taper(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2, double x3,
           double y3, double width, double ends = 0.15) {
  constexpr int kSteps = 24;
  std::array<std::pair<double, double>, kSteps + 1> left{}, right{};
  for (int i = 0; i <= kSteps; ++i) {
    const double t = static_cast<double>(i) / kSteps, u = 1 - t;
    const double px = u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3;
    const double py = u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3;
    double dx = 3 * u * u * (x1 - x0) + 6 * u * t * (x2 - x1) + 3 * t * t * (x3 - x2);
    double dy = 3 * u * u * (y1 - y0) + 6 * u * t * (y2 - y1) + 3 * t * t * (y3 - y2);
    const double len = std::hypot(dx, dy);
    if (len < 1e-9)
      dx = 1, dy = 0;
    else
      dx /= len, dy /= len;
    const double w = width * (ends + (1 - ends) * std::pow(std::sin(kPi * t), 0.6)) / 2;
    left[i] = {px - dy * w, py + dx * w};
    right[i] = {px + dy * w, py - dx * w};
  }
  cairo_new_path(cr);
  cairo_move_to(cr, left[0].first, left[0].second);
  for (int i = 1; i <= kSteps; ++i) cairo_line_to(cr, left[i].first, left[i].second);
  for (int i = kSteps; i >= 0; --i) cairo_line_to(cr, right[i].first, right[i].second);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A straight brush stroke with a slight bow.
void TaperLine(cairo_t* cr, Rng& rng, double x0, double y0, double x1, double y1, double width,
               double bow = 0.8, double ends = 0.15) {
  const double mx = rng.In(-bow, bow), my = rng.In(-bow, bow);
  Taper(cr, x0, y0, x0 + (x1 - x0) / 3 + mx, y0 + (y1 - y0) / 3 + my, x0 + 2 * (x1 - x0) / 3 + mx,
        y0 + 2 * (y1 - y0) / 3 + my, x1, y1, width, ends);
}

// A brush stroke along an arc of the circle (cx, cy, radius) from angle a0 to a1, tapered.
void TaperArc(cairo_t* cr, double cx, double cy, double radius, double a0, double a1,
              double width) {
  constexpr int kSteps = 32;
  cairo_new_path(cr);
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i <= kSteps; ++i) {
      const int j = pass == 0 ? i : kSteps - i;
      const double t = static_cast<double>(j) / kSteps, a = a0 + (a1 - a0) * t;
      const double w = width * (0.1 + 0.9 * std::pow(std::sin(kPi * t), 0.6)) / 2;
      const double rr = radius + (pass == 0 ? w : -w);
      cairo_line_to(cr, cx + std::cos(a) * rr, cy + std::sin(a) * rr);
    }
  cairo_close_path(cr);
  cairo_fill(cr);
}

// Hatching of parallel brush strokes at `angle` filling the current clip's box; `gap` apart.
void Hatch(cairo_t* cr, Rng& rng, double x0, double y0, double x1, double y1, double angle,
           double gap, double width) {
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, reach = std::hypot(x1 - x0, y1 - y0) / 2 + 4;
  const double ux = std::cos(angle), uy = std::sin(angle), nx = -uy, ny = ux;
  for (double d = -reach; d <= reach; d += gap) {
    const double j = rng.In(-gap * 0.15, gap * 0.15);
    TaperLine(cr, rng, cx + nx * (d + j) - ux * reach, cy + ny * (d + j) - uy * reach,
              cx + nx * (d + j) + ux * reach, cy + ny * (d + j) + uy * reach, width, 0.6, 0.35);
  }
}

// One robed figure kneeling on its heels, seen from behind: a pointed hood bowed between the
// shoulders, the robe pooled on the floor, the soles of both feet showing under the hem, and
// folded arms in wide sleeves.
// (x, y) is the middle of its base, `s` its scale, `lean` tips the hood sideways, `lit` is the
// side (+1 right, -1 left) that faces the torch and gets a rim of light.
struct KneelingFigure {
  cairo_t* cr;
  Rng& rng;
  double hx;      // the hood's sideways lean
  double hb, nb;  // how far a deeper bow sinks the hood's points and the neck
  int lit;

  // Draws it with (x, y) the middle of its base and `s` its scale.
  static void Draw(cairo_t* cr, Rng& rng, double x, double y, double s, double lean, int lit,
                   double bow = 0) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, s, s);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const KneelingFigure f{cr, rng, lean, bow, bow * 0.55, lit};
    f.FloorShadow();
    f.Silhouette();
    f.RobeInk();
    f.Feet();
    f.Hem();
    cairo_restore(cr);
  }

  // The shapes of the silhouette, each a closed path: body with hood, and two sleeves.
  void Body() const {
    cairo_new_path(cr);
    cairo_move_to(cr, hx + 1, -131 + hb);  // the soft point of the hood
    cairo_curve_to(cr, hx + 12, -127 + hb, hx + 25, -116 + hb, hx + 22, -100 + nb);
    cairo_curve_to(cr, 34, -100 + nb * 0.5, 44, -94, 47, -84);  // shoulder
    cairo_curve_to(cr, 52, -66, 54, -48, 57, -32);              // flank
    cairo_curve_to(cr, 60, -18, 66, -8, 72, -2);                // robe spreading on the floor
    cairo_curve_to(cr, 74, 0, 70, 3, 64, 3);
    cairo_curve_to(cr, 40, 6, 20, 2, 0, 4);
    cairo_curve_to(cr, -20, 6, -40, 2, -64, 3);
    cairo_curve_to(cr, -70, 3, -74, 0, -72, -2);
    cairo_curve_to(cr, -66, -8, -60, -18, -57, -32);
    cairo_curve_to(cr, -54, -48, -52, -66, -47, -84);
    cairo_curve_to(cr, -44, -94, -34, -100 + nb * 0.5, hx - 22, -100 + nb);
    cairo_curve_to(cr, hx - 25, -116 + hb, hx - 12, -127 + hb, hx + 1, -131 + hb);
    cairo_close_path(cr);
  }
  void Sleeve(int side) const {
    cairo_new_path(cr);
    const double k = side;
    // Hanging from the shoulder, the elbow out, the opening turned forward at the waist.
    cairo_move_to(cr, k * 36, -96);
    cairo_curve_to(cr, k * 54, -94, k * 64, -76, k * 68, -56);
    cairo_curve_to(cr, k * 70, -46, k * 68, -38, k * 62, -34);
    cairo_curve_to(cr, k * 54, -32, k * 46, -36, k * 42, -42);
    cairo_curve_to(cr, k * 40, -60, k * 38, -80, k * 30, -92);
    cairo_close_path(cr);
  }

  // Shadow on the floor, hatched.
  void FloorShadow() const {
    cairo_save(cr);
    EllipsePath(cr, -lit * 16, 2, 96, 11);
    cairo_clip(cr);
    Colour(cr, kInk, 0.9);
    Hatch(cr, rng, -120, -12, 110, 14, 0.0, 2.6, 1.1);
    cairo_restore(cr);
  }

  void Silhouette() const {
    // Paper-white halo so each figure stands off the tiles and its neighbours, then the black.
    Colour(cr, kPaper);
    cairo_set_line_width(cr, 7);
    Body();
    cairo_stroke(cr);
    for (int side = -1; side <= 1; side += 2) {
      Sleeve(side);
      cairo_stroke(cr);
    }
    Colour(cr, kInk);
    Body();
    cairo_fill(cr);
    // The sleeves are parted from the body by a thin paper line.
    for (int side = -1; side <= 1; side += 2) {
      Sleeve(side);
      Colour(cr, kPaper);
      cairo_set_line_width(cr, 2.2);
      cairo_stroke_preserve(cr);
      Colour(cr, kInk);
      cairo_fill(cr);
    }
  }

  void RobeInk() const {
    // White ink on the black: the hood, its point down the back, folds, the rope belt.
    Colour(cr, kPaper);
    // The hood's cape over the shoulders.
    Taper(cr, hx - 30, -96 + nb, hx - 14, -84 + nb, hx + 14, -84 + nb, hx + 30, -96 + nb, 2.4);
    // The seam up the hood and its point hanging down the back.
    Taper(cr, hx + 1, -125 + hb, hx + 2, -115 + hb, hx + 1, -104 + hb, hx * 0.8, -96 + nb, 1.4);
    Taper(cr, hx - 13, -103 + nb, hx - 8, -94 + nb, hx - 3, -82 + nb, hx * 0.5, -70 + nb, 1.8);
    Taper(cr, hx + 13, -103 + nb, hx + 8, -94 + nb, hx + 3, -82 + nb, hx * 0.5, -70 + nb, 1.8);
    // Light on the crown of the hood, on the torch's side.
    Taper(cr, hx + lit * 4, -124 + hb, hx + lit * 13, -122 + hb, hx + lit * 19, -114 + hb,
          hx + lit * 19, -104 + hb, 2.6);
    // Folds of the back, from the shoulder blades to the floor.
    const double folds[][4] = {{-26, -80, -34, -6}, {-10, -68, -14, -4}, {10, -68, 14, -4},
                               {26, -80, 34, -6},   {-42, -70, -54, -8}, {42, -70, 54, -8}};
    for (const auto& f : folds) {
      const double bend = rng.In(-4, 4);
      Taper(cr, f[0], f[1], f[0] * 1.1 + bend, f[1] * 0.55, f[2] * 0.9 - bend, f[3] - 24, f[2],
            f[3], 1.3 + 1.2 * rng.Unit(), 0.05);
    }
    // Rope belt and its knotted end.
    cairo_set_line_width(cr, 2.8);
    cairo_move_to(cr, -54, -42);
    cairo_curve_to(cr, -28, -35, 28, -35, 54, -42);
    cairo_stroke(cr);
    Colour(cr, kInk);
    for (int n = -6; n <= 6; ++n)
      TaperLine(cr, rng, n * 8 - 1.5, -39.5 - std::abs(n) * 0.1, n * 8 + 1.5, -36.5, 1.0, 0.1);
    Colour(cr, kPaper);
    Taper(cr, 10, -37, 13, -28, 8, -20, 11, -12, 2.4, 0.5);
    cairo_arc(cr, 11, -11, 2.8, 0, 2 * kPi);
    cairo_fill(cr);
    // Folds inside the sleeves.
    for (int side = -1; side <= 1; side += 2) {
      const double k = side;
      Taper(cr, k * 44, -88, k * 54, -80, k * 60, -62, k * 60, -42, 1.6);
      Taper(cr, k * 48, -52, k * 52, -44, k * 56, -38, k * 62, -36, 1.2);
    }
    // Rim light on the torch's side of the back, fading down.
    Colour(cr, kPaper, 0.95);
    Taper(cr, lit * 44, -88, lit * 50, -68, lit * 52, -48, lit * 55, -30, 3.2, 0.05);
  }

  // The soles of the feet under the hem, heels up, toes curled on the floor.
  void Feet() const {
    for (int side = -1; side <= 1; side += 2) {
      const double fx = side * 17 + hx * 0.3;
      cairo_new_path(cr);
      cairo_move_to(cr, fx - 7, -20);
      cairo_curve_to(cr, fx - 8, -28, fx + 8, -28, fx + 7, -20);
      cairo_curve_to(cr, fx + 7, -14, fx + 11, -10, fx + 10.5, -4);
      cairo_curve_to(cr, fx + 10, 1, fx - 10, 1, fx - 10.5, -4);
      cairo_curve_to(cr, fx - 11, -10, fx - 7, -14, fx - 7, -20);
      cairo_close_path(cr);
      Colour(cr, kPaper);
      cairo_fill_preserve(cr);
      Colour(cr, kInk);
      cairo_set_line_width(cr, 1.8);
      cairo_stroke(cr);
      // Toes, the arch's shade on the side away from the light, and a crease at the heel.
      for (int n = 0; n < 4; ++n) {
        const double tx = fx - 6 + n * 4;
        TaperLine(cr, rng, tx + 2, -4.2, tx + 2, -0.5, 1.0, 0.1, 0.4);
      }
      cairo_save(cr);
      cairo_new_path(cr);
      cairo_move_to(cr, fx - 7, -20);
      cairo_curve_to(cr, fx - 8, -28, fx + 8, -28, fx + 7, -20);
      cairo_curve_to(cr, fx + 7, -14, fx + 11, -10, fx + 10.5, -4);
      cairo_curve_to(cr, fx + 10, 1, fx - 10, 1, fx - 10.5, -4);
      cairo_curve_to(cr, fx - 11, -10, fx - 7, -14, fx - 7, -20);
      cairo_close_path(cr);
      cairo_clip(cr);
      for (int n = 0; n < 4; ++n) {
        const double hxs = fx - lit * (9 - n * 1.8);
        TaperLine(cr, rng, hxs, -17, hxs + lit * 0.6, -6, 0.8, 0.2, 0.3);
      }
      TaperLine(cr, rng, fx - 3, -21, fx + 3, -21.5, 0.8, 0.3);
      cairo_restore(cr);
    }
  }

  // The hem falling over the tops of the heels.
  void Hem() const {
    cairo_new_path(cr);
    cairo_move_to(cr, -36, -26);
    cairo_curve_to(cr, -24, -24, -20, -20, -16, -19);
    cairo_curve_to(cr, -8, -19, -6, -23, 0, -22);
    cairo_curve_to(cr, 6, -23, 8, -19, 16, -19);
    cairo_curve_to(cr, 20, -20, 24, -24, 36, -26);
    cairo_line_to(cr, 36, -40);
    cairo_line_to(cr, -36, -40);
    cairo_close_path(cr);
    Colour(cr, kInk);
    cairo_fill(cr);
    Colour(cr, kPaper);
    Taper(cr, -30, -25, -20, -22, -12, -19, 0, -21.5, 1.4);
    Taper(cr, 0, -21.5, 12, -19, 20, -22, 30, -25, 1.4);
  }
};

// The paper halo, the black fill and a thin paper parting line: how every figure's shapes are
// laid down, so each stands off the floor and its neighbours.
void InkSilhouette(cairo_t* cr, const std::function<void()>& path) {
  Colour(cr, kPaper);
  cairo_set_line_width(cr, 7);
  path();
  cairo_stroke(cr);
  Colour(cr, kInk);
  path();
  cairo_fill(cr);
}

void PenHatch(cairo_t* cr, double x0, double y0, double x1, double y1, double ux, double uy,
              double gap, double width);

enum class MonkPose { kPrayingUpright, kPrayingBowed, kArmsRaised, kProstrate };

struct Monk {
  cairo_t* cr;
  Rng& rng;
  MonkPose pose;
  int lit;  // +1 when the torch is on the side the figure faces, -1 when behind it

  // Kneeling: the legs folded on the floor and the seat on the heels.
  void KneelingLegs() const {
    InkSilhouette(cr, [&] {
      cairo_new_path(cr);
      cairo_move_to(cr, -58, 2);
      cairo_curve_to(cr, -62, -12, -58, -32, -44, -44);  // the seat over the heels
      cairo_curve_to(cr, -30, -52, -6, -50, 10, -46);    // the top of the thighs
      cairo_curve_to(cr, 34, -42, 52, -32, 58, -14);     // to the knee
      cairo_curve_to(cr, 61, -6, 60, 0, 55, 2);          // the knee on the floor
      cairo_close_path(cr);
    });
  }
  // The soles of the feet behind the seat, heels up, toes on the floor.
  void Soles(double x, double y) const {
    cairo_new_path(cr);
    cairo_move_to(cr, x, y - 22);
    cairo_curve_to(cr, x - 14, y - 22, x - 17, y - 8, x - 15, y);
    cairo_line_to(cr, x + 3, y);
    cairo_close_path(cr);
    Colour(cr, kPaper);
    cairo_fill_preserve(cr);
    Colour(cr, kInk);
    cairo_set_line_width(cr, 1.8);
    cairo_stroke(cr);
    for (int n = 0; n < 3; ++n)
      TaperLine(cr, rng, x - 12 + n * 4, y - 3.5, x - 12 + n * 4, y - 0.5, 1.0, 0.1, 0.4);
    TaperLine(cr, rng, x - 9, y - 19, x - 11, y - 8, 0.9, 0.2, 0.3);
  }
  // The trunk from the hips to the shoulders, upright; bowed poses turn it about the hips.
  void Trunk() const {
    InkSilhouette(cr, [&] {
      cairo_new_path(cr);
      cairo_move_to(cr, -46, -38);
      cairo_curve_to(cr, -50, -66, -36, -92, -16, -102);  // the back, rounded
      cairo_curve_to(cr, -6, -106, 8, -106, 16, -100);    // over the shoulders
      cairo_curve_to(cr, 24, -84, 26, -64, 22, -42);      // the chest
      cairo_curve_to(cr, 4, -36, -24, -34, -46, -38);
      cairo_close_path(cr);
    });
  }
  // The hood over the head: a cowl with its point to the back, the brow overhanging a pale face
  // in profile, the face's nose and chin catching the light, the eye closed.
  void Hood() const {
    InkSilhouette(cr, [&] {
      cairo_new_path(cr);
      cairo_move_to(cr, -20, -98);
      cairo_curve_to(cr, -30, -112, -30, -132, -22, -146);  // the back of the cowl, to its point
      cairo_curve_to(cr, -10, -144, 12, -142, 24, -128);    // over the crown
      cairo_curve_to(cr, 31, -120, 32, -110, 29, -104);     // the brow's overhang
      cairo_curve_to(cr, 27, -98, 24, -92, 18, -90);        // the front edge down to the chin
      cairo_curve_to(cr, 8, -88, -8, -90, -20, -98);
      cairo_close_path(cr);
    });
    // The face inside the opening.
    cairo_new_path(cr);
    cairo_move_to(cr, 18, -118);
    cairo_curve_to(cr, 22, -116, 24, -112, 25, -108);  // the brow
    cairo_line_to(cr, 29, -102);                       // the nose
    cairo_line_to(cr, 25.5, -100.5);
    cairo_curve_to(cr, 26.5, -98.5, 26, -97, 25, -96);  // the mouth
    cairo_curve_to(cr, 25.5, -94, 24, -92, 21, -92);    // the chin
    cairo_curve_to(cr, 17, -96, 15, -106, 18, -118);    // the hood's inner edge
    cairo_close_path(cr);
    Colour(cr, kPaper);
    cairo_fill_preserve(cr);
    Colour(cr, kInk);
    cairo_set_line_width(cr, 1.3);
    cairo_stroke(cr);
    TaperLine(cr, rng, 19.5, -108.5, 23, -107.5, 1.2, 0.1);  // the closed eye
    // The hood's shade across the brow, hatched, and its hem in white ink.
    cairo_save(cr);
    cairo_rectangle(cr, 14, -120, 14, 9);
    cairo_clip(cr);
    PenHatch(cr, 14, -120, 28, -111, 1, 0.9, 2.0, 0.8);
    cairo_restore(cr);
    Colour(cr, kPaper);
    Taper(cr, 14, -124, 11, -112, 11, -100, 14, -90, 1.6, 0.2);
    Taper(cr, -20, -140, -26, -124, -24, -110, -16, -100, 1.4, 0.1);     // a fold down its back
    if (lit > 0) Taper(cr, -6, -143, 8, -141, 18, -134, 25, -124, 2.2);  // the torch on the crown
  }
  // A sleeve from the shoulder to its wide opening, parted from the body by a paper line, and
  // the hands coming out of it.
  void PrayingArm() const {
    auto sleeve = [&] {
      cairo_new_path(cr);
      cairo_move_to(cr, -12, -96);
      cairo_curve_to(cr, -8, -78, -2, -66, 10, -62);  // down to the elbow
      cairo_curve_to(cr, 22, -60, 32, -70, 40, -80);  // the forearm rising forward
      cairo_line_to(cr, 32, -94);                     // the wide opening
      cairo_curve_to(cr, 24, -84, 16, -78, 8, -80);
      cairo_curve_to(cr, 2, -84, 0, -92, 2, -100);
      cairo_close_path(cr);
    };
    sleeve();
    Colour(cr, kPaper);
    cairo_set_line_width(cr, 2.4);
    cairo_stroke_preserve(cr);
    Colour(cr, kInk);
    cairo_fill(cr);
    Colour(cr, kPaper);
    Taper(cr, -6, -90, -2, -76, 6, -68, 14, -66, 1.4, 0.2);   // a fold at the elbow
    Taper(cr, 32, -94, 35, -89, 38, -84, 40, -80, 1.6, 0.3);  // the opening's edge
    // The hands pressed together, fingertips up and forward.
    cairo_save(cr);
    cairo_translate(cr, 40, -98);
    cairo_rotate(cr, 0.4);
    cairo_new_path(cr);
    cairo_move_to(cr, 0, -13);
    cairo_curve_to(cr, 5, -9, 6, 4, 4, 11);
    cairo_line_to(cr, -4, 11);
    cairo_curve_to(cr, -6, 4, -5, -9, 0, -13);
    cairo_close_path(cr);
    Colour(cr, kPaper);
    cairo_fill_preserve(cr);
    Colour(cr, kInk);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    TaperLine(cr, rng, 0, -11, 0.5, 9, 0.9, 0.1);  // where the palms meet
    TaperLine(cr, rng, 2.5, 2, 3.8, 8, 0.8, 0.1);  // the thumb
    cairo_restore(cr);
  }
  // An arm raised high towards the emblem, the sleeve falling back to the shoulder, the open hand
  // with its fingers up; (dx, dy) moves it (the far arm stands a little ahead and higher).
  void RaisedArm(double dx, double dy) const {
    auto sleeve = [&] {
      cairo_new_path(cr);
      cairo_move_to(cr, -16 + dx, -96 + dy);
      cairo_curve_to(cr, -14 + dx, -120 + dy, -8 + dx, -142 + dy, -2 + dx, -156 + dy);
      cairo_line_to(cr, 16 + dx, -154 + dy);  // the opening, fallen back off the forearm
      cairo_curve_to(cr, 12 + dx, -136 + dy, 10 + dx, -116 + dy, 12 + dx, -98 + dy);
      cairo_close_path(cr);
    };
    // The forearm and the open hand first: the sleeve's opening falls over the wrist.
    cairo_save(cr);
    cairo_translate(cr, 8 + dx, -166 + dy);
    cairo_rotate(cr, 0.12);
    cairo_new_path(cr);
    cairo_move_to(cr, -5, 14);
    cairo_line_to(cr, -5, -4);
    cairo_curve_to(cr, -9, -8, -9, -14, -6, -15);  // the thumb, turned out
    cairo_line_to(cr, -4, -9);
    cairo_line_to(cr, -4, -22);
    cairo_line_to(cr, -1, -23);
    cairo_line_to(cr, 0, -14);
    cairo_line_to(cr, 1, -25);
    cairo_line_to(cr, 4, -25);
    cairo_line_to(cr, 4, -14);
    cairo_line_to(cr, 5.5, -23);
    cairo_line_to(cr, 8, -22);
    cairo_line_to(cr, 7, -13);
    cairo_line_to(cr, 9, -19);
    cairo_line_to(cr, 11, -18);
    cairo_curve_to(cr, 10, -10, 8, -4, 6, -1);
    cairo_line_to(cr, 6, 14);
    cairo_close_path(cr);
    Colour(cr, kPaper);
    cairo_fill_preserve(cr);
    Colour(cr, kInk);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
    TaperLine(cr, rng, 2, -10, 3, 6, 0.8, 0.1);  // the shade down the palm
    cairo_restore(cr);
    sleeve();
    Colour(cr, kPaper);
    cairo_set_line_width(cr, 2.4);
    cairo_stroke_preserve(cr);
    Colour(cr, kInk);
    cairo_fill(cr);
    Colour(cr, kPaper);
    Taper(cr, -2 + dx, -156 + dy, 4 + dx, -155 + dy, 10 + dx, -155 + dy, 16 + dx, -154 + dy, 1.6,
          0.3);
    Taper(cr, -8 + dx, -104 + dy, -6 + dx, -120 + dy, -2 + dx, -136 + dy, 4 + dx, -148 + dy, 1.2,
          0.2);
  }
  // White ink on the robe: folds down the back and the thighs, the rope belt and its end.
  void RobeInk() const {
    Colour(cr, kPaper);
    const double folds[][4] = {{-34, -80, -46, -44}, {-18, -88, -26, -44}, {6, -84, 10, -44}};
    for (const auto& f : folds) {
      const double bend = rng.In(-3, 3);
      Taper(cr, f[0], f[1], f[0] + bend, (f[1] + f[3]) / 2, f[2] - bend, f[3] - 8, f[2], f[3],
            1.2 + 0.8 * rng.Unit(), 0.05);
    }
    cairo_set_line_width(cr, 2.6);
    cairo_move_to(cr, -46, -46);
    cairo_curve_to(cr, -24, -42, 2, -42, 22, -48);
    cairo_stroke(cr);
    Taper(cr, -26, -44, -28, -34, -24, -26, -27, -18, 2.2, 0.5);
    cairo_arc(cr, -27, -17, 2.6, 0, 2 * kPi);
    cairo_fill(cr);
    if (lit < 0)
      Taper(cr, -40, -88, -50, -70, -52, -54, -50, -40, 3.0, 0.05);  // rim light behind
    else
      Taper(cr, 14, -98, 22, -84, 24, -66, 22, -46, 2.6, 0.05);
  }
  void LegInk() const {
    Colour(cr, kPaper);
    Taper(cr, -30, -46, -6, -44, 24, -38, 48, -20, 1.6, 0.05);  // the thigh's fold
    Taper(cr, -50, -30, -52, -20, -50, -10, -48, -2, 1.4, 0.05);
  }

  void Kneeling(double bow) const {
    KneelingLegs();
    LegInk();
    Soles(-52, 0);
    cairo_save(cr);
    // Bowing turns the trunk, head and arms forward about the hips.
    cairo_translate(cr, -16, -40);
    cairo_rotate(cr, bow);
    cairo_translate(cr, 16, 40);
    if (pose == MonkPose::kArmsRaised) RaisedArm(12, -4);
    Trunk();
    RobeInk();
    Hood();
    if (pose == MonkPose::kArmsRaised)
      RaisedArm(0, 0);
    else
      PrayingArm();
    cairo_restore(cr);
  }

  // Lying prostrate: knees on the floor, the hips highest, the back sloping down to the hood on
  // the floor and both arms stretched out along it, hands flat.
  void Prostrate() const {
    auto arm = [&](double dx, double dy) {
      // The hand flat on the floor, fingers spread forward.
      cairo_new_path(cr);
      cairo_move_to(cr, 66 + dx, -6 + dy);
      cairo_curve_to(cr, 72 + dx, -10 + dy, 84 + dx, -9 + dy, 90 + dx, -4 + dy);
      cairo_curve_to(cr, 92 + dx, -2 + dy, 90 + dx, 0 + dy, 86 + dx, 0 + dy);
      cairo_line_to(cr, 66 + dx, 0 + dy);
      cairo_close_path(cr);
      Colour(cr, kPaper);
      cairo_fill_preserve(cr);
      Colour(cr, kInk);
      cairo_set_line_width(cr, 1.5);
      cairo_stroke(cr);
      for (int n = 0; n < 3; ++n)
        TaperLine(cr, rng, 77 + dx + n * 3.5, -6 + dy + n * 0.8, 85 + dx + n * 2, -2 + dy, 0.8,
                  0.1);
      cairo_new_path(cr);
      cairo_move_to(cr, 14 + dx, -18 + dy);
      cairo_curve_to(cr, 32 + dx, -16 + dy, 52 + dx, -14 + dy, 70 + dx, -12 + dy);
      cairo_line_to(cr, 71 + dx, 1 + dy);
      cairo_curve_to(cr, 50 + dx, 1 + dy, 30 + dx, 0 + dy, 14 + dx, -2 + dy);
      cairo_close_path(cr);
      Colour(cr, kPaper);
      cairo_set_line_width(cr, 2.4);
      cairo_stroke_preserve(cr);
      Colour(cr, kInk);
      cairo_fill(cr);
      Colour(cr, kPaper);
      Taper(cr, 70 + dx, -12 + dy, 70.5 + dx, -7 + dy, 71 + dx, -3 + dy, 71 + dx, 1 + dy, 1.6, 0.3);
      Taper(cr, 24 + dx, -12 + dy, 36 + dx, -10 + dy, 48 + dx, -8 + dy, 60 + dx, -7 + dy, 1.1, 0.2);
    };
    arm(-6, -8);  // the far arm, a little behind and higher
    // Body: the seat on the heels, the hips highest, the back sloping down to the shoulders.
    InkSilhouette(cr, [&] {
      cairo_new_path(cr);
      cairo_move_to(cr, -74, 2);
      cairo_curve_to(cr, -78, -22, -74, -52, -64, -70);  // the seat over the heels
      cairo_curve_to(cr, -58, -80, -48, -84, -40, -80);  // the hips, highest
      cairo_curve_to(cr, -20, -66, 4, -46, 22, -30);     // the back, a straight slope down
      cairo_curve_to(cr, 28, -20, 28, -8, 22, -2);       // the shoulder
      cairo_curve_to(cr, 0, 2, -40, 3, -74, 2);
      cairo_close_path(cr);
    });
    Colour(cr, kPaper);
    const double folds[][4] = {{-56, -70, -66, -8}, {-38, -72, -42, -4}, {-12, -56, -14, -4}};
    for (const auto& f : folds) {
      const double bend = rng.In(-3, 3);
      Taper(cr, f[0], f[1], f[0] + bend, (f[1] + f[3]) / 2, f[2] - bend, f[3] - 8, f[2], f[3],
            1.2 + 0.8 * rng.Unit(), 0.05);
    }
    cairo_set_line_width(cr, 2.6);
    cairo_move_to(cr, -28, -70);
    cairo_curve_to(cr, -32, -46, -28, -22, -24, -2);  // the belt round the hips
    cairo_stroke(cr);
    Taper(cr, -68, -60, -56, -82, -40, -82, -22, -68, 2.8, 0.05);  // light along the back
    Soles(-70, 0);
    // The hood, the head bowed to the floor between the arms, the cowl's point lying back.
    InkSilhouette(cr, [&] {
      cairo_new_path(cr);
      cairo_move_to(cr, 14, -34);
      cairo_line_to(cr, 2, -46);                      // the cowl's point
      cairo_curve_to(cr, 14, -48, 26, -46, 36, -42);  // over the crown
      cairo_curve_to(cr, 48, -36, 56, -24, 56, -12);  // down to the brow
      cairo_curve_to(cr, 56, -6, 52, -1, 46, 0);      // the brow on the floor
      cairo_line_to(cr, 26, 0);
      cairo_curve_to(cr, 18, -8, 14, -20, 14, -34);
      cairo_close_path(cr);
    });
    Colour(cr, kPaper);
    Taper(cr, 4, -45, 12, -40, 18, -36, 24, -30, 1.4, 0.2);  // the seam down the cowl
    Taper(cr, 44, -1, 48, -5, 51, -9, 53, -14, 1.6, 0.3);    // the hood's hem at the floor
    if (lit > 0) Taper(cr, 18, -47, 36, -44, 50, -34, 56, -18, 2.2);
    arm(0, 0);
  }
};

void MonkInProfile(cairo_t* cr, Rng& rng, double x, double y, double s, int face, MonkPose pose,
                   int lit) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, s * face, s);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The shadow on the floor, hatched, thrown away from the torch.
  cairo_save(cr);
  EllipsePath(cr, pose == MonkPose::kProstrate ? 4 : -8, 1, 92, 10);
  cairo_clip(cr);
  Colour(cr, kInk, 0.9);
  Hatch(cr, rng, -110, -12, 100, 12, 0.0, 2.6, 1.1);
  cairo_restore(cr);
  const Monk m{cr, rng, pose, lit};
  switch (pose) {
    case MonkPose::kPrayingUpright:
      m.Kneeling(0.0);
      break;
    case MonkPose::kPrayingBowed:
      m.Kneeling(0.62);
      break;
    case MonkPose::kArmsRaised:
      m.Kneeling(-0.08);
      break;
    case MonkPose::kProstrate:
      m.Prostrate();
      break;
  }
  cairo_restore(cr);
}

void Chain(cairo_t* cr, double x0, double y0, double x1, double y1) {
  const double len = std::hypot(x1 - x0, y1 - y0), a = std::atan2(y1 - y0, x1 - x0);
  const double link = 13;
  const int n = static_cast<int>(len / link);
  cairo_save(cr);
  cairo_translate(cr, x0, y0);
  cairo_rotate(cr, a);
  for (int i = 0; i <= n; ++i) {
    const double cx = i * link;
    if (i % 2 == 0) {
      EllipsePath(cr, cx, 0, 9, 4.5);
      Colour(cr, kPaper);
      cairo_fill_preserve(cr);
      Colour(cr, kInk);
      cairo_set_line_width(cr, 2.2);
      cairo_stroke(cr);
      EllipsePath(cr, cx, 0, 5, 1.2);
      cairo_fill(cr);
    } else {
      cairo_rectangle(cr, cx - 9, -1.6, 18, 3.2);
      Colour(cr, kInk);
      cairo_fill(cr);
      cairo_rectangle(cr, cx - 7, -0.5, 14, 1);
      Colour(cr, kPaper);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
}

void DrawEmblem(cairo_t* cr, Rng& rng, double cx, double cy, double r) {
  cairo_save(cr);
  // Drop shadow on the wall, hatched.
  cairo_save(cr);
  cairo_arc(cr, cx - 11, cy + 10, r + 4, 0, 2 * kPi);
  cairo_clip(cr);
  Colour(cr, kInk, 0.85);
  Hatch(cr, rng, cx - r - 20, cy - r, cx + r, cy + r + 20, -0.8, 3.2, 0.9);
  Hatch(cr, rng, cx - r - 20, cy - r, cx + r, cy + r + 20, 0.75, 4.2, 0.8);
  cairo_restore(cr);
  // Outer ring.
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  Colour(cr, kInk);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, r - 5, 0, 2 * kPi);
  Colour(cr, kPaper);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, r - 8, 0, 2 * kPi);
  Colour(cr, kInk);
  cairo_fill(cr);
  // Band of marks: alternating wedges and dots.
  for (int i = 0; i < 36; ++i) {
    const double a = i * 2 * kPi / 36;
    const double ri = r - 26, ro = r - 12;
    if (i % 3 == 0) {
      cairo_arc(cr, cx + std::cos(a) * (ri + ro) / 2, cy + std::sin(a) * (ri + ro) / 2, 3.4, 0,
                2 * kPi);
      Colour(cr, kPaper);
      cairo_fill(cr);
    } else {
      const double da = 0.05;
      PolyPath(cr, {{cx + std::cos(a - da) * ri, cy + std::sin(a - da) * ri},
                    {cx + std::cos(a) * ro, cy + std::sin(a) * ro},
                    {cx + std::cos(a + da) * ri, cy + std::sin(a + da) * ri}});
      Colour(cr, kPaper);
      cairo_fill(cr);
    }
  }
  cairo_arc(cr, cx, cy, r - 30, 0, 2 * kPi);
  Colour(cr, kPaper);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  // Inner disc, one flat red laid under the ink.
  const double ir = r - 36;
  Colour(cr, 0xC0281E);
  cairo_arc(cr, cx, cy, ir, 0, 2 * kPi);
  cairo_fill(cr);
  // A wheel of curved blades in ink over the red.
  for (int i = 0; i < 9; ++i) {
    const double a = i * 2 * kPi / 9;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, a);
    cairo_move_to(cr, ir * 0.2, 0);
    cairo_curve_to(cr, ir * 0.45, -ir * 0.05, ir * 0.7, ir * 0.15, ir * 0.96, ir * 0.34);
    cairo_curve_to(cr, ir * 0.7, ir * 0.05, ir * 0.5, -ir * 0.16, ir * 0.2, -ir * 0.12);
    cairo_close_path(cr);
    cairo_restore(cr);
    Colour(cr, kInk);
    cairo_fill(cr);
  }
  // Centre: a ringed eye of white with a blue pupil.
  cairo_arc(cr, cx, cy, ir * 0.26, 0, 2 * kPi);
  Colour(cr, kInk);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, ir * 0.2, 0, 2 * kPi);
  Colour(cr, kPaper);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, ir * 0.11, 0, 2 * kPi);
  Colour(cr, kInk);
  cairo_fill(cr);
  cairo_arc(cr, cx - ir * 0.035, cy - ir * 0.035, ir * 0.035, 0, 2 * kPi);
  Colour(cr, kPaper);
  cairo_fill(cr);
  // Light from the torch: a white line along the upper right of the ring, the disc's far side
  // hatched into shade and crossed again where it is deepest.
  Colour(cr, kPaper);
  TaperArc(cr, cx, cy, r - 2.6, -1.45, 0.15, 3.2);
  cairo_save(cr);
  cairo_arc(cr, cx, cy, ir, 0, 2 * kPi);
  cairo_clip(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, cx - ir - 2, cy - ir - 2, 2 * ir + 4, 2 * ir + 4);
  cairo_arc_negative(cr, cx + ir * 0.22, cy - ir * 0.22, ir * 1.02, 2 * kPi, 0);
  cairo_clip(cr);
  Colour(cr, kInk);
  Hatch(cr, rng, cx - ir, cy - ir, cx + ir, cy + ir, 0.8, 3.4, 0.9);
  cairo_new_path(cr);
  cairo_rectangle(cr, cx - ir - 2, cy - ir - 2, 2 * ir + 4, 2 * ir + 4);
  cairo_arc_negative(cr, cx + ir * 0.4, cy - ir * 0.4, ir * 1.25, 2 * kPi, 0);
  cairo_clip(cr);
  Hatch(cr, rng, cx - ir, cy - ir, cx + ir, cy + ir, -0.7, 3.8, 0.8);
  cairo_restore(cr);
  // The lit side of the disc: short engraved strokes following its curve.
  Colour(cr, kInk);
  for (int i = 0; i < 7; ++i) {
    const double a = -1.3 + i * 0.17;
    TaperArc(cr, cx, cy, ir - 6 - (i % 2) * 3, a, a + 0.1, 1.1);
  }
  // Rings to hang it by.
  for (int side = -1; side <= 1; side += 2) {
    const double a = -kPi / 2 + side * 0.55;
    const double hx = cx + std::cos(a) * (r + 6), hy = cy + std::sin(a) * (r + 6);
    cairo_arc(cr, hx, hy, 7, 0, 2 * kPi);
    Colour(cr, kInk);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void Torch(cairo_t* cr, Rng& rng, double x, double base, double top) {
  // Its light drawn as an engraver draws it: rays of fine ink strokes round the flame, the paper
  // between them left bright, and the wall's hatching kept back from it.
  cairo_save(cr);
  cairo_arc(cr, x, top - 30, 50, 0, 2 * kPi);
  Colour(cr, kPaper);
  cairo_fill(cr);
  cairo_restore(cr);
  Colour(cr, kInk);
  for (int i = 0; i < 28; ++i) {
    const double a = i * 2 * kPi / 28 + 0.05;
    const double r0 = (i % 2 ? 56.0 : 50.0) + rng.In(0, 4);
    const double r1 = r0 + (i % 2 ? 14.0 : 26.0);
    TaperLine(cr, rng, x + std::cos(a) * r0, top - 30 + std::sin(a) * r0, x + std::cos(a) * r1,
              top - 30 + std::sin(a) * r1, 1.1, 0.3, 0.1);
  }
  // Pole with rings and three feet.
  Colour(cr, kInk);
  PolyPath(cr, {{x - 4, top + 12}, {x + 4, top + 12}, {x + 5, base - 6}, {x - 5, base - 6}});
  cairo_fill(cr);
  for (int side = -1; side <= 1; ++side) {
    cairo_move_to(cr, x, base - 16);
    cairo_curve_to(cr, x + side * 8, base - 8, x + side * 16, base - 4, x + side * 22, base);
    cairo_set_line_width(cr, 3.5);
    cairo_stroke(cr);
  }
  for (double ry : {top + 40.0, top + 90.0}) {
    cairo_rectangle(cr, x - 7, ry, 14, 4);
    cairo_fill(cr);
  }
  Colour(cr, kPaper, 0.8);
  InkLine(cr, rng, x - 1.5, top + 16, x - 1.5, base - 10, 1.0, 0.2);
  // Bowl.
  cairo_move_to(cr, x - 22, top - 4);
  cairo_curve_to(cr, x - 18, top + 10, x + 18, top + 10, x + 22, top - 4);
  cairo_line_to(cr, x + 6, top + 14);
  cairo_line_to(cr, x - 6, top + 14);
  cairo_close_path(cr);
  Colour(cr, kInk);
  cairo_fill(cr);
  cairo_rectangle(cr, x - 24, top - 8, 48, 5);
  cairo_fill(cr);
  // Flame: layered tongues, red outside to yellow inside.
  struct Layer {
    double w, h;
    uint32_t rgb;
  };
  const Layer layers[] = {
      {24, 70, 0xD8381C}, {18, 56, 0xF27A22}, {12, 40, 0xFFC23A}, {6, 24, 0xFFF2B0}};
  for (const Layer& l : layers) {
    cairo_move_to(cr, x - l.w, top - 6);
    cairo_curve_to(cr, x - l.w * 1.2, top - l.h * 0.45, x - l.w * 0.2, top - l.h * 0.6,
                   x + l.w * 0.1, top - l.h);
    cairo_curve_to(cr, x + l.w * 0.3, top - l.h * 0.7, x + l.w * 0.7, top - l.h * 0.8,
                   x + l.w * 0.5, top - l.h * 0.55);
    cairo_curve_to(cr, x + l.w * 1.2, top - l.h * 0.4, x + l.w * 1.1, top - l.h * 0.1, x + l.w,
                   top - 6);
    cairo_close_path(cr);
    Colour(cr, l.rgb);
    if (&l == &layers[0]) {
      // The outer tongue is inked round, with a heavier line on its shaded left.
      cairo_fill_preserve(cr);
      Colour(cr, kInk);
      cairo_set_line_width(cr, 1.4);
      cairo_stroke(cr);
      Taper(cr, x - l.w + 1, top - 8, x - l.w * 1.25, top - l.h * 0.4, x - l.w * 0.3,
            top - l.h * 0.62, x + l.w * 0.1, top - l.h + 1, 2.6, 0.2);
    } else {
      cairo_fill(cr);
    }
  }
  // Flicks of ink inside the flame give it a drawn grain.
  Colour(cr, 0x8A1A0C, 0.8);
  Taper(cr, x - 10, top - 12, x - 13, top - 26, x - 8, top - 36, x - 4, top - 46, 1.2);
  Taper(cr, x + 12, top - 12, x + 15, top - 22, x + 12, top - 30, x + 8, top - 38, 1.1);
  // Sparks.
  for (int i = 0; i < 7; ++i) {
    const double sx = x + rng.In(-26, 30), sy = top - rng.In(70, 120);
    cairo_arc(cr, sx, sy, rng.In(0.8, 1.8), 0, 2 * kPi);
    Colour(cr, 0xF27A22, 0.9);
    cairo_fill(cr);
  }
}

constexpr double kHorizon = 292;  // where the wall meets the floor

void DrawStoneWall(cairo_t* cr, Rng& rng) {
  const double horizon = kHorizon;
  // Wall of stone blocks: each block's edges are separate brush strokes of varying weight, with
  // a little shade under its top edge and down its right side, and now and then a crack.
  constexpr double kCourse = 34, kBlock = 80;
  Colour(cr, kInk);
  for (int row = 0; row * kCourse < horizon; ++row) {
    const double y = row * kCourse, y1 = std::min(y + kCourse, horizon);
    for (double x = (row % 2) * kBlock / 2 - kBlock; x < 640; x += kBlock) {
      // One draw per statement: the order of draws inside an argument list would be the
      // compiler's choice, and the picture must come out the same from every compiler.
      const double w = rng.In(0.9, 2.1);
      const double top_y1 = y + rng.In(-0.8, 0.8);
      const double top_x1 = x + kBlock - rng.In(0, 3);
      const double top_y0 = y + rng.In(-0.8, 0.8);
      const double top_x0 = x + rng.In(0, 3);
      TaperLine(cr, rng, top_x0, top_y0, top_x1, top_y1, w, 0.9, 0.3);
      const double side_w = rng.In(0.9, 1.8);
      const double side_x1 = x + rng.In(-1.5, 1.5);
      const double side_x0 = x + rng.In(-1.5, 1.5);
      TaperLine(cr, rng, side_x0, y + 1, side_x1, y1 - 1, side_w, 0.7, 0.3);
      // Shade: short strokes under the top edge and along the right side of the block.
      const int shade = static_cast<int>(rng.In(2, 5));
      for (int k = 0; k < shade; ++k) {
        const double sx = x + kBlock - 4 - k * 2.6;
        TaperLine(cr, rng, sx, y + 5, sx - 0.5, y1 - 6 - rng.In(0, 12), 0.7, 0.3, 0.2);
      }
      if (rng.Unit() < 0.5) {
        const double sx = x + rng.In(8, 40);
        for (int k = 0; k < 4; ++k)
          TaperLine(cr, rng, sx + k * 4, y + 3, sx + k * 4 + 6, y + 3.5, 0.6, 0.2, 0.2);
      }
      if (rng.Unit() < 0.18) {
        const double cx = x + rng.In(15, 60), cy = y + rng.In(8, 26);
        const double p3y = cy + rng.In(-4, 6);
        const double p3x = cx + rng.In(10, 16);
        const double p2y = cy + rng.In(-2, 5);
        const double p2x = cx + rng.In(6, 10);
        const double p1y = cy + rng.In(-3, 3);
        const double p1x = cx + rng.In(2, 6);
        Taper(cr, cx, cy, p1x, p1y, p2x, p2y, p3x, p3y, 1.0, 0.1);
      }
    }
  }
}

void DrawWallShadows(cairo_t* cr, Rng& rng) {
  const double horizon = kHorizon;
  // Shadow hatching: the walls darken away from the torch on the right, in layers that cross
  // each other, each layer's edge ragged; none in the middle behind the emblem.
  struct Layer {
    double left_edge, right_edge;  // how far in from each side the layer reaches
    double angle, gap, alpha;
  };
  const Layer layers[] = {
      {215, 92, -1.15, 3.6, 0.7}, {140, 50, 1.05, 3.8, 0.7}, {70, 24, -0.25, 3.4, 0.65}};
  for (const Layer& l : layers) {
    for (int side = 0; side < 2; ++side) {
      const double reach = side == 0 ? l.left_edge : l.right_edge;
      cairo_save(cr);
      cairo_new_path(cr);
      const double edge = side == 0 ? 0 : 640, dir = side == 0 ? 1 : -1;
      cairo_move_to(cr, edge, 0);
      for (double yy = 0; yy <= horizon; yy += 12)
        cairo_line_to(cr, edge + dir * (reach + rng.In(-10, 10)), yy);
      cairo_line_to(cr, edge, horizon);
      cairo_close_path(cr);
      cairo_clip(cr);
      Colour(cr, kInk, l.alpha);
      const double x0 = side == 0 ? 0 : 640 - reach - 12, x1 = side == 0 ? reach + 12 : 640;
      Hatch(cr, rng, x0, 0, x1, horizon, l.angle, l.gap, 0.9);
      cairo_restore(cr);
    }
  }
}

// The shadow the ceiling throws along the top of the wall.
void DrawCeilingShadow(cairo_t* cr, Rng& rng) {
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, 0, 0);
  for (double xx = 0; xx <= 640; xx += 16) cairo_line_to(cr, xx, 14 + rng.In(-4, 4));
  cairo_line_to(cr, 640, 0);
  cairo_close_path(cr);
  cairo_clip(cr);
  Colour(cr, kInk, 0.75);
  Hatch(cr, rng, 0, 0, 640, 20, 0.08, 3.2, 0.9);
  cairo_restore(cr);
}

// Parallel pen lines across the current clip: through the box (x0, y0) ... (x1, y1), in the
// direction (ux, uy), `gap` apart, `width` wide, straight and even like a ruled pen hatch.
void PenHatch(cairo_t* cr, double x0, double y0, double x1, double y1, double ux, double uy,
              double gap, double width) {
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, reach = std::hypot(x1 - x0, y1 - y0) / 2 + 2;
  const double len = std::hypot(ux, uy);
  ux /= len, uy /= len;
  const double nx = -uy, ny = ux;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, width);
  for (double d = -reach + gap / 2; d <= reach; d += gap) {
    cairo_move_to(cr, cx + nx * d - ux * reach, cy + ny * d - uy * reach);
    cairo_line_to(cr, cx + nx * d + ux * reach, cy + ny * d + uy * reach);
  }
  cairo_stroke(cr);
}

// Floor of tiles in perspective, vanishing at (320, 150). Tile corners wander a little, as when
// drawn by hand. The dark tiles are pen hatching along the lines that run to the vanishing
// point, denser with distance and opened up where the torch's light falls, so the black robes
// stand clear of them; the pale tiles far off are shaded with fine level lines.
void DrawTiledFloor(cairo_t* cr, Rng& rng) {
  const double horizon = kHorizon;
  const double vx = 320, vy = 150;
  const double far_z = (480 - vy) / (horizon - vy);
  const double tile = 0.36, first_z = 0.7;
  const int columns = 24;
  auto corner = [&](int xi, int zi) {
    const double z = first_z + zi * tile, X = xi * tile;
    const double jx = (LatticeValue(xi, zi, 77) - 0.5) * 2.4 / z,
                 jy = (LatticeValue(xi, zi, 78) - 0.5) * 1.6 / z;
    return std::pair<double, double>{vx + X * (480 - vy) / z + jx, vy + (480 - vy) / z + jy};
  };
  cairo_save(cr);
  cairo_rectangle(cr, 0, horizon, 640, 480 - horizon);
  cairo_clip(cr);
  const int rows = static_cast<int>(std::ceil((far_z - first_z) / tile)) + 1;
  for (int zi = 0; zi < rows; ++zi)
    for (int xi = -columns; xi < columns; ++xi) {
      const auto a = corner(xi, zi), b = corner(xi + 1, zi), c = corner(xi + 1, zi + 1),
                 d = corner(xi, zi + 1);
      const double z = first_z + (zi + 0.5) * tile;
      const double left = std::min(a.first, d.first), right = std::max(b.first, c.first);
      const double top = std::min(c.second, d.second), bottom = std::max(a.second, b.second);
      const double mx = (a.first + b.first + c.first + d.first) / 4, my = (a.second + c.second) / 2;
      if (((xi + zi) & 1) != 0) {
        const double torch = std::exp(-std::pow((mx - 506) / 70, 2) - std::pow((my - 372) / 46, 2));
        cairo_save(cr);
        PolyPath(cr, {a, b, c, d});
        cairo_clip(cr);
        Colour(cr, kInk);
        PenHatch(cr, left, top, right, bottom, mx - vx, my - vy,
                 std::max(1.8, 2.6 / z) * (1 + 1.2 * torch), std::clamp(1.35 / z, 0.8, 1.5));
        cairo_restore(cr);
      } else if (z > 1.5) {
        cairo_save(cr);
        PolyPath(cr, {a, b, c, d});
        cairo_clip(cr);
        Colour(cr, kInk, std::min(0.85, (z - 1.5) * 0.9));
        PenHatch(cr, left, top, right, bottom, 1, 0, std::max(1.6, 2.8 / (z - 1.2)), 0.7);
        cairo_restore(cr);
      }
    }
  // Grout lines of the tiles, inked with a little variation of weight.
  Colour(cr, kInk);
  for (int zi = 0; zi <= rows; ++zi)
    for (int xi = -columns; xi < columns; ++xi) {
      const auto a = corner(xi, zi), b = corner(xi + 1, zi);
      const double z = first_z + zi * tile;
      TaperLine(cr, rng, a.first, a.second, b.first, b.second, rng.In(1.0, 1.6) / std::sqrt(z), 0.3,
                0.5);
    }
  for (int zi = 0; zi < rows; ++zi)
    for (int xi = -columns; xi <= columns; ++xi) {
      const auto a = corner(xi, zi), d = corner(xi, zi + 1);
      const double z = first_z + zi * tile;
      TaperLine(cr, rng, a.first, a.second, d.first, d.second, rng.In(1.0, 1.6) / std::sqrt(z), 0.3,
                0.5);
    }
  cairo_restore(cr);
  Colour(cr, kInk);
  TaperLine(cr, rng, -4, horizon, 644, horizon, 4.2, 1.0, 0.6);
}

// A frame of double lines, as on a printed plate.
void DrawPlateFrame(cairo_t* cr) {
  Colour(cr, kInk);
  cairo_rectangle(cr, 4, 4, 632, 472);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  cairo_rectangle(cr, 10, 10, 620, 460);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void DrawC64Rules(cairo_t* cr) {
  Rng rng(0xC0FFEE64);
  // Paper.
  Colour(cr, kPaper);
  cairo_paint(cr);
  DrawStoneWall(cr, rng);
  DrawWallShadows(cr, rng);
  DrawCeilingShadow(cr, rng);
  DrawTiledFloor(cr, rng);

  // The emblem on its chains.
  const double ex = 320, ey = 150, er = 112;
  Chain(cr, ex - 150, -6, ex + std::cos(-kPi / 2 - 0.55) * (er + 6),
        ey + std::sin(-kPi / 2 - 0.55) * (er + 6));
  Chain(cr, ex + 150, -6, ex + std::cos(-kPi / 2 + 0.55) * (er + 6),
        ey + std::sin(-kPi / 2 + 0.55) * (er + 6));
  DrawEmblem(cr, rng, ex, ey, er);

  // The torch stands between the emblem and the figures.
  Torch(cr, rng, 506, 330, 196);

  // The figures, front row larger, each in a pose of its own: bowed in prayer, arms raised,
  // kneeling upright in prayer, seen from behind in the middle, and lying prostrate; those at
  // the sides are seen in profile, turned towards the emblem.
  MonkInProfile(cr, rng, 192, 374, 0.68, 1, MonkPose::kPrayingBowed, 1);
  MonkInProfile(cr, rng, 440, 378, 0.72, -1, MonkPose::kArmsRaised, -1);
  MonkInProfile(cr, rng, 92, 462, 0.95, 1, MonkPose::kPrayingUpright, 1);
  KneelingFigure::Draw(cr, rng, 320, 470, 1.0, 0, 1, 4);
  MonkInProfile(cr, rng, 540, 462, 0.95, -1, MonkPose::kProstrate, 1);
  DrawPlateFrame(cr);
}

// ---------------------------------------------------------------------------------------------
// The three small pictures of the scroller.

// Polished steel: light above a dark horizon line, a second light towards the lower edge.
void SteelFace(cairo_t* cr, double y, double h) {
  Linear(cr, 0, y, 0, y + h,
         {{0.00, 0xB8C8E8},
          {0.12, 0xF4F8FF},
          {0.34, 0xC0CEE6},
          {0.50, 0x6C7C9C},
          {0.53, 0x34405C},
          {0.70, 0x7C8CAC},
          {0.88, 0xD0DCF0},
          {1.00, 0x8494B4}});
}

// A claw hammer, head up, for the small logo: a long wooden handle with a dark grip, and a
// steel head whose heavy, flared striking face is on the right and whose claw, split by a V
// notch, curves back down towards the handle on the left. The head is short beside the handle,
// as on a real claw hammer, so it cannot be taken for a pick.
void HammerHandle(cairo_t* cr) {
  cairo_new_path(cr);
  cairo_move_to(cr, -4.2, -18);
  cairo_line_to(cr, 4.2, -18);
  cairo_curve_to(cr, 4.8, 6, 6.2, 30, 6.2, 46);
  cairo_curve_to(cr, 6.2, 53, -6.2, 53, -6.2, 46);
  cairo_curve_to(cr, -6.2, 30, -4.8, 6, -4.2, -18);
  cairo_close_path(cr);
  Linear(cr, -6.2, 0, 6.2, 0, {{0, 0x5A2E12}, {0.28, 0xF0B060}, {0.55, 0xB86E2C}, {1, 0x42200C}});
  cairo_fill_preserve(cr);
  Colour(cr, kChromeRim);
  cairo_set_line_width(cr, 1.6);
  cairo_stroke(cr);
  // Grip: dark wraps towards the end, inside the handle's outline.
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, -6.4, 28);
  cairo_line_to(cr, 6.4, 28);
  cairo_curve_to(cr, 6.4, 36, 6.4, 42, 6.4, 46);
  cairo_curve_to(cr, 6.4, 54, -6.4, 54, -6.4, 46);
  cairo_close_path(cr);
  cairo_clip(cr);
  for (int k = 0; k < 6; ++k) {
    cairo_rectangle(cr, -8, 29 + k * 4, 16, 2.2);
    Colour(cr, 0x2A140A, 0.85);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void HammerHeadPath(cairo_t* cr) {
  cairo_new_path(cr);
  // Top edge from the claw's root to the neck and over the striking face.
  cairo_move_to(cr, -9, -33);
  cairo_line_to(cr, 9, -33);
  cairo_curve_to(cr, 11, -33, 12, -32, 13, -31);
  cairo_line_to(cr, 15, -36);
  cairo_line_to(cr, 24, -36);
  cairo_curve_to(cr, 25.5, -36, 26, -35, 26, -33.5);
  cairo_line_to(cr, 26, -14.5);
  cairo_curve_to(cr, 26, -13, 25.5, -12, 24, -12);
  cairo_line_to(cr, 15, -12);
  cairo_line_to(cr, 13, -17);
  cairo_curve_to(cr, 12, -16, 11, -15, 9, -15);
  cairo_line_to(cr, -9, -15);
  // The claw: its lower edge curls down to the tip, its upper edge sweeps back to the body.
  cairo_curve_to(cr, -15, -15, -21, -12, -25, -5);
  cairo_curve_to(cr, -28, -6, -30, -9, -30, -12);
  cairo_curve_to(cr, -28, -22, -20, -32, -9, -33);
  cairo_close_path(cr);
}

void Hammer(cairo_t* cr) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  HammerHandle(cr);
  HammerHeadPath(cr);
  Colour(cr, kChromeRim);
  cairo_set_line_width(cr, 3.0);
  cairo_stroke_preserve(cr);
  SteelFace(cr, -36, 24);
  cairo_fill_preserve(cr);
  cairo_save(cr);
  cairo_clip(cr);
  // The V notch that splits the claw, opening towards its tip.
  PolyPath(cr, {{-30.5, -10}, {-17, -21}, {-27, -4}});
  Colour(cr, kChromeRim);
  cairo_fill(cr);
  // The striking face catches the light on its top and its rim; the neck is in shade.
  cairo_rectangle(cr, 15.5, -35, 9, 1.8);
  cairo_rectangle(cr, -8, -31.8, 17, 1.6);
  Colour(cr, 0xFFFFFF, 0.9);
  cairo_fill(cr);
  cairo_rectangle(cr, 23.4, -34.5, 1.5, 21);
  Colour(cr, 0xFFFFFF, 0.6);
  cairo_fill(cr);
  cairo_rectangle(cr, 11.5, -36, 3.2, 24);
  Colour(cr, kChromeRim, 0.5);
  cairo_fill(cr);
  cairo_restore(cr);
  // The face's edge and the handle's wedge in the eye, seen from above.
  cairo_move_to(cr, 15, -36);
  cairo_line_to(cr, 15, -12);
  Colour(cr, kChromeRim);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  EllipsePath(cr, 0, -33, 4.2, 1.4);
  Colour(cr, 0x8A5020);
  cairo_fill_preserve(cr);
  Colour(cr, kChromeRim);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void DrawScLogo(cairo_t* cr) {
  // The hammer, leaning to the right, its handle passing behind the lettering.
  cairo_save(cr);
  cairo_translate(cr, 31, 37);
  cairo_rotate(cr, -0.4);
  cairo_scale(cr, 0.82, 0.82);
  Hammer(cr);
  cairo_restore(cr);
  Sparkle(cr, 46, 11, 8);

  const double unit = 2.5, unit_y = 2.85, slant = 0.12;
  const double h = 12 * unit_y;
  const double left = 58, width = TextUnits("MARROW") * unit + slant * h;
  for (int r = 0; r < 2; ++r) {
    const std::string s = r == 0 ? "MARROW" : "TUNE";
    const double w = TextUnits(s) * unit + slant * h;
    const double x = left + (width - w) / 2, y = 3 + r * (h + 5);
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Dark blue extrusion towards the lower right.
    for (int i = 4; i >= 1; --i) {
      cairo_new_path(cr);
      TextPath(cr, s, x + i * 0.6, y + i, unit, unit_y, slant);
      if (i == 4) {
        Colour(cr, kChromeRim);
        cairo_set_line_width(cr, 2.4);
        cairo_stroke_preserve(cr);
      }
      Colour(cr, i == 4 ? 0x121848 : 0x24307A);
      cairo_fill(cr);
    }
    cairo_new_path(cr);
    TextPath(cr, s, x, y, unit, unit_y, slant);
    Colour(cr, kChromeRim);
    cairo_set_line_width(cr, 2.4);
    cairo_stroke_preserve(cr);
    ChromeFace(cr, y, h);
    cairo_fill_preserve(cr);
    cairo_clip_preserve(cr);
    Linear(cr, 0, y, 0, y + h,
           {{0, 0xFFFFFF, 0.9}, {0.45, 0xFFFFFF, 0.25}, {0.5, 0xFFFFFF, 0}, {1, 0xFFF4C0, 0.6}});
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  Sparkle(cr, left + slant * h + 4, 5, 8);
  Sparkle(cr, left + width - 30, 45, 9);
}

// The two small pictures share the house style: the navy outline of the chrome, hard-edged
// shading (a lit side, a shade with a crisp terminator, a bright highlight) and the chrome's
// blue and gold wherever there is metal or cloth.

// Skin, lit to shaded, for the sailor and the toy: warm tones that sit beside the chrome's gold.
constexpr uint32_t kSkinLight = 0xFFDDBE, kSkinBase = 0xF2AE86, kSkinShade = 0xC8734E,
                   kSkinDeep = 0x9A4A32;

// Fills a shape with hard-edged shading: the shade colour, then inside the shape the lit
// gradient over the shape moved by (dx, dy), so that a crisp crescent of shade stays on the side
// away from the light. `shape` lays down the path; (x0, y0) ... (x1, y1) runs the gradient.
void CelShade(cairo_t* cr, const std::function<void()>& shape, double dx, double dy, uint32_t light,
              uint32_t base, uint32_t shade, double x0, double y0, double x1, double y1) {
  shape();
  Colour(cr, shade);
  cairo_fill(cr);
  cairo_save(cr);
  shape();
  cairo_clip(cr);
  // The path is fixed as it is laid down, so the move applies to it alone.
  cairo_translate(cr, dx, dy);
  shape();
  cairo_translate(cr, -dx, -dy);
  Linear(cr, x0, y0, x1, y1, {{0, light}, {0.45, base}, {1, base}});
  cairo_fill(cr);
  cairo_restore(cr);
}

// Strokes the current path in the navy outline.
void Outline(cairo_t* cr, double width) {
  Colour(cr, kChromeRim);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// ---------------------------------------------------------------------------------------------
// sc_Dildo: the toy lying on its side, its rounded tip to the left (it travels the way the
// scroller carries it), a ridge behind the tip, a smooth shaft and a flared base on the right.

constexpr double kToyY = 40;  // its centre line

void ToyShaftPath(cairo_t* cr) {
  const double cy = kToyY;
  cairo_new_path(cr);
  cairo_move_to(cr, 8, cy + 1);
  // The tip: a blunt ogive up to the ridge.
  cairo_curve_to(cr, 8, cy - 10, 22, cy - 19, 40, cy - 19);
  // The ridge, a small swell, then the shaft, curving very slightly.
  cairo_curve_to(cr, 46, cy - 19, 47, cy - 16, 52, cy - 16);
  cairo_curve_to(cr, 90, cy - 18, 126, cy - 18, 150, cy - 17);
  cairo_line_to(cr, 150, cy + 19);
  cairo_curve_to(cr, 126, cy + 19, 90, cy + 19, 52, cy + 17);
  cairo_curve_to(cr, 47, cy + 17, 46, cy + 20, 40, cy + 20);
  cairo_curve_to(cr, 22, cy + 20, 8, cy + 12, 8, cy + 1);
  cairo_close_path(cr);
}

void ToyBasePath(cairo_t* cr) {
  const double cy = kToyY;
  cairo_new_path(cr);
  cairo_move_to(cr, 146, cy - 20);
  cairo_curve_to(cr, 154, cy - 22, 158, cy - 32, 166, cy - 33);
  cairo_curve_to(cr, 174, cy - 34, 176, cy - 20, 176, cy + 1);
  cairo_curve_to(cr, 176, cy + 22, 174, cy + 36, 166, cy + 35);
  cairo_curve_to(cr, 158, cy + 34, 154, cy + 24, 146, cy + 22);
  cairo_close_path(cr);
}

// A body's shading across its height, in the chrome's manner: a bright band along the top, the
// tone deepening to a dark horizon just below the middle, then reflected light and a dark rim.
void SkinChrome(cairo_t* cr, double y, double h) {
  Linear(cr, 0, y, 0, y + h,
         {{0.00, kSkinBase},
          {0.08, kSkinLight},
          {0.18, 0xFFF4EA},
          {0.32, kSkinLight},
          {0.56, kSkinBase},
          {0.64, kSkinShade},
          {0.67, kSkinDeep},
          {0.71, kSkinShade},
          {0.84, 0xFFCCA8},
          {1.00, kSkinShade}});
}

void DrawScDildo(cairo_t* cr) {
  const double cy = kToyY;
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // A navy shadow under it, as the chrome letters cast.
  cairo_save(cr);
  cairo_translate(cr, 3, 4);
  ToyShaftPath(cr);
  Colour(cr, kChromeRim);
  cairo_fill(cr);
  ToyBasePath(cr);
  cairo_fill(cr);
  cairo_restore(cr);
  // The flared base, behind the shaft's end.
  ToyBasePath(cr);
  cairo_save(cr);
  Outline(cr, 2.6);
  cairo_restore(cr);
  ToyBasePath(cr);
  SkinChrome(cr, cy - 34, 70);
  cairo_fill(cr);
  cairo_save(cr);
  ToyBasePath(cr);
  cairo_clip(cr);
  // Its rim turned to the light, and the face of the flare in shade.
  EllipsePath(cr, 170, cy + 1, 4, 32);
  Colour(cr, kSkinDeep, 0.55);
  cairo_fill(cr);
  cairo_restore(cr);
  ToyBasePath(cr);
  Outline(cr, 2.2);
  // The shaft.
  ToyShaftPath(cr);
  Outline(cr, 2.8);
  ToyShaftPath(cr);
  SkinChrome(cr, cy - 19, 39);
  cairo_fill(cr);
  cairo_save(cr);
  ToyShaftPath(cr);
  cairo_clip(cr);
  // The tip is rounder than the shaft: its own shade towards the lower left.
  EllipsePath(cr, 24, cy + 14, 20, 10, -0.3);
  Colour(cr, kSkinShade, 0.7);
  cairo_fill(cr);
  // The ridge behind the tip: a fine shadow line and a lit lip.
  cairo_move_to(cr, 47.5, cy - 17);
  cairo_curve_to(cr, 49.5, cy - 6, 49.5, cy + 6, 47.5, cy + 18);
  Colour(cr, kSkinDeep);
  cairo_set_line_width(cr, 1.6);
  cairo_stroke(cr);
  cairo_move_to(cr, 45, cy - 16);
  cairo_curve_to(cr, 47, cy - 8, 47, cy - 2, 46, cy + 2);
  Colour(cr, 0xFFF2E6);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  // A long highlight along the top, broken where the ridge stands.
  RoundRectPath(cr, 56, cy - 14, 88, 4.2, 2.1);
  RoundRectPath(cr, 20, cy - 13, 22, 3.6, 1.8);
  Colour(cr, 0xFFFFFF, 0.9);
  cairo_fill(cr);
  cairo_restore(cr);
  ToyShaftPath(cr);
  Outline(cr, 2.2);
  Sparkle(cr, 24, cy - 12, 7);
  Sparkle(cr, 166, cy - 28, 6, 0.9);
}

// ---------------------------------------------------------------------------------------------
// sc_Popeye: an old sailor's face, turned a little to the right: a peaked captain's cap in the
// chrome's blue over a gold band, big eyes under heavy brows, a bulb of a nose, a jutting chin,
// a crooked grin with a pipe in its corner and smoke rising in puffs.

void SailorFacePath(cairo_t* cr) {
  cairo_new_path(cr);
  cairo_move_to(cr, 26, 30);
  cairo_curve_to(cr, 44, 26, 66, 26, 78, 31);  // the brow line under the cap
  cairo_curve_to(cr, 82, 40, 82, 50, 80, 56);  // the right cheek
  cairo_curve_to(cr, 84, 64, 84, 72, 76, 77);  // the jutting chin
  cairo_curve_to(cr, 66, 80, 52, 79, 42, 74);  // along the jaw
  cairo_curve_to(cr, 32, 70, 24, 60, 23, 48);  // the left cheek
  cairo_curve_to(cr, 22, 40, 23, 34, 26, 30);
  cairo_close_path(cr);
}

void SailorEar(cairo_t* cr) {
  auto ear = [&] { EllipsePath(cr, 23, 50, 6.5, 9, 0.15); };
  CelShade(cr, ear, -2, -2, kSkinLight, kSkinBase, kSkinShade, 16, 40, 30, 60);
  ear();
  Outline(cr, 2.0);
  cairo_move_to(cr, 21, 45);
  cairo_curve_to(cr, 25, 47, 25, 53, 22, 55);
  Outline(cr, 1.3);
}

void SailorFace(cairo_t* cr) {
  auto face = [&] { SailorFacePath(cr); };
  CelShade(cr, face, -5, -4, kSkinLight, kSkinBase, kSkinShade, 24, 28, 82, 78);
  // The cap's shadow across the forehead.
  cairo_save(cr);
  face();
  cairo_clip(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, 20, 28);
  cairo_curve_to(cr, 40, 34, 66, 36, 86, 32);
  cairo_line_to(cr, 86, 20);
  cairo_line_to(cr, 20, 20);
  cairo_close_path(cr);
  Colour(cr, kSkinShade);
  cairo_fill(cr);
  // A lit patch on the cheek.
  EllipsePath(cr, 38, 56, 6, 4, -0.4);
  Colour(cr, 0xFFF0E0, 0.9);
  cairo_fill(cr);
  cairo_restore(cr);
  face();
  Outline(cr, 2.4);
}

void SailorEyes(cairo_t* cr) {
  struct Eye {
    double x, y, rx, ry;
  };
  for (const Eye e : {Eye{44, 43, 5.2, 6.2}, Eye{62, 42, 5.6, 6.6}}) {
    EllipsePath(cr, e.x, e.y, e.rx, e.ry);
    Colour(cr, 0xFFFFFF);
    cairo_fill_preserve(cr);
    Outline(cr, 1.8);
    cairo_arc(cr, e.x + 1.6, e.y + 0.8, 2.7, 0, 2 * kPi);
    Colour(cr, kChromeRim);
    cairo_fill(cr);
    cairo_arc(cr, e.x + 0.8, e.y - 0.4, 0.9, 0, 2 * kPi);
    Colour(cr, 0xFFFFFF);
    cairo_fill(cr);
  }
  // Heavy brows, the right one raised.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 37, 35.5);
  cairo_curve_to(cr, 40, 33, 46, 33, 50, 35);
  Outline(cr, 3.2);
  cairo_move_to(cr, 55, 33.5);
  cairo_curve_to(cr, 59, 31, 65, 31, 69, 33.5);
  Outline(cr, 3.2);
}

void SailorNoseAndMouth(cairo_t* cr) {
  // The crooked grin, rising to the pipe's corner on the right, with the lower lip under it.
  cairo_move_to(cr, 45, 63);
  cairo_curve_to(cr, 52, 68, 64, 68, 73, 61);
  Outline(cr, 2.2);
  cairo_move_to(cr, 53, 70);
  cairo_curve_to(cr, 57, 72, 62, 72, 66, 70);
  Colour(cr, kSkinDeep);
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);
  // The cheek's crease at the corner of the mouth.
  cairo_move_to(cr, 74, 56);
  cairo_curve_to(cr, 77, 58, 77, 61, 75, 64);
  Outline(cr, 1.4);
  // The nose: a round bulb, shaded hard, with a bright glint.
  auto nose = [&] { EllipsePath(cr, 68, 53, 8.5, 7); };
  CelShade(cr, nose, -3, -3, 0xFFC8A8, 0xF08C6C, 0xB85A40, 59, 46, 77, 60);
  nose();
  Outline(cr, 2.0);
  EllipsePath(cr, 65, 50, 2.6, 1.7, -0.5);
  Colour(cr, 0xFFFFFF);
  cairo_fill(cr);
}

void SailorCapCrownPath(cairo_t* cr) {
  cairo_new_path(cr);
  cairo_move_to(cr, 22, 26);
  cairo_curve_to(cr, 14, 20, 18, 8, 34, 5);
  cairo_curve_to(cr, 50, 2, 72, 2, 84, 8);
  cairo_curve_to(cr, 92, 12, 90, 22, 82, 26);
  cairo_close_path(cr);
}

void SailorCap(cairo_t* cr) {
  // The crown in the chrome's blue half, lit from the top.
  SailorCapCrownPath(cr);
  Outline(cr, 2.6);
  SailorCapCrownPath(cr);
  Linear(cr, 0, 2, 0, 27,
         {{0, 0x96BEFA}, {0.18, 0xFAFDFF}, {0.34, 0xC8E4FF}, {0.62, 0x385CD2}, {1, 0x2234A0}});
  cairo_fill(cr);
  cairo_save(cr);
  SailorCapCrownPath(cr);
  cairo_clip(cr);
  // Its shaded right side, with a crisp edge.
  EllipsePath(cr, 96, 16, 16, 20);
  Colour(cr, 0x1A2A80, 0.8);
  cairo_fill(cr);
  RoundRectPath(cr, 28, 7, 40, 3, 1.5);
  Colour(cr, 0xFFFFFF, 0.9);
  cairo_fill(cr);
  cairo_restore(cr);
  SailorCapCrownPath(cr);
  Outline(cr, 2.2);
  // The band in the chrome's gold, with a badge at its front.
  auto band = [&] {
    cairo_new_path(cr);
    cairo_move_to(cr, 22, 22);
    cairo_curve_to(cr, 42, 25, 66, 25, 84, 22);
    cairo_line_to(cr, 84, 30);
    cairo_curve_to(cr, 66, 33, 42, 33, 22, 30);
    cairo_close_path(cr);
  };
  band();
  ChromeGradient(cr, 22, 11, kThinChromeStops);
  cairo_fill(cr);
  band();
  Outline(cr, 2.0);
  // The badge: a gold anchor in a ring, on the front of the crown.
  cairo_arc(cr, 56, 16, 6, 0, 2 * kPi);
  ChromeGradient(cr, 10, 12, kThinChromeStops);
  cairo_fill_preserve(cr);
  Outline(cr, 1.6);
  cairo_move_to(cr, 56, 12);
  cairo_line_to(cr, 56, 20);
  cairo_move_to(cr, 53, 14);
  cairo_line_to(cr, 59, 14);
  cairo_move_to(cr, 52.5, 17.5);
  cairo_curve_to(cr, 53, 20.5, 59, 20.5, 59.5, 17.5);
  Outline(cr, 1.3);
  // The peak: navy, curving out over the eyes, its lit edge catching the sky.
  auto peak = [&] {
    cairo_new_path(cr);
    cairo_move_to(cr, 30, 30);
    cairo_curve_to(cr, 46, 33, 70, 33, 86, 28);
    cairo_curve_to(cr, 92, 30, 92, 35, 86, 37);
    cairo_curve_to(cr, 68, 40, 46, 39, 32, 35);
    cairo_close_path(cr);
  };
  peak();
  Linear(cr, 0, 28, 0, 39, {{0, 0x5078E1}, {0.35, 0x2234A0}, {1, 0x141640}});
  cairo_fill(cr);
  cairo_move_to(cr, 40, 34.5);
  cairo_curve_to(cr, 56, 37, 72, 36.5, 86, 33.5);
  Colour(cr, 0xC8E4FF);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  peak();
  Outline(cr, 2.0);
}

void SailorPipe(cairo_t* cr) {
  // The stem from the corner of the mouth, the bowl standing up on the right, in the gold.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 72, 62);
  cairo_curve_to(cr, 80, 65, 88, 67, 96, 66);
  Colour(cr, kChromeRim);
  cairo_set_line_width(cr, 5.4);
  cairo_stroke_preserve(cr);
  ChromeGradient(cr, 61, 8, kThinChromeStops);
  cairo_set_line_width(cr, 2.2);
  cairo_stroke(cr);
  auto bowl = [&] {
    cairo_new_path(cr);
    cairo_move_to(cr, 91, 50);
    cairo_line_to(cr, 107, 50);
    cairo_curve_to(cr, 108, 62, 106, 72, 99, 72);
    cairo_curve_to(cr, 92, 72, 90, 62, 91, 50);
    cairo_close_path(cr);
  };
  bowl();
  Outline(cr, 2.6);
  bowl();
  Linear(cr, 91, 0, 107, 0,
         {{0, 0xAA6816}, {0.25, 0xFFF6C8}, {0.45, 0xFACD5A}, {0.75, 0xAA6816}, {1, 0x763C0A}});
  cairo_fill(cr);
  bowl();
  Outline(cr, 2.0);
  EllipsePath(cr, 99, 50, 8, 2.4);
  Colour(cr, kChromeRim);
  cairo_fill(cr);
  EllipsePath(cr, 99, 50.3, 5, 1.2);
  Colour(cr, 0xFF8A30);
  cairo_fill(cr);
}

void SailorSmoke(cairo_t* cr) {
  // Puffs rising from the bowl, growing as they drift up and to the right: little clouds of
  // three lobes each, sky-white like the chrome's top with a shaded lower side.
  struct Puff {
    double x, y, r;
  };
  for (const Puff p : {Puff{101, 41, 3.6}, Puff{106, 28, 4.6}, Puff{103, 12, 5.8}}) {
    auto puff = [&] {
      cairo_new_path(cr);
      cairo_new_sub_path(cr);
      cairo_arc(cr, p.x - p.r * 0.7, p.y + p.r * 0.25, p.r * 0.75, 0, 2 * kPi);
      cairo_new_sub_path(cr);
      cairo_arc(cr, p.x + p.r * 0.75, p.y + p.r * 0.2, p.r * 0.8, 0, 2 * kPi);
      cairo_new_sub_path(cr);
      cairo_arc(cr, p.x, p.y - p.r * 0.3, p.r, 0, 2 * kPi);
    };
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    puff();
    Outline(cr, 2.4);
    CelShade(cr, puff, -1.4, -1.8, 0xFFFFFF, 0xF0F6FF, 0xB4C6EE, p.x - p.r * 1.6, p.y - p.r * 1.4,
             p.x + p.r * 1.6, p.y + p.r * 1.2);
    cairo_restore(cr);
  }
}

void DrawScPopeye(cairo_t* cr) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  SailorEar(cr);
  SailorFace(cr);
  SailorEyes(cr);
  SailorNoseAndMouth(cr);
  SailorCap(cr);
  SailorPipe(cr);
  SailorSmoke(cr);
}

struct PictureJob {
  const char* name;  // the asset's name; the file is NAME.bmp
  int width, height;
  bool transparent;
  double dither;
  void (*draw)(cairo_t*);
  bool on_565_grid = false;  // palette on the screen's 16-bit grid, pixels diffused onto it
};

void MakePicture(const PictureJob& job, const std::string& dir) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, job.width, job.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot create a drawing surface");
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  if (!job.transparent) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  }
  job.draw(cr);
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw std::runtime_error(std::string("drawing failed: ") + cairo_status_to_string(status));
  }
  const gen::IndexedPicture pic = Quantise(surface, job.transparent, job.dither, job.on_565_grid);
  cairo_surface_destroy(surface);
  gen::WriteFile(dir + "/" + job.name + ".bmp", gen::EncodeBmp8(pic, 256));
}

}  // namespace

int main(int argc, char** argv) {
  const gen::Args args = gen::ParseArgs(argc, argv, "gen_pictures OUTDIR [--only NAME]");
  gen::UseOneQuantiserThread();
  const PictureJob pictures[] = {
      {"Biglogo", 624, 185, true, 0.5, DrawBiglogo},
      {"Background", 640, 480, false, 0.8, DrawBackground, true},
      {"C64Rules", 640, 480, false, 0.3, DrawC64Rules},
      {"sc_Logo", 240, 81, true, 0.5, DrawScLogo},
      {"sc_Dildo", 180, 81, true, 0.5, DrawScDildo},
      {"sc_Popeye", 120, 81, true, 0.5, DrawScPopeye},
  };
  for (const PictureJob& p : pictures) {
    if (!args.Wants(p.name)) continue;
    try {
      MakePicture(p, args.out_dir);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gen_pictures: %s: %s\n", p.name, e.what());
      return 1;
    }
  }
  return gen::FinishRun(args, "gen_pictures");
}
