// tools/record/record_main.cpp — marrowtune1-record: runs the show on the virtual host (a virtual clock,
// scripted keys, no window or sound card) and writes what a viewer would have seen and heard:
// the film (Y4M or encoded with the sound), PNG frames, the mixed audio (WAV) and one JSON trace
// line per frame tick. Usage: marrowtune1-record [options]; see --help (tools/record/options.cpp).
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
#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "platform/host.h"
#include "platform/host_virtual.h"
#include "shell/program.h"
#include "shell/start_song.h"
#include "shell/tick_record.h"
#include "tools/record/film.h"
#include "tools/record/options.h"
#include "tools/record/outputs.h"

namespace {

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

// One JSON line of the trace for the tick r, built by appending (GCC 12 misreports chains of
// std::string operator+ under -Wrestrict at -O2).
std::string TraceLine(const TickRecord& r) {
  std::string out;
  out.reserve(256 + 96 * r.sprites.size());
  auto number = [&out](long long v) { out += std::to_string(v); };
  out += "{\"tick\":";
  number(r.tick);
  out += ",\"ms\":";
  number(r.ms);
  out += ",\"lag\":";
  number(r.lag);
  out += ",\"phase\":";
  number(r.phase);
  out += ",\"counter\":";
  number(r.counter);
  out += ",\"zoom\":";
  out += Real(r.zoom);
  out += ",\"balls\":";
  number(r.balls);
  out += ",\"scrollers\":";
  out += r.scrollers ? "true" : "false";
  out += ",\"sfx\":";
  out += r.sfx ? "true" : "false";
  out += ",\"song\":";
  number(r.song);
  out += ",\"presented\":";
  number(r.presented);
  out += ",\"logo\":";
  if (r.logo) {
    out += '[';
    number(r.logo->Left);
    out += ',';
    number(r.logo->Top);
    out += ',';
    number(r.logo->Right);
    out += ',';
    number(r.logo->Bottom);
    out += ']';
  } else {
    out += "null";
  }
  out += ",\"tickers\":[";
  number(r.url_offset);
  out += ',';
  number(r.greet_offset);
  // "sprites":[...] in draw order, after the tick.
  out += "],\"sprites\":[";
  bool first = true;
  for (const SpriteRecord& s : r.sprites) {
    if (!first) out += ',';
    first = false;
    out += "{\"id\":";
    number(s.id);
    out += ",\"kind\":\"";
    out += s.kind;
    out += "\",\"x\":";
    out += Real(s.x);
    out += ",\"y\":";
    out += Real(s.y);
    out += ",\"z\":";
    number(s.z);
    if (s.pattern) {
      out += ",\"pattern\":";
      number(*s.pattern);
    }
    if (s.character) {
      out += ",\"char\":\"";
      AppendJsonChar(out, static_cast<uint8_t>(*s.character));
      out += '"';
    }
    out += '}';
  }
  out += "]}\n";
  return out;
}

volatile std::sig_atomic_t stop_signal = 0;

void OnStopSignal(int signo) { stop_signal = signo; }

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "%s: %s\n", record::kProgram, message.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using record::kProgram;
  record::Options options;
  const std::string error = record::ParseOptions(argc, argv, options);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n%s: --help lists the options\n", kProgram, error.c_str(),
                 kProgram);
    return 2;
  }
  if (options.help) {
    std::fputs(record::kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (options.version) {
    std::printf("%s %s\n", kProgram, MT_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  char cwd_buf[4096];
  if (!getcwd(cwd_buf, sizeof cwd_buf)) return Fail("cannot read the current directory", 1);
  const std::string cwd = cwd_buf;
  if (const std::string bad = record::CheckPaths(options, cwd); !bad.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, bad.c_str());
    return 2;
  }

  // Ctrl+C, SIGTERM, a terminal going away or SIGQUIT end the recording at the current film
  // frame; the show then shuts down as on Escape and every file is finished. A reader that goes
  // away is a write error.
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  platform::VirtualHostConfig config;
  config.quit_flag = &stop_signal;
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
  const long total_frames = options.FilmFrames();
  config.quit_at_ms = (options.LengthNs() + 999'999) / 1'000'000;

  // Every output is opened before the run, so a bad path fails at once.
  std::unique_ptr<record::Film> film;
  std::unique_ptr<platform::WavAudioSink> audio;
  FILE* trace_file = nullptr;
  std::string png_dir;
  if (!options.png_dir.empty()) {
    png_dir = Absolute(options.png_dir, cwd);
    if (::mkdir(png_dir.c_str(), 0777) != 0 && errno != EEXIST)
      return Fail("cannot create " + png_dir + ": " + std::strerror(errno), 1);
  }
  if (!options.video.empty()) {
    const record::FilmKind kind = record::FilmKindOf(options.video);
    const int scale = options.scale ? options.scale : record::DefaultScale(kind);
    const std::string path = options.video == "-" ? "-" : Absolute(options.video, cwd);
    std::string film_error;
    film = record::OpenFilm(path, kind, scale, kProgram, film_error);
    if (!film) return Fail(film_error, 1);
  }
  if (!options.audio.empty()) {
    audio = options.audio == "-"
                ? std::make_unique<platform::WavAudioSink>(stdout, "standard output")
                : std::make_unique<platform::WavAudioSink>(Absolute(options.audio, cwd));
    if (!audio->Ok()) return Fail(audio->Error(), 1);
  }
  if (!options.trace.empty()) {
    const std::string path = Absolute(options.trace, cwd);
    trace_file = std::fopen(path.c_str(), "w");
    if (!trace_file) return Fail("cannot create " + path + ": " + std::strerror(errno), 1);
  }

  platform::VirtualHost host(config);
  std::unique_ptr<record::Progress> progress;
  if (!options.quiet && isatty(STDERR_FILENO))
    progress = std::make_unique<record::Progress>(kProgram, total_frames);
  record::Outputs outputs(host, total_frames, film.get(), audio.get(), png_dir,
                          record::FrameSelection(options.at), progress.get(), &stop_signal,
                          kProgram);
  host.SetFilmSink(&outputs);
  host.SetAudioSink(&outputs);
  platform::SetHost(&host);

  bool trace_failed = false;
  ProgramHooks hooks;
  if (!options.dir.empty()) hooks.run_dir = Absolute(options.dir, cwd);
  if (trace_file) {
    hooks.tick = [&](TMainForm&, const TickRecord& r) {
      if (std::fputs(TraceLine(r).c_str(), trace_file) < 0) trace_failed = true;
    };
  }
  hooks.form_created = [&](TMainForm& form) { PressSongKeyAfterColourBars(form, options.song); };
  int status = RunProgram(hooks);
  platform::SetHost(nullptr);
  if (progress) progress->End();

  bool written = outputs.PngOk();
  if (film && !film->Finish()) written = false;
  if (audio && !audio->Close()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, audio->Error().c_str());
    written = false;
  }
  if (trace_file && (std::fclose(trace_file) != 0 || trace_failed)) {
    std::fprintf(stderr, "%s: write error on the trace file\n", kProgram);
    written = false;
  }
  if (!written) status = status ? status : 1;
  if (stop_signal && status == 0) status = 128 + stop_signal;

  return status;
}
