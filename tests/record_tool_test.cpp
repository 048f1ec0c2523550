// tests/record_tool_test.cpp — the record tool as a user runs it: its command line, the
// constant-rate film against the sound, encoded films read back with FFmpeg's libraries, and
// recordings ended by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "tests/png_read.h"

namespace {

namespace fs = std::filesystem;

// MT_BINARY_DIR has to be a string literal, since it is joined to the rest of the path by the
// compiler. The same path serves the shell command lines and the direct execl calls.
const std::string kTool = MT_BINARY_DIR "/bin/marrowtune1-record";

// Gives back an existing, empty directory. Leftovers of an earlier run would otherwise make the
// tool refuse its outputs or let a check pass on old files. A second call with the same name wipes
// the first one's files, so tests do not share names.
fs::path FreshDir(const std::string& name) {
  auto dir = fs::path(MT_BINARY_DIR) / "test-output" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The status is the exit code, or -1 when the pipe could not be opened or the shell was ended by a
// signal; -1 equals no status expected here.
struct ToolRun {
  int status;
  std::string out;
};
// Runs the tool with standard error and output together.
ToolRun RunTool(const std::string& args) {
  ToolRun run{-1, {}};
  // The shell applies redirections from left to right and 2>&1 comes last. With ">/dev/full" in
  // args both streams go to /dev/full and out stays empty; without a redirection both arrive in
  // the pipe in the order written.
  FILE* pipe = popen((kTool + " " + args + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) run.out.append(buf, n);
  // Reading to the end comes first: closing the pipe earlier could end a tool that is still
  // writing. pclose then waits for the process and gives its raw wait status.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Reads a little-endian 32-bit value: the bytes 44 AC 00 00 give 0xAC44, which is 44100. The casts
// to uint8_t keep a signed char of 0x80 or more from filling the upper bits with ones, and the top
// byte is widened so that its shift stays out of an int's sign bit. The caller makes sure that at
// + 3 lies inside the string.
uint32_t U32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
         static_cast<uint8_t>(b[at + 2]) << 16 | uint32_t{static_cast<uint8_t>(b[at + 3])} << 24;
}

// A missing file gives an empty string, the same as an empty one, so callers that index into the
// result check its size first. Binary mode keeps the bytes as they are.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the command line ----

TEST(RecordTool, CommandLine) {
  const auto dir = FreshDir("record_usage");
  // The plain file made next is what "--png" is pointed at in the row that expects "exists and is
  // not a directory".
  const std::string d = dir.string();
  { std::ofstream(dir / "file") << "x"; }
  // The text in says may stand anywhere in the output; an empty one is found in any output, so
  // such a row checks the status alone.
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  // Several rows sit right at a limit. At 60 film frames a second, 100 seconds are 6000 frames, so
  // 6001 is the first one refused, and 0.01 seconds are 0.6 of a frame. 4294967296 is 2^32, one
  // more than 32 bits hold. 9223372036854775807 still fits a signed 64-bit number and is out of
  // range as a time, while the longer number fits no 64-bit type and is a bad key.
  for (const Case& c : std::vector<Case>{
           {"--help", 0, "usage: marrowtune1-record"},
           {"--version", 0, "marrowtune1-record " MT_VERSION "\n"},
           {"--seconds=0.05 --frames=2 --quiet --trace /dev/null", 0, ""},
           {"--seconds 1", 2,
            "marrowtune1-record: nothing to record: name an output with --video, --audio, "
            "--trace or --png"},
           // A failed write of the text is an error; the message goes to /dev/full as well.
           {"--help >/dev/full", 1, ""},
           {"--version >/dev/full", 1, ""},
           {"--bogus", 2, "marrowtune1-record: unknown option \"--bogus\""},
           {"--bogus=3", 2, "unknown option \"--bogus\""},
           {"-x", 2, "unknown option \"-x\""},
           {"stray", 2, "unexpected argument \"stray\""},
           {"--frames", 2, "marrowtune1-record: --frames needs a value"},
           {"--frames -3", 2, "bad --frames value"},
           {"--seconds x", 2, "bad --seconds value"},
           {"--seconds 0", 2, "shorter than one film frame"},
           {"--frames 0", 2, "shorter than one film frame"},
           {"--seconds 0.01 --video a.mp4", 2, "shorter than one film frame"},
           {"--seconds 1e300", 2, "bad --seconds value"},
           {"--seed 4294967296", 2, "bad --seed value"},
           {"--keys 100", 2, "bad key \"100\""},
           {"--keys 100:ab", 2, "bad key character \"ab\""},
           {"--keys 9223372036854775807:3", 2, "out of range"},
           {"--keys 99999999999999999999:3", 2, "bad key"},
           {"--song 0", 2, "bad --song value \"0\" (1 to 10)"},
           {"--song 11", 2, "bad --song value"},
           {"--scale 7 --video a.mp4", 2, "bad --scale value \"7\" (1 to 6)"},
           {"--scale 2", 2, "--scale needs --video"},
           {"--video a.avi", 2, "cannot tell the film's kind"},
           {"--video - --audio -", 2, "cannot both be standard output"},
           {"--png out", 2, "--png needs --at"},
           {"--at 5", 2, "--at needs --png"},
           {"--png out --at 3-1", 2, "bad frame number or range \"3-1\""},
           {"--seconds 100 --png " + d + "/png --at 6001", 2,
            "frame 6001 of --at is beyond the recording (6000 frames)"},
           {"--seconds 100 --png " + d + "/png --at 5,6001-6002", 2, "beyond the recording"},
           {"--trace /nonexistent/dir/t.jsonl --frames 1", 2,
            "marrowtune1-record: no directory /nonexistent/dir for --trace"},
           {"--video /nonexistent/a.mp4", 2, "no directory /nonexistent"},
           {"--png " + d + "/file --at 1", 2, "exists and is not a directory"},
           {"--audio " + d, 2, "is a directory"},
           {"--dir " + d + " --trace " + d + "/t.jsonl", 2, "lies inside the run directory"},
           {"--dir " + d + " --png " + d + "/sub/../frames --at 1", 2,
            "lies inside the run directory"},
           {"--audio " + d + "/a.wav --trace " + d + "/a.wav", 2, "is also the output of --audio"},
           {"--frames 2 --audio /dev/full", 1,
            "marrowtune1-record: write error on /dev/full: No space left on device"},
       }) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << "\n" << run.out;
    // A usage error has to begin with the program's name; rfind with position 0 matches at the
    // very start or not at all. Rows with status 1 are left out, as those writing to /dev/full
    // capture nothing.
    if (c.status == 2) {
      EXPECT_EQ(run.out.rfind("marrowtune1-record: ", 0), 0u) << run.out;
    }
  }
  // Two rows above name this directory in --png together with a frame past the end. Had the tool
  // created it before checking --at, it would be here now.
  EXPECT_FALSE(fs::exists(dir / "png")) << "nothing is made before the usage is known good";
}

// Runs a bash command line; the status is that of its last command, or of `exit N`.
struct ShellRun {
  // Unlike ToolRun, standard error is not captured: out holds what the command leaves on standard
  // output, and the command itself says where its messages go.
  int status = -1;
  std::string out;
};
ShellRun RunShell(const std::string& command) {
  ShellRun run;
  // popen hands the line to sh, which need not know PIPESTATUS, so bash is started explicitly. The
  // single quotes keep sh from expanding the $ in the command, which therefore must not contain a
  // single quote itself.
  const std::string quoted = "'" + command + "'";
  FILE* pipe = popen(("bash -c " + quoted).c_str(), "r");
  if (!pipe) return run;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) run.out.append(buf, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// ---- the user's files ----

TEST(RecordTool, AnExistingFileIsReplacedOnlyWithForce) {
  const auto dir = FreshDir("record_force");
  const std::string d = dir.string();
  struct Case {
    std::string args, kept;  // kept: the file that is there before
  };
  // In the PNG row just the second of the two requested frames exists beforehand, so the refusal
  // must come from looking at the whole range and not at its first frame.
  for (const Case& c : std::vector<Case>{
           {"--audio " + d + "/a.wav", d + "/a.wav"},
           {"--trace " + d + "/t.jsonl", d + "/t.jsonl"},
           {"--video " + d + "/f.mp4 --scale 1", d + "/f.mp4"},
           {"--video " + d + "/f.y4m", d + "/f.y4m"},
           {"--png " + d + "/png --at 1-2", d + "/png/frame_000002.png"},
       }) {
    SCOPED_TRACE(c.args);
    fs::create_directories(dir / "png");
    { std::ofstream(c.kept) << "the user's"; }
    // A second, new output is not made either.
    const bool trace = c.args.rfind("--trace", 0) == 0;
    // The extra output is of a kind the row does not use itself: a sound file beside --trace, a
    // trace beside the others. No option is given twice, and the refusal can come from the kept
    // file alone.
    const std::string fresh = d + (trace ? "/fresh.wav" : "/fresh.jsonl");
    const ToolRun refused =
        RunTool("--frames 2 " + c.args + (trace ? " --audio " : " --trace ") + fresh);
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_NE(refused.out.find("(--force replaces it)"), std::string::npos) << refused.out;
    // The refused run must leave both sides alone: the old file keeps its bytes and the new output
    // is not created, so the check comes before the first file is opened.
    EXPECT_EQ(ReadFile(c.kept), "the user's");
    EXPECT_FALSE(fs::exists(fresh));

    const ToolRun forced = RunTool("--frames 2 --force " + c.args);
    EXPECT_EQ(forced.status, 0) << forced.out;
    EXPECT_NE(ReadFile(c.kept), "the user's");
    // The text put there before is 10 bytes long, so a file merely emptied or overwritten in place
    // with less does not pass.
    EXPECT_GT(fs::file_size(c.kept), 10u);
    fs::remove(c.kept);
  }
  // The forced run above also left frame_000001.png here. It has to go, or the next run, which
  // asks for frame 1 without --force, would be refused.
  fs::remove_all(dir / "png");
  fs::create_directories(dir / "png");
  // Other frames in the PNG directory are no reason to refuse, and stay.
  { std::ofstream(dir / "png" / "frame_000009.png") << "other"; }
  EXPECT_EQ(RunTool("--frames 2 --png " + d + "/png --at 1").status, 0);
  EXPECT_EQ(ReadFile(dir / "png" / "frame_000009.png"), "other");
}

TEST(RecordTool, OutputsThatAreOneFileAreRefusedBeforeAnythingIsWritten) {
  const auto dir = FreshDir("record_alias");
  const std::string d = dir.string();
  { std::ofstream(dir / "film.mkv") << "the user's"; }
  // A hard link gives one file two unrelated names, so comparing paths, even resolved ones, cannot
  // show that the outputs collide.
  fs::create_hard_link(dir / "film.mkv", dir / "song.wav");
  struct Case {
    std::string command, says;
  };
  // The redirecting row has to stay last: the shell empties film.mkv before the tool starts, and
  // the rows before it expect the user's text to be still there.
  for (const Case& c : std::vector<Case>{
           {"--force --video " + d + "/film.mkv --audio " + d + "/song.wav",
            "--audio " + d + "/song.wav and --video " + d + "/film.mkv are one file"},
           {"--video - --audio /dev/stdout", "--audio /dev/stdout and --video - are one file"},
           {"--video - --trace /dev/stdout", "--trace /dev/stdout and --video - are one file"},
           {"--audio /dev/stdout --trace /proc/self/fd/1", "are one file"},
           // Standard output redirected to the file also named as an output.
           {"--force --video - --audio " + d + "/song.wav > " + d + "/film.mkv", "are one file"},
       }) {
    SCOPED_TRACE(c.command);
    // wc counts what the tool puts on standard output, and PIPESTATUS[0] is the tool's status
    // where the pipeline's own would be that of wc. In the redirecting row standard output goes to
    // the file and not to the pipe, so wc counts 0 there in any case and the film.mkv check below
    // does the work.
    const ShellRun run = RunShell(kTool + " --frames 2 " + c.command + " 2>" + d +
                                  "/err | wc -c; exit ${PIPESTATUS[0]}");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "0\n") << "nothing on standard output";
    const std::string err = ReadFile(dir / "err");
    EXPECT_EQ(err.rfind("marrowtune1-record: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // The shell empties the file it redirects to; the tool writes nothing into it.
    const bool redirected = c.command.find(" > ") != std::string::npos;
    EXPECT_EQ(ReadFile(dir / "film.mkv"), redirected ? "" : "the user's");
  }
  // The null device takes any number of outputs.
  EXPECT_EQ(RunTool("--frames 2 --audio /dev/null --trace /dev/null").status, 0);
  // An mp4 film is finished by seeking back: not into a FIFO.
  ASSERT_EQ(mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
  // Opening the read end without blocking returns at once although nobody writes. With a reader
  // present, a tool that did open the FIFO would not wait for one, so a failure shows as a wrong
  // status and not as a hanging test.
  const int reader = open((dir / "fifo.mp4").c_str(), O_RDONLY | O_NONBLOCK);
  const ToolRun mp4 = RunTool("--frames 2 --video " + d + "/fifo.mp4");
  close(reader);
  EXPECT_EQ(mp4.status, 2) << mp4.out;
  EXPECT_NE(mp4.out.find("is no regular file"), std::string::npos) << mp4.out;
}

// ---- pipes ----

TEST(RecordTool, AClosedStandardOutputEndsTheRecordingQuietlyWithTheOtherFilesFinished) {
  const auto dir = FreshDir("record_closed_pipe");
  const std::string d = dir.string();
  for (const std::string& output :
       std::vector<std::string>{"--video -", "--audio -", "--trace /dev/stdout"}) {
    SCOPED_TRACE(output);
    // The video and the trace rows both record to a.wav and do not pass --force, so the file of
    // the row before would get the run refused.
    fs::remove(dir / "a.wav");
    // The second output, whose finishing is tested, must not be of the kind that goes to standard
    // output; the audio row therefore writes a trace beside it.
    const std::string sound =
        output == "--audio -" ? "--trace " + d + "/t.jsonl --force" : "--audio " + d + "/a.wav";
    // head takes a single byte and exits, which closes the read end while the tool still has most
    // of 30 seconds to write. A later write then fails as a broken pipe.
    const ShellRun run = RunShell(kTool + " --seconds 30 " + output + " " + sound + " 2>" + d +
                                  "/err | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}");
    // 128 + 13, the status a shell reports for a process ended by SIGPIPE.
    EXPECT_EQ(run.status, 141);
    EXPECT_EQ(ReadFile(dir / "err"), "") << "quietly";
    if (output == "--audio -") continue;
    const std::string wav = ReadFile(dir / "a.wav");
    // Guards the header read on the next line, which touches bytes 40 to 43.
    ASSERT_GE(wav.size(), 44u);
    // The data length is the last field of the 44-byte header, so it equals the file size less 44
    // only if the header was filled in after the last sample.
    EXPECT_EQ(U32(wav, 40), wav.size() - 44) << "the sound file is finished";
    // One film frame lasts 44100 / 60 = 735 sample pairs of 4 bytes, two 16-bit channels, thus
    // 2940 bytes.
    EXPECT_EQ((wav.size() - 44) % (735 * 4), 0u) << "with a whole film frame";
    EXPECT_LT(wav.size(), 44u + 30u * 44100u * 4u) << "the recording ended early";
  }
}

// Waits until process pid has a handler for sig (it is then past its start-up).
bool CatchesSignal(pid_t pid, int sig) {
  // Gives up after 1000 turns of 5 ms, about 5 seconds. The status file is opened anew each turn
  // because its contents are produced when it is read.
  for (int i = 0; i < 1000; ++i) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The SigCgt line is a hexadecimal mask with signal n at bit n - 1: SIGINT, 2, shows as 0x2
    // and SIGTERM, 15, as 0x4000. An exec resets caught signals to their default, so after it the
    // mask holds just the handlers the tool installed.
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigCgt:", 0) == 0 &&
          (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1))
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(RecordTool, ASignalEndsAWaitForAFifoWithTheSignalsStatus) {
  struct Case {
    int signo, status;
    bool reader;  // false: the FIFO has no reader (the open waits); true: one that never reads
    const char* film;
  };
  // The encoded film is written by the encoding thread while the show waits for room.
  for (const Case& c : {Case{SIGINT, 130, false, "film.y4m"}, Case{SIGTERM, 143, false, "film.y4m"},
                        Case{SIGINT, 130, true, "film.y4m"}, Case{SIGTERM, 143, true, "film.y4m"},
                        Case{SIGINT, 130, true, "film.mkv"}}) {
    SCOPED_TRACE(testing::Message()
                 << c.signo << (c.reader ? " in a write to " : " in the open of ") << c.film);
    // Made anew for each row: mkfifo fails on a name that exists, and a sound file left by another
    // row would spoil the check that nothing was recorded.
    const auto dir = FreshDir("record_fifo");
    const std::string fifo = (dir / c.film).string(), wav = (dir / "a.wav").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Non-blocking, so that the open returns before there is a writer. The test never reads from
    // it: the tool's open succeeds, but its writes fill the pipe and then wait.
    const int reader = c.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Started without a shell, so that pid is the tool's own and both kill and waitpid reach the
      // tool itself.
      execl(kTool.c_str(), kTool.c_str(), "--seconds", "60", "--video", fifo.c_str(), "--audio",
            wav.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and the stream buffers copied
      // from the test process, and 127 is none of the expected statuses.
      _exit(127);
    }
    // A signal sent before the handler is in place would kill the process by default action, and
    // the WIFEXITED check below would fail.
    ASSERT_TRUE(CatchesSignal(pid, c.signo));
    if (c.reader) {
      // Until the pipe is full (its 16 pages, each partly used by a writer of odd sizes) and
      // the tool waits for room.
      int queued = 0;
      // FIONREAD tells how many bytes wait in the pipe. 16 pages of 4096 bytes are 65536, and
      // 60000 leaves room for the partly used pages. The loop lasts about 10 seconds at most.
      for (int i = 0; i < 2000 && queued < 60000; ++i) {
        ioctl(reader, FIONREAD, &queued);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_GE(queued, 60000);
      // A nearly full pipe does not yet prove that the writer waits; the pause gives it time to
      // fill the rest and block.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else {
      // An open that waits for a reader leaves nothing to poll here, so a fixed pause has to do.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, c.signo);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The show is 60 seconds long and nobody drains the FIFO, so an end within 3 seconds means the
    // signal broke the wait itself.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
    // The tool has to return the status itself, 128 + 2 = 130 or 128 + 15 = 143. Dying of the
    // signal would look the same to a shell but fails here.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    // Closed only after the tool has ended: without a reader its write would fail as a broken
    // pipe, and the run would end for another reason than the signal.
    if (reader >= 0) close(reader);
    if (!c.reader) {
      EXPECT_FALSE(fs::exists(wav)) << "nothing was recorded, nothing is left";
      continue;
    }
    const std::string bytes = ReadFile(wav);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(U32(bytes, 40), bytes.size() - 44) << "the sound file is finished";
    EXPECT_EQ((bytes.size() - 44) % (735 * 4), 0u);
  }
}

TEST(RecordTool, RecordsFramesTraceAndAudioAndLeavesTheDirectoryAsTheProgramDoes) {
  const auto dir = FreshDir("record");
  const auto work = dir / "work";
  const ToolRun run = RunTool("--frames 3 --seed 7 --dir " + work.string() + " --trace " +
                              (dir / "t.jsonl").string() + " --png " + (dir / "png").string() +
                              " --at 2 --audio " + (dir / "a.wav").string());
  ASSERT_EQ(run.status, 0) << run.out;
  // is_empty throws when the path does not exist, so this also asks that the directory itself is
  // still there.
  EXPECT_TRUE(fs::is_empty(work)) << "every extracted file is deleted at exit";

  int w = 0, h = 0;
  EXPECT_FALSE(ReadRgbPng((dir / "png" / "frame_000002.png").string(), w, h).empty());
  EXPECT_EQ(w, 640);
  EXPECT_FALSE(fs::exists(dir / "png" / "frame_000001.png"));
  // 44 + 3 x 2940 = 8864 bytes.
  EXPECT_EQ(fs::file_size(dir / "a.wav"), 44u + 3u * 735u * 4u) << "the sound of three frames";

  std::ifstream trace(dir / "t.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << "one line per tick, one frame per tick in the colour bars";
  // Every key, in order; the first tick starts at virtual time 0 with the smallest lag.
  EXPECT_EQ(lines[0].rfind("{\"tick\":1,\"ms\":0,\"lag\":1,\"phase\":6,\"counter\":480,", 0), 0u)
      << lines[0];
  for (const std::string& line : lines) {
    // Each search starts where the previous key was found, so a key that comes too early in the
    // line is not found. The last pattern includes the closing brace, which ties the sprites to
    // the end of the object.
    size_t at = 0;
    for (const char* key :
         {"\"tick\":", "\"ms\":", "\"lag\":", "\"phase\":", "\"counter\":", "\"zoom\":",
          "\"balls\":", "\"scrollers\":", "\"sfx\":", "\"song\":", "\"presented\":1,",
          "\"logo\":null", "\"tickers\":", "\"sprites\":[]}"}) {
      const size_t found = line.find(key, at);
      ASSERT_NE(found, std::string::npos) << key << " in " << line;
      at = found;
    }
  }
  // Two frames of 1000 / 60 ms are 33.3, cut to 33; the tick before lies at 16.7, cut to 16, and
  // the difference is the lag of 17.
  EXPECT_NE(lines[2].find("\"tick\":3,\"ms\":33,\"lag\":17,"), std::string::npos) << lines[2];
}

TEST(RecordTool, NoDisplayShowsTheModeErrorAndRunsOn) {
  const auto dir = FreshDir("record_no_display");
  const auto work = dir / "work";
  const ToolRun run = RunTool("--no-display --no-sound-device --keys 500:esc --seconds 5 --dir " +
                              work.string() + " --trace " + (dir / "t.jsonl").string());
  EXPECT_EQ(run.status, 1) << run.out;  // the display failure path ends with a failure status
  EXPECT_NE(
      run.out.find("message box: Marrowtune1: Display mode cannot be changed (640x480 16bit)\n"),
      std::string::npos)
      << run.out;
  // file_size throws for a missing file, so the trace must have been created even though no tick
  // was written.
  EXPECT_EQ(fs::file_size(dir / "t.jsonl"), 0u) << "no tick without a display";
  EXPECT_TRUE(fs::is_empty(work));
}

// ---- the film against the sound ----

// Reads a Y4M stream of 640 x 480 frames from the tool's standard output, keeping a hash of each.
struct Y4mRun {
  int status = -1;
  std::string header;
  std::vector<size_t> frames;
};
// Standard error is left out of the pipe, since a message among the film's bytes would put the
// frames out of step. The frame size is fixed, so args must not ask for an enlarged film.
Y4mRun RecordY4m(const std::string& args) {
  Y4mRun run;
  FILE* pipe = popen((kTool + " --video - " + args).c_str(), "r");
  if (!pipe) return run;
  char line[256];
  if (fgets(line, sizeof line, pipe)) run.header = line;
  // The marker "FRAME\n" takes 6 bytes and the 4:2:0 planes 640 x 480 x 3 / 2 = 460800, so one
  // read takes exactly one frame of 460806 bytes.
  std::string frame(6 + 640 * 480 * 3 / 2, '\0');
  // A short read ends the loop, so a frame cut off by the end of the stream is not counted.
  while (fread(frame.data(), 1, frame.size(), pipe) == frame.size()) {
    if (frame.compare(0, 6, "FRAME\n") != 0) break;
    // A hash is enough to tell whether two frames are alike; 1200 whole frames would take about
    // 550 MB.
    run.frames.push_back(std::hash<std::string>{}(frame));
  }
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(RecordTool, FilmAndSoundHaveTheSameLengthAndThePictureIsHeldThroughItsSound) {
  const auto dir = FreshDir("record_sync");
  // Film frames 700 and 1000 fall inside the picture-sound wait (checked below).
  const Y4mRun run =
      RecordY4m("--seconds 20 --seed 9 --audio " + (dir / "a.wav").string() + " --trace " +
                (dir / "t.jsonl").string() + " --png " + (dir / "png").string() + " --at 700,1000");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.header, "YUV4MPEG2 W640 H480 F60:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n");
  ASSERT_EQ(run.frames.size(), 1200u) << "one frame per 1/60 s of show time";
  const std::string wav = ReadFile(dir / "a.wav");
  ASSERT_EQ(wav.size(), 44u + 1200u * 735u * 4u) << "the sound of exactly those 1200 frames";
  EXPECT_EQ(U32(wav, 40), 1200u * 735u * 4u);
  // The field at 4 counts the file without its first 8 bytes: the 36 header bytes that follow and
  // the samples.
  EXPECT_EQ(U32(wav, 4), 36u + 1200u * 735u * 4u);

  // The longest wait of the show in the trace: the picture sound, played to its end.
  std::ifstream trace(dir / "t.jsonl");
  // A wait shows in the trace as a gap between two ticks. The loop keeps the longest gap and the
  // time of the tick before it, which is when the wait began.
  long previous_ms = 0, wait_start = 0, wait_ms = 0;
  for (std::string line; std::getline(trace, line);) {
    // The 5 skips the characters of "ms": with its quotes and colon; stol stops at the comma after
    // the number.
    const long ms = std::stol(line.substr(line.find("\"ms\":") + 5));
    if (ms - previous_ms > wait_ms) {
      wait_ms = ms - previous_ms;
      wait_start = previous_ms;
    }
    previous_ms = ms;
  }
  ASSERT_GT(wait_ms, 5000) << "the run includes the picture sound";
  // The film holds one picture for the whole wait: the longest run of identical frames.
  size_t best = 0, best_start = 0;
  // run_start moves to i whenever the picture changes, so i + 1 - run_start is the length of the
  // run so far. For the hashes A A B B B the last step gives 4 + 1 - 2 = 3 from index 2. The first
  // of two equally long runs wins.
  for (size_t i = 0, run_start = 0; i < run.frames.size(); ++i) {
    if (i > 0 && run.frames[i] != run.frames[i - 1]) run_start = i;
    if (i + 1 - run_start > best) {
      best = i + 1 - run_start;
      best_start = run_start;
    }
  }
  // The trace gives milliseconds and the film frames: a wait of 6000 ms would be 360 of them. Two
  // frames of tolerance take up the rounding at both ends.
  EXPECT_NEAR(static_cast<double>(best), wait_ms * 60.0 / 1000.0, 2.0);
  EXPECT_NEAR(static_cast<double>(best_start), wait_start * 60.0 / 1000.0, 2.0);

  // --png counts the same film frames: two frames of the hold are the same picture, and the
  // film's frames there are the same too.
  ASSERT_GT(best_start, 0u);
  // Film frames count from 1 and the vector from 0: the hold runs from frame best_start + 1 to
  // frame best_start + best. These checks prove that 700 and 1000 lie inside it, without which the
  // comparisons below would mean little.
  ASSERT_LT(best_start + 1, 700u);
  ASSERT_GT(best_start + best, 1000u);
  EXPECT_EQ(run.frames[699], run.frames[999]);
  int w = 0, h = 0;
  const auto held_a = ReadRgbPng((dir / "png" / "frame_000700.png").string(), w, h);
  const auto held_b = ReadRgbPng((dir / "png" / "frame_001000.png").string(), w, h);
  // ReadRgbPng returns an empty vector on failure, and two empty ones would compare equal.
  ASSERT_EQ(held_a.size(), 640u * 480u * 3u);
  EXPECT_EQ(held_a, held_b) << "a held frame repeats the last picture exactly";
}

// ---- encoded films read back ----

struct Probe {
  // The defaults are what ReadFilm returns when it cannot open the file or does not find its two
  // streams; the empty codec names and zero counts then fail the tests. A start of -1 means that
  // no packet has been seen.
  std::string video_codec, audio_codec;
  int width = 0, height = 0, sample_rate = 0;
  double video_start = -1, audio_start = -1, video_end = 0, audio_end = 0;
  long video_frames = 0;
  AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  int decode_errors = 0;
  std::vector<uint8_t> rgb;      // the decoded frame asked for, as 640 x 480 RGB
  std::vector<long> key_frames;  // numbers (from 0) of the pictures coded as key frames
  // The sound as a player gets it (the decoder skips what the film tells it to), as mono, with
  // the time of its first sample.
  std::vector<float> sound;
  double sound_start = 0;
};

// One sample of channel ch of a decoded frame, as a float.
float SampleOf(const AVFrame* f, int ch, int i) {
  // Planar formats, with a P at the end, keep a plane for each channel; the others interleave the
  // channels in one plane, where sample 3 of channel 1 in stereo is at 3 x 2 + 1 = 7. Integer
  // samples are divided by 2^15 or 2^31 to reach the range -1 to 1.
  const int n = f->ch_layout.nb_channels;
  switch (f->format) {
    case AV_SAMPLE_FMT_FLTP:
      return reinterpret_cast<const float*>(f->extended_data[ch])[i];
    case AV_SAMPLE_FMT_FLT:
      return reinterpret_cast<const float*>(f->data[0])[i * n + ch];
    case AV_SAMPLE_FMT_S16P:
      return reinterpret_cast<const int16_t*>(f->extended_data[ch])[i] / 32768.0f;
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<const int16_t*>(f->data[0])[i * n + ch] / 32768.0f;
    case AV_SAMPLE_FMT_S32P:
      return static_cast<float>(reinterpret_cast<const int32_t*>(f->extended_data[ch])[i] /
                                2147483648.0);
    case AV_SAMPLE_FMT_S32:
      return static_cast<float>(reinterpret_cast<const int32_t*>(f->data[0])[i * n + ch] /
                                2147483648.0);
    default:
      return 0;
  }
}

// Reads the whole file with libavformat, decodes every picture and keeps frame `keep` (from 1)
// brought back to 640 x 480 RGB by taking one pixel of each enlarged one.
Probe ReadFilm(const std::string& path, long keep) {
  Probe p;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return p;
  avformat_find_stream_info(fmt, nullptr);
  const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // Exactly one picture and one sound stream are accepted, so a film with an additional stream
  // also comes back as an empty Probe.
  if (vi < 0 || ai < 0 || fmt->nb_streams != 2) {
    avformat_close_input(&fmt);
    return p;
  }
  const AVStream* vs = fmt->streams[vi];
  const AVStream* as = fmt->streams[ai];
  p.video_codec = avcodec_get_name(vs->codecpar->codec_id);
  p.audio_codec = avcodec_get_name(as->codecpar->codec_id);
  p.width = vs->codecpar->width;
  p.height = vs->codecpar->height;
  p.sample_rate = as->codecpar->sample_rate;
  p.colorspace = vs->codecpar->color_space;
  p.range = vs->codecpar->color_range;
  const AVCodec* codec = avcodec_find_decoder(vs->codecpar->codec_id);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec, vs->codecpar);
  avcodec_open2(dec, codec, nullptr);
  const AVCodec* acodec = avcodec_find_decoder(as->codecpar->codec_id);
  AVCodecContext* adec = avcodec_alloc_context3(acodec);
  avcodec_parameters_to_context(adec, as->codecpar);
  // The decoder needs the time base to move a frame's timestamp forward when it drops lead-in
  // samples; sound_start relies on this.
  adec->pkt_timebase = as->time_base;
  avcodec_open2(adec, acodec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool first_sound = true;
  // Called after each packet, since one packet may give no frame or several; receiving goes on
  // until the decoder wants more input or is at its end. Both decoders share the one AVFrame,
  // whose contents are used up before the next receive.
  auto take_sound = [&] {
    while (avcodec_receive_frame(adec, frame) == 0) {
      if (first_sound && frame->best_effort_timestamp != AV_NOPTS_VALUE)
        p.sound_start = frame->best_effort_timestamp * av_q2d(as->time_base);
      first_sound = false;
      // Averages channels 0 and 1, as SoundLag does with the WAV, so both sides of the comparison
      // are the same mix.
      for (int i = 0; i < frame->nb_samples; ++i)
        p.sound.push_back((SampleOf(frame, 0, i) + SampleOf(frame, 1, i)) / 2);
    }
  };
  long decoded = 0, packets = 0;
  // Counts pictures as the decoder puts them out, in display order. The count starts at 1, so a
  // keep of 0 matches none and the film is merely decoded and counted.
  auto take = [&] {
    while (avcodec_receive_frame(dec, frame) == 0) {
      if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)) ++p.decode_errors;
      if (++decoded != keep) continue;
      p.rgb.resize(640 * 480 * 3);
      SwsContext* sws = sws_getContext(frame->width, frame->height, AV_PIX_FMT_YUV420P, 640, 480,
                                       AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
      // The film's own matrix undoes its colours; with a fixed one, either the BT.709 or the 601
      // films would come out tinted. The call below takes limited range in and gives full range
      // out, to match the PNG, with brightness, contrast and saturation unchanged.
      const int cs = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
      sws_setColorspaceDetails(sws, sws_getCoefficients(cs), 0, sws_getCoefficients(cs), 1, 0,
                               1 << 16, 1 << 16);
      uint8_t* dst[] = {p.rgb.data()};
      const int stride[] = {640 * 3};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
      sws_freeContext(sws);
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    const AVStream* s = fmt->streams[pkt->stream_index];
    const double t = pkt->pts * av_q2d(s->time_base);
    const double end = (pkt->pts + pkt->duration) * av_q2d(s->time_base);
    if (pkt->stream_index == vi) {
      // The number is taken before packets is raised, so the first picture is 0. These numbers
      // follow the order in the file.
      if (pkt->flags & AV_PKT_FLAG_KEY) p.key_frames.push_back(packets);
      ++packets;
      ++p.video_frames;
      // Packets may be stored in another order than they are shown, so the start is the smallest
      // time seen and the end the largest, not those of the first and last packet.
      if (p.video_start < 0 || t < p.video_start) p.video_start = t;
      p.video_end = std::max(p.video_end, end);
      if (avcodec_send_packet(dec, pkt) < 0) ++p.decode_errors;
      take();
    } else if (pkt->stream_index == ai) {
      // A lead-in may carry a time before 0, which a player skips; it counts as a start at 0.
      if (p.audio_start < 0 || t < p.audio_start) p.audio_start = std::max(0.0, t);
      p.audio_end = std::max(p.audio_end, end);
      avcodec_send_packet(adec, pkt);
      take_sound();
    }
    av_packet_unref(pkt);
  }
  // A null packet tells a decoder that no more input comes, so it hands out the pictures it still
  // holds back. Without it the end of the film would be missing; the sound decoder is drained the
  // same way below.
  avcodec_send_packet(dec, nullptr);
  take();
  avcodec_send_packet(adec, nullptr);
  take_sound();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avcodec_free_context(&adec);
  avformat_close_input(&fmt);
  return p;
}

// How far the film's decoded sound lies behind the show's own sound (the WAV recorded beside
// it, 44100 Hz stereo), in seconds: the lag with the best correlation over the window from
// `from` to `to` seconds, searched within +-30 ms at the film's sample rate.
double SoundLag(const Probe& p, int rate, const std::string& wav, double from, double to) {
  auto reference = [&](double t) {  // the show's sound at time t, linearly interpolated
    // The time becomes a fractional sample index, because a film at 48000 Hz asks for times
    // between the WAV's samples: sample 1 of the film lies at index 0.91875.
    const double x = t * 44100;
    const size_t i = static_cast<size_t>(x);
    auto mono = [&](size_t k) {
      const size_t at = 44 + 4 * k;
      if (at + 4 > wav.size()) return 0.0f;
      // The low byte is made unsigned so that it cannot disturb the upper bits. The 44 skips the
      // header, and a position past the end of the file reads as silence.
      const auto l = static_cast<int16_t>(static_cast<uint8_t>(wav[at]) | wav[at + 1] << 8);
      const auto r = static_cast<int16_t>(static_cast<uint8_t>(wav[at + 2]) | wav[at + 3] << 8);
      // Halving the sum and scaling by 32768 in one step: two samples of 16384 give 0.5.
      return (l + r) / 65536.0f;
    };
    const float frac = static_cast<float>(x - i);
    return mono(i) * (1 - frac) + mono(i + 1) * frac;
  };
  const int n = static_cast<int>((to - from) * rate);
  std::vector<float> ref(n);
  for (int i = 0; i < n; ++i) ref[i] = reference(from + static_cast<double>(i) / rate);
  // 30 ms are 1440 samples at 48000 Hz and 1323 at 44100 Hz. One step is about 0.02 ms, far finer
  // than the millisecond the test allows.
  const int range = rate * 30 / 1000;
  double best = -1e30;
  int best_lag = 0;
  for (int lag = -range; lag <= range; ++lag) {
    // Decoded sample for show time t: (t - sound_start) * rate, moved by lag.
    const long first = std::lround((from - p.sound_start) * rate) + lag;
    // A lag that would need samples outside the decoded sound is passed over, so the window must
    // leave 30 ms free on both sides for the full search.
    if (first < 0 || first + n > static_cast<long>(p.sound.size())) continue;
    double dot = 0, energy = 0;
    for (int i = 0; i < n; ++i) {
      dot += ref[i] * p.sound[first + i];
      energy += p.sound[first + i] * p.sound[first + i];
    }
    // Dividing by the root of the film window's energy keeps a louder stretch from winning by
    // loudness alone. The reference window is the same for each lag, so its energy would not
    // change which lag is best.
    const double score = energy > 0 ? dot / std::sqrt(energy) : -1e30;
    if (score > best) {
      best = score;
      best_lag = lag;
    }
  }
  return static_cast<double>(best_lag) / rate;
}

TEST(RecordTool, EncodedFilmsReadBackWithBothStreamsInStepAndThePictureAsRecorded) {
  struct Case {
    std::string ext, scale_arg;
    int width;
    std::string video, audio;
    int rate;
    AVColorSpace matrix;
    double time_error;  // the container's timestamp rounding
  };
  // The mp4 row passes no --scale and expects the film at twice the size, 1280 x 960, with the
  // BT.709 matrix; the 640-wide films are expected with the 601 one.
  for (const Case& c : std::vector<Case>{
           {"mp4", "", 1280, "h264", "aac", 48000, AVCOL_SPC_BT709, 1e-9},
           // Matroska counts milliseconds.
           {"mkv", "--scale 1", 640, "h264", "flac", 44100, AVCOL_SPC_SMPTE170M, 0.001},
           {"webm", "--scale 1", 640, "vp9", "opus", 48000, AVCOL_SPC_SMPTE170M, 0.001},
       }) {
    SCOPED_TRACE(c.ext);
    const auto dir = FreshDir("record_encoded_" + c.ext);
    const std::string film = (dir / ("f." + c.ext)).string();
    const std::string wav = (dir / "a.wav").string();
    const ToolRun run = RunTool("--seconds 2 --seed 4 " + c.scale_arg + " --video " + film +
                                " --png " + (dir / "png").string() + " --at 60 --audio " + wav);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "") << "nothing said when standard error is not a terminal";
    // Both ReadFilm and --at count frames from 1, so 60 is the same picture in the film and the
    // PNG.
    const Probe p = ReadFilm(film, 60);
    EXPECT_EQ(p.video_codec, c.video);
    EXPECT_EQ(p.audio_codec, c.audio);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.width * 3 / 4);
    EXPECT_EQ(p.sample_rate, c.rate);
    EXPECT_EQ(p.colorspace, c.matrix);
    EXPECT_EQ(p.range, AVCOL_RANGE_MPEG);
    EXPECT_EQ(p.video_frames, 120);
    EXPECT_EQ(p.decode_errors, 0);
    EXPECT_NEAR(p.video_start, 0.0, c.time_error);
    EXPECT_NEAR(p.audio_start, 0.0, c.time_error);
    EXPECT_NEAR(p.video_end, 2.0, c.time_error);
    EXPECT_NEAR(p.audio_end, p.video_end, 1.0 / 60) << "the sound ends with the picture";
    // The sound as decoded: from time 0 (a lead-in skipped by the decoder does not count), as
    // long as the picture (an AAC decoder puts out its whole last packet of 1024 samples, past
    // the length the mp4 gives it), and in step with the show's own sound to the millisecond,
    // at the start and at the end.
    const double decoded_end = p.sound_start + static_cast<double>(p.sound.size()) / c.rate;
    EXPECT_GE(decoded_end, 2.0 - 0.001);
    // One AAC packet is 1024 / 48000 = 0.021 seconds, the most the mp4 may run over.
    EXPECT_LT(decoded_end, 2.0 + (c.ext == "mp4" ? 1024.0 / c.rate : 0.001));
    const std::string show_sound = ReadFile(wav);
    // With 30 ms of search on each side the windows reach from 0.07 to 0.38 and from 1.57 to 1.88
    // seconds, inside the 2 seconds recorded. Testing near both ends also shows a drift, which one
    // window could miss.
    EXPECT_NEAR(SoundLag(p, c.rate, show_sound, 0.1, 0.35), 0.0, 0.001);
    EXPECT_NEAR(SoundLag(p, c.rate, show_sound, 1.6, 1.85), 0.0, 0.001);
    if (c.ext == "mp4") {
      // As a video site advises: no edit list, a closed group of pictures every 30 frames.
      EXPECT_EQ(ReadFile(film).find("elst"), std::string::npos);
      // 120 pictures with a key frame every 30 give four groups.
      EXPECT_EQ(p.key_frames, (std::vector<long>{0, 30, 60, 90}));
    }

    // Frame 60 decoded matches the PNG of film frame 60 within the codec's error.
    int w = 0, h = 0;
    const auto png = ReadRgbPng((dir / "png" / "frame_000060.png").string(), w, h);
    ASSERT_EQ(png.size(), 640u * 480u * 3u);
    // The loop below indexes both pictures with one counter, so their sizes must agree first.
    ASSERT_EQ(p.rgb.size(), png.size());
    double sum = 0;
    size_t large = 0;
    for (size_t i = 0; i < png.size(); ++i) {
      const int d = std::abs(int{png[i]} - int{p.rgb[i]});
      sum += d;
      if (d > 24) ++large;
    }
    // The mean catches a shift of the whole picture, such as a wrong colour matrix. The second
    // limit, 921600 / 200 = 4608 values, catches damage confined to a small part, which the mean
    // would hide.
    EXPECT_LT(sum / png.size(), 2.5) << "mean error per channel";
    EXPECT_LT(large, png.size() / 200) << "values off by more than 24";
  }
}

// ---- ended by a signal ----

TEST(RecordTool, ASignalEndsTheRecordingWithFinishedFilesAndTheSignalsStatus) {
  struct Case {
    int signo, status;
  };
  for (const Case& c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
    SCOPED_TRACE(c.signo);
    const auto dir = FreshDir("record_signal_" + std::to_string(c.signo));
    const auto tmp = dir / "tmp";
    fs::create_directories(tmp);
    const std::string film = (dir / "f.mp4").string(), wav = (dir / "a.wav").string();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Set between fork and exec, so the test's own environment stays as it is. With
      // XDG_RUNTIME_DIR removed as well, TMPDIR names the place for the run directory, and the
      // check after the run can look for it there.
      setenv("TMPDIR", tmp.c_str(), 1);
      unsetenv("XDG_RUNTIME_DIR");
      execl(kTool.c_str(), kTool.c_str(), "--seconds", "600", "--scale", "1", "--video",
            film.c_str(), "--audio", wav.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Once a second of show is in the sound file.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    // The sound file does not exist at first. The overload with an error code reports that without
    // throwing, and the size then counts as 0.
    auto size = [&] {
      const auto n = fs::file_size(wav, ec);
      return ec ? 0 : n;
    };
    // Waits for 44 + 176400 bytes, one second of sound, which shows that the recording is well
    // under way; after 60 seconds it goes on regardless and the size check below fails.
    while (size() < 44 + 44100 * 4 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, c.signo);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_TRUE(fs::is_empty(tmp)) << "the run directory is gone";

    const std::string bytes = ReadFile(wav);
    // Makes sure the signal came in the middle of a recording, and that the header fields read
    // next exist.
    ASSERT_GT(bytes.size(), 44u + 44100u * 4u);
    EXPECT_EQ(U32(bytes, 40), bytes.size() - 44) << "the header tells the length written";
    EXPECT_EQ(U32(bytes, 4), bytes.size() - 8);
    // Counts sample pairs of 4 bytes; 735 of them go with each film frame, so 51450 pairs call for
    // 70 pictures in the film.
    const size_t sound_frames = (bytes.size() - 44) / 4;
    EXPECT_EQ(sound_frames % 735, 0u) << "the sound ends with a whole film frame";

    // No single picture is needed here, so keep is 0; the film is still decoded to its end, which
    // a file cut off by the signal would not survive without errors or a wrong count.
    const Probe p = ReadFilm(film, 0);
    EXPECT_EQ(p.video_codec, "h264");
    EXPECT_EQ(p.audio_codec, "aac");
    EXPECT_EQ(p.decode_errors, 0);
    EXPECT_EQ(static_cast<size_t>(p.video_frames), sound_frames / 735)
        << "the film has a frame for every 1/60 s of the sound";
    EXPECT_NEAR(p.audio_end, p.video_end, 1.0 / 60);
  }
}

}  // namespace
