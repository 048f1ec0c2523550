// tests/platform_text_test.cpp — the program's code-page text and UTF-8: typed text in (the SDL
// host's text input) and message-box text out, on well-formed and damaged input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/cp1252.h"

namespace {

TEST(Cp1252, DecodesUtf8SkippingWhatIsMalformed) {
  const struct Case {
    const char* name;
    const char* in;
    std::vector<uint32_t> out;
  } cases[] = {
      {"ASCII", "Az 1", {'A', 'z', ' ', '1'}},
      {"two bytes", "\xC3\xA9", {0xE9}},
      {"three bytes", "\xE2\x82\xAC", {0x20AC}},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
      {"a stray continuation byte",
       "a\x80"
       "b",
       {'a', 'b'}},
      {"a byte no sequence starts with",
       "\xFF"
       "a\xF8",
       {'a'}},
      {"a sequence cut by a plain character",
       "\xE2\x82"
       "A",
       {'A'}},
      {"a sequence cut by the end", "x\xE2\x82", {'x'}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cp1252::DecodeUtf8(c.in), c.out) << c.name;
}

TEST(Cp1252, TypedTextBecomesCodePageBytes) {
  const struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"s", "s"},
      {"\xC3\xA9", "\xE9"},      // é: the same value in both
      {"\xE2\x82\xAC", "\x80"},  // €: from the table of 0x80 ... 0x9F
      {"\xC5\xB8", "\x9F"},      // Ÿ: the table's last entry
      {"\xE2\x80\x94", "\x97"},  // em dash
      {"\xC2\x81", ""},          // the control code at a byte the code page leaves unassigned
      {"a\xE4\xB8\xAD"
       "b",
       "ab"},  // a character the code page has not is dropped
      {"\xF0\x9F\x98\x80", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cp1252::FromUtf8(c.in), c.out) << c.in;
}

TEST(Cp1252, MessageTextBecomesUtf8WithLineBreaks) {
  const struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"one\r\ntwo", "one\ntwo"},
      {"one\rtwo", "one\ntwo"},
      {"one\ntwo", "one\ntwo"},
      {"end\r", "end\n"},
      {"\r\r\n", "\n\n"},
      {"\x80 \xE9 \xFF", "\xE2\x82\xAC \xC3\xA9 \xC3\xBF"},
      {"\x81\x8D\x8F\x90\x9D", "?????"},  // the five unassigned bytes
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(cp1252::ToUtf8Text(c.in), c.out) << c.in;
}

// Every byte the code page assigns comes back from its character; the five it leaves unassigned
// are no typed character.
TEST(Cp1252, EveryAssignedByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    const bool unassigned = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    const uint32_t cp = cp1252::ToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(cp1252::FromUnicode(cp), unassigned ? -1 : b) << b;
  }
}

}  // namespace
