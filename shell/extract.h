// shell/extract.h — writing embedded resources out as files in the working directory, safely:
// through a fresh temporary file renamed over the name, remembering exactly what was written so
// that exit deletes only those files.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// A file this run wrote: its name and the identity of what was written under it.
struct WrittenFile {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
};

class WrittenFiles {
 public:
  void Record(const WrittenFile& file);
  // Deletes the file of that name when this run wrote it and the name still refers to the very
  // file written (same device and inode, a regular file). True when it deleted it.
  bool DeleteIfOurs(const std::string& name);
  void Clear() { files_.clear(); }

 private:
  std::vector<WrittenFile> files_;
};

// Copies the RT_RCDATA resource into the file (relative to the working directory): the bytes go to
// a new temporary file in the same directory, created exclusively, written completely and closed,
// then renamed over the name, so a symlink planted under the name is replaced and never followed,
// and no half-written file is ever left under the name. On success the file is recorded and
// ExtractedCount is incremented; on any failure nothing is left behind and nothing is counted.
void ExtractResource(const std::string& resource_name, const std::string& file_name,
                     int& extracted_count, WrittenFiles& written);
