// tools/record/record_main.cpp — marrowtune1-record: runs the show on the virtual host (a virtual
// clock, scripted keys, no window or sound card) and writes what a viewer would have seen and
// heard: the film (Y4M or encoded with the sound), PNG frames, the mixed audio (WAV) and one JSON
// trace line per frame tick. Usage: marrowtune1-record [options]; see --help
// (tools/record/options.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/cp1252.h"
#include "platform/host/host.h"
#include "platform/host/host_virtual.h"
#include "shell/program.h"
#include "shell/start_song.h"
#include "shell/tick_record.h"
#include "tools/record/film.h"
#include "tools/record/options.h"
#include "tools/record/output_file.h"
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

// Prints text on standard output for --help and --version: 0, or 1 after a write error, or the
// status of a closed pipe (quietly) when the reader went away.
int PrintAndExit(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  if (errno == EPIPE) return 128 + SIGPIPE;
  return Fail(std::string("write error on standard output: ") + std::strerror(errno), 1);
}

// One output named on the command line.
struct Named {
  const char* option;
  const std::string* given;  // as the user wrote it
  std::unique_ptr<record::OutputFile> file;
};

}  // namespace

int main(int argc, char** argv) {
  using record::kProgram;
  // A reader that goes away is seen as EPIPE on the write, and ends the recording.
  std::signal(SIGPIPE, SIG_IGN);
  record::Options options;
  const std::string error = record::ParseOptions(argc, argv, options);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n%s: --help lists the options\n", kProgram, error.c_str(),
                 kProgram);
    return 2;
  }
  if (options.help) return PrintAndExit(record::kUsage);
  if (options.version) return PrintAndExit(std::string(kProgram) + " " + MT_VERSION + "\n");

  char cwd_buf[4096];
  if (!getcwd(cwd_buf, sizeof cwd_buf)) return Fail("cannot read the current directory", 1);
  const std::string cwd = cwd_buf;
  if (const std::string bad = record::CheckPaths(options, cwd); !bad.empty()) return Fail(bad, 2);

  // Ctrl+C, SIGTERM, a terminal going away or SIGQUIT end the recording at the current film
  // frame; the show then shuts down as on Escape and every file is finished. Without SA_RESTART,
  // so that a signal also ends a wait for a FIFO's reader.
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &stop, nullptr);

  // Every output is opened before the run, and nothing is written until all of them are open
  // and known to be different files.
  Named named[] = {{"--video", &options.video, nullptr},
                   {"--audio", &options.audio, nullptr},
                   {"--trace", &options.trace, nullptr}};
  auto remove_created = [&] {
    for (Named& n : named)
      if (n.file) n.file->RemoveIfCreated();
  };
  for (Named& n : named) {
    if (n.given->empty()) continue;
    const std::string path = *n.given == "-" ? "-" : Absolute(*n.given, cwd);
    record::OutputFile::Opened opened = record::OutputFile::Opened::Ok;
    std::string open_error;
    n.file = record::OutputFile::Open(path, options.force, &stop_signal, opened, open_error);
    if (n.file) continue;
    remove_created();
    switch (opened) {
      case record::OutputFile::Opened::Interrupted:
        return 128 + stop_signal;
      case record::OutputFile::Opened::Exists:
        return Fail(std::string(n.option) + " " + *n.given + " exists (--force replaces it)", 2);
      default:
        return Fail(open_error, 1);
    }
  }
  for (size_t i = 0; i < std::size(named); ++i)
    for (size_t j = i + 1; j < std::size(named); ++j)
      if (named[i].file && named[j].file && named[i].file->SameFileAs(*named[j].file)) {
        remove_created();
        return Fail(std::string(named[j].option) + " " + *named[j].given + " and " +
                        named[i].option + " " + *named[i].given + " are one file",
                    2);
      }
  record::OutputFile* video_out = named[0].file.get();
  record::OutputFile* audio_out = named[1].file.get();
  record::OutputFile* trace_out = named[2].file.get();
  const record::FilmKind kind = record::FilmKindOf(options.video);
  if (video_out && kind == record::FilmKind::Mp4 && !video_out->Regular()) {
    remove_created();
    return Fail("--video " + options.video +
                    " is no regular file: an .mp4 film is finished by going back over it "
                    "(.mkv, .webm and .y4m can go into a pipe)",
                2);
  }
  for (Named& n : named)
    if (n.file && !n.file->Prepare())
      return Fail("cannot empty " + n.file->Name() + ": " + std::strerror(errno), 1);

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

  std::unique_ptr<record::Film> film;
  std::unique_ptr<platform::WavAudioSink> audio;
  FILE* trace_file = nullptr;
  std::string png_dir;
  if (!options.png_dir.empty()) {
    png_dir = Absolute(options.png_dir, cwd);
    if (::mkdir(png_dir.c_str(), 0777) != 0 && errno != EEXIST)
      return Fail("cannot create " + png_dir + ": " + std::strerror(errno), 1);
  }
  if (video_out) {
    const int scale = options.scale ? options.scale : record::DefaultScale(kind);
    std::string film_error;
    film = record::OpenFilm(*video_out, kind, scale, kProgram, film_error);
    if (!film) return Fail(film_error, 1);
  }
  if (audio_out) {
    FILE* stream = audio_out->TakeStream();
    if (!stream)
      return Fail("cannot write to " + audio_out->Name() + ": " + std::strerror(errno), 1);
    audio = std::make_unique<platform::WavAudioSink>(stream, audio_out->Name());
    if (!audio->Ok() && !audio_out->Quiet()) return Fail(audio->Error(), 1);
  }
  if (trace_out) {
    trace_file = trace_out->TakeStream();
    if (!trace_file)
      return Fail("cannot write to " + trace_out->Name() + ": " + std::strerror(errno), 1);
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
  int trace_errno = 0;
  ProgramHooks hooks;
  if (!options.dir.empty()) hooks.run_dir = Absolute(options.dir, cwd);
  if (trace_file) {
    hooks.tick = [&](TMainForm&, const TickRecord& r) {
      if (trace_failed) return;
      if (std::fputs(TraceLine(r).c_str(), trace_file) < 0) {
        trace_failed = true;
        trace_errno = errno;
        outputs.EndNow();  // as for a film or sound that can no longer be written
      }
    };
  }
  hooks.form_created = [&](TMainForm& form) { PressSongKeyAfterColourBars(form, options.song); };
  int status = RunProgram(hooks);
  platform::SetHost(nullptr);
  if (progress) progress->End();

  // Each output is finished; one whose reader went away, or that a stop signal cut off while it
  // waited for room, is no error.
  bool failed = !outputs.PngOk(), reader_gone = false;
  auto settle = [&](record::OutputFile* out, bool ok, const std::string& message) {
    if (ok) return;
    if (out->state() == record::OutputFile::State::ReaderGone) {
      reader_gone = true;
    } else if (!out->Quiet()) {
      if (!message.empty()) std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
      failed = true;
    }
  };
  if (film) settle(video_out, film->Finish(), "");  // the film prints its own messages
  if (audio) {
    const bool ok = audio->Close();
    settle(audio_out, ok, audio->Error());
  }
  if (trace_file) {
    if (std::fclose(trace_file) != 0 && !trace_failed) {
      trace_failed = true;
      trace_errno = errno;
    }
    settle(trace_out, !trace_failed,
           "write error on " + trace_out->Name() + ": " + std::strerror(trace_errno));
  }
  if (failed) status = status ? status : 1;
  if (stop_signal && status == 0) status = 128 + stop_signal;
  if (reader_gone && status == 0) status = 128 + SIGPIPE;
  return status;
}
