// platform/web/page_options.cpp — the query's settings, parsed strictly (see page_options.h). The
// keys take the record tool's form, so a page and a recording can be driven by the same list.
#include "platform/web/page_options.h"

#include <set>

namespace platform::web {
namespace {

// Splits the query at '&', undoes the escapes in each name and value, then checks the value by the
// rules of its setting and stores it in PageOptions. The first fault ends the parse with its
// message, while the settings read before it stay in the options, so a caller must look at the
// returned text before using them. Rules that join two settings wait until the whole query has
// been read.
constexpr int64_t kMaxMs = int64_t{10'000'000} * 1000;  // ten million seconds of show time
constexpr size_t kMaxQuery = 64 * 1024;
constexpr size_t kMaxKeys = 10000;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes %XX escapes (and '+' for a space, as forms write it). False on a broken escape.
bool Decode(const std::string& in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      out += ' ';
    } else if (in[i] == '%') {
      // Both hex digits must exist: in "%4" i + 2 equals the size and the escape is refused, while
      // "%41" passes and gives 'A'.
      if (i + 2 >= in.size()) return false;
      const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += in[i];
    }
  }
  return true;
}

// A decimal number without sign, spaces or leading noise, at most max.
bool ParseNumber(const std::string& text, int64_t max, int64_t& out) {
  // Nineteen digits is the longest text tried, so a longer run of leading zeros is refused too.
  if (text.empty() || text.size() > 19) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Testing after every digit keeps v at or below max before the next multiplication, so with
    // the limits used here the sum cannot overflow.
    if (v > max) return false;
  }
  out = v;
  return true;
}

}  // namespace

std::string ParsePageQuery(const std::string& query, PageOptions& options) {
  options = PageOptions{};
  if (query.size() > kMaxQuery) return "the address's query is too long";
  std::string rest = query;
  if (!rest.empty() && rest[0] == '?') rest.erase(0, 1);
  if (rest.empty()) return "";
  std::set<std::string> seen;
  size_t pos = 0;
  // pos may equal the size: after "song=3&" one last empty piece is found and ends the loop, so a
  // trailing or doubled '&' does no harm.
  while (pos <= rest.size()) {
    size_t amp = rest.find('&', pos);
    if (amp == std::string::npos) amp = rest.size();
    const std::string pair = rest.substr(pos, amp - pos);
    pos = amp + 1;
    if (pair.empty()) {
      if (amp == rest.size()) break;
      continue;
    }
    const size_t eq = pair.find('=');
    std::string name, value;
    if (!Decode(pair.substr(0, eq), name) ||
        !Decode(eq == std::string::npos ? "" : pair.substr(eq + 1), value))
      return "bad escape in \"" + pair + "\"";
    if (eq == std::string::npos) return "setting \"" + name + "\" has no value";
    // Names are compared after decoding, so "s%65ed=1&seed=2" counts as seed given twice.
    if (!seen.insert(name).second) return "setting \"" + name + "\" is given twice";
    int64_t n = 0;
    if (name == "seed") {
      if (!ParseNumber(value, 0xFFFFFFFFLL, n))
        return "bad seed \"" + value + "\" (0 to 4294967295)";
      options.seed = static_cast<uint32_t>(n);
    } else if (name == "song") {
      if (!ParseNumber(value, 10, n) || n < 1) return "bad song \"" + value + "\" (1 to 10)";
      options.song = static_cast<int>(n);
    } else if (name == "clock") {
      if (value == "virtual")
        options.virtual_clock = true;
      else if (value == "page")
        options.virtual_clock = false;
      else
        return "bad clock \"" + value + "\" (virtual or page)";
    } else if (name == "until") {
      if (!ParseNumber(value, kMaxMs, n)) return "bad until \"" + value + "\" (milliseconds)";
      options.until_ms = n;
    } else if (name == "keys") {
      // An empty list is valid and leaves no keys. This skips the end test below, but pos is then
      // already past the end if it was the last piece.
      if (value.empty()) continue;
      const std::string error = ParseKeyList(value, kMaxMs, kMaxKeys, options.keys);
      if (!error.empty()) return error;
    } else {
      return "unknown setting \"" + name + "\"";
    }
    if (amp == rest.size()) break;
  }
  // Tested after the loop so that until may stand before clock. until=0 counts as given, since
  // only the default is negative.
  if (options.until_ms >= 0 && !options.virtual_clock) return "until needs clock=virtual";
  return "";
}

}  // namespace platform::web
