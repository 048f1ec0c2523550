// shell/run_dir.cpp — the run directory: made private (mkdtemp, 0700, an flock held on its lock
// file) or given, entered before the first file is written, cleared and left at the end by
// descriptor; directories of runs that are gone cleared at start, of our own files only.
#include "shell/run_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>

#include "assets/catalogue.h"
#include "assets/embedded.h"
#include "platform/components/own_files.h"

RunDirectory RunDir;

namespace {

constexpr const char* kLockName = "lock";
// A directory without a lock is left alone while it changed this recently: a run is setting it
// up (between mkdtemp and its lock there are microseconds).
constexpr time_t kSetupSeconds = 5;

std::string Reason(int error) { return std::strerror(error); }

bool RandomTail(const char* p, size_t n) {
  if (std::strlen(p) != n) return false;
  for (; *p; ++p) {
    const char c = *p;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool NamedLikeOurs(const char* name) {
  const size_t prefix = std::strlen(kRunDirPrefix);
  return std::strncmp(name, kRunDirPrefix, prefix) == 0 && RandomTail(name + prefix, 6);
}

// A directory that is ours: owned by this user, mode exactly 0700.
bool OwnPrivateDirectory(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 07777) == 0700;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The entries of a directory, "." and ".." left out.
std::vector<std::string> Entries(int dir_fd) {
  std::vector<std::string> names;
  const int list_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return names;
  DIR* dir = fdopendir(list_fd);
  if (!dir) {
    close(list_fd);
    return names;
  }
  while (const dirent* e = readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  closedir(dir);
  return names;
}

// The bytes a run writes under a name of ours; false for any other name.
bool OurBytes(const std::string& name, std::span<const uint8_t>& bytes) {
  if (name == assets::kFontFile) {
    bytes = assets::FindEmbedded(assets::kFontFile);
    return true;
  }
  for (int n = 1; n <= assets::kSongCount; ++n)
    if (name == assets::SongFileName(n)) {
      bytes = assets::FindEmbedded(assets::SongDataFile(n));
      return true;
    }
  return false;
}

// True when the regular file name in dir holds exactly bytes (or, for a partly written one, the
// start of them).
bool Holds(int dir_fd, const std::string& name, std::span<const uint8_t> bytes, bool part) {
  const int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              (part ? static_cast<size_t>(st.st_size) <= bytes.size()
                    : static_cast<size_t>(st.st_size) == bytes.size());
  size_t at = 0;
  uint8_t buf[1 << 14];
  while (same && at < static_cast<size_t>(st.st_size)) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || at + static_cast<size_t>(n) > bytes.size() ||
        std::memcmp(buf, bytes.data() + at, static_cast<size_t>(n)) != 0) {
      same = false;
      break;
    }
    at += static_cast<size_t>(n);
  }
  close(fd);
  return same;
}

// What a name in a run directory is to a start clearing it.
enum class Kind { Ours, HeldLock, Foreign };

Kind Classify(int dir_fd, const std::string& name) {
  std::span<const uint8_t> bytes;
  if (OurBytes(name, bytes)) return Holds(dir_fd, name, bytes, false) ? Kind::Ours : Kind::Foreign;
  // A temporary file of ours, ".NAME.XXXXXX", holds the start of NAME's bytes.
  const size_t dot = name.rfind('.');
  if (name.size() > 1 && name[0] == '.' && dot != std::string::npos && dot > 1 &&
      RandomTail(name.c_str() + dot + 1, 6)) {
    const std::string target = name.substr(1, dot - 1);
    if (OurBytes(target, bytes))
      return Holds(dir_fd, name, bytes, true) ? Kind::Ours : Kind::Foreign;
    if (target == kLockName) {
      // The lock of a run being set up: held while it lives.
      const int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return Kind::Foreign;
      struct stat st {};
      Kind kind = Kind::Foreign;
      if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        kind = flock(fd, LOCK_EX | LOCK_NB) == 0 ? Kind::Ours : Kind::HeldLock;
      close(fd);
      return kind;
    }
  }
  return Kind::Foreign;
}

// True when some process has the directory as its working directory (a live run whose lock
// somebody removed). Only this user's processes can be seen, and only they can be runs of ours.
bool SomeProcessIn(const struct stat& dir) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (const dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string cwd = std::string("/proc/") + e->d_name + "/cwd";
    struct stat st {};
    if (stat(cwd.c_str(), &st) == 0 && SameFile(st, dir)) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

// A directory without a lock that no run owns: not changed for a while, nobody working in it.
bool Unowned(int dir_fd) {
  struct stat st {};
  if (fstat(dir_fd, &st) != 0) return false;
  // Making the directory and every entry made in it since set its time of change.
  if (std::time(nullptr) - st.st_mtim.tv_sec < kSetupSeconds) return false;
  return !SomeProcessIn(st);
}

// Removes the lock file we hold, when the name still refers to it: closed first, since some file
// systems (FUSE ones) cannot remove a file that is open, and rename it away instead.
void RemoveLock(int dir_fd, int& lock_fd) {
  if (lock_fd < 0) return;
  struct stat held {
  }, named{};
  const bool ours = fstat(lock_fd, &held) == 0 &&
                    fstatat(dir_fd, kLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    SameFile(held, named);
  close(lock_fd);
  lock_fd = -1;
  if (ours) unlinkat(dir_fd, kLockName, 0);
}

// Where a directory we hold is now (its parent may have been renamed); fallback when unknown.
std::string CurrentPath(int dir_fd, const std::string& fallback) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(dir_fd);
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return fallback;
  buf[n] = '\0';
  return buf[0] == '/' ? std::string(buf) : fallback;
}

}  // namespace

std::vector<std::string> DefaultRunParents() {
  std::vector<std::string> parents;
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(var);
    if (value && value[0] == '/') parents.emplace_back(value);
  }
  parents.emplace_back("/tmp");
  return parents;
}

int ClearStaleRunDirectories(const std::string& parent) {
  const int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return 0;
  std::vector<std::string> candidates;
  for (const std::string& name : Entries(parent_fd))
    if (NamedLikeOurs(name.c_str())) candidates.push_back(name);
  int removed = 0;
  for (const std::string& name : candidates) {
    // O_NOFOLLOW: a link named like ours is not a directory of ours.
    const int dir_fd =
        openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) continue;
    if (!OwnPrivateDirectory(dir_fd)) {
      close(dir_fd);
      continue;
    }
    int lock_fd = openat(dir_fd, kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool stale = false;
    if (lock_fd >= 0) {
      // Taken, it is held while clearing, so a second start clearing at the same time leaves
      // the directory to us.
      struct stat st {};
      stale =
          fstat(lock_fd, &st) == 0 && S_ISREG(st.st_mode) && flock(lock_fd, LOCK_EX | LOCK_NB) == 0;
    } else if (errno == ENOENT) {
      // Without a lock: a start killed before it was made, or a lock a file system renamed away.
      stale = Unowned(dir_fd);
    }
    if (stale) {
      std::vector<std::string> ours;
      bool foreign = false, live = false;
      for (const std::string& entry : Entries(dir_fd)) {
        if (entry == kLockName) continue;
        switch (Classify(dir_fd, entry)) {
          case Kind::Ours:
            ours.push_back(entry);
            break;
          case Kind::HeldLock:
            live = true;
            break;
          case Kind::Foreign:
            foreign = true;
            break;
        }
      }
      if (!live) {
        bool left = foreign, cleared = false;
        for (const std::string& entry : ours) {
          if (unlinkat(dir_fd, entry.c_str(), 0) == 0)
            cleared = true;
          else if (errno != ENOENT)
            left = true;  // one that cannot be removed (made immutable) stays, unmentioned
        }
        RemoveLock(dir_fd, lock_fd);
        if (!left && unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0) {
          ++removed;
        } else if (cleared && foreign) {
          // Said once: a later start finds nothing of ours to remove here and passes by.
          std::fprintf(
              stderr,
              "Marrowtune1: the run directory %s/%s of an earlier run is left: it holds files "
              "the program did not write\n",
              parent.c_str(), name.c_str());
        }
      }
    }
    if (lock_fd >= 0) close(lock_fd);
    close(dir_fd);
  }
  close(parent_fd);
  return removed;
}

void RunDirectory::Begin(const std::string& given, std::vector<std::string> parents) {
  Leave();
  given_ = given;
  parents_ = std::move(parents);
  next_ = 0;
  failures_.clear();
}

bool RunDirectory::EnterNext() {
  Leave();
  if (!given_.empty()) {
    if (next_++ > 0) return false;
    return EnterGiven(given_);
  }
  while (next_ < parents_.size())
    if (EnterPrivate(parents_[next_++])) return true;
  return false;
}

void RunDirectory::Fail(const std::string& reason) {
  failures_.push_back((path_.empty() ? std::string("?") : path_) + ": " + reason);
}

bool RunDirectory::EnterGiven(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    failures_.push_back(dir + ": cannot create it: " + Reason(errno));
    return false;
  }
  start_fd_ = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (chdir(dir.c_str()) != 0) {
    failures_.push_back(dir + ": cannot change into it: " + Reason(errno));
    if (start_fd_ >= 0) close(start_fd_);
    start_fd_ = -1;
    return false;
  }
  path_ = dir;
  private_ = false;
  return true;
}

bool RunDirectory::EnterPrivate(const std::string& parent) {
  struct stat st {};
  if (stat(parent.c_str(), &st) != 0) {
    failures_.push_back(parent + ": " + Reason(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    failures_.push_back(parent + ": " + Reason(ENOTDIR));
    return false;
  }
  ClearStaleRunDirectories(parent);

  std::string dir = parent + (parent.back() == '/' ? "" : "/") + kRunDirPrefix + "XXXXXX";
  parent_fd_ = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd_ < 0 || !mkdtemp(dir.data())) {
    failures_.push_back(parent + ": cannot create a directory in it: " + Reason(errno));
    if (parent_fd_ >= 0) close(parent_fd_);
    parent_fd_ = -1;
    return false;
  }
  base_ = dir.substr(dir.rfind('/') + 1);
  auto give_up = [&](const std::string& why) {
    failures_.push_back(dir + ": " + why);
    if (lock_fd_ >= 0) close(lock_fd_);
    lock_fd_ = -1;
    if (dir_fd_ >= 0) close(dir_fd_);
    dir_fd_ = -1;
    unlinkat(parent_fd_, base_.c_str(), AT_REMOVEDIR);
    close(parent_fd_);
    parent_fd_ = -1;
    return false;
  };
  dir_fd_ = openat(parent_fd_, base_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd_ < 0) return give_up("cannot open it: " + Reason(errno));
  // The lock is made under a temporary name, taken, and only then renamed to "lock": a start
  // clearing stale directories never finds a "lock" that nobody holds in a live directory.
  std::string temp_lock = dir + "/.lock.XXXXXX";
  lock_fd_ = mkostemp(temp_lock.data(), O_CLOEXEC);
  if (lock_fd_ < 0) return give_up("cannot create its lock file: " + Reason(errno));
  const std::string temp_base = temp_lock.substr(temp_lock.rfind('/') + 1);
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 ||
      renameat(dir_fd_, temp_base.c_str(), dir_fd_, kLockName) != 0) {
    const int error = errno;
    close(lock_fd_);
    lock_fd_ = -1;
    unlinkat(dir_fd_, temp_base.c_str(), 0);
    return give_up("cannot lock it: " + Reason(error));
  }
  start_fd_ = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fchdir(dir_fd_) != 0) {
    const int error = errno;
    if (start_fd_ >= 0) close(start_fd_);
    start_fd_ = -1;
    RemoveLock(dir_fd_, lock_fd_);
    return give_up("cannot change into it: " + Reason(error));
  }
  path_ = dir;
  private_ = true;
  return true;
}

void RunDirectory::RemovePrivate(size_t kept) {
  // Our files are gone by now. What is left but the lock was put there by somebody else and
  // stays, with the directory; the lock goes in any case, so the directory is no run's any more.
  bool foreign = false;
  for (const std::string& entry : Entries(dir_fd_))
    if (entry != kLockName) foreign = true;
  RemoveLock(dir_fd_, lock_fd_);
  const std::string where = CurrentPath(dir_fd_, path_);
  if (foreign) {
    std::fprintf(stderr, "Marrowtune1: the run directory %s is left: %s\n", where.c_str(),
                 kept > 0 ? "it holds files of this run's that could not be removed"
                          : "it holds files this run did not write");
    return;
  }
  // Only the directory we made, wherever its parent is now.
  struct stat held {
  }, named{};
  if (fstatat(parent_fd_, base_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
    return;            // already gone: a start that found it empty and without its lock took it
  int error = EEXIST;  // its name holds another directory now
  if (fstat(dir_fd_, &held) == 0 && SameFile(held, named)) {
    if (unlinkat(parent_fd_, base_.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return;
    error = errno;
  }
  std::fprintf(stderr, "Marrowtune1: the run directory %s is left: %s\n", where.c_str(),
               std::strerror(error));
}

void RunDirectory::Leave() {
  if (path_.empty()) return;
  const size_t kept = platform::DeleteOwnFiles();
  if (start_fd_ >= 0) {
    if (fchdir(start_fd_) != 0) {
      // The start directory is gone: anywhere but the run directory.
      if (chdir("/") != 0) {
      }
    }
    close(start_fd_);
    start_fd_ = -1;
  }
  if (private_) RemovePrivate(kept);
  for (int* fd : {&lock_fd_, &dir_fd_, &parent_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  path_.clear();
  base_.clear();
  private_ = false;
}
