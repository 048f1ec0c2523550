// shell/run_dir.cpp — the run directory: made private (mkdtemp, 0700, an flock held on its lock
// file) or given, entered before the first file is written, cleared and left at the end; stale
// directories of dead runs cleared at start.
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

#include "platform/own_files.h"

RunDirectory RunDir;

namespace {

constexpr const char* kLockName = "lock";

std::string Reason(int error) { return std::strerror(error); }

bool NamedLikeOurs(const char* name) {
  const size_t prefix = std::strlen(kRunDirPrefix);
  if (std::strncmp(name, kRunDirPrefix, prefix) != 0 || std::strlen(name) != prefix + 6) return false;
  for (const char* p = name + prefix; *p; ++p) {
    const char c = *p;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A directory that is ours to remove: owned by this user, mode exactly 0700.
bool OwnPrivateDirectory(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 07777) == 0700;
}

// Removes what a dead run left inside its directory (files and links, never a directory: a run
// writes none), the lock last.
void EmptyRunDirectory(int dir_fd) {
  const int list_fd = dup(dir_fd);
  if (list_fd < 0) return;
  DIR* dir = fdopendir(list_fd);
  if (!dir) {
    close(list_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (std::strcmp(e->d_name, kLockName) == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      unlinkat(dir_fd, name.c_str(), 0);
  }
  unlinkat(dir_fd, kLockName, 0);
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
  if (const int list_fd = dup(parent_fd); list_fd >= 0) {
    if (DIR* dir = fdopendir(list_fd)) {
      while (const dirent* e = readdir(dir))
        if (NamedLikeOurs(e->d_name)) candidates.emplace_back(e->d_name);
      closedir(dir);
    } else {
      close(list_fd);
    }
  }
  int removed = 0;
  for (const std::string& name : candidates) {
    // O_NOFOLLOW: a link named like ours is not a directory of ours.
    const int dir_fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) continue;
    if (!OwnPrivateDirectory(dir_fd)) {
      close(dir_fd);
      continue;
    }
    // A run being set up has no "lock" yet (it appears already held): not stale.
    const int lock_fd = openat(dir_fd, kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (lock_fd >= 0 && fstat(lock_fd, &st) == 0 && S_ISREG(st.st_mode) &&
        flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      // Nobody holds it: the run that made the directory is gone. Held while clearing, so a
      // second start clearing at the same time leaves it to us.
      EmptyRunDirectory(dir_fd);
      if (unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0) ++removed;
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
  if (!mkdtemp(dir.data())) {
    failures_.push_back(parent + ": cannot create a directory in it: " + Reason(errno));
    return false;
  }
  auto give_up = [&](const std::string& why) {
    failures_.push_back(dir + ": " + why);
    if (lock_fd_ >= 0) close(lock_fd_);
    lock_fd_ = -1;
    rmdir(dir.c_str());
    return false;
  };
  // The lock is made under a temporary name, taken, and only then renamed to "lock": a start
  // clearing stale directories never finds a "lock" that nobody holds in a live directory.
  std::string temp_lock = dir + "/.lock.XXXXXX";
  lock_fd_ = mkostemp(temp_lock.data(), O_CLOEXEC);
  if (lock_fd_ < 0) return give_up("cannot create its lock file: " + Reason(errno));
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 ||
      rename(temp_lock.c_str(), (dir + "/" + kLockName).c_str()) != 0) {
    const int error = errno;
    unlink(temp_lock.c_str());
    return give_up("cannot lock it: " + Reason(error));
  }
  start_fd_ = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (chdir(dir.c_str()) != 0) {
    const int error = errno;
    if (start_fd_ >= 0) close(start_fd_);
    start_fd_ = -1;
    unlink((dir + "/" + kLockName).c_str());
    return give_up("cannot change into it: " + Reason(error));
  }
  path_ = dir;
  private_ = true;
  return true;
}

void RunDirectory::Leave() {
  if (path_.empty()) return;
  platform::DeleteOwnFiles();
  if (start_fd_ >= 0) {
    if (fchdir(start_fd_) != 0) {
      // The start directory is gone: anywhere but the run directory.
      if (chdir("/") != 0) {
      }
    }
    close(start_fd_);
    start_fd_ = -1;
  }
  if (private_) {
    // Empty but for the lock: the lock goes while it is still held, then the directory. Anything
    // somebody else put there is left alone, and so is the lock, which nobody holds from now on:
    // the next start clears the directory as one of a run that ended.
    bool only_lock = true;
    if (DIR* dir = opendir(path_.c_str())) {
      while (const dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
            std::strcmp(e->d_name, kLockName) != 0)
          only_lock = false;
      closedir(dir);
    }
    const std::string lock = path_ + "/" + kLockName;
    struct stat held {}, named {};
    if (only_lock && lock_fd_ >= 0 && fstat(lock_fd_, &held) == 0 &&
        lstat(lock.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      unlink(lock.c_str());
    if (!only_lock || rmdir(path_.c_str()) != 0)
      std::fprintf(stderr, "Marrowtune1: the run directory %s is left: %s\n", path_.c_str(),
                   only_lock ? std::strerror(errno) : "it holds files this run did not write");
  }
  if (lock_fd_ >= 0) close(lock_fd_);
  lock_fd_ = -1;
  path_.clear();
  private_ = false;
}
