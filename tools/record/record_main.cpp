// tools/record/record_main.cpp — marrowtune1-record: runs the show on the virtual host (a virtual clock,
// scripted keys, no window or sound card) and writes what a viewer would have seen and heard:
// video frames (Y4M, PNG), the mixed audio (WAV) and one JSON trace line per frame tick.
// Usage: marrowtune1-record [options]; see --help.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "platform/host.h"
#include "platform/host_virtual.h"
#include "shell/program.h"
#include "shell/tick_record.h"

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;
extern "C" void OnStopSignal(int sig) { g_stop_signal = sig; }

constexpr const char* kUsage =
    "usage: marrowtune1-record [options]\n"
    "Runs the intro on a virtual clock (no window, no sound card) and records it.\n"
    "\n"
    "  --seconds S        run for S seconds of virtual time (default 60 unless --frames)\n"
    "  --frames N         run until N frames have been presented\n"
    "  --seed N           random seed (default: from the clock)\n"
    "  --keys LIST        key characters at virtual times: \"T:C,T:C,...\" with T in ms and C\n"
    "                     one character or esc, space, comma, enter\n"
    "  --video FILE.y4m   every presented frame, as a 640x480 Y4M stream at 60 fps\n"
    "  --png DIR          frames as DIR/frame_NNNNNN.png (with --at)\n"
    "  --at LIST          frame numbers for --png: \"N,N,A-B,...\" (from 1)\n"
    "  --audio FILE.wav   the mixed output, 44100 Hz stereo 16-bit\n"
    "  --trace FILE.jsonl one JSON object per frame tick\n"
    "  --dir DIR          working directory of the run, made when missing; files under the\n"
    "                     program's names there are replaced (default: a private directory\n"
    "                     of the run's own, removed at the end, as the program uses)\n"
    "  --no-sound-device  run as if the machine had no sound device\n"
    "  --no-display       run as if the display mode could not be set\n"
    "  --help             this text\n"
    "\n"
    "When the length is reached the tool asks the program to quit, as Escape would, so the\n"
    "normal shutdown runs.\n";

struct Options {
  std::optional<double> seconds;
  std::optional<long> frames;
  std::optional<uint32_t> seed;
  std::vector<platform::ScriptedKey> keys;
  std::string video, png_dir, audio, trace, dir;
  std::vector<long> at;
  bool no_sound_device = false, no_display = false, help = false;
};

bool ParseLong(const std::string& text, long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = value;
  return true;
}

bool ParseKeys(const std::string& list, std::vector<platform::ScriptedKey>& keys,
               std::string& error) {
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    // "T:," is the comma key itself.
    const size_t colon = list.find(':', pos);
    if (colon != std::string::npos && comma == colon + 1) comma = list.find(',', comma + 1);
    const std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos
                                                                         : comma - pos);
    const size_t sep = item.find(':');
    long at = 0;
    if (sep == std::string::npos || !ParseLong(item.substr(0, sep), at) || at < 0) {
      error = "bad key \"" + item + "\" (expected T:C with T in milliseconds)";
      return false;
    }
    const std::string name = item.substr(sep + 1);
    int ch = -1;
    if (name == "esc" || name == "escape") ch = 27;
    else if (name == "space") ch = ' ';
    else if (name == "comma") ch = ',';
    else if (name == "enter") ch = 13;
    else if (name.size() == 1) ch = static_cast<unsigned char>(name[0]);
    if (ch < 0) {
      error = "bad key character \"" + name + "\" in \"" + item + "\"";
      return false;
    }
    keys.push_back(platform::ScriptedKey{at, static_cast<uint8_t>(ch)});
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return true;
}

bool ParseFrameList(const std::string& list, std::vector<long>& frames, std::string& error) {
  size_t pos = 0;
  while (true) {
    const size_t comma = list.find(',', pos);
    const std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos
                                                                         : comma - pos);
    const size_t dash = item.find('-');
    long first = 0, last = 0;
    bool ok = dash == std::string::npos
                  ? ParseLong(item, first) && (last = first, true)
                  : ParseLong(item.substr(0, dash), first) && ParseLong(item.substr(dash + 1), last);
    if (!ok || first < 1 || last < first || last - first > 1'000'000) {
      error = "bad frame number or range \"" + item + "\"";
      return false;
    }
    for (long n = first; n <= last; ++n) frames.push_back(n);
    if (comma == std::string::npos) return true;
    pos = comma + 1;
  }
}

// Returns an error message, empty on success.
std::string ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) -> bool {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v, error;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--no-sound-device") {
      o.no_sound_device = true;
    } else if (arg == "--no-display") {
      o.no_display = true;
    } else if (arg == "--seconds") {
      if (!value(v)) return "--seconds needs a value";
      char* end = nullptr;
      const double s = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !std::isfinite(s) || s < 0 || s > 1e7)
        return "bad --seconds value \"" + v + "\"";
      o.seconds = s;
    } else if (arg == "--frames") {
      long n = 0;
      if (!value(v)) return "--frames needs a value";
      if (!ParseLong(v, n) || n < 0) return "bad --frames value \"" + v + "\"";
      o.frames = n;
    } else if (arg == "--seed") {
      long n = 0;
      if (!value(v)) return "--seed needs a value";
      if (!ParseLong(v, n) || n < 0 || n > 0xFFFFFFFFL) return "bad --seed value \"" + v + "\"";
      o.seed = static_cast<uint32_t>(n);
    } else if (arg == "--keys") {
      if (!value(v)) return "--keys needs a value";
      if (!ParseKeys(v, o.keys, error)) return error;
    } else if (arg == "--at") {
      if (!value(v)) return "--at needs a value";
      if (!ParseFrameList(v, o.at, error)) return error;
    } else if (arg == "--video") {
      if (!value(o.video) || o.video.empty()) return "--video needs a file name";
    } else if (arg == "--png") {
      if (!value(o.png_dir) || o.png_dir.empty()) return "--png needs a directory";
    } else if (arg == "--audio") {
      if (!value(o.audio) || o.audio.empty()) return "--audio needs a file name";
    } else if (arg == "--trace") {
      if (!value(o.trace) || o.trace.empty()) return "--trace needs a file name";
    } else if (arg == "--dir") {
      if (!value(o.dir) || o.dir.empty()) return "--dir needs a directory";
    } else {
      return "unknown option \"" + arg + "\"";
    }
  }
  if (!o.png_dir.empty() && o.at.empty()) return "--png needs --at with the frame numbers";
  if (o.png_dir.empty() && !o.at.empty()) return "--at needs --png";
  return {};
}

// An output path given on the command line, made absolute so it survives the change of directory.
std::string Absolute(const std::string& path, const std::string& cwd) {
  if (path.empty() || path[0] == '/') return path;
  return cwd + "/" + path;
}

// ---- the trace ----

// JSON text of a code-page 1252 character.
void AppendJsonChar(std::string& out, uint8_t ch) {
  if (ch == '"' || ch == '\\') {
    out += '\\';
    out += static_cast<char>(ch);
    return;
  }
  if (ch < 0x20) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", ch);
    out += buf;
    return;
  }
  cp1252::AppendUtf8(out, cp1252::ToUnicode(ch));
}

std::string Real(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// One JSON line of the trace for the tick r.
std::string TraceLine(const TickRecord& r) {
  std::string logo = "null";
  if (r.logo) {
    logo = "[" + std::to_string(r.logo->Left) + "," + std::to_string(r.logo->Top) + "," +
           std::to_string(r.logo->Right) + "," + std::to_string(r.logo->Bottom) + "]";
  }
  // "sprites":[...] in draw order, after the tick.
  std::string sprites = "[";
  for (const SpriteRecord& s : r.sprites) {
    if (sprites.size() > 1) sprites += ',';
    sprites += "{\"id\":" + std::to_string(s.id) + ",\"kind\":\"" + s.kind +
               "\",\"x\":" + Real(s.x) + ",\"y\":" + Real(s.y) + ",\"z\":" + std::to_string(s.z);
    if (s.pattern) sprites += ",\"pattern\":" + std::to_string(*s.pattern);
    if (s.character) {
      sprites += ",\"char\":\"";
      AppendJsonChar(sprites, static_cast<uint8_t>(*s.character));
      sprites += '"';
    }
    sprites += '}';
  }
  sprites += ']';
  return "{\"tick\":" + std::to_string(r.tick) + ",\"ms\":" + std::to_string(r.ms) +
         ",\"lag\":" + std::to_string(r.lag) + ",\"phase\":" + std::to_string(r.phase) +
         ",\"counter\":" + std::to_string(r.counter) + ",\"zoom\":" + Real(r.zoom) +
         ",\"balls\":" + std::to_string(r.balls) +
         ",\"scrollers\":" + (r.scrollers ? "true" : "false") +
         ",\"sfx\":" + (r.sfx ? "true" : "false") + ",\"song\":" + std::to_string(r.song) +
         ",\"presented\":" + std::to_string(r.presented) + ",\"logo\":" + logo +
         ",\"tickers\":[" + std::to_string(r.url_offset) + "," + std::to_string(r.greet_offset) +
         "],\"sprites\":" + sprites + "}\n";
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const std::string error = ParseOptions(argc, argv, options);
  if (!error.empty()) {
    std::fprintf(stderr, "marrowtune1-record: %s\n(--help lists the options)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  char cwd_buf[4096];
  if (!getcwd(cwd_buf, sizeof cwd_buf)) {
    std::fprintf(stderr, "marrowtune1-record: cannot read the current directory\n");
    return 1;
  }
  const std::string cwd = cwd_buf;

  // An interrupt or a terminal going away asks the program to quit, so the normal shutdown runs
  // and every output is finalised.
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);

  platform::VirtualHostConfig config;
  config.quit_flag = &g_stop_signal;
  if (options.seed) {
    config.seed = *options.seed;
  } else {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    config.seed = static_cast<uint32_t>(ns ^ (ns >> 32));
  }
  config.keys = options.keys;
  config.no_sound_device = options.no_sound_device;
  config.no_display = options.no_display;
  if (options.frames) config.quit_after_frames = *options.frames;
  if (options.seconds || !options.frames)
    config.quit_at_ms = std::llround(options.seconds.value_or(60.0) * 1000.0);

  // Every output is opened before the run, so a bad path fails at once.
  std::unique_ptr<platform::Y4mFrameSink> video;
  std::unique_ptr<platform::PngFrameSink> png;
  std::unique_ptr<platform::WavAudioSink> audio;
  FILE* trace_file = nullptr;
  if (!options.png_dir.empty()) {
    const std::string dir = Absolute(options.png_dir, cwd);
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "marrowtune1-record: cannot create %s: %s\n", dir.c_str(),
                   std::strerror(errno));
      return 1;
    }
    png = std::make_unique<platform::PngFrameSink>(dir, options.at);
  }
  if (!options.video.empty()) {
    video = std::make_unique<platform::Y4mFrameSink>(Absolute(options.video, cwd));
    if (!video->Ok()) return 1;
  }
  if (!options.audio.empty()) {
    audio = std::make_unique<platform::WavAudioSink>(Absolute(options.audio, cwd));
    if (!audio->Ok()) return 1;
  }
  if (!options.trace.empty()) {
    const std::string path = Absolute(options.trace, cwd);
    trace_file = std::fopen(path.c_str(), "w");
    if (!trace_file) {
      std::fprintf(stderr, "marrowtune1-record: cannot create %s: %s\n", path.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  // Both frame sinks at once when asked for both.
  struct BothFrames : platform::FrameSink {
    platform::FrameSink* a = nullptr;
    platform::FrameSink* b = nullptr;
    void Frame(long index, const uint16_t* pixels) override {
      if (a) a->Frame(index, pixels);
      if (b) b->Frame(index, pixels);
    }
  } frames;
  frames.a = video.get();
  frames.b = png.get();

  platform::VirtualHost host(config);
  if (frames.a || frames.b) host.SetFrameSink(&frames);
  if (audio) host.SetAudioSink(audio.get());
  platform::SetHost(&host);

  bool trace_failed = false;
  ProgramHooks hooks;
  if (!options.dir.empty()) hooks.run_dir = Absolute(options.dir, cwd);
  if (trace_file) {
    hooks.tick = [&](TMainForm&, const TickRecord& r) {
      if (std::fputs(TraceLine(r).c_str(), trace_file) < 0) trace_failed = true;
    };
  }
  int status = RunProgram(hooks);
  platform::SetHost(nullptr);

  if (trace_file && (std::fclose(trace_file) != 0 || trace_failed)) {
    std::fprintf(stderr, "marrowtune1-record: write error on the trace file\n");
    status = status ? status : 1;
  }
  if ((video && !video->Ok()) || (png && !png->Ok()) || (audio && !audio->Ok()))
    status = status ? status : 1;

  return status;
}
