// shell/extract.cpp — safe extraction of embedded resources into the working directory.
#include "shell/extract.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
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

bool WrittenFiles::Wrote(const std::string& name) const {
  for (const WrittenFile& f : files_)
    if (f.name == name) return true;
  return false;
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
  // The permissions a plain create would give: 0666 less the process's umask.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  bool ok = fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, blob->data, blob->size) && fstat(fd, &st) == 0 &&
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
