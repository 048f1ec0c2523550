// shell/command_line.h — the intro's small GNU-style command line (--help, --version, --window,
// --song N), read by shell/main.cpp before anything is opened.
#pragma once
#include <string>

struct CommandLine {
  enum class Action { Run, Help, Version, Usage };
  Action action = Action::Run;
  bool window = false;  // start in a window instead of full screen
  int song = 0;         // 1 ... 10: the song asked for; 0: none
  std::string error;    // Usage: what was wrong, as one line
};

// Reads argv with getopt_long (argv may be permuted). The first of --help and --version wins
// over everything after it; any mistake gives Action::Usage with the reason.
CommandLine ParseCommandLine(int argc, char** argv);

// The usage text of --help (on standard output) and of a mistake (on standard error).
extern const char* const kCommandLineUsage;
