// platform/host/cp1252.h — the program's single-byte text (code page 1252) to and from Unicode and
// UTF-8, for the SDL host (typed characters, message boxes) and the record tool (the trace's JSON).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cp1252 {

// Bytes 0x80 ... 0x9F as Unicode; 0 where the code page leaves the byte unassigned.
inline constexpr uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Unicode character of a byte; an unassigned byte maps to the control code of the same value.
inline uint32_t ToUnicode(uint8_t c) {
  if (c < 0x80 || c >= 0xA0) return c;
  return kHigh[c - 0x80] ? kHigh[c - 0x80] : c;
}

// The byte of a Unicode character; -1 when the code page has none.
inline int FromUnicode(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] != 0 && kHigh[i] == cp) return 0x80 + i;
  return -1;
}

// Appends a character of the Basic Multilingual Plane as UTF-8.
inline void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes UTF-8 into code points; a malformed byte is skipped, a truncated sequence dropped.
std::vector<uint32_t> DecodeUtf8(const char* s);

// Typed text (UTF-8) as code-page bytes; a character the code page has not is dropped.
std::string FromUtf8(const char* s);

// Code-page text as UTF-8 for a message box: a lone CR (or CR LF) becomes a line break, an
// unassigned byte a "?".
std::string ToUtf8Text(const std::string& text);

}  // namespace cp1252
