// platform/web/page_options.h — the page's test settings, read from the query part of its address:
// seed=N, keys=T:C,..., song=N, clock=virtual|page, until=MS. Outside input, parsed strictly: an
// unknown name, a repeated name or a bad value is an error that names it, and nothing runs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/key_list.h"

namespace platform::web {

struct PageOptions {
  std::optional<uint32_t> seed;
  std::vector<ScriptedKey> keys;  // in the order given
  int song = 0;                   // 0: none, else 1 ... 10
  bool virtual_clock = false;
  int64_t until_ms = -1;  // the virtual clock stops after the tick that reaches it; -1: never
};

// Parses a query ("" or "?a=b&c=d"). Returns the empty string on success, else the error.
std::string ParsePageQuery(const std::string& query, PageOptions& options);

}  // namespace platform::web
