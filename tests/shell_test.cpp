// Start-up and shutdown on the virtual host, each run in a fresh working directory: the eleven
// files written and removed again, the font registered for the run only, files under our names
// that are not ours (existing files, planted symlinks, files replaced during the run), and every
// way start-up can fail: an unwritable directory, a full disk, no display, no window, no sound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "assets/catalogue.h"
#include "assets/embedded.h"
#include "audio/jukebox.h"
#include "audio/module_player.h"
#include "platform/components/fonts.h"
#include "platform/components/system.h"
#include "platform/host/host_virtual.h"
#include "shell/main_form.h"
#include "shell/program.h"
#include "shell/run_dir.h"
#include "show_support.h"
#include "stage/scene_state.h"

namespace {

namespace fs = std::filesystem;

const std::string kResourceError = "Marrowtune1: Internal resource error.\rPlease restart.";
const std::string kDisplayError = "Marrowtune1: Display mode cannot be changed (640x480 16bit)";

// The eleven names start-up writes, with the bytes that belong under each.
std::map<std::string, std::span<const uint8_t>> OurFiles() {
  std::map<std::string, std::span<const uint8_t>> files;
  files[assets::kFontFile] = assets::FindEmbedded(assets::kFontFile);
  for (int n = 1; n <= assets::kSongCount; ++n)
    files[assets::SongFileName(n)] = assets::FindEmbedded(assets::SongDataFile(n));
  return files;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What a directory holds, one short word per entry: "ours" for a regular file holding exactly
// the embedded bytes of its name, "symlink", "directory", or the quoted content of a small file.
using Listing = std::map<std::string, std::string>;
Listing List(const fs::path& dir) {
  static const auto ours = OurFiles();
  Listing out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink() || e.is_directory()) {
      out[name] = e.is_symlink() ? "symlink" : "directory";
      continue;
    }
    const std::string bytes = ReadAll(e.path());
    auto it = ours.find(name);
    if (it != ours.end() && bytes.size() == it->second.size() &&
        std::memcmp(bytes.data(), it->second.data(), bytes.size()) == 0)
      out[name] = "ours";
    else if (bytes.size() <= 40)
      out[name] = "'" + bytes + "'";
    else
      out[name] = std::to_string(bytes.size()) + " bytes";
  }
  return out;
}

Listing AllOurs() {
  Listing l;
  for (const auto& [name, bytes] : OurFiles()) l[name] = "ours";
  return l;
}

// What one run showed of itself.
struct Outcome {
  int status = -1;
  std::vector<std::string> boxes;  // message boxes, "CAPTION: TEXT"
  bool frames = false;             // any frame presented
  bool fullscreen = false;         // full screen at any point we looked
  bool font_during = false;        // "Topaz" registered once start-up has run
  bool font_after = false;
  int broadcasts = 0;   // font-list change broadcasts of the run
  Listing during;       // the directory once start-up has run
  Listing after;        // the directory after exit
  int64_t end_ms = -1;  // virtual time when the message loop ended
  int song = 0;         // CurrentSong then
  int phase = 0;        // ScenePhase then
  bool cursor_hidden_during = false;
  bool cursor_visible_after = false;
  bool windowed_after = false;  // the full screen left, the window gone
};

std::string Text(const Listing& l) {
  std::string s = "{";
  for (const auto& [name, what] : l) s += " " + name + ":" + what;
  return s + " }";
}

// The outcome in one line, so a whole expected outcome is compared at once.
std::string Summary(const Outcome& o) {
  std::string s = "status " + std::to_string(o.status) + "; boxes [";
  for (const auto& b : o.boxes) s += " \"" + b + "\"";
  s += " ]; frames " + std::string(o.frames ? "yes" : "no") + "; fullscreen " +
       (o.fullscreen ? "yes" : "no") + "; font " + (o.font_during ? "yes" : "no") + "/" +
       (o.font_after ? "yes" : "no") + "; broadcasts " + std::to_string(o.broadcasts) +
       "; during " + Text(o.during) + "; after " + Text(o.after) + "; loop ended at " +
       (o.end_ms < 0 ? "never" : std::to_string(o.end_ms) + " ms");
  return s;
}

using OnTick = std::function<void(TMainForm&, long tick)>;

// Where a run starts and writes: in start, with run_dir as its named run directory, or (run_dir
// empty) in a private run directory under parents.
struct Place {
  fs::path start;
  std::string run_dir;
  std::vector<std::string> parents;
};

// What a run showed of its run directory.
struct RunDirSeen {
  std::string path;  // the working directory once start-up has run
  mode_t mode = 0;
  Listing start_during;  // the start directory then
};

// Runs the program from place.start on a virtual host with config, calling on_tick after every
// tick.
Outcome RunAt(const Place& place, platform::VirtualHostConfig config, OnTick on_tick = {},
              platform::AudioSink* audio = nullptr, RunDirSeen* seen = nullptr) {
  Outcome out;
  std::error_code ec;
  const fs::path old = fs::current_path();
  fs::current_path(place.start);
  platform::VirtualHost host(config);
  host.SetAudioSink(audio);
  platform::SetHost(&host);
  const int broadcasts = fonts::FontChangeBroadcasts();
  auto look = [&] { out.fullscreen = out.fullscreen || host.Fullscreen(); };
  ProgramHooks hooks;
  hooks.run_dir = place.run_dir;
  hooks.run_parents = place.parents;
  hooks.form_created = [&](TMainForm&) {
    look();
    out.during = List(".");
    if (seen) {
      seen->path = fs::current_path().string();
      struct stat st {};
      if (stat(".", &st) == 0) seen->mode = st.st_mode & 07777;
      seen->start_during = List(place.start);
    }
    out.font_during = fonts::IsRegistered("Topaz");
    out.cursor_hidden_during = !host.CursorVisible();
  };
  hooks.tick = [&](TMainForm& form, const TickRecord& r) {
    look();
    if (on_tick) on_tick(form, r.tick);
  };
  hooks.loop_ended = [&](TMainForm&) {
    look();
    out.end_ms = host.NowNs() / 1'000'000;
    out.song = CurrentSong;
    out.phase = ScenePhase;
  };
  out.status = RunProgram(hooks);
  look();
  out.boxes = host.MessageBoxes();
  out.frames = host.PresentCount() > 0;
  out.font_after = fonts::IsRegistered("Topaz");
  out.broadcasts = fonts::FontChangeBroadcasts() - broadcasts;
  out.cursor_visible_after = host.CursorVisible();
  out.windowed_after = !host.Fullscreen() && !host.WindowOpen();
  out.after = List(place.run_dir.empty() ? place.start : fs::path(place.run_dir));
  if (fs::current_path(ec) != place.start)
    out.after["(working directory)"] = "not the start directory";
  platform::SetHost(nullptr);
  fs::current_path(old, ec);  // an unprivileged child may not get back: it ends anyway
  return out;
}

// A run with dir as its named run directory, started there.
Outcome RunIn(const fs::path& dir, platform::VirtualHostConfig config, OnTick on_tick = {},
              platform::AudioSink* audio = nullptr) {
  return RunAt({dir, dir.string(), {}}, std::move(config), std::move(on_tick), audio);
}

// As an unprivileged user when running as root (root writes anywhere); "" when that worked.
std::string DropPrivileges() {
  if (geteuid() != 0) return "";
  if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
      setresuid(65534, 65534, 65534) != 0)
    return "SKIP cannot switch to an unprivileged user";
  return "";
}

// ---- a normal start and end, with whatever the directory held before ----

// Plants files in the working directory (dir) and outside it (outside), before or during a run.
using Planter = std::function<void(const fs::path& dir, const fs::path& outside)>;

struct NormalCase {
  const char* name;
  Planter before;    // before the run
  Planter at_tick2;  // from within the run, at its second tick
  Listing after;     // the working directory after exit
};

// Replaces name the way another program would: a new file renamed over it.
Planter Replace(std::string name, Planter make) {
  return [name, make](const fs::path& dir, const fs::path& outside) {
    make(dir, outside);
    fs::rename(dir / "new", dir / name);
  };
}

void Precious(const fs::path&, const fs::path& outside) {
  WriteText(outside / "precious.fon", "precious font");
  WriteText(outside / "precious.mod", "precious song");
}
const Listing kPreciousKept = {{"precious.fon", "'precious font'"},
                               {"precious.mod", "'precious song'"}};

class NormalRun : public ::testing::TestWithParam<NormalCase> {};

TEST_P(NormalRun, WritesOurFilesForTheRunAndRemovesOnlyThose) {
  const NormalCase& c = GetParam();
  TempDir dir, outside;
  Precious(dir.path(), outside.path());
  if (c.before) c.before(dir.path(), outside.path());
  platform::VirtualHostConfig config;
  config.seed = 7;
  // Past the colour bars, so the last song is loaded from its file and playing at exit.
  config.quit_at_ms = 5000;
  const Outcome o = RunIn(dir.path(), config, [&](TMainForm&, long tick) {
    if (tick == 2 && c.at_tick2) c.at_tick2(dir.path(), outside.path());
  });

  Outcome want;
  want.status = 0;
  want.frames = want.fullscreen = want.font_during = true;
  want.broadcasts = 2;  // registration and removal
  want.during = AllOurs();
  want.after = c.after;
  want.end_ms = config.quit_at_ms;
  EXPECT_EQ(Summary(o), Summary(want));
  EXPECT_EQ(Text(List(outside.path())), Text(kPreciousKept));
  EXPECT_TRUE(o.cursor_hidden_during);
  EXPECT_TRUE(o.cursor_visible_after);
  EXPECT_TRUE(o.windowed_after);
  EXPECT_EQ(o.song, 10);
}

const NormalCase kNormalCases[] = {
    {"EmptyDirectory", nullptr, nullptr, {}},
    {"ExistingFilesOverwrittenAndDeleted",
     [](const fs::path& dir, const fs::path&) {
       for (const auto& [name, bytes] : OurFiles()) WriteText(dir / name, "old " + name);
       fs::permissions(dir / "MOD03.mod", fs::perms::owner_read | fs::perms::group_read);
     },
     nullptr,
     {}},
    {"PlantedSymlinksReplacedNotFollowed",
     [](const fs::path& dir, const fs::path& outside) {
       fs::create_symlink(outside / "precious.fon", dir / "topaz.fon");
       fs::create_symlink(outside / "precious.mod", dir / "MOD05.mod");
       // Dangling: following it would create a file outside.
       fs::create_symlink(outside / "created.mod", dir / "MOD10.mod");
     },
     nullptr,
     {}},
    {"ForeignSongFileKept",
     nullptr,
     Replace("MOD03.mod",
             [](const fs::path& dir, const fs::path&) { WriteText(dir / "new", "foreign"); }),
     {{"MOD03.mod", "'foreign'"}}},
    {"ForeignFontFileKept",
     nullptr,
     Replace("topaz.fon",
             [](const fs::path& dir, const fs::path&) { WriteText(dir / "new", "foreign"); }),
     {{"topaz.fon", "'foreign'"}}},
    {"SymlinkReplacingSongKept",
     nullptr,
     Replace("MOD07.mod",
             [](const fs::path& dir, const fs::path& outside) {
               fs::create_symlink(outside / "precious.mod", dir / "new");
             }),
     {{"MOD07.mod", "symlink"}}},
};

INSTANTIATE_TEST_SUITE_P(Shell, NormalRun, ::testing::ValuesIn(kNormalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- start-up that cannot write its files ----

// A file of the user's under one of our names, which a failed start must leave alone.
const std::string kUserFile = "user file";

std::function<std::string()> FileSizeLimit(rlim_t bytes) {
  return [bytes] {
    const rlimit limit{bytes, bytes};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "SKIP cannot set a file-size limit";
  };
}

struct ErrorCase {
  std::string name;
  Planter before;                        // before the run, as the directory's owner
  std::function<std::string()> confine;  // in the child, before the run: "" or "SKIP why"
  Listing during, after;
};

// The user's files under every one of our names.
void UserFilesUnderOurNames(const fs::path& dir) {
  for (const auto& [name, bytes] : OurFiles()) WriteText(dir / name, kUserFile + " " + name);
}
Listing UserFilesListing() {
  Listing l;
  for (const auto& [name, bytes] : OurFiles()) l[name] = "'" + kUserFile + " " + name + "'";
  return l;
}

// With a named run directory: every file is written under a temporary name first, and nothing is
// renamed into place unless all were written, so a failed start leaves the directory as it was.
TEST(Shell, ResourceErrorInANamedDirectoryEndsWithFailureAndChangesNothing) {
  // The largest of our files, and a limit that only it exceeds.
  size_t largest_size = 0;
  for (const auto& [name, bytes] : OurFiles()) largest_size = std::max(largest_size, bytes.size());
  const Listing users = UserFilesListing();
  Listing with_directory = users;
  with_directory["MOD04.mod"] = "directory";
  const std::vector<ErrorCase> cases = {
      {"ReadOnlyDirectory",
       [](const fs::path& dir, const fs::path&) {
         UserFilesUnderOurNames(dir);
         chmod(dir.c_str(), 0555);
       },
       DropPrivileges, users, users},
      {"DiskFullForEveryFile",
       [](const fs::path& dir, const fs::path&) { UserFilesUnderOurNames(dir); },
       FileSizeLimit(100), users, users},
      // Ten files could be written, the largest not: none of the ten replaces the user's.
      {"DiskFullForTheLargestFile",
       [](const fs::path& dir, const fs::path&) { UserFilesUnderOurNames(dir); },
       FileSizeLimit(largest_size - 1), users, users},
      // A name that cannot be replaced by a file, found before any name is replaced.
      {"DirectoryUnderASongName",
       [](const fs::path& dir, const fs::path&) {
         UserFilesUnderOurNames(dir);
         fs::remove(dir / "MOD04.mod");
         fs::create_directory(dir / "MOD04.mod");
       },
       [] { return std::string(); }, with_directory, with_directory},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.before(dir.path(), dir.path());
    const std::string got = InChild([&] {
      const std::string confined = c.confine();
      if (!confined.empty()) return confined;
      platform::VirtualHostConfig config;
      config.quit_at_ms = 10000;
      return Summary(RunIn(dir.path(), config));
    });
    chmod(dir.path().c_str(), 0700);
    if (got.rfind("SKIP", 0) == 0) {
      std::printf("[  SKIPPED ] %s: %s\n", c.name.c_str(), got.c_str() + 5);
      continue;
    }
    Outcome want;
    want.status = 1;
    want.boxes = {kResourceError};
    want.during = c.during;
    want.after = c.after;
    want.end_ms = 0;  // at once, without a frame
    EXPECT_EQ(got, Summary(want));
  }
}

// The record tool, run as an unprivileged user in a directory that user cannot write.
TEST(Shell, RecordToolReportsTheResourceErrorInAReadOnlyDirectory) {
  const std::string tool = MT_BINARY_DIR "/bin/marrowtune1-record";
  std::string as_user;
  if (geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null 2>&1") == 0)
      as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    else if (std::system("command -v runuser >/dev/null 2>&1") == 0)
      as_user = "runuser -u nobody -- ";
    else
      GTEST_SKIP() << "neither setpriv nor runuser is available to run as an unprivileged user";
    if (std::system((as_user + "test -x " + tool).c_str()) != 0)
      GTEST_SKIP() << "the unprivileged user cannot reach " << tool;
  }
  TempDir dir, logs;
  UserFilesUnderOurNames(dir.path());
  chmod(dir.path().c_str(), 0555);
  const std::string err = logs.path() + "/stderr";
  const int rc = std::system(
      (as_user + tool + " --seconds 5 --seed 3 --trace /dev/null --dir " + dir.path() + " 2>" + err)
          .c_str());
  const Listing after = List(dir.path());
  chmod(dir.path().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  // The box, and the same text with the directory and the system's reason.
  EXPECT_EQ(ReadAll(err),
            "Marrowtune1: Internal resource error. Please restart.\n"
            "Marrowtune1: " +
                dir.path() +
                ": cannot write topaz.fon: Permission denied\n"
                "message box: Marrowtune1: Internal resource error.\\nPlease restart.\n");
  EXPECT_EQ(Text(after), Text(UserFilesListing()));
}

// ---- no display, no window, no sound device ----

class NoDisplay : public ::testing::TestWithParam<platform::ScriptedKey> {};

TEST_P(NoDisplay, ShowsTheModeErrorAndStaysUpWithoutFramesUntilTheKeyThenFails) {
  const platform::ScriptedKey end_key = GetParam();
  TempDir dir;
  platform::VirtualHostConfig config;
  config.no_display = true;
  // A song key works without the display too.
  config.keys = {{1000, '3'}, end_key};
  config.quit_at_ms = 60000;
  const Outcome o = RunIn(dir.path(), config);

  Outcome want;
  want.status = 1;  // the display failure ends with a failure status
  want.boxes = {kDisplayError};
  want.font_during = true;  // registered before the display was started
  want.broadcasts = 2;
  want.during = AllOurs();
  want.end_ms = end_key.at_ms;
  EXPECT_EQ(Summary(o), Summary(want));
  EXPECT_EQ(o.song, 3);
  EXPECT_FALSE(o.cursor_hidden_during);
}

INSTANTIATE_TEST_SUITE_P(Shell, NoDisplay,
                         ::testing::Values(platform::ScriptedKey{3000, ' '},
                                           platform::ScriptedKey{7000, 27}),
                         [](const auto& info) {
                           return info.param.ch == ' ' ? "Space" : "Escape";
                         });

TEST(Shell, NoWindowEndsAtOnceWithAMessageAndAFailureStatus) {
  TempDir dir;
  platform::VirtualHostConfig config;
  config.no_window = true;
  config.quit_at_ms = 10000;
  testing::internal::CaptureStderr();
  const Outcome o = RunIn(dir.path(), config);
  const std::string err = testing::internal::GetCapturedStderr();
  Outcome want;
  want.status = 1;
  EXPECT_EQ(Summary(o), Summary(want));
  EXPECT_EQ(err, "Marrowtune1: No window can be created: no display available.\n");
}

class SoundDevice : public ::testing::TestWithParam<bool> {};

TEST_P(SoundDevice, TheShowRunsToTheMainPartWithOrWithoutSound) {
  const bool no_device = GetParam();
  TempDir dir;
  platform::VirtualHostConfig config;
  config.seed = 11;
  config.no_sound_device = no_device;
  config.quit_at_ms = 46000;
  platform::MemoryAudioSink audio;
  const Outcome o = RunIn(dir.path(), config, {}, &audio);

  Outcome want;
  want.status = 0;
  want.frames = want.fullscreen = want.font_during = true;
  want.broadcasts = 2;
  want.during = AllOurs();
  want.end_ms = config.quit_at_ms;
  EXPECT_EQ(Summary(o), Summary(want));
  EXPECT_EQ(o.phase, phMain);
  ASSERT_FALSE(audio.samples.empty());
  const bool silent =
      std::all_of(audio.samples.begin(), audio.samples.end(), [](int16_t v) { return v == 0; });
  EXPECT_EQ(silent, no_device);
}

INSTANTIATE_TEST_SUITE_P(Shell, SoundDevice, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "None" : "Present"; });

// ---- the private run directory ----

// The program's way: the run directory is made for the run, the start directory is never
// written. Started in a directory holding files and links under every one of our names, a run
// leaves it byte for byte as it was; the run directory is private, inside the first usable
// parent, and gone afterwards.
TEST(Shell, PrivateRunDirectoryLeavesTheStartDirectoryAsItWas) {
  struct Case {
    const char* name;
    std::function<std::vector<std::string>(const fs::path& parents)> parents;
    std::function<std::string()> confine;
    const char* used;  // the parent that takes the run directory
  };
  const Case cases[] = {
      {"FirstParent",
       [](const fs::path& p) { return std::vector<std::string>{(p / "a").string()}; },
       [] { return std::string(); }, "a"},
      {"UnusableParentsFallThrough",
       [](const fs::path& p) {
         WriteText(p / "file", "not a directory");
         fs::create_directory(p / "locked");
         chmod((p / "locked").c_str(), 0555);
         return std::vector<std::string>{(p / "missing").string(), (p / "file").string(),
                                         (p / "locked").string(), (p / "a").string()};
       },
       DropPrivileges, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir start, outside, parents;
    fs::create_directory(fs::path(parents.path()) / "a");
    const auto parent_list = c.parents(parents.path());
    UserFilesUnderOurNames(start.path());
    Precious(start.path(), outside.path());
    fs::remove(fs::path(start.path()) / "MOD05.mod");
    fs::create_symlink(fs::path(outside.path()) / "precious.mod",
                       fs::path(start.path()) / "MOD05.mod");
    Listing start_before = List(start.path());
    // Everything readable and the start directory writable for the unprivileged user too, so
    // only the program's own care keeps it unchanged.
    for (const auto& d : {start.path(), outside.path(), parents.path(), parents.path() + "/a"})
      chmod(d.c_str(), 0777);
    const std::string got = InChild([&] {
      const std::string confined = c.confine();
      if (!confined.empty()) return confined;
      platform::VirtualHostConfig config;
      config.seed = 5;
      config.quit_at_ms = 5000;
      RunDirSeen seen;
      const Outcome o = RunAt({start.path(), "", parent_list}, config, {}, nullptr, &seen);
      const fs::path run = seen.path;
      char mode[8];
      std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(seen.mode));
      return "status " + std::to_string(o.status) + "; boxes " + std::to_string(o.boxes.size()) +
             "; frames " + (o.frames ? "yes" : "no") + "; parent " +
             run.parent_path().filename().string() + "; name " +
             run.filename().string().substr(0, std::strlen("marrowtune1-")) + "; mode " + mode +
             "; run directory " + Text(o.during) + "; start during " + Text(seen.start_during) +
             "; start after " + Text(o.after) + "; run directory after " +
             (fs::exists(run) ? "left" : "gone");
    });
    if (got.rfind("SKIP", 0) == 0) {
      std::printf("[  SKIPPED ] %s: %s\n", c.name, got.c_str() + 5);
      continue;
    }
    Listing run_listing = AllOurs();
    run_listing["lock"] = "''";
    EXPECT_EQ(got, "status 0; boxes 0; frames yes; parent " + std::string(c.used) +
                       "; name marrowtune1-; mode 700; run directory " + Text(run_listing) +
                       "; start during " + Text(start_before) + "; start after " +
                       Text(start_before) + "; run directory after gone");
    EXPECT_EQ(Text(List(fs::path(parents.path()) / c.used)), Text({}));
    EXPECT_EQ(Text(List(outside.path())), Text(kPreciousKept));
  }
}

// No parent can take the files: the resource error, a failure status, the reason on standard
// error for each parent, and nothing left anywhere.
TEST(Shell, PrivateRunDirectoryNowhereGivesTheResourceError) {
  struct Case {
    const char* name;
    std::function<std::string()> confine;
    const char* reason;
  };
  const Case cases[] = {
      {"UnwritableParents", DropPrivileges, "cannot create a directory in it: Permission denied"},
      // Room for the captured standard error, not for the font file.
      {"FullParents", FileSizeLimit(1000), "cannot write topaz.fon: File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir start, p1, p2;
    UserFilesUnderOurNames(start.path());
    chmod(start.path().c_str(), 0777);
    chmod(p1.path().c_str(), 0555);
    chmod(p2.path().c_str(), 0555);
    if (std::string(c.name) == "FullParents") {
      chmod(p1.path().c_str(), 0700);
      chmod(p2.path().c_str(), 0700);
    }
    const std::string got = InChild([&] {
      const std::string confined = c.confine();
      if (!confined.empty()) return confined;
      platform::VirtualHostConfig config;
      config.quit_at_ms = 10000;
      testing::internal::CaptureStderr();
      const Outcome o = RunAt({start.path(), "", {p1.path(), p2.path()}}, config);
      std::string err = testing::internal::GetCapturedStderr();
      // The run directories' random tails.
      for (size_t at = 0; (at = err.find("marrowtune1-", at)) != std::string::npos; at += 12)
        if (err.size() >= at + 18) err.replace(at + 12, 6, "XXXXXX");
      return Summary(o) + "\n" + err;
    });
    chmod(p1.path().c_str(), 0700);
    chmod(p2.path().c_str(), 0700);
    if (got.rfind("SKIP", 0) == 0) {
      std::printf("[  SKIPPED ] %s: %s\n", c.name, got.c_str() + 5);
      continue;
    }
    Outcome want;
    want.status = 1;
    want.boxes = {kResourceError};
    want.during = UserFilesListing();  // the start directory: the form runs there after the error
    want.after = UserFilesListing();
    want.end_ms = 0;
    auto where = [&](const std::string& parent) {
      return std::string(c.name) == "FullParents" ? parent + "/marrowtune1-XXXXXX" : parent;
    };
    EXPECT_EQ(got, Summary(want) + "\n" +
                       "Marrowtune1: Internal resource error. Please restart.\n"
                       "Marrowtune1: " +
                       where(p1.path()) + ": " + c.reason + "\n" +
                       "Marrowtune1: " + where(p2.path()) + ": " + c.reason + "\n" +
                       "message box: Marrowtune1: Internal resource error.\\nPlease restart.\n");
    EXPECT_EQ(Text(List(p1.path())), Text({}));
    EXPECT_EQ(Text(List(p2.path())), Text({}));
  }
}

TEST(Shell, DefaultRunParentsFollowTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* tmpdir;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"/run/user/7", "/var/tmp", {"/run/user/7", "/var/tmp", "/tmp"}},
      {nullptr, "/scratch", {"/scratch", "/tmp"}},
      {"", "relative/dir", {"/tmp"}},  // empty or relative: not usable
  };
  const char* old_xdg = std::getenv("XDG_RUNTIME_DIR");
  const char* old_tmp = std::getenv("TMPDIR");
  const std::string keep_xdg = old_xdg ? old_xdg : "", keep_tmp = old_tmp ? old_tmp : "";
  for (const Case& c : cases) {
    if (c.xdg)
      setenv("XDG_RUNTIME_DIR", c.xdg, 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    if (c.tmpdir)
      setenv("TMPDIR", c.tmpdir, 1);
    else
      unsetenv("TMPDIR");
    EXPECT_EQ(DefaultRunParents(), c.want) << (c.xdg ? c.xdg : "(unset)");
  }
  if (old_xdg)
    setenv("XDG_RUNTIME_DIR", keep_xdg.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  if (old_tmp)
    setenv("TMPDIR", keep_tmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// The record tool without --dir uses the program's private directory; a hang-up in the middle of
// the show takes the normal shutdown, which clears it.
TEST(Shell, HangUpMidShowClearsThePrivateRunDirectory) {
  const std::string tool = MT_BINARY_DIR "/bin/marrowtune1-record";
  if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "the record tool is not built: " << tool;
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir parent, start;
    UserFilesUnderOurNames(start.path());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(start.path().c_str()) != 0) _exit(100);
      unsetenv("XDG_RUNTIME_DIR");
      setenv("TMPDIR", parent.path().c_str(), 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl(tool.c_str(), tool.c_str(), "--seconds", "100000", "--no-sound-device", "--trace",
            "/dev/null", nullptr);
      _exit(101);
    }
    // Once the songs are out, the show is running.
    bool running = false;
    for (int i = 0; i < 500 && !running; ++i) {
      for (const auto& e : fs::directory_iterator(parent.path()))
        if (fs::exists(e.path() / "MOD10.mod")) running = true;
      if (!running) usleep(10000);
    }
    EXPECT_TRUE(running);
    kill(pid, sig);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    EXPECT_TRUE(WIFEXITED(wstatus)) << "wait status " << wstatus;
    EXPECT_EQ(Text(List(parent.path())), Text({}));
    EXPECT_EQ(Text(List(start.path())), Text(UserFilesListing()));
  }
}

// ---- reading back and waiting: nothing blocks, nothing grows without bound ----

// A name of ours that no longer holds the file written (a FIFO, a device, another file) gives a
// silent song, at once.
TEST(Shell, SongNamesNotHoldingOurFileGiveASilentSong) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& new_file)> make;
  };
  const Case cases[] = {
      {"Fifo", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }},
      {"DevZero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
      {"AnotherFile",
       [](const fs::path& f) {
         const auto bytes = assets::FindEmbedded(assets::SongDataFile(3));
         std::ofstream(f, std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir start, parent;
    platform::VirtualHostConfig config;
    config.seed = 3;
    config.keys = {{25000, '3'}, {26000, '4'}};
    config.quit_at_ms = 27000;
    std::map<int, bool> playing;  // song -> playing, seen a tick after its key
    const Outcome o =
        RunAt({start.path(), "", {parent.path()}}, config, [&](TMainForm&, long tick) {
          if (tick == 2) {
            c.make("new");
            fs::rename("new", assets::SongFileName(3));
          }
          playing[CurrentSong] = module_player::Playing();
        });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.end_ms, config.quit_at_ms);
    EXPECT_FALSE(playing[3]);
    EXPECT_TRUE(playing[4]);  // the next song is ours and plays
    // What the run did not write keeps its run directory, without the lock: no later start takes
    // it for a run's and deletes what is in it.
    const Listing left = List(parent.path());
    ASSERT_EQ(left.size(), 1u);
    const fs::path dir = fs::path(parent.path()) / left.begin()->first;
    auto names = [&dir] {
      std::string out;
      for (const auto& e : fs::directory_iterator(dir)) out += e.path().filename().string() + " ";
      return out;
    };
    EXPECT_EQ(names(), assets::SongFileName(3) + " ");
    EXPECT_EQ(ClearStaleRunDirectories(parent.path()), 0);
    EXPECT_EQ(names(), assets::SongFileName(3) + " ");
  }
}

// The picture sound holds the show until it has ended, but never past its length and a second
// more, and not past a quit request.
TEST(Shell, ThePictureSoundWaitIsBounded) {
  struct Case {
    const char* name;
    int64_t stall_at_ms, quit_at_ms;
    int64_t min_ms, max_ms;  // the wait: from the tick that starts it to the next one
  };
  // The picture sound lasts 6035 ms; its wait begins 11.6 s into the show.
  const Case cases[] = {
      {"SoundEnds", -1, 30000, 6035, 6100},
      {"DeviceStalls", 5000, 30000, 7035, 7100},
      {"QuitDuringTheWait", -1, 14000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir start;
    platform::VirtualHostConfig config;
    config.seed = 2;
    config.audio_stall_at_ms = c.stall_at_ms;
    config.quit_at_ms = c.quit_at_ms;
    std::vector<int64_t> ticks;
    const Outcome o = RunIn(start.path(), config, [&](TMainForm&, long) {
      ticks.push_back(static_cast<int64_t>(timeGetTime()));
    });
    int64_t longest = 0;
    for (size_t i = 1; i < ticks.size(); ++i) longest = std::max(longest, ticks[i] - ticks[i - 1]);
    EXPECT_EQ(o.status, 0);
    if (c.max_ms > 0) {
      EXPECT_GE(longest, c.min_ms);
      EXPECT_LE(longest, c.max_ms);
      EXPECT_EQ(o.end_ms, c.quit_at_ms);
    } else {
      // The loop ends within a tenth of a second of the request.
      EXPECT_GE(o.end_ms, c.quit_at_ms);
      EXPECT_LE(o.end_ms, c.quit_at_ms + 100);
      EXPECT_EQ(o.phase, phSlideIn);  // the wait was cut short; the show went no further
    }
  }
}

// A file system that keeps no permissions refuses to set them; the files are written all the same.
TEST(Shell, FilesAreWrittenWhereTheirPermissionsCannotBeSet) {
  TempDir start, parent;
  const std::string got = InChild([&] {
    // From here on every fchmod fails as it does on such a file system.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      return std::string("SKIP cannot install a system-call filter");
    const int fd = open((fs::path(start.path()) / "probe").c_str(), O_CREAT | O_WRONLY, 0600);
    const bool refused = fchmod(fd, 0644) != 0 && errno == EPERM;
    close(fd);
    if (!refused) return std::string("SKIP the filter does not refuse fchmod");
    platform::VirtualHostConfig config;
    config.quit_at_ms = 5000;
    const Outcome o = RunAt({start.path(), "", {parent.path()}}, config);
    return "status " + std::to_string(o.status) + "; boxes " + std::to_string(o.boxes.size()) +
           "; frames " + (o.frames ? "yes" : "no") + "; run directory " + Text(o.during);
  });
  if (got.rfind("SKIP", 0) == 0) GTEST_SKIP() << got.substr(5);
  Listing run_listing = AllOurs();
  run_listing["lock"] = "''";
  EXPECT_EQ(got, "status 0; boxes 0; frames yes; run directory " + Text(run_listing));
  EXPECT_EQ(Text(List(parent.path())), Text({}));
}

// ---- a fatal exception ----

// A host whose event source fails for good in the middle of the show.
class FailingHost : public platform::VirtualHost {
 public:
  using VirtualHost::VirtualHost;
  bool PollEvent(platform::HostEvent& event) override {
    if (NowNs() >= 5'000'000'000) throw std::runtime_error("the event source failed");
    return VirtualHost::PollEvent(event);
  }
};

TEST(Shell, AFatalExceptionTakesTheNormalShutdown) {
  TempDir start, parent;
  UserFilesUnderOurNames(start.path());
  const fs::path old = fs::current_path();
  fs::current_path(start.path());
  platform::VirtualHostConfig config;
  config.quit_at_ms = 10000;
  FailingHost host(config);
  platform::SetHost(&host);
  ProgramHooks hooks;
  hooks.run_parents = {parent.path()};
  std::string run;
  bool font_during = false;
  hooks.form_created = [&](TMainForm&) {
    run = fs::current_path().string();
    font_during = fonts::IsRegistered("Topaz");
  };
  testing::internal::CaptureStderr();
  const int status = RunProgram(hooks);
  const std::string err = testing::internal::GetCapturedStderr();
  const fs::path after = fs::current_path();
  platform::SetHost(nullptr);
  fs::current_path(old);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(host.MessageBoxes(), std::vector<std::string>{"Marrowtune1: the event source failed"});
  EXPECT_NE(err.find("Marrowtune1: the event source failed\n"), std::string::npos) << err;
  EXPECT_TRUE(font_during);
  EXPECT_FALSE(fonts::IsRegistered("Topaz"));  // the font was removed again
  EXPECT_FALSE(module_player::Playing());
  EXPECT_FALSE(run.empty());
  EXPECT_FALSE(fs::exists(run));
  EXPECT_EQ(Text(List(parent.path())), Text({}));
  EXPECT_EQ(Text(List(start.path())), Text(UserFilesListing()));
  EXPECT_EQ(after, fs::path(start.path()));
}

}  // namespace
