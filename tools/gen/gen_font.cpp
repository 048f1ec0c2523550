// tools/gen/gen_font.cpp — writes the "Topaz" 8 x 8 bitmap font as a Windows font resource file.
//
// Usage: gen_font OUTDIR [HEADER] [--only topaz]
//   Writes OUTDIR/topaz.fon: an NE executable (module "TOPAZ") holding one font directory and one
//   version 2.00 raster font, codes 32 ... 255, every glyph 8 x 8 with two-pixel vertical strokes.
//   With HEADER (for instance platform/components/builtin_font.h) it also writes the same glyphs as
//   a C++ table, the program's built-in fallback face. The same bytes come out on every run.
//
// The design lives below as glyph sheets: each sheet names its codes and gives eight rows, one
// eight-pixel cell per code, cells separated by a space ('#' ink, '.' paper). Capitals occupy rows
// 0-6, the x-height is rows 2-6, row 7 is the one descender row. Accented letters are composed from
// their base letter and a mark; capitals are squeezed to five rows (six under a dieresis) to make
// room for the mark.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "gen_common.h"

namespace {

using Glyph = std::array<uint8_t, 8>;  // rows top first, bit 7 the leftmost pixel
constexpr int kFirst = 32, kLast = 255, kCount = kLast - kFirst + 1;
using Font = std::array<Glyph, kCount>;

struct Sheet {
  const char* codes;  // one byte per cell
  std::array<const char*, 8> rows;
};

// Every code from 32 to 255 must get exactly one glyph from the sheets, the box, the copies, the
// spacing marks or the compositions below; the generator fails otherwise.
const Sheet kSheets[] = {
    {" !\"#$%&'",
     {"........ ...##... .##..##. .##.##.. ...##... ##....#. ..###... ...##...",
      "........ ...##... .##..##. .##.##.. .######. ##...##. .##.##.. ...##...",
      "........ ...##... ........ #######. ##...... ....##.. ..###... ..##....",
      "........ ...##... ........ .##.##.. .#####.. ...##... .###.##. ........",
      "........ ...##... ........ #######. .....##. ..##.... ##.###.. ........",
      "........ ........ ........ .##.##.. ######.. .##..##. ##..##.. ........",
      "........ ...##... ........ .##.##.. ...##... ##...##. .###.##. ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"()*+,-./",
     {"....##.. .##..... ........ ........ ........ ........ ........ ......#.",
      "...##... ..##.... .##.##.. ...##... ........ ........ ........ .....##.",
      "..##.... ...##... ..###... ...##... ........ ........ ........ ....##..",
      "..##.... ...##... #######. .######. ........ .#####.. ........ ...##...",
      "..##.... ...##... ..###... ...##... ........ ........ ........ ..##....",
      "...##... ..##.... .##.##.. ...##... ...##... ........ ...##... .##.....",
      "....##.. .##..... ........ ........ ...##... ........ ...##... ##......",
      "........ ........ ........ ........ ..##.... ........ ........ ........"}},
    {"01234567",
     {"..###... ...##... .#####.. .#####.. ....###. #######. ..####.. #######.",
      ".##.##.. ..###... ##...##. ##...##. ...####. ##...... .##..... .....##.",
      "##...##. .####... .....##. .....##. ..##.##. ######.. ##...... ....##..",
      "##.#.##. ...##... ...###.. ..####.. .##..##. .....##. ######.. ...##...",
      "##...##. ...##... .###.... .....##. #######. .....##. ##...##. ..##....",
      ".##.##.. ...##... ##...... ##...##. .....##. ##...##. ##...##. ..##....",
      "..###... .######. #######. .#####.. .....##. .#####.. .#####.. ..##....",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"89:;<=>?",
     {".#####.. .#####.. ........ ........ ....##.. ........ .##..... .#####..",
      "##...##. ##...##. ...##... ...##... ...##... ........ ..##.... ##...##.",
      "##...##. ##...##. ...##... ...##... ..##.... .######. ...##... ....##..",
      ".#####.. .######. ........ ........ .##..... ........ ....##.. ...##...",
      "##...##. .....##. ........ ........ ..##.... .######. ...##... ...##...",
      "##...##. ....##.. ...##... ...##... ...##... ........ ..##.... ........",
      ".#####.. .####... ...##... ...##... ....##.. ........ .##..... ...##...",
      "........ ........ ........ ..##.... ........ ........ ........ ........"}},
    {"@ABCDEFG",
     {".#####.. ..###... ######.. ..####.. #####... #######. #######. ..####..",
      "##...##. .##.##.. ##...##. .##..##. ##..##.. ##...... ##...... .##..##.",
      "##.####. ##...##. ##...##. ##...... ##...##. ##...... ##...... ##......",
      "##.#.##. ##...##. ######.. ##...... ##...##. ######.. ######.. ##.####.",
      "##.####. #######. ##...##. ##...... ##...##. ##...... ##...... ##...##.",
      "##...... ##...##. ##...##. .##..##. ##..##.. ##...... ##...... .##..##.",
      ".#####.. ##...##. ######.. ..####.. #####... #######. ##...... ..#####.",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"HIJKLMNO",
     {"##...##. ..####.. ...####. ##...##. ##...... ##...##. ##...##. .#####..",
      "##...##. ...##... .....##. ##..##.. ##...... ###.###. ###..##. ##...##.",
      "##...##. ...##... .....##. ##.##... ##...... #######. ####.##. ##...##.",
      "#######. ...##... .....##. ####.... ##...... ##.#.##. ##.####. ##...##.",
      "##...##. ...##... .....##. ##.##... ##...... ##...##. ##..###. ##...##.",
      "##...##. ...##... ##...##. ##..##.. ##...... ##...##. ##...##. ##...##.",
      "##...##. ..####.. .#####.. ##...##. #######. ##...##. ##...##. .#####..",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"PQRSTUVW",
     {"######.. .#####.. ######.. .#####.. .######. ##...##. ##...##. ##...##.",
      "##...##. ##...##. ##...##. ##...##. ...##... ##...##. ##...##. ##...##.",
      "##...##. ##...##. ##...##. ##...... ...##... ##...##. ##...##. ##...##.",
      "######.. ##...##. ######.. .#####.. ...##... ##...##. ##...##. ##.#.##.",
      "##...... ##.#.##. ##.##... .....##. ...##... ##...##. .##.##.. #######.",
      "##...... ##..##.. ##..##.. ##...##. ...##... ##...##. ..###... ###.###.",
      "##...... .###.##. ##...##. .#####.. ...##... .#####.. ...#.... ##...##.",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"XYZ[\\]^_",
     {"##...##. .##..##. #######. ..####.. #....... ..####.. ...##... ........",
      "##...##. .##..##. .....##. ..##.... ##...... ....##.. ..####.. ........",
      ".##.##.. .##..##. ....##.. ..##.... .##..... ....##.. .##..##. ........",
      "..###... ..####.. ...##... ..##.... ..##.... ....##.. ........ ........",
      ".##.##.. ...##... ..##.... ..##.... ...##... ....##.. ........ ........",
      "##...##. ...##... .##..... ..##.... ....##.. ....##.. ........ ........",
      "##...##. ...##... #######. ..####.. .....##. ..####.. ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ########"}},
    {"`abcdefg",
     {".##..... ........ ##...... ........ .....##. ........ ...####. ........",
      "..##.... ........ ##...... ........ .....##. ........ ..##.... ........",
      "........ .####... ######.. .#####.. .######. .#####.. .#####.. .######.",
      "........ .....##. ##...##. ##...... ##...##. ##...##. ..##.... ##...##.",
      "........ .######. ##...##. ##...... ##...##. #######. ..##.... ##...##.",
      "........ ##...##. ##...##. ##...... ##...##. ##...... ..##.... .######.",
      "........ .######. ######.. .#####.. .######. .#####.. ..##.... .....##.",
      "........ ........ ........ ........ ........ ........ ........ .#####.."}},
    {"hijklmno",
     {"##...... ...##... ....##.. ##...... ..###... ........ ........ ........",
      "##...... ........ ........ ##...... ...##... ........ ........ ........",
      "######.. ..###... ...###.. ##..##.. ...##... ###.##.. ######.. .#####..",
      "##...##. ...##... ....##.. ##.##... ...##... #######. ##...##. ##...##.",
      "##...##. ...##... ....##.. ####.... ...##... ##.#.##. ##...##. ##...##.",
      "##...##. ...##... ....##.. ##.##... ...##... ##.#.##. ##...##. ##...##.",
      "##...##. ..####.. .##.##.. ##..##.. ..####.. ##...##. ##...##. .#####..",
      "........ ........ ..###... ........ ........ ........ ........ ........"}},
    {"pqrstuvw",
     {"........ ........ ........ ........ ..##.... ........ ........ ........",
      "........ ........ ........ ........ ..##.... ........ ........ ........",
      "######.. .######. ######.. .######. ######.. ##...##. ##...##. ##...##.",
      "##...##. ##...##. ##...##. ##...... ..##.... ##...##. ##...##. ##.#.##.",
      "##...##. ##...##. ##...... .#####.. ..##.... ##...##. ##...##. ##.#.##.",
      "######.. .######. ##...... .....##. ..##.... ##...##. .##.##.. #######.",
      "##...... .....##. ##...... ######.. ...###.. .######. ..###... .##.##..",
      "##...... .....##. ........ ........ ........ ........ ........ ........"}},
    {"xyz{|}~\x7f",
     {"........ ........ ........ ....###. ...##... .###.... ........ ........",
      "........ ........ ........ ...##... ...##... ...##... ........ .#####..",
      "##...##. ##...##. #######. ...##... ...##... ...##... .###.##. .#...#..",
      ".##.##.. ##...##. ....##.. .###.... ...##... ....###. ##.###.. .#...#..",
      "..###... ##...##. ...##... ...##... ...##... ...##... ........ .#...#..",
      ".##.##.. .######. ..##.... ...##... ...##... ...##... ........ .#####..",
      "##...##. .....##. #######. ....###. ...##... .###.... ........ ........",
      "........ .#####.. ........ ........ ...##... ........ ........ ........"}},
    // Code page 1252, 0x80 ... 0x9F (the composed letters come further down).
    {"\x80\x82\x83\x84\x85\x86\x87\x89",
     {"..####.. ........ ....###. ........ ........ ...##... ...##... ##....#.",
      ".##..##. ........ ...##... ........ ........ ...##... .######. ##...##.",
      "#####... ........ .#####.. ........ ........ .######. ...##... ....##..",
      ".##..... ........ ...##... ........ ........ ...##... ...##... ...##...",
      "#####... ........ ...##... ........ ........ ...##... ...##... ..##....",
      ".##..##. ...##... ...##... .##..##. ##.##.## ...##... .######. .##.#.#.",
      "..####.. ...##... ..##.... .##..##. ##.##.## ...##... ...##... ##..#.#.",
      "........ ..##.... ##...... ##..##.. ........ ........ ........ ........"}},
    {"\x8b\x8c\x91\x92\x93\x94\x95\x96",
     {"........ .######. ....##.. ...##... ..##..## .##..##. ........ ........",
      "....##.. ##.##... ...##... ...##... .##..##. .##..##. ........ ........",
      "...##... ##.##... ...##... ..##.... .##..##. ##..##.. ..###... ........",
      "..##.... ##.####. ........ ........ ........ ........ .#####.. #######.",
      "...##... ##.##... ........ ........ ........ ........ .#####.. ........",
      "....##.. ##.##... ........ ........ ........ ........ ..###... ........",
      "........ .######. ........ ........ ........ ........ ........ ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"\x97\x99\x9b\x9c",
     {"........ ####...# ........ ........", "........ .#.##.## .##..... ........",
      "........ .#.#.#.# ..##.... .##.##..", "######## .#.#...# ...##... ##.#.##.",
      "........ ........ ..##.... ##.####.", "........ ........ .##..... ##.#....",
      "........ ........ ........ .##.###.", "........ ........ ........ ........"}},
    // Latin-1 signs, 0xA0 ... 0xBF.
    {"\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa9",
     {"........ ........ ..###... ........ .##..##. ...##... ..####.. .#####..",
      "...##... ...##... .##.##.. #.....#. .##..##. ...##... .##..... #.....#.",
      "........ .#####.. .##..... .#####.. ..####.. ...##... .####... #.###.#.",
      "...##... ##.##... ####.... .##.##.. .######. ........ .##.##.. #.#...#.",
      "...##... ##.##... .##..... .#####.. ...##... ...##... ..####.. #.###.#.",
      "...##... .#####.. .##...#. #.....#. .######. ...##... ....##.. #.....#.",
      "...##... ...##... #######. ........ ...##... ...##... .####... .#####..",
      "...##... ........ ........ ........ ........ ........ ........ ........"}},
    {"\xaa\xab\xac\xae\xaf\xb0\xb1\xb2",
     {".####... ........ ........ .#####.. #######. ..###... ...##... .####...",
      "....##.. ..##.##. ........ #.....#. ........ .##.##.. ...##... ....##..",
      ".#####.. .##.##.. ........ #.##..#. ........ ..###... .######. ..###...",
      "##..##.. ##.##... #######. #.#.#.#. ........ ........ ...##... .##.....",
      ".#####.. .##.##.. .....##. #.##..#. ........ ........ ...##... .#####..",
      "........ ..##.##. ........ #.#.#.#. ........ ........ ........ ........",
      "######.. ........ ........ .#####.. ........ ........ .######. ........",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"\xb3\xb5\xb6\xb7\xb8\xb9\xba\xbb",
     {".####... ........ .######. ........ ........ ..##.... .####... ........",
      "....##.. ........ ####.##. ........ ........ .###.... ##..##.. ##.##...",
      "..###... ##...##. ####.##. ........ ........ ..##.... ##..##.. .##.##..",
      "....##.. ##...##. .###.##. ...##... ........ ..##.... ##..##.. ..##.##.",
      ".####... ##...##. ...#.##. ...##... ........ .####... .####... .##.##..",
      "........ #######. ...#.##. ........ ........ ........ ........ ##.##...",
      "........ ##...... ...#.##. ........ ...##... ........ ######.. ........",
      "........ ##...... ........ ........ ..##.... ........ ........ ........"}},
    {"\xbc\xbd\xbe\xbf",
     {".#....#. .#....#. ##....#. ........", "##...#.. ##...#.. .#...#.. ...##...",
      ".#..#... .#..#... #...#... ........", ".#.#.... .#.#.... ##.#.... ...##...",
      "..#.#.#. ..#.##.. ..#.#.#. ..##....", ".#..#.#. .#....#. .#..#.#. .##.....",
      "#...###. #....#.. #...###. ##...##.", "......#. ....###. ......#. .#####.."}},
    // Latin-1 letters and signs that are not a base letter plus a mark.
    {"\xc6\xd0\xd7\xd8\xde\xdf\xe6\xf0",
     {".######. #####... ........ .#####.. ##...... .####... ........ ..#.##..",
      "##.##... ##..##.. ##...##. ##...##. ######.. ##..##.. ........ ...##...",
      "##.##... ##...##. .##.##.. ##..###. ##...##. ##..##.. .##.##.. ..#..##.",
      "#######. ####.##. ..###... ##.#.##. ##...##. ##.##... ...##.#. .######.",
      "##.##... ##...##. .##.##.. ###..##. ######.. ##..##.. .######. ##...##.",
      "##.##... ##..##.. ##...##. ##...##. ##...... ##...##. ##.##... ##...##.",
      "##.####. #####... ........ .#####.. ##...... ##.###.. .##.###. .#####..",
      "........ ........ ........ ........ ........ ........ ........ ........"}},
    {"\xf7\xf8\xfe",
     {"........ ........ ##......", "...##... ........ ##......", "........ .#####.. ######..",
      ".######. ##..###. ##...##.", "........ ##.#.##. ##...##.", "...##... ###..##. ######..",
      "........ .#####.. ##......", "........ ........ ##......"}},
};

// The undefined code-page positions (and DEL) show a small box.
const uint8_t kBoxCodes[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

// Marks for the two rows above the x-height (the cedilla goes below instead).
enum Mark { kGrave, kAcute, kCircumflex, kTilde, kDieresis, kRing, kCaron, kCedilla };
const char* const kMarkRows[][2] = {
    {"..#.....", "...#...."},  // grave
    {"....#...", "...#...."},  // acute
    {"...#....", "..#.#..."},  // circumflex
    {"..##.#..", ".#.##..."},  // tilde
    {".##.##..", "........"},  // dieresis
    {"..###...", "..#.#..."},  // ring (closed by the letter's top)
    {"..#.#...", "...#...."},  // caron
};
const char* const kCedillaRow = "...##...";

// How each capital that carries a mark is squeezed from seven rows: under a two-row mark to five
// rows (the two rows dropped), under the one-row dieresis to six (the one row dropped), so that
// capitals such as O and U with dots stay distinct from their small letters.
struct Squeeze {
  char letter;
  int drop_a, drop_b, drop_six;
};
const Squeeze kSqueezes[] = {
    {'A', 3, 5, 3}, {'C', 2, 3, 3}, {'E', 1, 4, 5}, {'I', 1, 2, 1}, {'N', 1, 5, 5},
    {'O', 2, 3, 3}, {'U', 1, 2, 1}, {'Y', 4, 5, 4}, {'S', 1, 5, 2}, {'Z', 1, 5, 3},
};

struct Composition {
  uint8_t code;
  char base;
  Mark mark;
};
const Composition kCompositions[] = {
    {0x8A, 'S', kCaron},      {0x8E, 'Z', kCaron},      {0x9A, 's', kCaron},
    {0x9E, 'z', kCaron},      {0x9F, 'Y', kDieresis},   {0xC0, 'A', kGrave},
    {0xC1, 'A', kAcute},      {0xC2, 'A', kCircumflex}, {0xC3, 'A', kTilde},
    {0xC4, 'A', kDieresis},   {0xC5, 'A', kRing},       {0xC7, 'C', kCedilla},
    {0xC8, 'E', kGrave},      {0xC9, 'E', kAcute},      {0xCA, 'E', kCircumflex},
    {0xCB, 'E', kDieresis},   {0xCC, 'I', kGrave},      {0xCD, 'I', kAcute},
    {0xCE, 'I', kCircumflex}, {0xCF, 'I', kDieresis},   {0xD1, 'N', kTilde},
    {0xD2, 'O', kGrave},      {0xD3, 'O', kAcute},      {0xD4, 'O', kCircumflex},
    {0xD5, 'O', kTilde},      {0xD6, 'O', kDieresis},   {0xD9, 'U', kGrave},
    {0xDA, 'U', kAcute},      {0xDB, 'U', kCircumflex}, {0xDC, 'U', kDieresis},
    {0xDD, 'Y', kAcute},      {0xE0, 'a', kGrave},      {0xE1, 'a', kAcute},
    {0xE2, 'a', kCircumflex}, {0xE3, 'a', kTilde},      {0xE4, 'a', kDieresis},
    {0xE5, 'a', kRing},       {0xE7, 'c', kCedilla},    {0xE8, 'e', kGrave},
    {0xE9, 'e', kAcute},      {0xEA, 'e', kCircumflex}, {0xEB, 'e', kDieresis},
    {0xEC, 'i', kGrave},      {0xED, 'i', kAcute},      {0xEE, 'i', kCircumflex},
    {0xEF, 'i', kDieresis},   {0xF1, 'n', kTilde},      {0xF2, 'o', kGrave},
    {0xF3, 'o', kAcute},      {0xF4, 'o', kCircumflex}, {0xF5, 'o', kTilde},
    {0xF6, 'o', kDieresis},   {0xF9, 'u', kGrave},      {0xFA, 'u', kAcute},
    {0xFB, 'u', kCircumflex}, {0xFC, 'u', kDieresis},   {0xFD, 'y', kAcute},
    {0xFF, 'y', kDieresis},
};

// Glyphs that are copies of others: the no-break space and the soft hyphen.
struct Copy {
  uint8_t code, from;
};
const Copy kCopies[] = {{0xA0, ' '}, {0xAD, '-'}};

// The marks on their own.
struct SpacingMark {
  uint8_t code;
  Mark mark;
};
const SpacingMark kSpacingMarks[] = {
    {0xB4, kAcute}, {0xA8, kDieresis}, {0x88, kCircumflex}, {0x98, kTilde}};

uint8_t ParseRow(const char* row) {
  uint8_t bits = 0;
  for (int x = 0; x < 8; ++x) {
    if (row[x] == '#')
      bits |= static_cast<uint8_t>(0x80 >> x);
    else if (row[x] != '.')
      throw std::runtime_error(std::string("bad pixel in row \"") + row + "\"");
  }
  return bits;
}

Glyph& At(Font& font, int code) { return font[static_cast<size_t>(code - kFirst)]; }

Font BuildFont() {
  Font font{};
  std::array<bool, kCount> defined{};
  auto define = [&](int code, const Glyph& g) {
    if (code < kFirst || code > kLast) throw std::runtime_error("code out of range");
    if (defined[code - kFirst])
      throw std::runtime_error("code " + std::to_string(code) + " defined twice");
    defined[code - kFirst] = true;
    At(font, code) = g;
  };

  for (const Sheet& s : kSheets) {
    const size_t n = std::strlen(s.codes);
    for (const char* row : s.rows)
      if (std::strlen(row) != n * 9 - 1)
        throw std::runtime_error(std::string("sheet \"") + s.codes + "\": row width wrong");
    for (size_t i = 0; i < n; ++i) {
      Glyph g{};
      for (int y = 0; y < 8; ++y) {
        const char* cell = s.rows[y] + i * 9;
        if (i + 1 < n && cell[8] != ' ')
          throw std::runtime_error(std::string("sheet \"") + s.codes + "\": cells not separated");
        g[y] = ParseRow(cell);
      }
      define(static_cast<uint8_t>(s.codes[i]), g);
    }
  }

  Glyph box = At(font, 0x7F);
  for (uint8_t code : kBoxCodes) define(code, box);

  for (const Copy& c : kCopies) define(c.code, At(font, c.from));
  for (const SpacingMark& m : kSpacingMarks) {
    Glyph g{};
    g[0] = ParseRow(kMarkRows[m.mark][0]);
    g[1] = ParseRow(kMarkRows[m.mark][1]);
    define(m.code, g);
  }

  for (const Composition& c : kCompositions) {
    Glyph base = At(font, c.base);
    Glyph g{};
    if (c.mark == kCedilla) {
      g = base;
      g[7] = ParseRow(kCedillaRow);
    } else if (c.base >= 'A' && c.base <= 'Z') {
      const Squeeze* sq = nullptr;
      for (const Squeeze& s : kSqueezes)
        if (s.letter == c.base) sq = &s;
      if (!sq) throw std::runtime_error(std::string("no squeeze for ") + c.base);
      if (c.mark == kDieresis) {
        int y = 1;
        for (int row = 0; row < 7; ++row)
          if (row != sq->drop_six) g[y++] = base[row];
      } else {
        int y = 2;
        for (int row = 0; row < 7; ++row)
          if (row != sq->drop_a && row != sq->drop_b) g[y++] = base[row];
        g[1] = ParseRow(kMarkRows[c.mark][1]);
      }
      g[0] = ParseRow(kMarkRows[c.mark][0]);
    } else {
      g = base;
      g[0] = ParseRow(kMarkRows[c.mark][0]);
      g[1] = ParseRow(kMarkRows[c.mark][1]);
    }
    define(c.code, g);
  }

  for (int code = kFirst; code <= kLast; ++code)
    if (!defined[code - kFirst])
      throw std::runtime_error("code " + std::to_string(code) + " has no glyph");
  return font;
}

// Little-endian writer over the common byte helpers, with the font files' text fields.
struct Bytes {
  gen::Bytes v;
  void U8(unsigned x) { gen::Put8(v, x); }
  void U16(unsigned x) { gen::Put16(v, x & 0xFFFF); }
  void U32(uint32_t x) { gen::Put32(v, x); }
  void Str(const char* s, size_t n) { v.insert(v.end(), s, s + n); }
  void PascalStr(const char* s) {
    U8(static_cast<unsigned>(std::strlen(s)));
    Str(s, std::strlen(s));
  }
  void PadTo(size_t n) {
    if (v.size() < n) v.resize(n, 0);
  }
  void Put16(size_t at, unsigned x) { gen::Set16(v, at, x & 0xFFFF); }
  void Put32(size_t at, uint32_t x) { gen::Set32(v, at, x); }
};

constexpr const char* kFaceName = "Topaz";
constexpr int kPoints = 6, kRes = 96, kAscent = 7, kWeight = 400, kCell = 8;
constexpr size_t kHeaderSize = 118;          // the version 2.00 header
constexpr size_t kDirEntryHeaderSize = 113;  // the part of it a font directory repeats

// The raster font resource: header, character table (one entry per code plus the closing
// absolute-space entry), the glyph bitmaps (one byte column of eight rows each), the face name.
std::vector<uint8_t> BuildFnt(const Font& font) {
  const int entries = kCount + 1;
  const size_t bits_offset = kHeaderSize + 4 * static_cast<size_t>(entries);
  const size_t face_offset = bits_offset + 8 * static_cast<size_t>(entries);
  const size_t total = face_offset + std::strlen(kFaceName) + 1;

  Bytes b;
  b.U16(0x0200);                        // dfVersion
  b.U32(static_cast<uint32_t>(total));  // dfSize
  char copyright[60] = {};
  std::snprintf(copyright, sizeof copyright, "Topaz 8x8 - drawn for Marrowtune1");
  b.Str(copyright, sizeof copyright);         // dfCopyright
  b.U16(0);                                   // dfType: raster
  b.U16(kPoints);                             // dfPoints
  b.U16(kRes);                                // dfVertRes
  b.U16(kRes);                                // dfHorizRes
  b.U16(kAscent);                             // dfAscent
  b.U16(0);                                   // dfInternalLeading
  b.U16(0);                                   // dfExternalLeading
  b.U8(0);                                    // dfItalic
  b.U8(0);                                    // dfUnderline
  b.U8(0);                                    // dfStrikeOut
  b.U16(kWeight);                             // dfWeight
  b.U8(0);                                    // dfCharSet: ANSI
  b.U16(kCell);                               // dfPixWidth: fixed pitch
  b.U16(kCell);                               // dfPixHeight
  b.U8(0x30);                                 // dfPitchAndFamily: fixed pitch (bit 0 clear), modern
  b.U16(kCell);                               // dfAvgWidth
  b.U16(kCell);                               // dfMaxWidth
  b.U8(kFirst);                               // dfFirstChar
  b.U8(kLast);                                // dfLastChar
  b.U8(' ' - kFirst);                         // dfDefaultChar, relative to the first: the space
  b.U8(' ' - kFirst);                         // dfBreakChar, likewise
  b.U16(kCount);                              // dfWidthBytes: one byte per glyph in a strip
  b.U32(0);                                   // dfDevice: none
  b.U32(static_cast<uint32_t>(face_offset));  // dfFace
  b.U32(0);                                   // dfBitsPointer (set when loaded)
  b.U32(static_cast<uint32_t>(bits_offset));  // dfBitsOffset
  b.U8(0);                                    // dfReserved
  if (b.v.size() != kHeaderSize) throw std::runtime_error("header size wrong");

  for (int i = 0; i < entries; ++i) {
    b.U16(kCell);
    b.U16(static_cast<unsigned>(bits_offset + 8 * static_cast<size_t>(i)));
  }
  for (const Glyph& g : font)
    for (uint8_t row : g) b.U8(row);
  for (int y = 0; y < 8; ++y) b.U8(0);  // the absolute space
  b.Str(kFaceName, std::strlen(kFaceName) + 1);
  if (b.v.size() != total) throw std::runtime_error("font size wrong");
  return b.v;
}

// The font directory: one entry, the font's ordinal followed by the start of its header, an
// empty device name and the face name.
std::vector<uint8_t> BuildFontDir(const std::vector<uint8_t>& fnt, unsigned ordinal) {
  Bytes b;
  b.U16(1);
  b.U16(ordinal);
  b.v.insert(b.v.end(), fnt.begin(), fnt.begin() + kDirEntryHeaderSize);
  b.U8(0);
  b.Str(kFaceName, std::strlen(kFaceName) + 1);
  return b.v;
}

// The DOS header and a stub that prints a line and exits, padded to where the NE header starts.
void PutDosStub(Bytes& b, size_t ne_offset) {
  b.Str("MZ", 2);
  b.U16(static_cast<unsigned>(ne_offset % 512));  // bytes in the last page
  b.U16(1);                                       // pages
  b.U16(0);                                       // relocations
  b.U16(4);                                       // header paragraphs
  b.U16(0);                                       // minimum extra paragraphs
  b.U16(0xFFFF);                                  // maximum extra paragraphs
  b.U16(0);                                       // SS
  b.U16(0xB8);                                    // SP
  b.U16(0);                                       // checksum
  b.U16(0);                                       // IP
  b.U16(0);                                       // CS
  b.U16(0x40);                                    // relocation table offset
  b.U16(0);                                       // overlay
  b.PadTo(0x3C);
  b.U32(static_cast<uint32_t>(ne_offset));
  // push cs; pop ds; mov dx, message; mov ah, 9; int 21h; mov ax, 4C01h; int 21h
  const uint8_t stub[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09,
                          0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
  for (uint8_t x : stub) b.U8(x);
  const char message[] = "This is a font resource file.\r\n$";
  b.Str(message, sizeof message - 1);
  if (b.v.size() > ne_offset) throw std::runtime_error("stub too long");
  b.PadTo(ne_offset);
}

// The NE executable around the two resources.
std::vector<uint8_t> BuildFon(const Font& font) {
  constexpr unsigned kShift = 4, kAlign = 1u << kShift;
  constexpr unsigned kFontOrdinal = 1;
  constexpr size_t kNeOffset = 0x80;
  const std::vector<uint8_t> fnt = BuildFnt(font);
  const std::vector<uint8_t> dir = BuildFontDir(fnt, kFontOrdinal);

  Bytes b;
  PutDosStub(b, kNeOffset);

  // NE header; the table offsets are filled in once the tables are laid out.
  const size_t ne = b.v.size();
  b.Str("NE", 2);
  b.U8(5);   // linker version
  b.U8(10);  // linker revision
  b.PadTo(ne + 0x0C);
  b.U16(0x8000);  // flags: a library module
  b.PadTo(ne + 0x32);
  b.U16(kShift);  // alignment shift of the resource table
  b.U16(0);       // resource segments
  b.U8(2);        // target: Windows
  b.PadTo(ne + 0x3E);
  b.U16(0x0300);  // expected Windows version 3.0
  const size_t tables = b.v.size() - ne;

  // Resource table: FONTDIR (named "FONTDIR") and FONT (ordinal 1).
  const size_t res_table = b.v.size();
  b.U16(kShift);
  b.U16(0x8007);  // RT_FONTDIR
  b.U16(1);
  b.U32(0);
  const size_t dir_info = b.v.size();
  b.U16(0);       // offset, in alignment units (filled in below)
  b.U16(0);       // length, in alignment units
  b.U16(0x0C50);  // flags: moveable, preloaded, discardable
  const size_t dir_name_field = b.v.size();
  b.U16(0);  // name: offset of "FONTDIR" in this table (filled in below)
  b.U16(0);
  b.U16(0);
  b.U16(0x8008);  // RT_FONT
  b.U16(1);
  b.U32(0);
  const size_t font_info = b.v.size();
  b.U16(0);
  b.U16(0);
  b.U16(0x1C30);  // flags: moveable, shareable, discardable
  b.U16(0x8000 | kFontOrdinal);
  b.U16(0);
  b.U16(0);
  b.U16(0);  // end of the types
  b.Put16(dir_name_field, static_cast<unsigned>(b.v.size() - res_table));
  b.PascalStr("FONTDIR");
  b.U8(0);  // end of the names

  const size_t resident = b.v.size();
  b.PascalStr("TOPAZ");
  b.U16(0);
  b.U8(0);
  const size_t imported = b.v.size();  // also the (empty) module reference table
  b.U8(0);
  const size_t entry = b.v.size();
  b.U8(0);
  b.U8(0);
  const size_t nonresident = b.v.size();
  b.PascalStr("FONTRES 100,96,96 : Topaz 6");
  b.U16(0);
  b.U8(0);
  const size_t nonresident_size = b.v.size() - nonresident;

  b.Put16(ne + 0x04, static_cast<unsigned>(entry - ne));
  b.Put16(ne + 0x06, static_cast<unsigned>(nonresident - entry));
  b.Put16(ne + 0x20, static_cast<unsigned>(nonresident_size));
  b.Put16(ne + 0x22, static_cast<unsigned>(tables));  // segment table: empty
  b.Put16(ne + 0x24, static_cast<unsigned>(res_table - ne));
  b.Put16(ne + 0x26, static_cast<unsigned>(resident - ne));
  b.Put16(ne + 0x28, static_cast<unsigned>(imported - ne));
  b.Put16(ne + 0x2A, static_cast<unsigned>(imported - ne));
  b.Put32(ne + 0x2C, static_cast<uint32_t>(nonresident));

  auto place = [&](size_t info, const std::vector<uint8_t>& data) {
    b.PadTo((b.v.size() + kAlign - 1) / kAlign * kAlign);
    b.Put16(info, static_cast<unsigned>(b.v.size() >> kShift));
    b.Put16(info + 2, static_cast<unsigned>((data.size() + kAlign - 1) >> kShift));
    b.v.insert(b.v.end(), data.begin(), data.end());
  };
  place(dir_info, dir);
  place(font_info, fnt);
  b.PadTo((b.v.size() + kAlign - 1) / kAlign * kAlign);
  return b.v;
}

std::string BuildHeader(const Font& font) {
  std::string s =
      "// platform/components/builtin_font.h — the built-in 8 x 8 face, the same glyphs as "
      "\"Topaz\" in topaz.fon\n"
      "// (written by tools/gen_font): codes 32 ... 255, rows top first, bit 7 the leftmost "
      "pixel.\n"
      "#pragma once\n#include <cstdint>\n\ninline constexpr uint8_t kBuiltinFont8x8[224][8] = {\n";
  char line[96];
  for (int code = kFirst; code <= kLast; ++code) {
    const Glyph& g = font[static_cast<size_t>(code - kFirst)];
    std::snprintf(line, sizeof line,
                  "    {0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X},  // %d\n",
                  g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], code);
    s += line;
  }
  s += "};\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const gen::Args args = gen::ParseArgs(argc, argv, "gen_font OUTDIR [HEADER] [--only topaz]", 1);
  try {
    const Font font = BuildFont();
    if (args.Wants("topaz")) gen::WriteFile(args.out_dir + "/topaz.fon", BuildFon(font));
    if (!args.positional.empty()) gen::WriteFile(args.positional[0], BuildHeader(font));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_font: %s\n", e.what());
    return 1;
  }
  return gen::FinishRun(args, "gen_font");
}
