// The private run directory: directories of runs that are gone are cleared of our own files only
// (a user's file in one is never deleted), with or without their lock; leaving it works where a
// file cannot be removed while it is open (as on FUSE) and after its parent was renamed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "assets/catalogue.h"
#include "assets/embedded.h"
#include "platform/components/own_files.h"
#include "shell/run_dir.h"
#include "show_support.h"

namespace {

// While set, removing a file that this process has open fails with EBUSY, the way a file system
// that cannot remove an open file behaves (FUSE renames it away instead, which leaves the
// directory just as non-empty).
bool g_busy_while_open = false;

bool OpenInThisProcess(int dirfd, const char* path) {
  struct stat target {};
  if (fstatat(dirfd, path, &target, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(target.st_mode))
    return false;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return false;
  bool open = false;
  while (const dirent* e = readdir(fds)) {
    struct stat st {};
    if (e->d_name[0] != '.' && fstat(std::atoi(e->d_name), &st) == 0 &&
        st.st_dev == target.st_dev && st.st_ino == target.st_ino)
      open = true;
  }
  closedir(fds);
  return open;
}

}  // namespace

extern "C" int unlinkat(int dirfd, const char* path, int flags) {
  using Real = int (*)(int, const char*, int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "unlinkat"));
  if (g_busy_while_open && !(flags & AT_REMOVEDIR) && OpenInThisProcess(dirfd, path)) {
    errno = EBUSY;
    return -1;
  }
  return real(dirfd, path, flags);
}

extern "C" int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }

namespace {

namespace fs = std::filesystem;

std::span<const uint8_t> Song(int n) { return assets::FindEmbedded(assets::SongDataFile(n)); }

void Write(const fs::path& p, std::span<const uint8_t> bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}
void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A directory's entries, sorted, space separated ("name/" for a directory, "name@" for a link).
std::string Entries(const fs::path& dir) {
  std::map<std::string, int> names;
  for (const auto& e : fs::directory_iterator(dir))
    names[e.path().filename().string() + (e.is_symlink() ? "@" : e.is_directory() ? "/" : "")] = 0;
  std::string out;
  for (const auto& [n, _] : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// Sets a directory's time of change a minute back, as if it had been left long ago.
void MakeOld(const fs::path& dir) {
  const timespec times[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

TEST(RunDir, DirectoriesOfGoneRunsLoseOnlyOurFiles) {
  TempDir parent;
  const fs::path p = parent.path();
  struct Dir {
    const char* name;
    mode_t mode;
    bool lock, old;
    std::function<void(const fs::path&)> fill;
    const char* after;  // what is left in it; nullptr: removed
  };
  const std::span<const uint8_t> s2 = Song(2);
  const Dir dirs[] = {
      // Killed in the middle of the show: our files, a half-written one, the lock.
      {"marrowtune1-dead01", 0700, true, false,
       [&](const fs::path& d) {
         Write(d / "MOD01.xm", Song(1));
         Write(d / ".MOD02.mod.Ab12Cd", s2.first(s2.size() / 2));
       },
       nullptr},
      // The user keeps files there: ours go, theirs (under our names too) stay.
      {"marrowtune1-dead02", 0700, true, false,
       [&](const fs::path& d) {
         Write(d / "topaz.fon", assets::FindEmbedded(assets::kFontFile));
         WriteText(d / "MOD03.mod", "the user's own song");
         WriteText(d / "my_notes.txt", "notes");
         Write(d / ".MOD04.mod.Zz99Yy", Song(5));  // not the start of MOD04's bytes
       },
       ".MOD04.mod.Zz99Yy MOD03.mod my_notes.txt"},
      // Killed before its lock was in place, long ago: gone with its temporary lock.
      {"marrowtune1-nolk01", 0700, false, true,
       [](const fs::path& d) { WriteText(d / ".lock.Qw12Er", ""); }, nullptr},
      // A lock renamed away by a file system, long ago: the directory is no run's.
      {"marrowtune1-nolk02", 0700, false, true,
       [](const fs::path& d) { Write(d / "MOD06.mod", Song(6)); }, nullptr},
      // Without a lock but just made: a run is setting it up.
      {"marrowtune1-nolk03", 0700, false, false, [](const fs::path&) {}, ""},
      // Only a file of somebody else's, no lock: said before, left quietly.
      {"marrowtune1-nolk04", 0700, false, true,
       [](const fs::path& d) { WriteText(d / ".fuse_hidden0000000100000002", "x"); },
       ".fuse_hidden0000000100000002"},
      {"marrowtune1-open01", 0755, true, true,
       [](const fs::path& d) { Write(d / "MOD01.xm", Song(1)); },
       "MOD01.xm lock"},  // not private: not ours
      {"marrowtune1-x", 0700, true, true, [](const fs::path& d) { Write(d / "MOD01.xm", Song(1)); },
       "MOD01.xm lock"},  // not a name mkdtemp makes
  };
  for (const Dir& d : dirs) {
    fs::create_directory(p / d.name);
    d.fill(p / d.name);
    if (d.lock) WriteText(p / d.name / "lock", "");
    chmod((p / d.name).c_str(), d.mode);
    if (d.old) MakeOld(p / d.name);
  }
  // A live run holds its lock; another, whose lock somebody removed, works in its directory.
  fs::create_directory(p / "marrowtune1-live01");
  Write(p / "marrowtune1-live01" / "MOD01.xm", Song(1));
  WriteText(p / "marrowtune1-live01" / "lock", "");
  chmod((p / "marrowtune1-live01").c_str(), 0700);
  const int held = open((p / "marrowtune1-live01" / "lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  fs::create_directory(p / "marrowtune1-live02");
  Write(p / "marrowtune1-live02" / "MOD01.xm", Song(1));
  chmod((p / "marrowtune1-live02").c_str(), 0700);
  MakeOld(p / "marrowtune1-live02");
  const pid_t worker = fork();
  ASSERT_GE(worker, 0);
  if (worker == 0) {
    if (chdir((p / "marrowtune1-live02").c_str()) != 0) _exit(1);
    pause();
    _exit(0);
  }
  for (int i = 0; i < 200; ++i) {
    struct stat a {
    }, b{};
    if (stat(("/proc/" + std::to_string(worker) + "/cwd").c_str(), &a) == 0 &&
        stat((p / "marrowtune1-live02").c_str(), &b) == 0 && a.st_ino == b.st_ino)
      break;
    usleep(10000);
  }
  fs::create_directory(p / "elsewhere");
  fs::create_directory_symlink(p / "elsewhere", p / "marrowtune1-link01");

  testing::internal::CaptureStderr();
  const int removed = ClearStaleRunDirectories(p);
  const std::string said = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  const int removed_again = ClearStaleRunDirectories(p);
  const std::string said_again = testing::internal::GetCapturedStderr();
  kill(worker, SIGKILL);
  waitpid(worker, nullptr, 0);
  close(held);

  EXPECT_EQ(removed, 3);
  EXPECT_EQ(removed_again, 0);
  EXPECT_EQ(said, "Marrowtune1: the run directory " + (p / "marrowtune1-dead02").string() +
                      " of an earlier run is left: it holds files the program did not write\n");
  EXPECT_EQ(said_again, "");  // named once
  for (const Dir& d : dirs) {
    SCOPED_TRACE(d.name);
    if (!d.after) {
      EXPECT_FALSE(fs::exists(p / d.name));
    } else {
      ASSERT_TRUE(fs::is_directory(p / d.name));
      EXPECT_EQ(Entries(p / d.name), d.after);
    }
  }
  EXPECT_EQ(ReadAll(p / "marrowtune1-dead02" / "MOD03.mod"), "the user's own song");
  EXPECT_EQ(Entries(p / "marrowtune1-live01"), "MOD01.xm lock");
  EXPECT_EQ(Entries(p / "marrowtune1-live02"), "MOD01.xm");
  EXPECT_EQ(Entries(p),
            "elsewhere/ marrowtune1-dead02/ marrowtune1-link01@ marrowtune1-live01/ "
            "marrowtune1-live02/ marrowtune1-nolk03/ marrowtune1-nolk04/ "
            "marrowtune1-open01/ marrowtune1-x/");
}

// One run's directory from entering it to leaving it, with our files written in it, and what
// happens in between.
struct Leaving {
  const char* name;
  bool busy_while_open;                                  // files open cannot be removed
  std::function<void(const fs::path& run)> meanwhile;    // done while the run is in its directory
  std::function<fs::path(const fs::path& parent)> seen;  // where the run directory is then
};

TEST(RunDir, LeavingRemovesEverythingOfOursWhereverTheDirectoryIsNow) {
  const Leaving cases[] = {
      {"Plain", false, {}, {}},
      {"LockCannotBeRemovedWhileOpen", true, {}, {}},
      {"ParentRenamed", false,
       [](const fs::path& run) {
         fs::rename(run.parent_path(), run.parent_path().string() + "-moved");
       },
       [](const fs::path& parent) { return fs::path(parent.string() + "-moved"); }},
  };
  for (const Leaving& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir top, start;
    const fs::path parent = fs::path(top.path()) / "runtime";
    fs::create_directory(parent);
    const fs::path old = fs::current_path();
    fs::current_path(start.path());
    RunDirectory run;
    run.Begin("", {parent.string()});
    ASSERT_TRUE(run.EnterNext());
    const fs::path path = run.Path();
    EXPECT_EQ(fs::current_path(), path);
    for (const char* name : {"topaz.fon", "MOD01.xm"})
      ASSERT_TRUE(platform::WriteOwnFile(name, Song(1)));
    EXPECT_EQ(Entries(path), "MOD01.xm lock topaz.fon");
    if (c.meanwhile) c.meanwhile(path);
    g_busy_while_open = c.busy_while_open;
    testing::internal::CaptureStderr();
    run.Leave();
    const std::string said = testing::internal::GetCapturedStderr();
    g_busy_while_open = false;
    EXPECT_EQ(fs::current_path(), fs::path(start.path()));
    fs::current_path(old);
    const fs::path now = c.seen ? c.seen(parent) : parent;
    EXPECT_EQ(Entries(now), "");
    EXPECT_EQ(said, "");
    EXPECT_EQ(platform::OwnFileCount(), 0u);
  }
}

// A directory left with a file that is not ours keeps that file and says so; the lock goes, so
// no later start takes it for a live run's or removes anything in it.
TEST(RunDir, LeavingKeepsAFileThatIsNotOursAndSaysSo) {
  TempDir parent, start;
  const fs::path old = fs::current_path();
  fs::current_path(start.path());
  RunDirectory run;
  run.Begin("", {parent.path()});
  ASSERT_TRUE(run.EnterNext());
  const fs::path path = run.Path();
  ASSERT_TRUE(platform::WriteOwnFile("MOD03.mod", Song(3)));
  WriteText("MOD03.mod.new", "the user's own song");
  fs::rename("MOD03.mod.new", "MOD03.mod");
  WriteText("my_notes.txt", "notes");
  testing::internal::CaptureStderr();
  run.Leave();
  const std::string said = testing::internal::GetCapturedStderr();
  fs::current_path(old);
  EXPECT_EQ(said, "Marrowtune1: the run directory " + path.string() +
                      " is left: it holds files this run did not write\n");
  EXPECT_EQ(Entries(path), "MOD03.mod my_notes.txt");
  MakeOld(path);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ClearStaleRunDirectories(parent.path()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadAll(path / "MOD03.mod"), "the user's own song");
  EXPECT_EQ(ReadAll(path / "my_notes.txt"), "notes");
}

}  // namespace
