// platform/host/key_list.h — keys at show times, the one form the record tool's --keys and the
// browser page's keys= take, so one list drives a recording and a page alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A key the virtual clock types at a show time.
struct ScriptedKey {
  int64_t at_ms = 0;
  uint8_t ch = 0;
};

// Parses "T:C,T:C,...": T in milliseconds of show time, plain decimal digits, 0 ... max_ms; C one
// printable character or a name (esc or escape, space, comma, enter). "T:," is the comma key
// itself. Appends the keys in the order given and returns "", or returns the error naming the bad
// item (the keys appended so far stay). At most max_keys keys in all.
std::string ParseKeyList(const std::string& list, int64_t max_ms, size_t max_keys,
                         std::vector<ScriptedKey>& keys);

}  // namespace platform
