// shell/extract.cpp — safe extraction of embedded resources into the working directory.
#include "shell/extract.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system.h"

void WrittenFiles::Record(const WrittenFile& file) {
  for (WrittenFile& f : files_)
    if (f.name == file.name) {
      f = file;
      return;
    }
  files_.push_back(file);
}

bool WrittenFiles::DeleteIfOurs(const std::string& name) {
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (it->name != name) continue;
    struct stat st {};
    const bool ours = lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                      st.st_dev == it->device && st.st_ino == it->inode;
    files_.erase(it);
    return ours && DeleteFileA(name.c_str());
  }
  return false;
}

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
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
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

}  // namespace

void ExtractResource(const std::string& resource_name, const std::string& file_name,
                     int& extracted_count, WrittenFiles& written) {
  const ResourceBlob* blob = FindResourceBlob(resource_name, RT_RCDATA);
  if (!blob) return;

  // mkstemp creates the file with O_CREAT | O_EXCL: it never opens anything that already exists,
  // symlinks included.
  std::string temp = "." + file_name + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return;
  struct stat st {};
  bool ok = fchmod(fd, 0666 & ~ProcessUmask()) == 0 && WriteAll(fd, blob->data, blob->size) && fstat(fd, &st) == 0 &&
            static_cast<size_t>(st.st_size) == blob->size;
  ok = (close(fd) == 0) && ok;
  // rename replaces whatever the name held (a file or a symlink itself), atomically.
  if (ok) ok = rename(temp.c_str(), file_name.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return;
  }
  written.Record({file_name, st.st_dev, st.st_ino});
  ++extracted_count;
}
