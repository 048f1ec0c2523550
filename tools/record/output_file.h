// tools/record/output_file.h — one output of a recording (film, sound, trace), opened before the
// run so that it can be checked against the others and against the user's files:
//   - an existing regular file is opened without being truncated, and only --force lets the
//     recording replace it;
//   - each output knows its device and inode, so two names of one file (hard links, standard
//     output and /dev/stdout) are caught before anything is written;
//   - a FIFO waits for its reader, and a pipe for room, without ever blocking in a system call:
//     a stop signal ends the wait, and a reader that goes away ends the output quietly.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace record {

class OutputFile {
 public:
  enum class Opened { Ok, Exists, Failed, Interrupted };
  // How the output stands: still taking data, or why it stopped.
  enum class State { Open, Failed, ReaderGone, Interrupted };

  // Opens path for writing ("-": standard output; a path naming the file that standard output
  // already is counts as standard output). Nothing is truncated here: Prepare() does that.
  // stop is read while a FIFO waits for its reader and while a pipe has no room. On failure
  // returns null and sets opened and error (a message without the program's name).
  static std::unique_ptr<OutputFile> Open(const std::string& path, bool force,
                                          const volatile std::sig_atomic_t* stop, Opened& opened,
                                          std::string& error);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The name used in messages: the path, or "standard output".
  const std::string& Name() const { return name_; }
  bool Regular() const { return regular_; }
  bool IsStandardOutput() const { return stdout_; }
  // One file under both names (the null device excepted: what goes there is lost anyway).
  bool SameFileAs(const OutputFile& other) const;
  // Empties a regular file that was there before (with --force); false with errno on failure.
  bool Prepare();
  // Removes the file again when this run created it and nothing was recorded.
  void RemoveIfCreated();

  // A stdio stream writing to this output; fclose of it closes the descriptor. Regular files get
  // a plain stream (seekable, with a descriptor of its own), everything else a stream writing
  // through Write().
  FILE* TakeStream();
  // Writes all of data; false once the output has stopped (State() says why, errno is set).
  bool Write(const void* data, size_t size);
  // Seeks a regular file (as lseek); -1 elsewhere.
  int64_t Seek(int64_t offset, int whence);
  int64_t Size() const;
  // Closes the descriptor unless a stream took it; false with errno when the close failed.
  bool Close();

  State state() const { return state_; }
  // True when the output stopped for a reason that is not an error: its reader went away, or a
  // stop signal ended a wait for room. Nothing is said about such outputs.
  bool Quiet() const { return state_ == State::ReaderGone || state_ == State::Interrupted; }

 private:
  OutputFile() = default;
  std::string path_, name_;
  int fd_ = -1;
  bool owns_fd_ = true, blocking_ = false, stdout_ = false, regular_ = false, created_ = false,
       existed_ = false;
  dev_t dev_ = 0, rdev_ = 0;
  ino_t ino_ = 0;
  const volatile std::sig_atomic_t* stop_ = nullptr;
  bool stop_noticed_ = false;
  State state_ = State::Open;
};

}  // namespace record
