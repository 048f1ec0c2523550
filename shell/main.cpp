// shell/main.cpp — the intro's entry: the real machine as host, then the program.
#include "platform/host.h"
#include "platform/host_sdl.h"
#include "shell/program.h"

int main() {
  auto host = platform::CreateSdlHost();
  platform::SetHost(host.get());
  const int status = RunProgram();
  platform::SetHost(nullptr);
  return status;
}
