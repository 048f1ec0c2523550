// platform/components/own_files.cpp — the process's own files: written through temporary files
// renamed into place, held open while they exist and kept by their directory's descriptor, read
// back without following links or blocking, deleted only while the name still refers to them.
#include "platform/components/own_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace platform {

struct DirHandle {
  int fd = -1;  // O_PATH: reaches the directory's entries, reads and writes nothing itself
  dev_t device = 0;
  ino_t inode = 0;
  ~DirHandle() {
    if (fd >= 0) close(fd);
  }
  bool Same(const DirHandle& other) const { return device == other.device && inode == other.inode; }
};

namespace {

struct OwnFile {
  std::shared_ptr<DirHandle> dir;
  std::string base;  // the name in dir
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  size_t size = 0;
};

struct Table {
  std::mutex mutex;
  std::vector<OwnFile> files;
  size_t kept = 0;  // files of ours that could not be deleted, since DeleteOwnFiles last ran
};

Table& Files() {
  static Table table;
  return table;
}

// A name split into its directory (opened) and its last part. Null when the directory cannot be
// opened or the name has no last part.
std::shared_ptr<DirHandle> OpenDirOf(const std::string& name, std::string& base) {
  const size_t slash = name.rfind('/');
  base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") {
    errno = EINVAL;
    return nullptr;
  }
  const std::string dir = slash == std::string::npos ? std::string(".")
                          : slash == 0               ? std::string("/")
                                                     : name.substr(0, slash);
  auto handle = std::make_shared<DirHandle>();
  handle->fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (handle->fd < 0 || fstat(handle->fd, &st) != 0) return nullptr;
  handle->device = st.st_dev;
  handle->inode = st.st_ino;
  return handle;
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

// A new file beside base in dir, created exclusively (never opening anything that exists, links
// included) under ".BASE.XXXXXX" with a random tail, with the permissions a plain create gives.
int CreateTemp(const DirHandle& dir, const std::string& base, std::string& temp) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      for (unsigned char& r : random) r = static_cast<unsigned char>(std::rand());
    }
    temp.assign(1, '.');
    temp.append(base);
    temp.push_back('.');
    for (const unsigned char r : random) temp.push_back(kChars[r % (sizeof kChars - 1)]);
    const int fd =
        openat(dir.fd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Removes a temporary file when its name still holds the file we made.
void RemoveTemp(const StagedFile& f) {
  struct stat held {
  }, named{};
  if (f.dir && f.fd >= 0 && fstat(f.fd, &held) == 0 &&
      fstatat(f.dir->fd, f.temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    unlinkat(f.dir->fd, f.temp.c_str(), 0);
}

bool Refers(const OwnFile& f, const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_dev == f.device && st.st_ino == f.inode;
}

bool SameName(const OwnFile& f, const DirHandle& dir, const std::string& base) {
  return f.base == base && f.dir->Same(dir);
}

// Deletes the file's name when it still refers to the file, and closes the file (before the
// unlink: while it was open, no other file could have been given its inode, and a file system
// that cannot remove an open file removes a closed one). Called with the table locked.
bool DeleteEntry(Table& t, OwnFile& f) {
  struct stat st {};
  const bool ours =
      fstatat(f.dir->fd, f.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && Refers(f, st);
  close(f.fd);
  f.fd = -1;
  if (!ours) return false;
  if (unlinkat(f.dir->fd, f.base.c_str(), 0) == 0) return true;
  ++t.kept;
  return false;
}

}  // namespace

bool StageFile(const std::string& name, std::span<const uint8_t> bytes, StagedFile& staged,
               FileError& why) {
  why = {name, 0};
  std::string base;
  std::shared_ptr<DirHandle> dir = OpenDirOf(name, base);
  if (!dir) {
    why.error = errno;
    return false;
  }
  std::string temp;
  const int fd = CreateTemp(*dir, base, temp);
  if (fd < 0) {
    why.error = errno;
    return false;
  }
  struct stat st {};
  bool ok = WriteAll(fd, bytes.data(), bytes.size());
  if (ok && fstat(fd, &st) != 0) ok = false;
  if (ok && static_cast<size_t>(st.st_size) != bytes.size()) {
    errno = EIO;
    ok = false;
  }
  if (!ok) {
    why.error = errno;
    close(fd);
    unlinkat(dir->fd, temp.c_str(), 0);
    return false;
  }
  staged = StagedFile{name, temp, fd, bytes.size(), std::move(dir)};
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
  auto base_of = [](const StagedFile& f) {
    const size_t slash = f.name.rfind('/');
    return slash == std::string::npos ? f.name : f.name.substr(slash + 1);
  };
  // A directory under a name would refuse the rename half way through the list.
  for (const StagedFile& f : staged) {
    struct stat st {};
    if (!f.dir || (fstatat(f.dir->fd, base_of(f).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISDIR(st.st_mode))) {
      why = {f.name, f.dir ? EISDIR : EINVAL};
      DiscardFiles(staged);
      return false;
    }
  }
  std::vector<OwnFile> placed;
  for (size_t i = 0; i < staged.size(); ++i) {
    StagedFile& f = staged[i];
    const std::string base = base_of(f);
    struct stat st {};
    // rename replaces whatever the name held (a file or a symlink itself), atomically.
    if (fstat(f.fd, &st) != 0 ||
        renameat(f.dir->fd, f.temp.c_str(), f.dir->fd, base.c_str()) != 0) {
      why = {f.name, errno};
      // Those already in place are ours now: delete them again; the rest are still temporary.
      {
        Table& t = Files();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (OwnFile& p : placed) DeleteEntry(t, p);
      }
      staged.erase(staged.begin(), staged.begin() + static_cast<std::ptrdiff_t>(i));
      DiscardFiles(staged);
      return false;
    }
    placed.push_back(OwnFile{f.dir, base, f.fd, st.st_dev, st.st_ino, f.size});
    f.fd = -1;
  }
  Table& t = Files();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (OwnFile& p : placed) {
    // A name written again replaces the older file of that name in the table.
    auto old = std::find_if(t.files.begin(), t.files.end(),
                            [&](const OwnFile& f) { return SameName(f, *p.dir, p.base); });
    if (old != t.files.end()) {
      close(old->fd);
      t.files.erase(old);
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
    std::string base;
    const std::shared_ptr<DirHandle> dir = OpenDirOf(name, base);
    Table& t = Files();
    std::lock_guard<std::mutex> lock(t.mutex);
    bool known_name = false, known_file = false;
    for (const OwnFile& f : t.files) {
      if (dir && SameName(f, *dir, base)) known_name = true;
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
  std::string base;
  const std::shared_ptr<DirHandle> dir = OpenDirOf(name, base);
  if (!dir) return false;
  Table& t = Files();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = std::find_if(t.files.begin(), t.files.end(),
                         [&](const OwnFile& f) { return SameName(f, *dir, base); });
  if (it == t.files.end()) return false;
  const bool deleted = DeleteEntry(t, *it);
  t.files.erase(it);
  return deleted;
}

size_t DeleteOwnFiles() {
  Table& t = Files();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (OwnFile& f : t.files) DeleteEntry(t, f);
  t.files.clear();
  return std::exchange(t.kept, 0);
}

size_t OwnFileCount() {
  Table& t = Files();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.files.size();
}

}  // namespace platform
