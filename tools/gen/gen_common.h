// tools/gen/gen_common.h — the helpers every asset generator shares: the fixed-seed random
// generator, little- and big-endian byte writers, writing a file, the 8-bit palettised BMP
// encoder and the command line (OUTDIR plus --only NAME).
//
// Header only, so a generator stays one source file plus this; nothing here needs an authoring
// library. Everything is deterministic: the same calls give the same bytes on every machine.
#pragma once

#include <strings.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace gen {

constexpr double kPi = 3.14159265358979323846;

// xorshift64* — small and fully specified, so every run draws the same numbers. Every draw
// takes exactly one step of the state, whichever method asks for it.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1Dull;
  }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  // Uniform in [-1, 1).
  double Signed() { return 2.0 * Unit() - 1.0; }
  // Uniform in [lo, hi).
  double In(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  // Integer in [lo, hi], by the remainder of one draw.
  int Range(int lo, int hi) {
    return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }

 private:
  uint64_t s_;
};

using Bytes = std::vector<uint8_t>;

// Appending writers.
inline void Put8(Bytes& b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void Put16Be(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void PutText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// Writers into bytes already laid out (a field filled in once its value is known).
inline void Set16(Bytes& b, size_t at, uint32_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void Set32(Bytes& b, size_t at, uint32_t v) {
  Set16(b, at, v & 0xFFFF);
  Set16(b, at + 2, v >> 16);
}

// Writes the whole file or throws with its path.
inline void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}
inline void WriteFile(const std::string& path, const Bytes& bytes) {
  WriteFile(path, bytes.data(), bytes.size());
}
inline void WriteFile(const std::string& path, const std::string& text) {
  WriteFile(path, text.data(), text.size());
}

// ---------------------------------------------------------------------------------------------
// Palettised pictures.

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator<(const Rgb& o) const {
    return (r << 16 | g << 8 | b) < (o.r << 16 | o.g << 8 | o.b);
  }
  bool operator==(const Rgb& o) const = default;
};

inline Rgb RgbFromHex(uint32_t rgb) {
  return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
          static_cast<uint8_t>(rgb)};
}

// True for colours that turn pure black at 16 bits per pixel (RGB565 keeps the top 5/6/5 bits).
inline bool BlackAt16(Rgb c) { return c.r < 8 && c.g < 4 && c.b < 8; }

// A picture of palette indices, top row first.
struct IndexedPicture {
  int width = 0, height = 0;
  std::vector<Rgb> palette;    // at most 256 entries; the file always carries 256
  std::vector<uint8_t> index;  // width * height
};

// BITMAPINFOHEADER: uncompressed, `bits` per pixel, 72 dots per inch.
inline void PutBitmapInfoHeader(Bytes& b, int w, int h, int bits, uint32_t image_bytes,
                                uint32_t colours_used, uint32_t colours_important) {
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h));  // positive: bottom row first
  Put16(b, 1);                         // planes
  Put16(b, static_cast<uint32_t>(bits));
  Put32(b, 0);  // BI_RGB
  Put32(b, image_bytes);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, colours_used);
  Put32(b, colours_important);
}

// Palette entries as the bitmap formats store them: blue, green, red, zero.
inline void PutPalette(Bytes& b, const std::vector<Rgb>& palette, size_t entries) {
  for (size_t i = 0; i < entries; ++i) {
    const Rgb c = i < palette.size() ? palette[i] : Rgb{};
    b.insert(b.end(), {c.b, c.g, c.r, 0});
  }
}

// The 8-bit BMP file: file header, 40-byte info header, 256 palette entries, the rows bottom
// first and padded to 4 bytes. `colours_important` is the header field of that name (0 = all).
inline Bytes EncodeBmp8(const IndexedPicture& pic, uint32_t colours_important) {
  if (pic.palette.size() > 256 || pic.index.size() != static_cast<size_t>(pic.width) * pic.height)
    throw std::runtime_error("malformed picture");
  const uint32_t stride = (static_cast<uint32_t>(pic.width) + 3u) & ~3u;
  const uint32_t image_bytes = stride * static_cast<uint32_t>(pic.height);
  const uint32_t offset = 14 + 40 + 256 * 4;
  Bytes b;
  b.reserve(offset + image_bytes);
  PutText(b, "BM");
  Put32(b, offset + image_bytes);
  Put32(b, 0);
  Put32(b, offset);
  PutBitmapInfoHeader(b, pic.width, pic.height, 8, image_bytes, 256, colours_important);
  PutPalette(b, pic.palette, 256);
  for (int y = pic.height - 1; y >= 0; --y) {
    const uint8_t* row = pic.index.data() + static_cast<size_t>(y) * pic.width;
    b.insert(b.end(), row, row + pic.width);
    b.insert(b.end(), stride - static_cast<uint32_t>(pic.width), 0);
  }
  return b;
}

// ---------------------------------------------------------------------------------------------
// The command line: "NAME OUTDIR [--only ASSET] [extra options]". With --only, a generator makes
// and writes just that one asset (named as in the catalogue: Background, MOD03, Plop; matched
// without regard to case), so an artist or composer can rebuild one file.

struct Args {
  std::string out_dir;
  std::string only;                                          // empty: every asset
  std::vector<std::string> positional;                       // further arguments after OUTDIR
  std::vector<std::pair<std::string, std::string>> options;  // other "--name VALUE" pairs
  mutable bool matched = false;

  // True when the asset called `name` is to be written; remembers that --only found something.
  // A file name matches with or without its extension ("MOD03" and "MOD03.mod").
  bool Wants(const std::string& name) const {
    const std::string stem = name.substr(0, name.rfind('.'));
    if (only.empty() || strcasecmp(only.c_str(), name.c_str()) == 0 ||
        strcasecmp(only.c_str(), stem.c_str()) == 0) {
      matched = true;
      return true;
    }
    return false;
  }
  // The value of option `name` ("--icons" and so on), or empty.
  std::string Option(const std::string& name) const {
    for (const auto& [k, v] : options)
      if (k == name) return v;
    return {};
  }
};

// Parses the command line; on a malformed one prints `usage` and exits with status 2.
// `value_options` lists the further options that take a value (for instance {"--icons"}).
inline Args ParseArgs(int argc, char** argv, const char* usage, size_t max_positional = 0,
                      const std::vector<std::string>& value_options = {}) {
  Args a;
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "%s\nusage: %s\n", why.c_str(), usage);
    std::exit(2);
  };
  std::vector<std::string> plain;
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    std::string value;
    bool has_value = false;
    if (s.rfind("--", 0) == 0) {
      if (const size_t eq = s.find('='); eq != std::string::npos) {
        value = s.substr(eq + 1);
        s = s.substr(0, eq);
        has_value = true;
      }
      const bool known = s == "--only" || std::find(value_options.begin(), value_options.end(),
                                                    s) != value_options.end();
      if (!known) fail("unknown option " + s);
      if (!has_value) {
        if (i + 1 >= argc) fail(s + " needs a value");
        value = argv[++i];
      }
      if (value.empty()) fail(s + " needs a value");
      if (s == "--only")
        a.only = value;
      else
        a.options.push_back({s, value});
    } else {
      plain.push_back(s);
    }
  }
  if (plain.empty()) fail("no output directory");
  if (plain.size() > 1 + max_positional) fail("too many arguments");
  a.out_dir = plain[0];
  a.positional.assign(plain.begin() + 1, plain.end());
  return a;
}

// Ends a run: with --only naming no asset of this generator, says so and returns status 2.
inline int FinishRun(const Args& a, const char* generator) {
  if (!a.only.empty() && !a.matched) {
    std::fprintf(stderr, "%s: no asset named %s\n", generator, a.only.c_str());
    return 2;
  }
  return 0;
}

}  // namespace gen
