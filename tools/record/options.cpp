// tools/record/options.cpp — getopt_long parsing of the record tool's options, their range
// checks, and the checks of the output paths made before the run starts.
#include "tools/record/options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "tools/record/film.h"

namespace record {

namespace fs = std::filesystem;

// The limits quoted in this text are repeated by hand in the parser below, such as 1-6 for
// --scale, 1-10 for --song and the default of 60 s, so a change to one has to be made in both
// places.
const char* const kUsage =
    "usage: marrowtune1-record [options]\n"
    "Runs the intro on a virtual clock (no window, no sound card) and records it.\n"
    "\n"
    "  --seconds S       record S seconds of show time (default 60)\n"
    "  --frames N        record N film frames (N/60 s)\n"
    "  --seed N          random seed (default: from the clock)\n"
    "  --keys LIST       keys at show times, \"T:C,T:C,...\": T in ms, C one\n"
    "                    printable character or esc, space, comma, enter\n"
    "  --song N          start song N (1-10) as the colour bars end: its digit key\n"
    "                    is pressed right after the tick that ends them, which\n"
    "                    starts song 10 (a key before then is replaced by song 10)\n"
    "  --video FILE      the film: 60 frames per second of show time, the last\n"
    "                    picture held while the show waits; the kind by the ending:\n"
    "                      .mp4  H.264 + AAC 256 kb/s at 48 kHz, index at the front,\n"
    "                            a key frame every 30 (to share)\n"
    "                      .mkv  H.264 + FLAC\n"
    "                      .webm VP9 + Opus 192 kb/s at 48 kHz\n"
    "                      .y4m  raw 4:2:0 video; - writes it to standard output\n"
    "                    encoded near-lossless for pixel art (H.264 CRF 12, VP9\n"
    "                    CRF 16), 4:2:0 studio\n"
    "                    range, BT.601 below 720 lines and BT.709 from 720 up\n"
    "  --scale N         enlarge the film N times by whole pixels, 1-6 (default 1\n"
    "                    for .y4m, 2 for encoded films: sharp after a video site\n"
    "                    compresses them again)\n"
    "  --png DIR         film frames as DIR/frame_NNNNNN.png (with --at; DIR made)\n"
    "  --at LIST         film frame numbers for --png, \"N,N,A-B,...\" (from 1)\n"
    "  --audio FILE.wav  the mixed sound, 44100 Hz stereo 16-bit; - for standard\n"
    "                    output (a pipe gets a streaming header)\n"
    "  --trace FILE      one JSON object per frame tick\n"
    "  --dir DIR         the run directory, made when missing; files under the\n"
    "                    program's names there are replaced (default: a private\n"
    "                    one of the run's own, removed at the end); no output may\n"
    "                    lie inside it\n"
    "  --force           replace output files that exist (otherwise refused)\n"
    "  --no-sound-device run as if the machine had no sound device\n"
    "  --no-display      run as if the display mode could not be set\n"
    "  --quiet           no progress line (shown only on a terminal anyway)\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "At least one of --video, --audio, --trace and --png is needed. When the length\n"
    "is reached, or on Ctrl+C or SIGTERM, the tool asks the program to quit as\n"
    "Escape would: the normal shutdown runs and every file is finished. A reader\n"
    "that closes its pipe ends the recording there, without a message.\n"
    "Exit status: 0 done; 1 an error (the show or an output failed); 2 bad usage\n"
    "(also two outputs that are one file, or an existing file without --force);\n"
    "128 + the signal's number when a signal ended the recording (130 Ctrl+C,\n"
    "143 SIGTERM, 129 SIGHUP, 131 SIGQUIT, 141 a closed pipe).\n"
    "\n"
    "A film of the first two minutes to share (the main show starts near 58 s):\n"
    "  marrowtune1-record --seconds 120 --video show.mp4\n";

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

// Accepts text only when all of it is one decimal number: "12" passes, while "12x", " 12" and ""
// do not. strtol itself skips leading blanks and stops quietly at the first odd character, so both
// ends are checked here. A sign is let through, which leaves the range to the caller. On failure
// out keeps its old value.
bool ParseLong(const std::string& text, long& out) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // errno catches a number too large for long, which strtol would otherwise hand back as the
  // nearest limit.
  if (errno != 0 || *end != '\0') return false;
  out = value;
  return true;
}

// Splits the list at its commas and appends each item as an inclusive range: "3,5-8" adds (3,3)
// and (5,8). Ranges may overlap and come in any order. A bad item ends the parse with error set
// but leaves the earlier ranges in place, so the result counts only when true is returned.
bool ParseFrameList(const std::string& list, std::vector<std::pair<long, long>>& ranges,
                    std::string& error) {
  size_t pos = 0;
  while (true) {
    const size_t comma = list.find(',', pos);
    const std::string item =
        list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // A leading dash leaves the first number empty, so "-5" is refused instead of being read as
    // minus five. An empty item, as after a final comma, fails in the same way.
    const size_t dash = item.find('-');
    long first = 0, last = 0;
    const bool ok = dash == std::string::npos ? ParseLong(item, first) && (last = first, true)
                                              : ParseLong(item.substr(0, dash), first) &&
                                                    ParseLong(item.substr(dash + 1), last);
    if (!ok || first < 1 || last < first) {
      error = "bad frame number or range \"" + item + "\"";
      return false;
    }
    ranges.emplace_back(first, last);
    if (comma == std::string::npos) return true;
    pos = comma + 1;
  }
}

// The ids start above every character value, so they cannot collide with 'h' or with the ':' and
// '?' that getopt_long returns.
enum OptionId {
  kSeconds = 256,
  kFrames,
  kSeed,
  kKeys,
  kSong,
  kVideo,
  kScale,
  kPng,
  kAt,
  kAudio,
  kTrace,
  kDir,
  kNoSoundDevice,
  kNoDisplay,
  kQuiet,
  kVersion,
  kForce
};

// With null flag pointers getopt_long returns the last field of the matching entry. --help shares
// its id with -h, and the all-null entry marks the end of the table.
const option kLongOptions[] = {
    {"seconds", required_argument, nullptr, kSeconds},
    {"frames", required_argument, nullptr, kFrames},
    {"seed", required_argument, nullptr, kSeed},
    {"keys", required_argument, nullptr, kKeys},
    {"song", required_argument, nullptr, kSong},
    {"video", required_argument, nullptr, kVideo},
    {"scale", required_argument, nullptr, kScale},
    {"png", required_argument, nullptr, kPng},
    {"at", required_argument, nullptr, kAt},
    {"audio", required_argument, nullptr, kAudio},
    {"trace", required_argument, nullptr, kTrace},
    {"dir", required_argument, nullptr, kDir},
    {"no-sound-device", no_argument, nullptr, kNoSoundDevice},
    {"no-display", no_argument, nullptr, kNoDisplay},
    {"quiet", no_argument, nullptr, kQuiet},
    {"force", no_argument, nullptr, kForce},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// ParseOptions calls this for every id, including ':' and '?', which no entry carries; those get
// the fallback.
const char* LongName(int id) {
  for (const option& o : kLongOptions)
    if (o.name && o.val == id) return o.name;
  return "?";
}

// An absolute, normalised form of path (symbolic links of existing parts resolved).
fs::path Resolved(const std::string& path, const std::string& cwd) {
  // A relative path is joined to the cwd passed in, since weakly_canonical would go by the
  // directory of the process.
  fs::path p = fs::path(path).is_absolute() ? fs::path(path) : fs::path(cwd) / path;
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  // When resolving fails, the path is only tidied as text, so symbolic links in it stay as they
  // are.
  return ec ? p.lexically_normal() : r;
}

// The frame number of a PNG file name the recording writes ("frame_000012.png").
bool FrameNumberOf(const std::string& name, long& frame) {
  // The shortest valid name has 16 characters: 6 of prefix, 6 digits and 4 of ending. Taking the
  // fixed 10 away from "frame_000012.png" leaves "000012", which is 12. The length test has to
  // come first, because the subtractions are unsigned.
  if (name.size() < 16 || name.compare(0, 6, "frame_") != 0 ||
      name.compare(name.size() - 4, 4, ".png") != 0 ||
      !ParseLong(name.substr(6, name.size() - 10), frame))
    return false;
  char again[40];
  std::snprintf(again, sizeof again, "frame_%06ld.png", frame);
  // Writing the number back rejects names that parse but that the recording would not produce:
  // "frame_0000012.png" also reads as 12, yet comes back with six digits.
  return name == again;
}

// Compares whole components, so /tmp/show2 is not inside /tmp/show, as a plain text prefix would
// have it. A path counts as inside itself. Both arguments should come from Resolved, or two
// spellings of one place would differ.
bool Inside(const fs::path& path, const fs::path& dir) {
  auto d = dir.begin(), p = path.begin();
  for (; d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

}  // namespace

// Rounds down, so a partial last frame does not count: 0.99 s gives 59.4 and thus 59 frames. At
// the longest length, 10^7 s, the product is 6 x 10^17 and still fits in 64 bits.
long Options::FilmFrames() const { return static_cast<long>(LengthNs() * 60 / kNsPerSecond); }

// The shorter length wins when both options are given. --frames is rounded up to a whole
// nanosecond because FilmFrames rounds down: one frame becomes 16,666,667 ns, which times 60 is
// just over a second and yields 1 again, while 16,666,666 would yield 0.
int64_t Options::LengthNs() const {
  int64_t ns = INT64_MAX;
  if (seconds) ns = std::llround(*seconds * 1e9);
  // Film frame N ends at retrace N.
  if (frames) ns = std::min<int64_t>(ns, (*frames * kNsPerSecond + 59) / 60);
  if (!seconds && !frames) ns = 60 * kNsPerSecond;
  return ns;
}

// Single values are checked as they are read, combinations only after the loop, since options may
// come in any order. A second --video replaces the first, but a second --at adds to its ranges.
// After an error o may be partly filled.
std::string ParseOptions(int argc, char** argv, Options& o) {
  // getopt_long prints nothing itself, as the message is returned to the caller. Setting optind
  // makes the scan start from the first argument even if it ran before.
  opterr = 0;
  optind = 1;
  while (true) {
    const int previous = optind;
    // The leading colon makes a missing value come back as ':', so it can be told from an unknown
    // option, which gives '?'.
    const int id = getopt_long(argc, argv, ":h", kLongOptions, nullptr);
    if (id == -1) break;
    const std::string v = optarg ? optarg : "";
    const std::string name = std::string("--") + LongName(id);
    std::string error;
    long n = 0;
    switch (id) {
      case 'h':
        o.help = true;
        break;
      case kVersion:
        o.version = true;
        break;
      case kQuiet:
        o.quiet = true;
        break;
      case kForce:
        o.force = true;
        break;
      case kNoSoundDevice:
        o.no_sound_device = true;
        break;
      case kNoDisplay:
        o.no_display = true;
        break;
      case kSeconds: {
        char* end = nullptr;
        errno = 0;
        const double s = std::strtod(v.c_str(), &end);
        // isfinite is needed for "nan", which strtod accepts and which would slip past both
        // comparisons. Zero passes here and is refused later by the check for at least one film
        // frame.
        if (v.empty() || *end != '\0' || errno != 0 || !std::isfinite(s) || s < 0 ||
            s > kMaxSeconds)
          return "bad --seconds value \"" + v + "\" (0 to " + std::to_string(long(kMaxSeconds)) +
                 ")";
        o.seconds = s;
        break;
      }
      case kFrames:
        // The same bound as for --seconds, counted in frames: 600,000,000.
        if (!ParseLong(v, n) || n < 0 || n > static_cast<long>(kMaxSeconds) * 60)
          return "bad --frames value \"" + v + "\"";
        o.frames = n;
        break;
      case kSeed:
        if (!ParseLong(v, n) || n < 0 || n > 0xFFFFFFFFL) return "bad --seed value \"" + v + "\"";
        o.seed = static_cast<uint32_t>(n);
        break;
      case kSong:
        if (!ParseLong(v, n) || n < 1 || n > 10) return "bad --song value \"" + v + "\" (1 to 10)";
        o.song = static_cast<int>(n);
        break;
      case kScale:
        if (!ParseLong(v, n) || n < 1 || n > 6) return "bad --scale value \"" + v + "\" (1 to 6)";
        o.scale = static_cast<int>(n);
        break;
      case kKeys:
        error = platform::ParseKeyList(v, static_cast<int64_t>(kMaxSeconds * 1000),
                                       std::numeric_limits<size_t>::max(), o.keys);
        if (!error.empty()) return error;
        break;
      case kAt:
        if (!ParseFrameList(v, o.at, error)) return error;
        break;
      case kVideo:
        o.video = v;
        break;
      case kPng:
        o.png_dir = v;
        break;
      case kAudio:
        o.audio = v;
        break;
      case kTrace:
        o.trace = v;
        break;
      case kDir:
        o.dir = v;
        break;
      case ':': {
        const char* opt = argv[optind - 1];
        return std::string(opt) + " needs a value";
      }
      default: {
        // A short option can sit in a cluster such as -hx, so it is named by its letter and not by
        // the whole argument.
        if (optopt != 0)
          return std::string("unknown option \"-") + static_cast<char>(optopt) + "\"";
        // Operands in front of the option are skipped in the same call, so previous may point at
        // one of them: for "foo --bad" it is 1, while optind - 1 is 2, the option itself.
        const char* opt = argv[std::max(previous, optind - 1)];
        // An unknown long option is named without its value.
        std::string text = opt;
        if (const size_t eq = text.find('='); eq != std::string::npos) text.resize(eq);
        return "unknown option \"" + text + "\"";
      }
    }
    // In Options an empty string means that the option was not given, so --video "" would
    // otherwise pass for no film at all.
    if ((id == kVideo || id == kPng || id == kAudio || id == kTrace || id == kDir) && v.empty())
      return name + " needs a " + (id == kPng || id == kDir ? "directory" : "file name");
  }
  if (optind < argc) return "unexpected argument \"" + std::string(argv[optind]) + "\"";
  // Leaves before the combination checks, or --help alone would be refused as having nothing to
  // record.
  if (o.help || o.version) return {};

  if (!o.png_dir.empty() && o.at.empty()) return "--png needs --at with the frame numbers";
  if (o.png_dir.empty() && !o.at.empty()) return "--at needs --png";
  const long total = o.FilmFrames();
  // A film needs at least one frame: an empty recording makes files no player can open.
  if (total < 1) return "the recording is shorter than one film frame (1/60 s)";
  // This also bounds the memory of FrameSelection, which keeps one entry for every frame number up
  // to the highest asked for.
  for (const auto& [first, last] : o.at)
    if (last > total)
      return "frame " + std::to_string(last) + " of --at is beyond the recording (" +
             std::to_string(total) + " frames)";
  if (!o.video.empty() && FilmKindOf(o.video) == FilmKind::None)
    return "cannot tell the film's kind from \"" + o.video +
           "\" (the name ends in .y4m, .mp4, .mkv or .webm, or is - for Y4M on standard output)";
  // Zero can stand for "not given" because the parser accepts only 1 to 6.
  if (o.scale != 0 && o.video.empty()) return "--scale needs --video";
  if (o.video == "-" && o.audio == "-") return "--video and --audio cannot both be standard output";
  if (o.video.empty() && o.audio.empty() && o.trace.empty() && o.png_dir.empty())
    return "nothing to record: name an output with --video, --audio, --trace or --png";
  return {};
}

// Each output is tested against the disk and then against the outputs before it in the table. The
// answer holds only for this moment; OutputFile::Open tests for an existing file again when it
// opens one.
std::string CheckPaths(const Options& o, const std::string& cwd) {
  struct Output {
    const char* option;
    const std::string& path;
    bool directory;
  };
  // --png has to stay last: its test for files lying inside the directory looks only at outputs
  // already seen.
  const Output outputs[] = {{"--video", o.video, false},
                            {"--audio", o.audio, false},
                            {"--trace", o.trace, false},
                            {"--png", o.png_dir, true}};
  std::vector<std::pair<fs::path, const char*>> seen;
  const fs::path run_dir = o.dir.empty() ? fs::path() : Resolved(o.dir, cwd);
  for (const Output& out : outputs) {
    if (out.path.empty() || out.path == "-") continue;
    const fs::path path = Resolved(out.path, cwd);
    std::error_code ec;
    const fs::path parent = path.parent_path();
    // Only the parent has to exist. For --png out/frames that is out; the directory frames itself
    // may still be missing.
    if (!fs::is_directory(parent, ec))
      return std::string("no directory ") + parent.string() + " for " + out.option + " " + out.path;
    // A path that does not exist yields a status for which the kind tests below are all false, so
    // a new file passes them.
    const auto status = fs::status(path, ec);
    if (out.directory && fs::exists(status) && !fs::is_directory(status))
      return std::string(out.option) + " " + out.path + " exists and is not a directory";
    if (!out.directory && fs::is_directory(status))
      return std::string(out.option) + " " + out.path + " is a directory";
    if (!run_dir.empty() && Inside(path, run_dir))
      return std::string(out.option) + " " + out.path + " lies inside the run directory " + o.dir +
             ", where the show writes and deletes its own files";
    // Device files (the null device above all) are compared as opened files, by inode.
    const bool device = fs::is_character_file(status);
    for (const auto& [other, option] : seen)
      if ((other == path && !device) || (out.directory && Inside(other, path)))
        return std::string(out.option) + " " + out.path + " is also the output of " + option;
    seen.emplace_back(path, out.option);
    // --force lifts only the checks for existing files; those above hold with it too.
    if (o.force) continue;
    // A file the shell opened as standard output is no file of the user's to keep.
    struct stat named {
    }, out_stat{};
    const bool is_stdout = ::stat(path.c_str(), &named) == 0 && ::fstat(1, &out_stat) == 0 &&
                           named.st_dev == out_stat.st_dev && named.st_ino == out_stat.st_ino;
    if (!out.directory && fs::is_regular_file(status) && !is_stdout)
      return std::string(out.option) + " " + out.path + " exists (--force replaces it)";
    // Only frames that this run would write count: with --at 20-30 a frame_000012.png already
    // there is no obstacle.
    if (out.directory && fs::is_directory(status)) {
      for (const auto& entry : fs::directory_iterator(path, ec)) {
        const std::string name = entry.path().filename().string();
        long frame = 0;
        if (!FrameNumberOf(name, frame)) continue;
        for (const auto& [first, last] : o.at)
          if (frame >= first && frame <= last)
            return "--png " + out.path + " holds " + name +
                   " already, a frame of this recording (--force replaces it)";
      }
    }
  }
  return {};
}

}  // namespace record
