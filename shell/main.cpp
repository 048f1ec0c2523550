// shell/main.cpp — the intro's entry: its command line, then the real machine as host and the
// program. --help, --version and a mistake end here, before anything is opened.
//
// Exit status: 0 after a normal end, 1 after an error (also a --help or --version text that could
// not be written), 2 for a command line not understood, 128 + the signal's number when a signal
// ended the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT; SIGPIPE, quietly, when standard output's reader
// has gone).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/components/application.h"
#include "platform/components/system.h"
#include "platform/host/host.h"
#include "platform/sdl/host_sdl.h"
#include "shell/command_line.h"
#include "shell/media_controls.h"
#include "shell/program.h"
#include "shell/start_song.h"

namespace {

// Writes a text to standard output; returns the exit status.
int PrintOut(const char* text) {
  errno = 0;
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  const int error = errno;
  if (error == EPIPE) return 128 + SIGPIPE;  // when SIGPIPE itself is ignored
  std::fprintf(stderr, "marrowtune1: cannot write to standard output: %s\n",
               std::strerror(error != 0 ? error : EIO));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = ParseCommandLine(argc, argv);
  char version[256];
  switch (line.action) {
    case CommandLine::Action::Help:
      return PrintOut(kCommandLineUsage);
    case CommandLine::Action::Version:
      std::snprintf(version, sizeof version,
                    "marrowtune1 %s\nCopyright (c) 2026 The Marrowtune1 developers\n"
                    "MIT License: this is free software, without any warranty.\n",
                    MT_VERSION);
      return PrintOut(version);
    case CommandLine::Action::Usage:
      std::fprintf(stderr, "marrowtune1: %s\n%s", line.error.c_str(), kCommandLineUsage);
      return 2;
    case CommandLine::Action::Run:
      break;
  }
  // A closed standard error or a dead display connection makes a write fail; it must not end the
  // process before its files are removed.
  std::signal(SIGPIPE, SIG_IGN);
  platform::KeepLargeBlocksApart();
  auto host = platform::CreateSdlHost({.windowed = line.window});
  platform::SetHost(host.get());
  ProgramHooks hooks;
  // The desktop's media controls, while the message loop runs (on a session bus only).
  std::unique_ptr<MediaControls> media;
  hooks.form_created = [&line, &media](TMainForm& form) {
    PressSongKeyAfterColourBars(form, line.song);
    if (!Application.Terminated()) media = MediaControls::Start(form);
    // Start-up's temporaries (the pictures' indices, the files read) are gone by now.
    platform::ReturnFreedMemory();
  };
  hooks.loop_ended = [&media](TMainForm&) { media.reset(); };
  int status = RunProgram(hooks);
  media.reset();
  platform::SetHost(nullptr);
  host.reset();
  if (status == 0 && platform::QuitSignal() != 0) status = 128 + platform::QuitSignal();
  return status;
}
