// platform/host/cp1252.cpp — UTF-8 to and from the code page: typed text in, message-box text out.
#include "platform/host/cp1252.h"

namespace cp1252 {

// The lead byte tells how many continuation bytes follow and gives the top bits; each continuation
// byte shifts in six more. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
std::vector<uint32_t> DecodeUtf8(const char* s) {
  std::vector<uint32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    uint32_t cp = *p;
    int extra = 0;
    if (cp < 0x80) {
    } else if ((cp & 0xE0) == 0xC0) {
      cp &= 0x1F, extra = 1;
    } else if ((cp & 0xF0) == 0xE0) {
      cp &= 0x0F, extra = 2;
    } else if ((cp & 0xF8) == 0xF0) {
      cp &= 0x07, extra = 3;
    } else {
      ++p;
      continue;
    }
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i, ++p) {
      // The closing zero fails this test too, so a sequence cut short by the end of the string
      // never reads past it. The byte that fails is not consumed: the outer loop takes it as a new
      // lead byte.
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
    }
    if (ok) out.push_back(cp);
  }
  return out;
}

std::string ToUtf8Text(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t cp = ToUnicode(c);
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      cp = '\n';
    } else if (c >= 0x80 && c < 0xA0 && cp == c) {
      // ToUnicode returns a byte in this range unchanged only when its table entry is 0.
      cp = '?';
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string FromUtf8(const char* s) {
  std::string out;
  for (const uint32_t cp : DecodeUtf8(s)) {
    const int byte = FromUnicode(cp);
    if (byte >= 0) out += static_cast<char>(byte);
  }
  return out;
}

}  // namespace cp1252
