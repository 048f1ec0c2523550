// tools/gen/gen_sprites.cpp — draws the sprite pictures of the intro (the checkered ball in its two
// strips, the big font) and the program icon, and writes them as palettised bitmaps.
//
// Usage: gen_sprites OUTDIR [--icons DIR] [--only NAME]
//   NAME: Ballanim, Ballshrink, Bigfont, marrowtune1 (the .ico) or marrowtune1-N (one PNG icon)
//
// Writes into OUTDIR:
//   Ballanim.bmp      798 x 114  seven 114 x 114 cells: the red-and-white ball turning about its
//                                axis; stepping the cells forward rolls it to the right, and the
//                                checker comes back to cell 0 after cell 6
//   Ballshrink.bmp    798 x 114  the same ball, 114, 98, 82, 66, 50, 34 and 18 pixels across,
//                                each resting on the bottom edge of its cell, centred across it
//   Bigfont.bmp      2520 x  81  42 cells of 60 x 81: "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ().- "
//                                in chrome blue with gold lower halves; cells 40 and 41 are blank
//   marrowtune1.ico    32 x  32  the ball as a 16-colour icon with its transparency mask,
//                                pixelled by hand: a 4 x 4 check grid in two tones per colour
// With --icons DIR also the desktop icons DIR/marrowtune1-N.png (RGBA) for N = 16, 32 (the
// hand-pixelled ones) and 48, 64, 128, 256 (drawn like the sprites, with the same grid).
//
// The bitmaps are 8-bit, 256-entry palette, uncompressed, bottom row first; black (palette
// index 0) is the transparent key and no visible pixel is dark enough to turn black at 16 bits
// (RGB565). The ball is shaded per pixel (supersampled); the letters are cairo paths, coloured
// per pixel. Colours are reduced to 255 with libimagequant and mapped by our own nearest-colour
// search, so the same bytes come out on every run. Exits non-zero with a message on failure.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gen_common.h"
#include "gen_quantise.h"

namespace {

using gen::BlackAt16;
using gen::kPi;
using gen::Rgb;

// A picture before colour reduction: a colour per pixel and whether the pixel is drawn.
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> rgb;
  std::vector<uint8_t> visible;
  Picture(int w, int h) : width(w), height(h), rgb(size_t(w) * h), visible(size_t(w) * h, 0) {}
  void Set(int x, int y, Rgb c) {
    rgb[size_t(y) * width + x] = c;
    visible[size_t(y) * width + x] = 1;
  }
};

// A palettised picture: index 0 is black and marks the transparent pixels only.
using Indexed = gen::IndexedPicture;

// Lifts a colour that would vanish at 16 bits just far enough to stay visible, keeping its hue
// as well as one step allows.
Rgb Lift(Rgb c) {
  if (!BlackAt16(c)) return c;
  if (c.r >= c.b)
    c.r = 8;
  else
    c.b = 8;
  return c;
}

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Linear light to an sRGB byte.
uint8_t Encode(double v) {
  v = Clamp01(v);
  const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(s * 255));
}

// ---------------------------------------------------------------------------------------------
// Colour reduction

int Distance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

// Maps every visible pixel to the nearest of palette entries 1 ... used - 1 (never to the black
// of entry 0) and every transparent pixel to 0.
Indexed MapToPalette(const Picture& pic, const std::vector<Rgb>& palette, int used) {
  Indexed ix;
  ix.width = pic.width;
  ix.height = pic.height;
  ix.palette = palette;
  ix.index.assign(pic.rgb.size(), 0);
  std::map<Rgb, uint8_t> nearest;
  for (size_t i = 0; i < pic.rgb.size(); ++i) {
    if (!pic.visible[i]) continue;
    const Rgb c = pic.rgb[i];
    auto it = nearest.find(c);
    if (it == nearest.end()) {
      int best = 1, best_d = Distance(c, palette[1]);
      for (int k = 2; k < used; ++k) {
        const int d = Distance(c, palette[size_t(k)]);
        if (d < best_d) best = k, best_d = d;
      }
      it = nearest.emplace(c, uint8_t(best)).first;
    }
    ix.index[i] = it->second;
  }
  return ix;
}

// Reduces the visible pixels of the pictures to at most `colours` - 1 colours shared by all of
// them (libimagequant chooses them), puts black at index 0 for the transparent pixels and maps
// every visible pixel to its nearest non-black entry. Pictures reduced together get the same
// index for the same colour.
std::vector<Indexed> ReduceTogether(const std::vector<const Picture*>& pics, int colours) {
  std::vector<uint8_t> rgba;
  for (const Picture* pic : pics)
    for (size_t i = 0; i < pic->rgb.size(); ++i)
      if (pic->visible[i])
        rgba.insert(rgba.end(), {pic->rgb[i].r, pic->rgb[i].g, pic->rgb[i].b, 255});
  if (rgba.empty()) throw std::runtime_error("picture has no visible pixel");

  // The sprites' settings: the slowest, best search, the library's default quality; the visible
  // pixels go in as one row, since no dithering needs their neighbours.
  gen::Quantiser q({colours - 1, 1, false}, rgba, int(rgba.size() / 4), 1);
  const liq_palette& lp = q.Palette();
  std::vector<Rgb> palette(size_t(colours), Rgb{});
  for (unsigned i = 0; i < lp.count; ++i)
    palette[i + 1] = Lift(Rgb{lp.entries[i].r, lp.entries[i].g, lp.entries[i].b});
  const int used = int(lp.count) + 1;

  std::vector<Indexed> out;
  for (const Picture* pic : pics) out.push_back(MapToPalette(*pic, palette, used));
  return out;
}

Indexed Reduce(const Picture& pic, int colours) { return ReduceTogether({&pic}, colours).front(); }

// The two small icons, pixelled by hand: a ball with a 4 x 4 grid of checks, lit from the upper
// left, each check colour in a lit and a shaded tone, a white glint and a dark outline that keeps
// the ball apart from light and dark panels alike. '.' is transparent.
const char* const kIcon32[] = {
    "............oooooooo............", ".........ooooRRRRRWoooo.........",
    "........ooWRRRRRRRWWWWoo........", "......ooWWRRRRRRRRWWWWWWoo......",
    ".....oRRRWWWWWWRRRWWWWWWWRo.....", "....oRRRWWWWWWWWWWRRRWWWWRRo....",
    "...oRRRRWWWWWWWWWRRRRRRRRRWWo...", "...oRRRWWWWWWWWWWRRRRRRRRRWWo...",
    "..oRRRRWW****WWWWRRRRRRRRRWWWo..", ".ooRRRWWW*****WWWRRRRRRRRRRWWoo.",
    ".oRRRRWWW*****WWWRRRRRRRRRRWWwo.", ".oRRRRWWW****WWWWRRRRRRRRRRWwwo.",
    "ooRRRWWWWW**WWWWWRRRRRRRRRRWwwoo", "oRRRRWWWWWWWWWWWRRRRRRRRRRRwwwwo",
    "oWWWWWWWWWWWWWWWRRRRRRRRRRRwwwwo", "oWWWWRRRRRRRRWWWRRRRRRRRRRrwwwwo",
    "oWWWWRRRRRRRRRRRWWWRRRRRRRrwwwwo", "oWWWWRRRRRRRRRRRWWWWWWWWWwrwwwwo",
    "oWWWWRRRRRRRRRRRWWWWWWWWwwwrrrro", "ooWWWRRRRRRRRRRWWWWWWWWwwwwrrroo",
    ".oWWWRRRRRRRRRRWWWWWWWwwwwrrrro.", ".oWWWRRRRRRRRRRWWWWWWwwwwwrrrro.",
    ".ooWWRRRRRRRRRRWWWWWwwwwwwrrroo.", "..oWWWRRRRRRRRRWWWWwwwwwwrrrro..",
    "...oWWRRRRRRRRRWWwwwwwwwwrrro...", "...oWWRRRRRRRRRwwwwwwwwwrrrro...",
    "....oRRWWWWWWwwwwwwwwwwwrrro....", ".....orrwwwwwwrrrwwwwwwrrro.....",
    "......oowwwwwwrrrrrrrrwwoo......", "........oowwwwrrrrrrrwoo........",
    ".........oooowrrrrroooo.........", "............oooooooo............",
};
const char* const kIcon16[] = {
    ".....oooooo.....", "...oooRRWWooo...", "..ooWWWWRRRRoo..", ".ooWWWWWRRRRRoo.",
    ".oRW***WRRRRRWo.", "ooRW***WRRRRRWoo", "oRRWW*WWRRRRRRwo", "oRWWWWWWRRRRRwwo",
    "oWRRRRRRWWWWWwro", "oWWRRRRRWWWWwwro", "ooWRRRRRWWWwwroo", ".oWRRRRRWWwwwro.",
    ".ooRRRRRwwwwwoo.", "..ooRRrrwwwwoo..", "...ooowwrrooo...", ".....oooooo.....",
};

// The icons' colours by their character; the .ico's sixteen-entry palette holds them in this
// order after the transparent black of index 0, the rest of its entries black.
constexpr char kIconKeys[] = ".oRrWw*";
const std::vector<Rgb> kIconPalette = {
    {0, 0, 0},       {52, 10, 14}, {220, 32, 26}, {150, 14, 16}, {244, 244, 246}, {164, 172, 192},
    {255, 255, 255}, {0, 0, 0},    {0, 0, 0},     {0, 0, 0},     {0, 0, 0},       {0, 0, 0},
    {0, 0, 0},       {0, 0, 0},    {0, 0, 0},     {0, 0, 0},
};

// A hand-pixelled icon as palette indices.
template <size_t N>
Indexed IconFromArt(const char* const (&art)[N]) {
  Indexed ix;
  ix.width = ix.height = int(N);
  ix.palette = kIconPalette;
  for (const char* row : art) {
    if (std::string_view(row).size() != N) throw std::runtime_error("icon row of the wrong length");
    for (size_t x = 0; x < N; ++x) {
      const char* key = std::strchr(kIconKeys, row[x]);
      if (!key || row[x] == 0)
        throw std::runtime_error(std::string("unknown icon pixel '") + row[x] + "'");
      ix.index.push_back(uint8_t(key - kIconKeys));
    }
  }
  return ix;
}

// ---------------------------------------------------------------------------------------------
// File writers

void WriteBmp8(const std::string& path, const Indexed& pic) {
  gen::WriteFile(path, gen::EncodeBmp8(pic, 0));
}

// One 32 x 32 image, 16 colours: directory, entry, header with doubled height, palette, 4-bit
// colour rows and 1-bit mask rows (set = transparent), both bottom row first.
void WriteIcon16(const std::string& path, const Indexed& pic) {
  const int w = pic.width, h = pic.height;
  const uint32_t xor_stride = ((uint32_t(w) * 4 + 31) / 32) * 4;
  const uint32_t and_stride = ((uint32_t(w) + 31) / 32) * 4;
  const uint32_t image_bytes = (xor_stride + and_stride) * uint32_t(h);
  const uint32_t res_bytes = 40 + 16 * 4 + image_bytes;
  gen::Bytes b;
  gen::Put16(b, 0);
  gen::Put16(b, 1);  // icon
  gen::Put16(b, 1);  // one image
  b.insert(b.end(), {uint8_t(w), uint8_t(h), 16, 0});
  gen::Put16(b, 1);  // planes
  gen::Put16(b, 4);  // bits
  gen::Put32(b, res_bytes);
  gen::Put32(b, 6 + 16);
  gen::PutBitmapInfoHeader(b, w, 2 * h, 4, image_bytes, 16, 0);
  gen::PutPalette(b, pic.palette, 16);
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(xor_stride, 0);
    for (int x = 0; x < w; ++x)
      row[size_t(x / 2)] |= uint8_t(pic.index[size_t(y) * w + x] << ((x & 1) ? 0 : 4));
    b.insert(b.end(), row.begin(), row.end());
  }
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(and_stride, 0);
    for (int x = 0; x < w; ++x)
      if (pic.index[size_t(y) * w + x] == 0) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  gen::WriteFile(path, b);
}

// ---------------------------------------------------------------------------------------------
// The ball

struct Vec {
  double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Normalised(Vec a) { return a * (1 / std::sqrt(Dot(a, a))); }
Vec Mul(Vec a, Vec b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// The checker of the sprites: 14 squares round the equator, 8 from pole to pole. One turn of
// the seven phases moves the surface by one red-and-white pair of squares, so phase 7 would
// equal phase 0. The icon's ball has bigger squares and more fill light, to read at 32 pixels.
struct Checker {
  int around, down;
  double fill;   // light added to the shadowed side
  double gloss;  // strength of the highlight
  // The lean of the axis: to the right, and towards the viewer (negative), in radians.
  double lean_right, lean_forward;
};
// The sprites' axis leans a little to the right and towards the viewer, so the ball shows its
// curvature. The big icons have the small icons' 4 x 4 grid of checks and their upright lean.
constexpr Checker kSpriteChecker{14, 8, 0.0, 1.0, 0.30, -0.30};
constexpr Checker kIconChecker{8, 4, 0.22, 0.8, 0.15, 0.0};
constexpr int kPhases = 7;

// Linear-light colour of the ball's surface at the unit normal n (x right, y up, z towards the
// viewer), turned by `turn` radians about its axis.
Vec ShadeBall(Vec n, double turn, Checker checker) {
  // Into the ball's own frame: undo the lean (about z, then about x).
  const double cz = std::cos(checker.lean_right), sz = std::sin(checker.lean_right);
  Vec p{cz * n.x - sz * n.y, sz * n.x + cz * n.y, n.z};
  const double cx = std::cos(checker.lean_forward), sx = std::sin(checker.lean_forward);
  p = Vec{p.x, cx * p.y - sx * p.z, sx * p.y + cx * p.z};
  const double lat = std::asin(std::clamp(p.y, -1.0, 1.0));
  // Longitude grows to the right on the front face; subtracting the turn moves the pattern right.
  double lon = std::atan2(p.x, p.z) - turn;
  const int i = int(std::floor(lon / (2 * kPi / checker.around)));
  const int j = int(std::floor((lat + kPi / 2) / (kPi / checker.down)));
  const bool red = ((i + j) & 1) == 0;
  const Vec albedo = red ? Vec{0.78, 0.018, 0.012} : Vec{0.86, 0.86, 0.88};

  const Vec light = Normalised({-0.55, 0.68, 0.48});
  const Vec view{0, 0, 1};
  const double ndl = Dot(n, light);
  const double diffuse = std::max(0.0, (ndl + 0.05) / 1.05);
  const double sky = 0.025 + 0.035 * (0.5 + 0.5 * n.y);
  Vec c = albedo * (sky + checker.fill + (1.0 - checker.fill) * diffuse);
  // A cool rim from behind on the lower right, the colour of the room around the balls.
  const double rim = std::pow(1 - std::max(0.0, n.z), 4.0) * Clamp01(0.5 + 0.7 * n.x - 0.4 * n.y);
  c = c + Mul(Vec{0.16, 0.40, 0.52}, albedo * 0.6 + Vec{0.2, 0.2, 0.2}) * rim;
  // Gloss: a tight hot spot and a soft sheen around it.
  const Vec half = Normalised(light + view);
  const double ndh = std::max(0.0, Dot(n, half));
  const double specular = 1.5 * std::pow(ndh, 160) + 0.13 * std::pow(ndh, 16);
  c = c + Vec{1, 1, 1} * (specular * checker.gloss);
  return c;
}

// Draws the ball of radius r centred at (cx, cy) into the picture, clipped to the cell whose
// left edge is cell_x, sampling each pixel 6 x 6 times. The edge blends to a dark but visible
// shade; pixels covered less than a fifth stay transparent.
void DrawBall(Picture& pic, int cell_x, int cell_w, double cx, double cy, double r, double turn,
              Checker checker = kSpriteChecker, int samples = 6) {
  const int x0 = std::max(cell_x, int(std::floor(cx - r))),
            x1 = std::min(cell_x + cell_w, int(std::ceil(cx + r)));
  const int y0 = std::max(0, int(std::floor(cy - r))),
            y1 = std::min(pic.height, int(std::ceil(cy + r)));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      Vec sum{0, 0, 0};
      int hits = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const double px = x + (sx + 0.5) / samples, py = y + (sy + 0.5) / samples;
          const double nx = (px - cx) / r, ny = (cy - py) / r;
          const double d2 = nx * nx + ny * ny;
          if (d2 >= 1) continue;
          sum = sum + ShadeBall({nx, ny, std::sqrt(1 - d2)}, turn, checker);
          ++hits;
        }
      }
      const double cover = double(hits) / (samples * samples);
      if (cover < 0.2) continue;
      const Vec c = sum * (1.0 / hits);
      // Blend over black in display space, as the screen would.
      const auto edge = [cover](double v) { return uint8_t(std::lround(Encode(v) * cover)); };
      pic.Set(x, y, Lift(Rgb{edge(c.x), edge(c.y), edge(c.z)}));
    }
  }
}

constexpr int kCell = 114;

Picture BallAnim() {
  Picture pic(kCell * kPhases, kCell);
  const double pair = 2 * (2 * kPi / kSpriteChecker.around);
  for (int k = 0; k < kPhases; ++k)
    DrawBall(pic, k * kCell, kCell, k * kCell + kCell / 2.0, kCell / 2.0, kCell / 2.0,
             k * pair / kPhases);
  return pic;
}

// The two smallest balls of the shrinking strip (34 and 18 pixels), pixelled by hand: drawn
// like the others they blur their checks, so here every check is whole pixels, the grid leaning
// right like the bigger balls', each colour in a lit and a shaded tone, a glint at the upper left
// and a dark rim. '.' is transparent.
const char* const kShrinkBall34[] = {
    "............eeeffeeffe............", ".........eeefWWWRRRRReefe.........",
    "........ffRWWWRRRRRWWWWWfe........", "......ffRRRRRWRRRRRWWWWRRRfe......",
    ".....ffRRRRRWWWWWRWWWWWRRRWfe.....", "....ffRRRRRWWWWWWWRRRWWRRRRWfe....",
    "...eeRRRRRWWWWWWWRRRRRRWRRRWWff...", "...eRWWWRR***WWWWRRRRRRWWWWRWWe...",
    "..eRWWWWW*****WWRRRRRRRWWWWWRRWe..", ".eeRWWWWWR***RRWRRRRRRRWWWWWRRRfe.",
    ".eRWWWWWRRR*RRRWWWRRRRRWWWWWRRRRf.", ".eRWWWWWRRRRRRRWWWWWWRWWWWWWRRRrf.",
    "ffWWWWWRRRRRRRRWWWWWWWRRWWWWRRRrfe", "fWRRRRWRRRRRRRWWWWWWWWRRRRRRRRRrwf",
    "fWRRRRRWWRRRRRWWWWWWWWRRRRRRWWwrwf", "fWRRRRWWWWWWRRWWWWWWWRRRRRRRWWwwre",
    "fWRRRRWWWWWWWRRWWWWWWRRRRRRRWwwwre", "fWRRRRWWWWWWWRRRRRRWWRRRRRRRWwwwre",
    "fWRRRRWWWWWWWRRRRRRRWWRRRRRRwwwwre", "eRWRRRWWWWWWRRRRRRRRWWWWWRRwwwwwre",
    "eRWWWWWWWWWWRRRRRRRRWWWWWWwrwwwwre", "eeWWWWRRRRWWRRRRRRRWWWWWWwwrrrrref",
    ".eWWWWRRRRRRWRRRRRRWWWWWwwrrrrrwf.", ".eWWWWRRRRRWWWWWRRRWWWWwwwrrrrrwf.",
    ".eeWWWRRRRRWWWWWWWRWWWwwwrrrrrwfe.", "..fRWWRRRRRWWWWWWWRRRrwwwrrrrrwf..",
    "...fRRWRRRRWWWWWWRRrrrrrwwrrrwf...", "...feRRWWWRWWWWWWrrrrrrrwwwwwfe...",
    "....feRWWWWRRWWwrrrrrrrwwwwwee....", ".....feRWWWRrrrrwrrrrrwwwwwee.....",
    "......eewwwrrrrwwwwwrwwwwwef......", "........ferrrrrwwwwwrrrwee........",
    ".........eeffwwwwwrrreffe.........", "............feeffeeffe............",
};
const char* const kShrinkBall18[] = {
    ".....effffffe.....", "....eWRWWWWRfe....", "..eWWRRWWWWRRWWf..", "..fRRWWRRRRWWRRf..",
    ".fRRW**RRRRWWWRRf.", "ffRRW**RRRRWWWRRfe", "eWWWRRRWWWWRRRWWWe", "eWWRRRRWWWWRRRRWwe",
    "eWWRRRRWWWWRRRRWwe", "fRRWWWWRRRRWWWWrrf", "fRRWWWWRRRRWWWwrrf", "fRRRWWWRRRRWWwrrrf",
    "eeWWRRRWWWWRrrwwef", ".eWWRRRWWWWrrrwwe.", "..eWWRRWWwwrrwwe..", "..feRWWwrrwwwree..",
    "....fewwrrwwef....", ".....eeffffee.....",
};

// The colours of the hand-pixelled balls, by character: lit and shaded red and white, the glint,
// the dark rim on red (e) and on white (f).
Rgb ShrinkArtColour(char c) {
  switch (c) {
    case 'R':
      return {214, 34, 26};
    case 'r':
      return {120, 14, 12};
    case 'W':
      return {236, 236, 240};
    case 'w':
      return {120, 124, 134};
    case '*':
      return {255, 255, 255};
    case 'e':
      return {64, 8, 8};
    case 'f':
      return {70, 72, 80};
    default:
      throw std::runtime_error(std::string("unknown ball pixel '") + c + "'");
  }
}

// Places a hand-pixelled ball of n x n pixels with its top-left corner at (x0, y0).
template <size_t N>
void PlaceArt(Picture& pic, int x0, int y0, const char* const (&art)[N]) {
  for (size_t y = 0; y < N; ++y) {
    if (std::string_view(art[y]).size() != N)
      throw std::runtime_error("ball row of the wrong length");
    for (size_t x = 0; x < N; ++x)
      if (art[y][x] != '.') pic.Set(x0 + int(x), y0 + int(y), ShrinkArtColour(art[y][x]));
  }
}

Picture BallShrink() {
  Picture pic(kCell * kPhases, kCell);
  for (int k = 0; k < kPhases - 2; ++k) {
    const double r = (kCell - 16 * k) / 2.0;
    DrawBall(pic, k * kCell, kCell, k * kCell + kCell / 2.0, kCell - r, r, 0);
  }
  // Resting on the bottom edge of their cells, centred across them.
  PlaceArt(pic, 5 * kCell + (kCell - 34) / 2, kCell - 34, kShrinkBall34);
  PlaceArt(pic, 6 * kCell + (kCell - 18) / 2, kCell - 18, kShrinkBall18);
  return pic;
}

// The full-colour icon of n x n pixels as premultiplied ARGB (cairo's layout): the ball drawn
// per pixel with 8 x 8 samples, its edge fading into transparency.
std::vector<uint32_t> IconBallArgb(int n) {
  constexpr int kSamples = 8;
  const double r = n * 0.485, c = n / 2.0;
  std::vector<uint32_t> argb(size_t(n) * n, 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      Vec sum{0, 0, 0};
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const double nx = (x + (sx + 0.5) / kSamples - c) / r,
                       ny = (c - y - (sy + 0.5) / kSamples) / r;
          const double d2 = nx * nx + ny * ny;
          if (d2 >= 1) continue;
          sum = sum + ShadeBall({nx, ny, std::sqrt(1 - d2)}, 0, kIconChecker);
          ++hits;
        }
      if (hits == 0) continue;
      const double cover = double(hits) / (kSamples * kSamples);
      const Vec v = sum * (1.0 / hits);
      const auto pre = [cover](double ch) { return uint32_t(std::lround(Encode(ch) * cover)); };
      argb[size_t(y) * n + x] =
          uint32_t(std::lround(255 * cover)) << 24 | pre(v.x) << 16 | pre(v.y) << 8 | pre(v.z);
    }
  return argb;
}

// A hand-pixelled icon as ARGB: its colours opaque, index 0 transparent.
std::vector<uint32_t> ArgbFromIndexed(const Indexed& ix) {
  std::vector<uint32_t> argb;
  for (uint8_t i : ix.index) {
    const Rgb c = ix.palette[i];
    argb.push_back(i == 0 ? 0 : 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
  }
  return argb;
}

// Writes premultiplied ARGB of n x n pixels as an RGBA PNG file.
void WritePng(const std::string& path, int n, const std::vector<uint32_t>& argb) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot create " + path);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < n; ++y)
    std::memcpy(data + size_t(y) * stride, argb.data() + size_t(y) * n, size_t(n) * 4);
  cairo_surface_mark_dirty(s);
  const cairo_status_t status = cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + path);
}

// The desktop icons: the two hand-pixelled sizes as they are, the larger ones drawn.
void WriteIconPngs(const gen::Args& args, const std::string& dir) {
  for (int n : {16, 32, 48, 64, 128, 256}) {
    const std::string name = "marrowtune1-" + std::to_string(n);
    if (!args.Wants(name)) continue;
    const std::vector<uint32_t> argb = n == 16   ? ArgbFromIndexed(IconFromArt(kIcon16))
                                       : n == 32 ? ArgbFromIndexed(IconFromArt(kIcon32))
                                                 : IconBallArgb(n);
    WritePng(dir + "/" + name + ".png", n, argb);
  }
}

// ---------------------------------------------------------------------------------------------
// The big font

constexpr int kGlyphW = 60, kGlyphH = 81;
constexpr char kGlyphSet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ().- ";
constexpr int kGlyphCells = 42;
// Letters are strokes along centre lines in a 36 x 52 box, 12 pixels thick; the box sits in the
// cell so the letter covers x 6 ... 54 and y 8 ... 72.
constexpr double kStroke = 12;
constexpr double kBoxX = 12, kBoxY = 14;
constexpr double kLetterTop = kBoxY - kStroke / 2, kLetterHeight = 52 + kStroke;
constexpr int kDashCell = 39;                          // "-"
constexpr double kDashTop = kBoxY + 26 - kStroke / 2;  // its bar spans rows 34 ... 45

// Each glyph is a list of strokes separated by '|'; a stroke is "x,y x,y ..." in the box, and a
// trailing 'z' closes it. Strokes after a '/' are drawn at half the weight (the bar of the zero).
//
// One cut runs through the whole set: every outer corner of a bowl is cut at 45 degrees, a large
// cut (14) at the upper left and the lower right and a small one (4) at the other two, so the
// letters lean forward together. The zero is narrower than the O and barred across its counter.
const char* GlyphStrokes(char c) {
  switch (c) {
    case '0':
      return "16,0 27,0 31,4 31,38 20,52 9,52 5,48 5,14 z / 12,38 24,14";
    case '1':
      return "2,14 16,0 20,0 20,52 | 0,52 36,52";
    case '2':
      return "0,14 14,0 32,0 36,4 36,20 0,48 0,52 36,52";
    case '3':
      return "0,0 32,0 36,4 36,38 22,52 0,52 | 12,25 36,25";
    case '4':
      return "26,52 26,0 0,34 0,36 36,36";
    case '5':
      return "36,0 0,0 0,24 32,24 36,28 36,38 22,52 0,52";
    case '6':
      return "36,0 14,0 0,14 0,48 4,52 22,52 36,38 36,29 32,25 0,25";
    case '7':
      return "0,0 36,0 36,10 14,52";
    case '8':
      return "14,0 32,0 36,4 36,19 30,25 36,31 36,38 22,52 4,52 0,48 0,31 6,25 0,19 0,14 z"
             " | 6,25 30,25";
    case '9':
      return "0,52 22,52 36,38 36,4 32,0 14,0 0,14 0,23 4,27 36,27";
    case 'A':
      return "0,52 0,14 14,0 32,0 36,4 36,52 | 0,30 36,30";
    case 'B':
      return "0,0 30,0 34,4 34,19 28,25 36,31 36,38 22,52 0,52 z | 0,25 28,25";
    case 'C':
      return "36,0 14,0 0,14 0,48 4,52 36,52";
    case 'D':
      return "0,0 32,0 36,4 36,38 22,52 0,52 z";
    case 'E':
      return "36,0 0,0 0,52 36,52 | 0,25 28,25";
    case 'F':
      return "36,0 0,0 0,52 | 0,25 28,25";
    case 'G':
      return "36,0 14,0 0,14 0,48 4,52 22,52 36,38 36,27 20,27";
    case 'H':
      return "0,0 0,52 | 36,0 36,52 | 0,26 36,26";
    case 'I':
      return "0,0 36,0 | 18,0 18,52 | 0,52 36,52";
    case 'J':
      return "36,0 36,38 22,52 4,52 0,48 0,36";
    case 'K':
      return "0,0 0,52 | 36,0 12,26 36,52 | 0,26 12,26";
    case 'L':
      return "0,0 0,52 36,52";
    case 'M':
      return "0,52 0,0 18,20 36,0 36,52";
    case 'N':
      return "0,52 0,0 36,52 36,0";
    case 'O':
      return "14,0 32,0 36,4 36,38 22,52 4,52 0,48 0,14 z";
    case 'P':
      return "0,52 0,0 32,0 36,4 36,20 28,28 0,28";
    case 'Q':
      return "14,0 32,0 36,4 36,38 22,52 4,52 0,48 0,14 z | 20,36 36,52";
    case 'R':
      return "0,52 0,0 32,0 36,4 36,20 28,28 0,28 | 16,28 36,52";
    case 'S':
      return "36,0 14,0 0,14 0,21 4,25 32,25 36,29 36,38 22,52 0,52";
    case 'T':
      return "0,0 36,0 | 18,0 18,52";
    case 'U':
      return "0,0 0,48 4,52 22,52 36,38 36,0";
    case 'V':
      return "0,0 0,26 18,52 36,26 36,0";
    case 'W':
      return "0,0 0,52 18,32 36,52 36,0";
    case 'X':
      return "0,0 36,52 | 36,0 0,52";
    case 'Y':
      return "0,0 18,24 36,0 | 18,24 18,52";
    case 'Z':
      return "0,0 36,0 0,52 36,52";
    case '(':
      return "27,-3 15,9 15,43 27,55 | 21,-3 9,9 9,43 21,55";
    case ')':
      return "9,-3 21,9 21,43 9,55 | 15,-3 27,9 27,43 15,55";
    case '.':
      return "11,44 25,44 | 11,50 25,50";
    case '-':
      return "2,26 34,26";
    default:
      return "";
  }
}

// The parts of a glyph's strokes: [0] at the full weight, [1] at half the weight.
std::array<std::string, 2> GlyphParts(char c) {
  const std::string s = GlyphStrokes(c);
  const size_t slash = s.find('/');
  if (slash == std::string::npos) return {s, ""};
  return {s.substr(0, slash), s.substr(slash + 1)};
}

void TraceStrokes(cairo_t* cr, char c, std::string_view s, double ox) {
  bool pen_down = false;
  while (!s.empty()) {
    const size_t skip = s.find_first_not_of(' ');
    if (skip == std::string_view::npos) break;
    s.remove_prefix(skip);
    if (s[0] == '|') {
      pen_down = false;
      s.remove_prefix(1);
    } else if (s[0] == 'z') {
      cairo_close_path(cr);
      s.remove_prefix(1);
    } else {
      const size_t end = std::min(s.find(' '), s.size());
      const std::string pt(s.substr(0, end));
      double x = 0, y = 0;
      if (std::sscanf(pt.c_str(), "%lf,%lf", &x, &y) != 2)
        throw std::runtime_error(std::string("bad glyph point for '") + c + "': " + pt);
      x += ox + kBoxX;
      y += kBoxY;
      if (pen_down)
        cairo_line_to(cr, x, y);
      else
        cairo_move_to(cr, x, y);
      pen_down = true;
      s.remove_prefix(end);
    }
  }
}

// The coverage (0 ... 1) of every pixel of the font strip, the strokes drawn `width` thick.
std::vector<double> FontMask(double width) {
  const int w = kGlyphW * kGlyphCells, h = kGlyphH;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  // Each glyph is cut to its letter box (grown by the extra width), so diagonal strokes end
  // flat on the top and bottom lines and nothing reaches the cell's side columns.
  const double grow = (width - kStroke) / 2;
  for (int k = 0; k < 40; ++k) {
    cairo_save(cr);
    cairo_rectangle(cr, k * kGlyphW + kBoxX - kStroke / 2 - grow, kLetterTop - grow,
                    36 + kStroke + 2 * grow, kLetterHeight + 2 * grow);
    cairo_clip(cr);
    const std::array<std::string, 2> parts = GlyphParts(kGlyphSet[k]);
    for (int part = 0; part < 2; ++part) {
      cairo_new_path(cr);
      TraceStrokes(cr, kGlyphSet[k], parts[size_t(part)], k * kGlyphW);
      cairo_set_line_width(cr, part == 0 ? width : width - kStroke / 2);
      cairo_stroke(cr);
    }
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cairo could not draw the font");
  std::vector<double> mask(size_t(w) * h);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask[size_t(y) * w + x] = data[y * stride + x] / 255.0;
  cairo_surface_destroy(surface);
  return mask;
}

// A box blur of `radius`, run three times (close to a Gaussian).
std::vector<double> Blur(std::vector<double> v, int w, int h, int radius) {
  std::vector<double> tmp(v.size());
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int d = -radius; d <= radius; ++d) s += v[size_t(y) * w + std::clamp(x + d, 0, w - 1)];
        tmp[size_t(y) * w + x] = s / (2 * radius + 1);
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int d = -radius; d <= radius; ++d)
          s += tmp[size_t(std::clamp(y + d, 0, h - 1)) * w + x];
        v[size_t(y) * w + x] = s / (2 * radius + 1);
      }
  }
  return v;
}

struct Stop {
  double t;
  Vec c;  // sRGB, 0 ... 255
};

Vec Gradient(const std::vector<Stop>& stops, double t) {
  if (t <= stops.front().t) return stops.front().c;
  for (size_t i = 1; i < stops.size(); ++i)
    if (t <= stops[i].t) {
      const double f = (t - stops[i - 1].t) / (stops[i].t - stops[i - 1].t);
      return stops[i - 1].c * (1 - f) + stops[i].c * f;
    }
  return stops.back().c;
}

// Chrome blue above the middle of the letter, gold below it: each half has a bright band and
// darkens towards the horizon between them, where the gold starts with a dark reflection.
const std::vector<Stop> kChrome = {
    {0.00, {110, 160, 250}}, {0.07, {200, 228, 255}}, {0.13, {250, 253, 255}},
    {0.20, {150, 190, 250}}, {0.36, {56, 92, 210}},   {0.49, {34, 52, 160}},
    {0.50, {118, 60, 10}},   {0.56, {170, 104, 22}},  {0.66, {250, 205, 90}},
    {0.72, {255, 246, 200}}, {0.80, {245, 185, 60}},  {1.00, {150, 72, 10}},
};
// The same chrome over the dash's own height, its horizon a soft turn from blue to gold (a dark
// line through a bar this thin would split it in two).
const std::vector<Stop> kDashChrome = {
    {0.00, {120, 170, 250}}, {0.22, {245, 250, 255}}, {0.45, {80, 120, 225}},
    {0.55, {205, 140, 40}},  {0.75, {255, 238, 180}}, {1.00, {170, 90, 16}},
};
const Vec kOutline{20, 22, 64};

Picture BigFont() {
  const int w = kGlyphW * kGlyphCells, h = kGlyphH;
  const std::vector<double> body = FontMask(kStroke);
  const std::vector<double> rim = FontMask(kStroke + 5);
  const std::vector<double> height = Blur(body, w, h, 2);
  const Vec light = Normalised({-0.55, -0.65, 0.55});  // from the upper left (y grows downwards)
  Picture pic(w, h);
  for (int y = 1; y < h - 1; ++y) {
    for (int x = 1; x < w - 1; ++x) {
      const size_t i = size_t(y) * w + x;
      const double a = body[i], o = rim[i];
      if (o < 0.25) continue;
      // Bevel: light the slope of the blurred body as a height field.
      const double gx = height[i + 1] - height[i - 1], gy = height[i + w] - height[i - w];
      const Vec n = Normalised({-gx * 2.2, -gy * 2.2, 1});
      const double lit = Dot(n, light) / light.z;  // 1 on the flat face
      // The chrome runs over the letter's height; the dash, alone in the middle, gets it over its
      // own height so it shows the same sky and gold as the letters beside it.
      const bool dash = x / kGlyphW == kDashCell;
      const double t = dash ? Clamp01((y + 0.5 - kDashTop) / kStroke)
                            : Clamp01((y + 0.5 - kLetterTop) / kLetterHeight);
      Vec face =
          Gradient(dash ? kDashChrome : kChrome, t) * std::clamp(0.35 + 0.65 * lit, 0.25, 1.6);
      const double glint = std::pow(std::max(0.0, Dot(n, Normalised(light + Vec{0, 0, 1}))), 40);
      face = face + Vec{255, 255, 255} * (0.55 * glint * (1 - n.z > 0.01 ? 1 : 0));
      const Vec c = kOutline * (1 - a) + face * a;
      const double cover = std::min(1.0, o * 1.15);
      const auto ch = [cover](double v) {
        return uint8_t(std::lround(std::clamp(v, 0.0, 255.0) * cover));
      };
      pic.Set(x, y, Lift(Rgb{ch(c.x), ch(c.y), ch(c.z)}));
    }
  }
  return pic;
}

}  // namespace

int main(int argc, char** argv) {
  const gen::Args args =
      gen::ParseArgs(argc, argv, "gen_sprites OUTDIR [--icons DIR] [--only NAME]", 0, {"--icons"});
  const std::string& dir = args.out_dir;
  gen::UseOneQuantiserThread();
  try {
    // One palette for both ball strips: the full-grown ball of one is the first turn of the
    // other, pixel for pixel, so the hand-over from growing to rolling does not show. Either
    // strip alone is therefore still reduced with the other.
    const bool anim = args.Wants("Ballanim"), shrink = args.Wants("Ballshrink");
    if (anim || shrink) {
      const Picture a = BallAnim(), s = BallShrink();
      const std::vector<Indexed> balls = ReduceTogether({&a, &s}, 256);
      if (anim) WriteBmp8(dir + "/Ballanim.bmp", balls[0]);
      if (shrink) WriteBmp8(dir + "/Ballshrink.bmp", balls[1]);
    }
    if (args.Wants("Bigfont")) WriteBmp8(dir + "/Bigfont.bmp", Reduce(BigFont(), 256));
    if (args.Wants("marrowtune1")) WriteIcon16(dir + "/marrowtune1.ico", IconFromArt(kIcon32));
    if (const std::string icons = args.Option("--icons"); !icons.empty())
      WriteIconPngs(args, icons);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_sprites: %s\n", e.what());
    return 1;
  }
  return gen::FinishRun(args, "gen_sprites");
}
