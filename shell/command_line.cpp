// shell/command_line.cpp — parsing the intro's command line with getopt_long.
#include "shell/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

// Turns argv into a CommandLine that says what to do, without printing or exiting itself.
// ParseCommandLine takes the options one by one from getopt_long; help, version and the first
// mistake return at once, while window and song are gathered until the options run out. ParseSong
// checks the number and OptionWord finds the text to quote in a message.
const char* const kCommandLineUsage =
    "usage: marrowtune1 [--window] [--song N]\n"
    "Plays the Marrowtune1 music intro, full screen unless --window is given.\n"
    "\n"
    "  --window    start in a window instead of full screen\n"
    "  --song N    play song N (1 to 10) as soon as the opening colour bars end\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Keys: 1 ... 9 and 0 play song 1 ... 10, s switches the balls' sound effects on and off,\n"
    "Alt+Enter or F11 switches between full screen and the window, Escape or space end it.\n";

namespace {

// Starts above the character codes, so no option can be mistaken for the ':' or '?' that
// getopt_long returns for an error.
enum OptionId { kHelp = 1000, kVersion, kWindow, kSong };

// A whole decimal number from 1 to 10, nothing around it.
bool ParseSong(const char* text, int& song) {
  // strtol would skip spaces and accept a sign, so the first character must already be a digit.
  // "07" still passes as 7.
  if (!text || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // The end test refuses "3x", and errno catches a number too large for a long.
  if (errno != 0 || *end != '\0' || value < 1 || value > 10) return false;
  song = static_cast<int>(value);
  return true;
}

// The option getopt has just refused: a short option's letter, else the word it was in.
std::string OptionWord(char** argv) {
  // For "--song" without its number optopt holds the option's id, above 127, so the word is taken
  // from argv, just before optind.
  if (optopt > 0 && optopt < 128) return std::string("-") + static_cast<char>(optopt);
  return argv[optind - 1];
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  static const option kOptions[] = {
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {"window", no_argument, nullptr, kWindow},
      {"song", required_argument, nullptr, kSong},
      {nullptr, 0, nullptr, 0},
  };
  CommandLine line;
  // getopt keeps its place in globals: start over, and report mistakes ourselves.
  optind = 0;
  opterr = 0;
  auto usage = [&line](std::string error) {
    line.action = CommandLine::Action::Usage;
    line.error = std::move(error);
    return line;
  };
  while (true) {
    // The short option list is only a colon: every short option is refused, and a missing argument
    // comes back as ':' instead of '?'.
    const int id = getopt_long(argc, argv, ":", kOptions, nullptr);
    if (id == -1) break;
    switch (id) {
      case kHelp:
        line.action = CommandLine::Action::Help;
        return line;
      case kVersion:
        line.action = CommandLine::Action::Version;
        return line;
      case kWindow:
        line.window = true;
        break;
      case kSong:
        // A repeated --song is allowed, and the last number wins.
        if (!ParseSong(optarg, line.song))
          return usage("--song needs a song number from 1 to 10, not \"" + std::string(optarg) +
                       "\"");
        break;
      case ':':
        return usage("option '" + OptionWord(argv) + "' needs an argument");
      default:
        return usage("unknown option '" + OptionWord(argv) + "'");
    }
  }
  // getopt_long moves plain words behind the options, so one left over is found here wherever it
  // stood.
  if (optind < argc) return usage("unexpected argument '" + std::string(argv[optind]) + "'");
  return line;
}
