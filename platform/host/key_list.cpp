// platform/host/key_list.cpp — the key list parser (key_list.h).
#include "platform/host/key_list.h"

namespace platform {
namespace {

// Decimal digits only (no sign, no spaces), at most 19 of them: false when not a number.
bool ParseDigits(const std::string& text, int64_t& out) {
  if (text.empty() || text.size() > 19) return false;
  int64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');  // below 10^19: no overflow
  }
  out = v;
  return true;
}

// Names are matched exactly, in lower case, before the one-character rule. An empty name, an
// unknown word or a byte outside 32 to 126 gives -1, which ParseKeyList reports as a bad key
// character.
int KeyCode(const std::string& name) {
  if (name == "esc" || name == "escape") return 27;
  if (name == "space") return ' ';
  if (name == "comma") return ',';
  if (name == "enter") return 13;
  if (name.size() == 1 && static_cast<unsigned char>(name[0]) >= 32 &&
      static_cast<unsigned char>(name[0]) < 127)
    return static_cast<unsigned char>(name[0]);
  return -1;
}

}  // namespace

std::string ParseKeyList(const std::string& list, int64_t max_ms, size_t max_keys,
                         std::vector<ScriptedKey>& keys) {
  size_t pos = 0;
  while (true) {
    size_t comma = list.find(',', pos);
    const size_t colon = list.find(':', pos);
    // A comma right after the colon is the key, not the separator, so the item ends at the next
    // comma. In "5:,,7:a" the first item is "5:," and the next starts at "7:a"; in "5:,7:a" no
    // comma is left, and the whole text fails as one item.
    if (colon != std::string::npos && comma == colon + 1) comma = list.find(',', comma + 1);
    const std::string item =
        list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    const size_t sep = item.find(':');
    int64_t at = 0;
    // An empty list or a trailing comma leaves an empty item, which has no colon and is an error
    // here.
    if (sep == std::string::npos || !ParseDigits(item.substr(0, sep), at))
      return "bad key \"" + item + "\" (expected T:C with T in milliseconds)";
    if (at > max_ms)
      return "key time " + std::to_string(at) + " ms in \"" + item + "\" is out of range (0 to " +
             std::to_string(max_ms) + ")";
    const std::string name = item.substr(sep + 1);
    const int ch = KeyCode(name);
    if (ch < 0) return "bad key character \"" + name + "\" in \"" + item + "\"";
    // Keys already in the vector when the call began count too.
    if (keys.size() >= max_keys) return "too many keys (at most " + std::to_string(max_keys) + ")";
    keys.push_back(ScriptedKey{at, static_cast<uint8_t>(ch)});
    if (comma == std::string::npos) return "";
    pos = comma + 1;
  }
}

}  // namespace platform
