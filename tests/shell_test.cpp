// Start-up and shutdown on the virtual host, each run in a fresh working directory: the eleven
// files written and removed again, the font registered for the run only, files under our names
// that are not ours (existing files, planted symlinks, files replaced during the run), and every
// way start-up can fail: an unwritable directory, a full disk, no display, no window, no sound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "assets/catalogue.h"
#include "assets/embedded.h"
#include "audio/jukebox.h"
#include "platform/fonts.h"
#include "platform/host_virtual.h"
#include "shell/main_form.h"
#include "shell/program.h"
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
  int broadcasts = 0;              // font-list change broadcasts of the run
  Listing during;                  // the directory once start-up has run
  Listing after;                   // the directory after exit
  int64_t end_ms = -1;             // virtual time when the message loop ended
  int song = 0;                    // CurrentSong then
  int phase = 0;                   // ScenePhase then
  bool cursor_hidden_during = false;
  bool cursor_visible_after = false;
  bool windowed_after = false;     // the full screen left, the window gone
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

// Runs the program in dir on a virtual host with config, calling on_tick after every tick.
Outcome RunIn(const fs::path& dir, platform::VirtualHostConfig config, OnTick on_tick = {},
              platform::AudioSink* audio = nullptr) {
  Outcome out;
  std::error_code ec;
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  platform::VirtualHost host(config);
  host.SetAudioSink(audio);
  platform::SetHost(&host);
  const int broadcasts = fonts::FontChangeBroadcasts();
  auto look = [&] { out.fullscreen = out.fullscreen || host.Fullscreen(); };
  ProgramHooks hooks;
  hooks.form_created = [&](TMainForm&) {
    look();
    out.during = List(".");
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
  out.after = List(".");
  platform::SetHost(nullptr);
  fs::current_path(old, ec);  // an unprivileged child may not get back: it ends anyway
  return out;
}

// Runs body in a forked child and returns the text it reported; an abnormal end is reported too.
std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    const std::string report = body();
    size_t done = 0;
    while (done < report.size()) {
      const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
    report += " [child ended abnormally, wait status " + std::to_string(wstatus) + "]";
  return report;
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
  Planter before;         // before the run
  Planter at_tick2;       // from within the run, at its second tick
  Listing after;          // the working directory after exit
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
     nullptr, {}},
    {"PlantedSymlinksReplacedNotFollowed",
     [](const fs::path& dir, const fs::path& outside) {
       fs::create_symlink(outside / "precious.fon", dir / "topaz.fon");
       fs::create_symlink(outside / "precious.mod", dir / "MOD05.mod");
       // Dangling: following it would create a file outside.
       fs::create_symlink(outside / "created.mod", dir / "MOD10.mod");
     },
     nullptr, {}},
    {"ForeignSongFileKept", nullptr,
     Replace("MOD03.mod", [](const fs::path& dir, const fs::path&) {
       WriteText(dir / "new", "foreign");
     }),
     {{"MOD03.mod", "'foreign'"}}},
    {"ForeignFontFileKept", nullptr,
     Replace("topaz.fon", [](const fs::path& dir, const fs::path&) {
       WriteText(dir / "new", "foreign");
     }),
     {{"topaz.fon", "'foreign'"}}},
    {"SymlinkReplacingSongKept", nullptr,
     Replace("MOD07.mod", [](const fs::path& dir, const fs::path& outside) {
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

TEST(Shell, ResourceErrorEndsWithoutDisplayOrFontAndLeavesOnlyTheUsersFiles) {
  // The largest of our files, and a limit that only it exceeds.
  std::string largest;
  size_t largest_size = 0;
  for (const auto& [name, bytes] : OurFiles())
    if (bytes.size() > largest_size) largest = name, largest_size = bytes.size();
  Listing all_but_largest = AllOurs();
  all_but_largest[largest] = "'" + kUserFile + "'";
  auto user_file_at = [](std::string name, bool read_only) -> Planter {
    return [name, read_only](const fs::path& dir, const fs::path&) {
      WriteText(dir / name, kUserFile);
      if (read_only) chmod(dir.c_str(), 0555);
    };
  };
  const Listing user_mod02 = {{"MOD02.mod", "'" + kUserFile + "'"}};
  const Listing user_largest = {{largest, "'" + kUserFile + "'"}};
  Listing all_but_mod04 = AllOurs();
  all_but_mod04["MOD04.mod"] = "directory";
  const std::vector<ErrorCase> cases = {
      {"ReadOnlyDirectory", user_file_at("MOD02.mod", true), DropPrivileges, user_mod02,
       user_mod02},
      {"DiskFullForEveryFile", user_file_at("MOD02.mod", false), FileSizeLimit(100), user_mod02,
       user_mod02},
      // The font and nine songs are written, then deleted again at exit.
      {"DiskFullForTheLargestFile", user_file_at(largest, false),
       FileSizeLimit(largest_size - 1), all_but_largest, user_largest},
      // A name that cannot be replaced by a file.
      {"DirectoryUnderASongName",
       [](const fs::path& dir, const fs::path&) { fs::create_directory(dir / "MOD04.mod"); },
       [] { return std::string(); }, all_but_mod04, {{"MOD04.mod", "directory"}}},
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
    want.status = 0;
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
  if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "the record tool is not built: " << tool;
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
  WriteText(fs::path(dir.path()) / "MOD02.mod", kUserFile);
  chmod(dir.path().c_str(), 0555);
  const std::string err = logs.path() + "/stderr";
  const int rc = std::system((as_user + tool + " --seconds 5 --seed 3 --dir " + dir.path() +
                              " 2>" + err).c_str());
  const Listing after = List(dir.path());
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadAll(err),
            "message box: Marrowtune1: Internal resource error.\\nPlease restart.\n");
  EXPECT_EQ(Text(after), Text({{"MOD02.mod", "'" + kUserFile + "'"}}));
}

// ---- no display, no window, no sound device ----

class NoDisplay : public ::testing::TestWithParam<platform::ScriptedKey> {};

TEST_P(NoDisplay, ShowsTheModeErrorAndStaysUpWithoutFramesUntilTheKey) {
  const platform::ScriptedKey end_key = GetParam();
  TempDir dir;
  platform::VirtualHostConfig config;
  config.no_display = true;
  // A song key works without the display too.
  config.keys = {{1000, '3'}, end_key};
  config.quit_at_ms = 60000;
  const Outcome o = RunIn(dir.path(), config);

  Outcome want;
  want.status = 0;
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
                         [](const auto& info) { return info.param.ch == ' ' ? "Space" : "Escape"; });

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

}  // namespace
