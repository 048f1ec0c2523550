// platform/host/host.cpp — the current host, set once by main.
#include "platform/host/host.h"

#include <cassert>

namespace platform {
namespace {
Host* g_host = nullptr;
}
Host& CurrentHost() {
  assert(g_host && "SetHost must be called before the program runs");
  return *g_host;
}
void SetHost(Host* host) { g_host = host; }
}  // namespace platform
