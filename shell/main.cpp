// shell/main.cpp — the intro's entry: its command line, then the real machine as host and the
// program. --help, --version and a mistake end here, before anything is opened.
#include <cstdio>

#include "platform/host.h"
#include "platform/host_sdl.h"
#include "shell/command_line.h"
#include "shell/program.h"
#include "shell/start_song.h"

int main(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::Help:
      std::fputs(kCommandLineUsage, stdout);
      return 0;
    case CommandLine::Action::Version:
      std::printf("marrowtune1 %s\nCopyright (c) 2026 The Marrowtune1 developers\n"
                  "MIT License: this is free software, without any warranty.\n",
                  MT_VERSION);
      return 0;
    case CommandLine::Action::Usage:
      std::fprintf(stderr, "marrowtune1: %s\n%s", line.error.c_str(), kCommandLineUsage);
      return 2;
    case CommandLine::Action::Run:
      break;
  }
  auto host = platform::CreateSdlHost({.windowed = line.window});
  platform::SetHost(host.get());
  ProgramHooks hooks;
  hooks.form_created = [&line](TMainForm& form) { PressSongKeyAfterColourBars(form, line.song); };
  const int status = RunProgram(hooks);
  platform::SetHost(nullptr);
  return status;
}
