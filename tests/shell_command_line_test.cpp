// The intro's command line: each row an argv and what it must come to (action, window, song, and
// for a mistake the words of the reason); and the exit status of the texts it prints when they
// cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// --help and --version on standard output that cannot take them: a full disk or a closed
// descriptor is an error (1, with the reason), a reader gone is SIGPIPE's 141 without a word,
// whether SIGPIPE ends the process or is ignored and the write fails.
TEST(CommandLine, TextsThatCannotBeWrittenEndWithTheirStatus) {
  const std::string program = MT_BINARY_DIR "/bin/marrowtune1";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "not built: " << program;
  enum class Out { DevFull, Closed, ReaderGone, ReaderGonePipeIgnored, DevNull };
  struct Row {
    Out out;
    int status;
    bool says;  // something on standard error
  };
  const Row rows[] = {
      {Out::DevFull, 1, true},       {Out::Closed, 1, true},
      {Out::ReaderGone, 141, false}, {Out::ReaderGonePipeIgnored, 141, false},
      {Out::DevNull, 0, false},
  };
  for (const char* option : {"--help", "--version"}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(option) + " case " + std::to_string(static_cast<int>(r.out)));
      int err[2], out[2];
      ASSERT_EQ(pipe(err), 0);
      ASSERT_EQ(pipe(out), 0);
      close(out[0]);  // the reader is gone before anything is written
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        dup2(err[1], 2);
        signal(SIGPIPE, r.out == Out::ReaderGonePipeIgnored ? SIG_IGN : SIG_DFL);
        if (r.out == Out::DevFull || r.out == Out::DevNull)
          dup2(open(r.out == Out::DevFull ? "/dev/full" : "/dev/null", O_WRONLY), 1);
        else if (r.out == Out::Closed)
          close(1);
        else
          dup2(out[1], 1);
        execl(program.c_str(), program.c_str(), option, nullptr);
        _exit(127);
      }
      close(err[1]);
      close(out[1]);
      std::string said;
      char buf[256];
      for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
        said.append(buf, static_cast<size_t>(n));
      close(err[0]);
      int wstatus = 0;
      ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
      // As a shell reports it: 128 + the signal for a process a signal ended.
      const int status = WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : WEXITSTATUS(wstatus);
      EXPECT_EQ(status, r.status);
      EXPECT_EQ(!said.empty(), r.says) << said;
    }
  }
}

}  // namespace
