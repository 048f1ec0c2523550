// The process's own files: written all or nothing, read back only as written (never a link, a
// FIFO, a device or another file put under the name), deleted only while the name still refers
// to them; and font registration reading through the same door.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/components/fonts.h"
#include "platform/components/own_files.h"

namespace {

namespace fs = std::filesystem;

class Dir {
 public:
  Dir() {
    char tmpl[] = "/tmp/mt-files-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // The files still on record are dealt with first, while the directory exists. The record belongs
  // to the process, not to this object, so leftovers would otherwise disturb the OwnFileCount
  // checks of later tests.
  ~Dir() {
    platform::DeleteOwnFiles();
    fs::remove_all(path_);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }
  // The entries, "name" or "name/" for a directory, in order.
  std::string Entries() const {
    // Directory iteration has no fixed order, so the names are sorted to give a comparable string
    // such as "a c d/".
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_))
      names.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
  }

 private:
  fs::path path_;
};

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
// Opens the path in the ordinary way, past the functions under test: it follows links, and a
// missing file gives an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
// The temporary stream closes at the end of the statement, so the bytes are in the file when the
// function returns. Files made this way are not on the process's record.
void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Puts something else under the name the way another program would: made beside, renamed over.
void ReplaceWith(const fs::path& name, const std::function<void(const fs::path&)>& make) {
  // Being in the same directory, the new entry can be renamed over the old name in one step. The
  // name then refers to a different file, while writing into the old one would have kept its
  // identity.
  const fs::path other = name.string() + ".other";
  make(other);
  fs::rename(other, name);
}

TEST(OwnFiles, ReadBackGivesOnlyTheFileWrittenAndOnlyAsMuchAsWasWritten) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> after_write;  // null: left as written
    bool ok;
    std::string bytes;
  };
  // In the "Appended" case the file has grown to 19 bytes, but only the 10 that were written may
  // come back. The refused cases also expect an empty result.
  const Case cases[] = {
      {"AsWritten", nullptr, true, "song bytes"},
      // Grown in place: the rest is not ours.
      {"Appended", [](const fs::path& f) { std::ofstream(f, std::ios::app) << " and more"; }, true,
       "song bytes"},
      {"ReplacedByAFifo",
       [](const fs::path& f) {
         ReplaceWith(f, [](const fs::path& o) { mkfifo(o.c_str(), 0600); });
       },
       false, ""},
      {"ReplacedByALinkToDevZero",
       [](const fs::path& f) {
         // Reading /dev/zero never reaches an end, so a reader that followed this link would not
         // finish.
         ReplaceWith(f, [](const fs::path& o) { fs::create_symlink("/dev/zero", o); });
       },
       false, ""},
      {"ReplacedByALinkToAFile",
       [](const fs::path& f) {
         WriteText(f.string() + ".target", "song bytes");
         // The target holds exactly the expected bytes, so a refusal here can only come from the
         // name being a link.
         ReplaceWith(f, [&](const fs::path& o) { fs::create_symlink(f.string() + ".target", o); });
       },
       false, ""},
      {"ReplacedByAnotherFile",
       [](const fs::path& f) {
         // Same bytes, different file: matching content is not enough, the name must still refer
         // to the file that was written.
         ReplaceWith(f, [](const fs::path& o) { WriteText(o, "song bytes"); });
       },
       false, ""},
      {"Deleted", [](const fs::path& f) { fs::remove(f); }, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dir dir;
    const fs::path file = dir / "MOD03.mod";
    ASSERT_TRUE(platform::WriteOwnFile(file.string(), Bytes("song bytes")));
    if (c.after_write) c.after_write(file);
    std::vector<uint8_t> got;
    EXPECT_EQ(platform::ReadFileBack(file.c_str(), got), c.ok);
    EXPECT_EQ(Text(got), c.bytes);
  }
}

TEST(OwnFiles, NamesNeverWrittenAreReadOnlyAsSmallRegularFiles) {
  Dir dir;
  WriteText(dir / "small", "0123456789");
  mkfifo((dir / "fifo").c_str(), 0600);
  fs::create_symlink("/dev/zero", dir / "zero");
  std::vector<uint8_t> got;
  // The limit is inclusive: ten bytes pass with a limit of 10. With 9 the read fails as a whole
  // and does not return the first nine bytes.
  EXPECT_TRUE(platform::ReadFileBack((dir / "small").c_str(), got, 10));
  EXPECT_EQ(Text(got), "0123456789");
  EXPECT_FALSE(platform::ReadFileBack((dir / "small").c_str(), got, 9));  // larger than allowed
  EXPECT_TRUE(got.empty());
  for (const char* name : {"fifo", "zero", "missing"}) {
    EXPECT_FALSE(platform::ReadFileBack((dir / name).c_str(), got)) << name;
    EXPECT_TRUE(got.empty()) << name;
  }
  EXPECT_FALSE(platform::ReadFileBack("/dev/zero", got));
}

TEST(OwnFiles, ASetGoesIntoPlaceWholeOrNotAtAll) {
  Dir dir;
  WriteText(dir / "a", "user a");
  WriteText(dir / "c", "user c");
  fs::create_directory(dir / "d");
  // The third name holds a directory: nothing is renamed, every temporary file goes.
  std::vector<platform::StagedFile> staged(4);
  platform::FileError why;
  // The directory's name comes third on purpose. A commit that renamed as it went would already
  // have replaced "a" and created "b" before failing at "d".
  const char* names[] = {"a", "b", "d", "c"};
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(platform::StageFile((dir / names[i]).string(), Bytes("ours"), staged[i], why));
  // Staging leaves the real names alone: "a", "c" and "d" were there before, and the four
  // temporary files beside them make seven.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
            7);  // + 4 temporary
  EXPECT_FALSE(platform::CommitFiles(staged, why));
  EXPECT_EQ(why.name, (dir / "d").string());
  EXPECT_EQ(why.error, EISDIR);
  EXPECT_EQ(dir.Entries(), "a c d/");
  EXPECT_EQ(ReadAll(dir / "a"), "user a");
  EXPECT_EQ(platform::OwnFileCount(), 0u);

  // Without the directory in the way: all of them, replacing what was there.
  fs::remove(dir / "d");
  // The second attempt starts from empty entries and stages again, because the failed commit
  // removed its temporary files.
  staged.assign(4, {});
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(platform::StageFile((dir / names[i]).string(), Bytes("ours"), staged[i], why));
  EXPECT_TRUE(platform::CommitFiles(staged, why));
  EXPECT_EQ(dir.Entries(), "a b c d");
  EXPECT_EQ(ReadAll(dir / "c"), "ours");
  EXPECT_EQ(platform::OwnFileCount(), 4u);
}

TEST(OwnFiles, DeletionTakesOnlyANameThatStillRefersToTheFileWritten) {
  Dir dir;
  for (const char* name : {"kept", "replaced", "linked"})
    ASSERT_TRUE(platform::WriteOwnFile((dir / name).string(), Bytes("ours")));
  ReplaceWith(dir / "replaced", [](const fs::path& o) { WriteText(o, "theirs"); });
  // The link leads to a file the process did write, but the name itself is now a link. Deleting
  // through it must be refused and must leave "kept" in place for the check below.
  ReplaceWith(dir / "linked", [&](const fs::path& o) { fs::create_symlink(dir / "kept", o); });
  WriteText(dir / "never", "theirs");
  EXPECT_FALSE(platform::DeleteOwnFile((dir / "replaced").string()));
  EXPECT_FALSE(platform::DeleteOwnFile((dir / "linked").string()));
  EXPECT_FALSE(platform::DeleteOwnFile((dir / "never").string()));
  EXPECT_TRUE(platform::DeleteOwnFile((dir / "kept").string()));
  EXPECT_FALSE(platform::DeleteOwnFile((dir / "kept").string()));  // forgotten once deleted
  EXPECT_EQ(dir.Entries(), "linked never replaced");
  EXPECT_EQ(ReadAll(dir / "replaced"), "theirs");
  // Three files were written and one was deleted, yet none is left on record: a refused deletion
  // also forgets the name.
  EXPECT_EQ(platform::OwnFileCount(), 0u);
}

TEST(OwnFiles, AFontNameNotHoldingTheFileWrittenRegistersNothingAtOnce) {
  const char* vga = "/usr/share/wine/fonts/vgafix.fon";
  std::ifstream probe(vga, std::ios::binary);
  if (!probe) GTEST_SKIP() << "fonts-wine not installed";
  std::ostringstream s;
  s << probe.rdbuf();
  const std::string font = s.str();
  Dir dir;
  const fs::path file = dir / "topaz.fon";
  // Real font bytes are written first, so the 0 returned below comes from what was put under the
  // name and not from unusable font data.
  ASSERT_TRUE(platform::WriteOwnFile(file.string(), Bytes(font)));
  ReplaceWith(file, [](const fs::path& o) { mkfifo(o.c_str(), 0600); });
  EXPECT_EQ(AddFontResourceA(file.c_str()), 0);  // no wait for a writer; the fallback face stays
  EXPECT_FALSE(fonts::IsRegistered("Fixedsys"));
}

}  // namespace
