// shell/run_dir.h — the run directory: where the program writes its files and which is its working
// directory while it runs.
//
// By default it is a new private directory of its own (mode 0700, a unique name made by mkdtemp)
// under the first usable parent of $XDG_RUNTIME_DIR, $TMPDIR and /tmp, so nothing in the directory
// the program was started from is ever written. The run holds an exclusive flock on the file
// "lock" inside it for its whole life, and reaches the directory by descriptor, so a directory
// above it renamed meanwhile changes nothing. A directory of a run that is gone (its lock can be
// taken, or it has no lock and no live process in it) is cleared by the next start: only what a
// run writes goes (our names holding our bytes, our lock), and the directory itself only when
// that empties it. A directory is only ever touched when it is ours by name, owner and mode.
// Alternatively a named directory (made when missing) is the run directory; it is kept.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

class RunDirectory {
 public:
  // given: empty for a private directory under the first usable of parents; else that directory.
  void Begin(const std::string& given, std::vector<std::string> parents);
  // Makes the next candidate directory and changes into it. False when no candidate is left;
  // Failures() then says why each one failed.
  bool EnterNext();
  // Notes why the current directory could not take the files.
  void Fail(const std::string& reason);
  // Deletes the files this run wrote (only while their names still refer to them), gives the
  // lock up, removes a private directory and changes back to the directory the run started in.
  // Safe to call more than once, and with nothing entered.
  void Leave();

  // The directory entered, "" when none.
  const std::string& Path() const { return path_; }
  // One line per failed candidate: "DIR: reason".
  const std::vector<std::string>& Failures() const { return failures_; }

 private:
  bool EnterPrivate(const std::string& parent);
  bool EnterGiven(const std::string& dir);
  std::string given_;
  std::vector<std::string> parents_;
  size_t next_ = 0;
  void RemovePrivate(size_t kept);
  std::string path_;
  bool private_ = false;
  int start_fd_ = -1;   // the directory the run started in
  int parent_fd_ = -1;  // a private directory's parent
  int dir_fd_ = -1;     // the private directory itself
  std::string base_;    // its name in the parent
  int lock_fd_ = -1;
  std::vector<std::string> failures_;
};

// The run directory of the running program.
extern RunDirectory RunDir;

// The parents a private run directory may be made under, in order of preference: those of
// $XDG_RUNTIME_DIR and $TMPDIR that are set to an absolute path, then /tmp.
std::vector<std::string> DefaultRunParents();

// The prefix of a private run directory's name; mkdtemp adds six characters.
inline constexpr const char* kRunDirPrefix = "marrowtune1-";

// Clears the run directories in parent left by runs that are gone: named like ours, a directory
// (not a link) owned by this user with mode 0700, either holding a "lock" file nobody holds, or
// without one, unchanged for a few seconds, and no process's working directory. Only the files a
// run writes are removed (our names with our bytes, a partly written temporary file of ours, the
// lock); the directory goes when that leaves it empty, else a message names it, once (later
// starts find nothing of ours in it and leave it quietly). Returns how many were removed.
int ClearStaleRunDirectories(const std::string& parent);
