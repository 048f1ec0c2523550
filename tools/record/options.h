// tools/record/options.h — the record tool's command line, parsed with getopt_long.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host_virtual.h"

namespace record {

inline constexpr const char* kProgram = "marrowtune1-record";
// The longest recording: a bound that keeps every time in range of the clock's arithmetic.
inline constexpr double kMaxSeconds = 1e7;

struct Options {
  std::optional<double> seconds;
  std::optional<long> frames;
  std::optional<uint32_t> seed;
  std::vector<platform::ScriptedKey> keys;
  std::string video, png_dir, audio, trace, dir;
  // Film frame numbers for --png, from 1, as inclusive ranges in the order given.
  std::vector<std::pair<long, long>> at;
  int scale = 0;  // 0: the film kind's default
  int song = 0;   // 0: none
  bool no_sound_device = false, no_display = false, quiet = false, help = false, version = false;
  bool force = false;  // replace existing output files

  // The recording's length in film frames (1/60 s each).
  long FilmFrames() const;
  // The recording's length in nanoseconds of virtual time.
  int64_t LengthNs() const;
};

// Parses argv. Returns an error message (without the program's name), empty on success. Checks
// the values and their combinations; the file system is checked by CheckPaths.
std::string ParseOptions(int argc, char** argv, Options& options);

// Checks the output paths against the file system before the run: every output's directory
// exists, --png is not an existing file, no output lies inside the run directory, and without
// --force no output file (nor a PNG frame to be written) exists yet. cwd is the directory
// relative paths are taken from. Returns an error message, empty when all is well.
std::string CheckPaths(const Options& options, const std::string& cwd);

// The help text.
extern const char* const kUsage;

}  // namespace record
