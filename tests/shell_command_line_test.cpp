// The intro's command line: each row an argv and what it must come to (action, window, song, and
// for a mistake the words of the reason).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line.h"

namespace {

using Action = CommandLine::Action;

struct Case {
  std::vector<std::string> args;
  Action action;
  bool window = false;
  int song = 0;
  std::string error_part = "";
};

CommandLine Parse(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"marrowtune1"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

TEST(CommandLine, EachArgumentListComesToItsAction) {
  const Case cases[] = {
      {{}, Action::Run},
      {{"--window"}, Action::Run, true},
      {{"--song", "3"}, Action::Run, false, 3},
      {{"--song=10"}, Action::Run, false, 10},
      {{"--song", "1", "--window"}, Action::Run, true, 1},
      {{"--song", "4", "--song", "7"}, Action::Run, false, 7},
      {{"--win"}, Action::Run, true},  // GNU abbreviation
      {{"--help"}, Action::Help},
      {{"--version"}, Action::Version},
      {{"--window", "--help", "--bogus"}, Action::Help},
      {{"--version", "--help"}, Action::Version},
      {{"--bogus"}, Action::Usage, false, 0, "unknown option '--bogus'"},
      {{"--window", "--bogus", "--help"}, Action::Usage, false, 0, "'--bogus'"},
      {{"-x"}, Action::Usage, false, 0, "unknown option '-x'"},
      {{"-h"}, Action::Usage, false, 0, "'-h'"},
      {{"--window=yes"}, Action::Usage, false, 0, "'--window=yes'"},
      {{"--song"}, Action::Usage, false, 0, "option '--song' needs an argument"},
      {{"--song", "0"}, Action::Usage, false, 0, "from 1 to 10, not \"0\""},
      {{"--song", "11"}, Action::Usage, false, 0, "not \"11\""},
      {{"--song", "-1"}, Action::Usage, false, 0, "not \"-1\""},
      {{"--song", "3x"}, Action::Usage, false, 0, "not \"3x\""},
      {{"--song", " 3"}, Action::Usage, false, 0, "not \" 3\""},
      {{"--song="}, Action::Usage, false, 0, "not \"\""},
      {{"--song", "99999999999999999999"}, Action::Usage, false, 0, "from 1 to 10"},
      {{"song"}, Action::Usage, false, 0, "unexpected argument 'song'"},
      {{"--window", "extra"}, Action::Usage, false, 0, "unexpected argument 'extra'"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += " [" + a + "]";
    SCOPED_TRACE("argv:" + joined);
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, c.action);
    if (c.action == Action::Usage) {
      EXPECT_NE(line.error.find(c.error_part), std::string::npos) << line.error;
    } else {
      EXPECT_EQ(line.error, "");
    }
    if (c.action == Action::Run) {
      EXPECT_EQ(line.window, c.window);
      EXPECT_EQ(line.song, c.song);
    }
  }
}

}  // namespace
