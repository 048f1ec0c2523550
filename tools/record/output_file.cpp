// tools/record/output_file.cpp — opening, checking and writing one output of a recording.
//
// Pipes and FIFOs are written without blocking: a descriptor of our own (a FIFO opened here, or
// standard output opened again through /proc when it is a pipe) is set non-blocking, and a full
// pipe is waited for with poll() in short steps that read the stop flag. A blocking write could
// miss a signal that arrives just before it and then wait for a stalled reader for ever.
#include "tools/record/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace record {

namespace {

using Clock = std::chrono::steady_clock;
// How long a stopped recording still waits for a reader that takes nothing more.
constexpr auto kStopGrace = std::chrono::milliseconds(500);

bool IsNullDevice(mode_t mode, dev_t rdev) {
  return S_ISCHR(mode) && major(rdev) == 1 && minor(rdev) == 3;
}

ssize_t CookieWrite(void* cookie, const char* data, size_t size) {
  return static_cast<OutputFile*>(cookie)->Write(data, size) ? static_cast<ssize_t>(size) : -1;
}

int CookieClose(void* cookie) { return static_cast<OutputFile*>(cookie)->Close() ? 0 : -1; }

}  // namespace

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& path, bool force,
                                             const volatile std::sig_atomic_t* stop, Opened& opened,
                                             std::string& error) {
  std::unique_ptr<OutputFile> out(new OutputFile);
  out->path_ = path;
  out->name_ = path;
  out->stop_ = stop;
  auto fail = [&](const std::string& what) {
    error = what + " " + out->name_ + ": " + std::strerror(errno);
    opened = Opened::Failed;
    return nullptr;
  };

  struct stat so {};
  const bool have_stdout = ::fstat(STDOUT_FILENO, &so) == 0;
  struct stat sp {};
  out->stdout_ = path == "-" || (have_stdout && ::stat(path.c_str(), &sp) == 0 &&
                                 sp.st_dev == so.st_dev && sp.st_ino == so.st_ino);
  if (out->stdout_) {
    out->name_ = "standard output";
    out->path_.clear();
    if (!have_stdout) return fail("cannot write to");
    if (S_ISREG(so.st_mode)) {
      // A file the shell opened: written where the shell left it (appended with >>).
      out->fd_ = STDOUT_FILENO;
      out->owns_fd_ = false;
    } else {
      out->fd_ = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      // Without /proc (or for a socket): the shared descriptor, written blocking.
      if (out->fd_ < 0) {
        out->fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        out->blocking_ = true;
      }
      if (out->fd_ < 0) return fail("cannot write to");
    }
  } else {
    for (int attempt = 0; attempt < 2 && out->fd_ < 0; ++attempt) {
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0) {
        out->existed_ = true;
        while (true) {
          out->fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
          if (out->fd_ >= 0) break;
          if (errno == EINTR) continue;
          // A FIFO without a reader yet: wait for one, as long as no stop signal comes.
          if (errno == ENXIO && S_ISFIFO(st.st_mode)) {
            if (stop && *stop) {
              opened = Opened::Interrupted;
              return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
          }
          break;
        }
        if (out->fd_ >= 0) break;
        if (errno != ENOENT) return fail("cannot open");
        out->existed_ = false;  // gone since the stat: make it
      }
      out->fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
      if (out->fd_ >= 0) {
        out->created_ = true;
      } else if (errno != EEXIST) {
        return fail("cannot create");
      }
    }
    if (out->fd_ < 0) return fail("cannot create");
  }

  struct stat st {};
  if (::fstat(out->fd_, &st) != 0) return fail("cannot open");
  out->regular_ = S_ISREG(st.st_mode);
  out->dev_ = st.st_dev;
  out->ino_ = st.st_ino;
  out->rdev_ = IsNullDevice(st.st_mode, st.st_rdev) ? st.st_rdev : 0;
  if (out->regular_ && out->existed_ && !force) {
    opened = Opened::Exists;
    error = out->name_ + " exists";
    return nullptr;
  }
  opened = Opened::Ok;
  return out;
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::SameFileAs(const OutputFile& other) const {
  if (rdev_ != 0 && other.rdev_ != 0) return false;  // both the null device
  return dev_ == other.dev_ && ino_ == other.ino_;
}

bool OutputFile::Prepare() {
  if (!regular_ || !existed_ || stdout_) return true;
  return ::ftruncate(fd_, 0) == 0;
}

void OutputFile::RemoveIfCreated() {
  if (!created_ || path_.empty()) return;
  struct stat st {};
  // Only while the name still is the file made here.
  if (::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
    ::unlink(path_.c_str());
  created_ = false;
}

FILE* OutputFile::TakeStream() {
  if (regular_) {
    if (stdout_) return stdout;
    FILE* file = ::fdopen(fd_, "wb");
    if (file) owns_fd_ = false;
    return file;
  }
  const cookie_io_functions_t io{nullptr, CookieWrite, nullptr, CookieClose};
  FILE* file = ::fopencookie(this, "wb", io);
  if (file) std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  return file;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (state_ != State::Open) {
    errno = state_ == State::ReaderGone ? EPIPE : state_ == State::Interrupted ? EINTR : EIO;
    return false;
  }
  const char* p = static_cast<const char*>(data);
  auto idle_since = Clock::now();
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      idle_since = Clock::now();
      continue;
    }
    const int err = n < 0 ? errno : EIO;
    if (err == EPIPE) {
      state_ = State::ReaderGone;
      errno = EPIPE;
      return false;
    }
    if (err != EINTR && err != EAGAIN) {
      state_ = State::Failed;
      errno = err;
      return false;
    }
    // No room (or a signal in a blocking write): after a stop, the reader gets a short grace
    // to take what is left while it keeps reading.
    if (stop_ && *stop_) {
      const auto now = Clock::now();
      if (!stop_noticed_) {
        stop_noticed_ = true;
        idle_since = now;
      }
      if (now - idle_since >= kStopGrace || blocking_) {
        state_ = State::Interrupted;
        errno = EINTR;
        return false;
      }
    }
    if (err == EAGAIN) {
      pollfd pfd{fd_, POLLOUT, 0};
      ::poll(&pfd, 1, 50);
    }
  }
  return true;
}

int64_t OutputFile::Seek(int64_t offset, int whence) {
  if (!regular_) return -1;
  return ::lseek(fd_, offset, whence);
}

int64_t OutputFile::Size() const {
  struct stat st {};
  if (!regular_ || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool OutputFile::Close() {
  if (fd_ < 0 || !owns_fd_) {
    fd_ = -1;
    return true;
  }
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

}  // namespace record
