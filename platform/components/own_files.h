// platform/components/own_files.h — files the process writes for its own later use (a font file to
// register, songs to load) and reads back, safely:
// - a file is written as a fresh temporary file beside its name (created exclusively, so nothing
//   planted is ever opened), completely, and only then renamed over the name; a set of files goes
//   into place only once every one of them has been written, so a failure changes no name;
// - every file written stays open until it is deleted, so its inode number cannot be handed to
//   another file meanwhile: the name refers to our file exactly when it has our file's device and
//   inode;
// - each file is kept by the descriptor of its directory and its name in it, so a directory above
//   renamed meanwhile does not lose it;
// - reading back never follows a link and never blocks (a FIFO, a device), takes only a regular
//   file, and only as many bytes as were written;
// - deleting removes a name only while it still refers to the file written; the file is closed
//   first, since some file systems (FUSE ones) cannot remove a file that is still open.
// Names are taken relative to the working directory at the time of the call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// An open directory (a descriptor the files in it are reached by).
struct DirHandle;

// A file written under a temporary name, not yet in place.
struct StagedFile {
  std::string name;  // the name it goes to, as given
  std::string temp;  // its temporary name, in the same directory
  int fd = -1;
  size_t size = 0;
  std::shared_ptr<DirHandle> dir;  // the directory of both names
};

// Why a write or commit failed: the file's name and the system's error number.
struct FileError {
  std::string name;
  int error = 0;
};

// Writes the bytes into a new temporary file in name's directory. False (with nothing left
// behind) when it cannot be created or fully written.
bool StageFile(const std::string& name, std::span<const uint8_t> bytes, StagedFile& staged,
               FileError& why);
// Renames every staged file over its name and keeps it as one of the process's own files. A name
// that holds a directory cannot take a file: then, before anything is renamed, every temporary
// file is removed and the names stay as they were. On success the list is emptied.
bool CommitFiles(std::vector<StagedFile>& staged, FileError& why);
// Removes the temporary files of a list that is not committed.
void DiscardFiles(std::vector<StagedFile>& staged);
// StageFile and CommitFiles for one file.
bool WriteOwnFile(const std::string& name, std::span<const uint8_t> bytes,
                  FileError* why = nullptr);

// Reads a file back. A name the process wrote must still refer to that very file, and is read up
// to the size written; any other name must be a regular file of at most max_other bytes. Links are
// not followed, and opening never waits (a FIFO or device under the name is refused). False with
// bytes empty on any failure.
bool ReadFileBack(const char* name, std::vector<uint8_t>& bytes,
                  size_t max_other = size_t{64} << 20);

// Deletes a file the process wrote, when the name still refers to it; the file is then forgotten.
// True when it was deleted.
bool DeleteOwnFile(const std::string& name);
// Deletes every file still held (as DeleteOwnFile) and forgets them all. Returns how many files
// still under their names could not be deleted, here and by DeleteOwnFile since the last call.
size_t DeleteOwnFiles();
// How many files are held.
size_t OwnFileCount();

}  // namespace platform
