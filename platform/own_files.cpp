// platform/own_files.cpp — the process's own files: written through temporary files renamed into
// place, held open while they exist, read back without following links or blocking, deleted only
// while the name still refers to them.
#include "platform/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <mutex>

namespace platform {
namespace {

struct OwnFile {
  std::string path;  // absolute, so a later change of directory does not matter
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  size_t size = 0;
};

struct Table {
  std::mutex mutex;
  std::vector<OwnFile> files;
};

Table& Files() {
  static Table table;
  return table;
}

std::string AbsolutePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return name;
  return std::string(buf) + "/" + name;
}

// The temporary name beside name: same directory, a leading dot, a unique tail.
std::string TempPattern(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  return dir + "." + base + ".XXXXXX";
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The process's umask, read without changing it (other threads may be creating files): the
// permissions a plain create would give are 0666 less it.
mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

// Removes a temporary file when its name still holds the file we made.
void RemoveTemp(const StagedFile& f) {
  struct stat held {}, named {};
  if (f.fd >= 0 && fstat(f.fd, &held) == 0 && lstat(f.temp.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    unlink(f.temp.c_str());
}

bool Refers(const OwnFile& f, const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_dev == f.device && st.st_ino == f.inode;
}

}  // namespace

bool StageFile(const std::string& name, std::span<const uint8_t> bytes, StagedFile& staged,
               FileError& why) {
  why = {name, 0};
  // mkostemp creates with O_CREAT | O_EXCL: it never opens anything that already exists, symlinks
  // included.
  std::string temp = TempPattern(name);
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    why.error = errno;
    return false;
  }
  // The permissions of a plain create. A file system without permissions refuses this; the file
  // is just as good.
  (void)fchmod(fd, 0666 & ~ProcessUmask());
  struct stat st {};
  bool ok = WriteAll(fd, bytes.data(), bytes.size());
  if (ok && fstat(fd, &st) != 0) ok = false;
  if (ok && static_cast<size_t>(st.st_size) != bytes.size()) {
    errno = EIO;
    ok = false;
  }
  if (!ok) {
    why.error = errno;
    unlink(temp.c_str());
    close(fd);
    return false;
  }
  staged = StagedFile{name, temp, fd, bytes.size()};
  return true;
}

void DiscardFiles(std::vector<StagedFile>& staged) {
  for (StagedFile& f : staged) {
    RemoveTemp(f);
    if (f.fd >= 0) close(f.fd);
    f.fd = -1;
  }
  staged.clear();
}

bool CommitFiles(std::vector<StagedFile>& staged, FileError& why) {
  why = {};
  // A directory under a name would refuse the rename half way through the list.
  for (const StagedFile& f : staged) {
    struct stat st {};
    if (lstat(f.name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      why = {f.name, EISDIR};
      DiscardFiles(staged);
      return false;
    }
  }
  std::vector<OwnFile> placed;
  for (size_t i = 0; i < staged.size(); ++i) {
    StagedFile& f = staged[i];
    struct stat st {};
    // rename replaces whatever the name held (a file or a symlink itself), atomically.
    if (fstat(f.fd, &st) != 0 || rename(f.temp.c_str(), f.name.c_str()) != 0) {
      why = {f.name, errno};
      // Those already in place are ours now: delete them again; the rest are still temporary.
      {
        Table& t = Files();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (OwnFile& p : placed) t.files.push_back(p);
      }
      for (const OwnFile& p : placed) DeleteOwnFile(p.path);
      staged.erase(staged.begin(), staged.begin() + static_cast<std::ptrdiff_t>(i));
      DiscardFiles(staged);
      return false;
    }
    placed.push_back(OwnFile{AbsolutePath(f.name), f.fd, st.st_dev, st.st_ino, f.size});
    f.fd = -1;
  }
  Table& t = Files();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (OwnFile& p : placed) {
    // A name written again replaces the older file of that name in the table.
    for (auto it = t.files.begin(); it != t.files.end(); ++it)
      if (it->path == p.path) {
        close(it->fd);
        t.files.erase(it);
        break;
      }
    t.files.push_back(p);
  }
  staged.clear();
  return true;
}

bool WriteOwnFile(const std::string& name, std::span<const uint8_t> bytes, FileError* why) {
  FileError error;
  std::vector<StagedFile> staged(1);
  const bool ok = StageFile(name, bytes, staged[0], error) && CommitFiles(staged, error);
  if (!ok && why) *why = error;
  return ok;
}

bool ReadFileBack(const char* name, std::vector<uint8_t>& bytes, size_t max_other) {
  bytes.clear();
  if (!name || !*name) return false;
  const int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  size_t limit = 0;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    Table& t = Files();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::string path = AbsolutePath(name);
    bool known_name = false, known_file = false;
    for (const OwnFile& f : t.files) {
      if (f.path == path) known_name = true;
      if (Refers(f, st)) {
        known_file = true;
        limit = f.size;
      }
    }
    if (known_name || known_file) {
      ok = known_file;  // one of ours, read as written
    } else {
      limit = max_other;
      ok = static_cast<uint64_t>(st.st_size) <= max_other;
    }
  }
  if (ok) {
    const size_t want = std::min<size_t>(limit, static_cast<size_t>(st.st_size));
    bytes.resize(want);
    size_t done = 0;
    while (done < want) {
      const ssize_t n = read(fd, bytes.data() + done, want - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    ok = done > 0 || want == 0;
  }
  close(fd);
  if (!ok) bytes.clear();
  return ok;
}

bool DeleteOwnFile(const std::string& name) {
  Table& t = Files();
  std::lock_guard<std::mutex> lock(t.mutex);
  const std::string path = AbsolutePath(name);
  for (auto it = t.files.begin(); it != t.files.end(); ++it) {
    if (it->path != path) continue;
    struct stat st {};
    const bool ours = lstat(path.c_str(), &st) == 0 && Refers(*it, st);
    const bool deleted = ours && unlink(path.c_str()) == 0;
    // Closed only now: while it was open, no other file could have been given its inode.
    close(it->fd);
    t.files.erase(it);
    return deleted;
  }
  return false;
}

void DeleteOwnFiles() {
  std::vector<std::string> paths;
  {
    Table& t = Files();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const OwnFile& f : t.files) paths.push_back(f.path);
  }
  for (const std::string& p : paths) DeleteOwnFile(p);
}

size_t OwnFileCount() {
  Table& t = Files();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.files.size();
}

}  // namespace platform
