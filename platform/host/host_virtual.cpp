// platform/host/host_virtual.cpp — the virtual host: a clock that moves only when the program waits
// (to the next 1/60 s retrace on a present, by the asked time on a sleep, to the next scripted
// event on a wait), audio pulled from the open callback in step with that clock, scripted key
// characters and quit requests, and the frame and audio sinks (PNG, Y4M, WAV, memory).
#include "platform/host/host_virtual.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {
constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kNsPerMs = 1'000'000;
constexpr int kFramePixels = kScreenWidth * kScreenHeight;
constexpr int kAudioChunk = 4096;

// Retrace n happens at n/60 s, rounded up to the nanosecond.
int64_t RetraceNs(int64_t n) { return (n * kNsPerSecond + 59) / 60; }

// Audio frames due by time ns: floor(ns * 44100 / 1e9).
int64_t AudioFramesAt(int64_t ns) {
  // Whole seconds and the remainder are converted apart, because ns * 44100 would overflow 64 bits
  // after about 58 hours. A whole second is exactly 44100 frames, so the split loses nothing: the
  // first retrace, at 16,666,667 ns, gives 735.
  return (ns / kNsPerSecond) * kAudioRate + (ns % kNsPerSecond) * kAudioRate / kNsPerSecond;
}

// Line breaks (CR, LF or CR LF) as the two characters \n, so one box is one line of the log.
std::string OneLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += "\\n";
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The top bits of each channel are repeated in its low bits, so full intensity reaches 255 and
// zero stays 0: a red of 31 becomes 248 | 7 = 255, a green of 63 becomes 252 | 3 = 255.
void Expand565(uint16_t p, uint8_t& r, uint8_t& g, uint8_t& b) {
  const unsigned r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
  r = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
  g = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
  b = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
}
}  // namespace

VirtualHost::VirtualHost(VirtualHostConfig config) : config_(std::move(config)) {
  // QueueDueEvents and WaitEvent look only at the key at next_key_, so the list must ascend in
  // time. The stable sort keeps keys with the same time in the order they were given.
  std::stable_sort(config_.keys.begin(), config_.keys.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_ms < b.at_ms; });
}

bool VirtualHost::CreateWindow(const std::string& title, const IconImage*) {
  if (config_.no_window) return false;
  window_ = true;
  title_ = title;
  return true;
}

void VirtualHost::DestroyWindow() { window_ = false; }

bool VirtualHost::EnterFullscreen() {
  if (config_.no_display) return false;
  fullscreen_ = true;
  return true;
}

void VirtualHost::LeaveFullscreen() { fullscreen_ = false; }

void VirtualHost::Present(const uint16_t* pixels) {
  // The division gives a first guess and the loop steps to the first retrace strictly after now.
  // At time 0 that is retrace 1; a present made exactly on retrace 1 waits a whole period for
  // retrace 2.
  int64_t n = now_ns_ * 60 / kNsPerSecond;
  while (RetraceNs(n) <= now_ns_) ++n;
  // The retraces passed on the way hold the last picture; this one shows the new one.
  presenting_ = static_cast<long>(n);
  // With presenting_ set, AdvanceTo holds the film at frame n-1 at most, which leaves frame n for
  // the new picture below.
  AdvanceTo(RetraceNs(n));
  presenting_ = -1;
  ++presents_;
  // Replaced only after the clock has moved, since the film frames held on the way must repeat the
  // old picture.
  last_frame_.assign(pixels, pixels + kFramePixels);
  if (frame_sink_) frame_sink_->Frame(presents_, pixels);
  film_frames_ = static_cast<long>(n);
  if (film_sink_) film_sink_->FilmFrame(film_frames_, pixels, false);
  // quit_sent_ is shared with quit_at_ms and the endless wait in WaitEvent, so these three sources
  // queue one quit between them. The quit flag has its own latch.
  if (config_.quit_after_frames >= 0 && presents_ >= config_.quit_after_frames && !quit_sent_) {
    quit_sent_ = true;
    pending_.push_back(HostEvent{HostEvent::Kind::Quit, 0});
  }
}

void VirtualHost::SetCursorVisible(bool visible) { cursor_visible_ = visible; }

uint32_t VirtualHost::Milliseconds() { return static_cast<uint32_t>(now_ns_ / kNsPerMs); }

void VirtualHost::Sleep(uint32_t ms) { AdvanceTo(now_ns_ + static_cast<int64_t>(ms) * kNsPerMs); }

void VirtualHost::QueueDueEvents() {
  // Moves what has fallen due by now into the queue, each item once. Keys go in ahead of a quit
  // found in the same call, even when the quit time is the earlier one.
  while (next_key_ < config_.keys.size() && config_.keys[next_key_].at_ms * kNsPerMs <= now_ns_) {
    pending_.push_back(HostEvent{HostEvent::Kind::Char, config_.keys[next_key_].ch});
    ++next_key_;
  }
  if (config_.quit_at_ms >= 0 && !quit_sent_ && config_.quit_at_ms * kNsPerMs <= now_ns_) {
    quit_sent_ = true;
    pending_.push_back(HostEvent{HostEvent::Kind::Quit, 0});
  }
  if (config_.quit_flag && *config_.quit_flag && !quit_flag_seen_) {
    quit_flag_seen_ = true;
    pending_.push_back(HostEvent{HostEvent::Kind::Quit, 0});
  }
}

bool VirtualHost::QuitPending() {
  // Without this, a quit that has come due but has not been queued yet would be missed.
  QueueDueEvents();
  return std::any_of(pending_.begin(), pending_.end(),
                     [](const HostEvent& e) { return e.kind == HostEvent::Kind::Quit; });
}

bool VirtualHost::PollEvent(HostEvent& event) {
  QueueDueEvents();
  if (pending_.empty()) return false;
  event = pending_.front();
  pending_.pop_front();
  return true;
}

void VirtualHost::WaitEvent(int timeout_ms) {
  QueueDueEvents();
  if (!pending_.empty()) return;
  // The clock jumps straight to the earliest of the next key, the timed quit and the timeout;
  // INT64_MAX left over means that none of them applies. A timeout of 0 gives the present time,
  // and AdvanceTo then does nothing.
  int64_t target = INT64_MAX;
  if (next_key_ < config_.keys.size())
    target = std::min(target, config_.keys[next_key_].at_ms * kNsPerMs);
  if (config_.quit_at_ms >= 0 && !quit_sent_)
    target = std::min(target, config_.quit_at_ms * kNsPerMs);
  if (timeout_ms >= 0) target = std::min(target, now_ns_ + int64_t{timeout_ms} * kNsPerMs);
  if (target == INT64_MAX) {
    // Nothing will ever happen: end the run instead of hanging.
    std::fprintf(stderr, "virtual host: waiting forever with no event to come; quitting\n");
    quit_sent_ = true;
    pending_.push_back(HostEvent{HostEvent::Kind::Quit, 0});
    return;
  }
  AdvanceTo(target);
  QueueDueEvents();
}

void VirtualHost::HoldFilmUntil(long last) {
  if (last <= film_frames_) return;
  if (!film_sink_) {
    // Frames are counted even without a sink, so FilmFrameCount follows the clock and a sink set
    // later starts at the current index.
    film_frames_ = last;
    return;
  }
  if (last_frame_.empty()) last_frame_.assign(kFramePixels, 0);
  while (film_frames_ < last) {
    ++film_frames_;
    // The very first frame is not a repeat: nothing came before it.
    film_sink_->FilmFrame(film_frames_, last_frame_.data(), film_frames_ > 1);
  }
}

void VirtualHost::AdvanceTo(int64_t ns) {
  if (ns <= now_ns_) return;
  now_ns_ = ns;
  // Retrace times are rounded up so that this division lands on n at retrace n: 16,666,667 * 60 /
  // 1e9 gives 1, where 16,666,666 would give 0.
  const long reached = static_cast<long>(now_ns_ * 60 / kNsPerSecond);
  HoldFilmUntil(presenting_ >= 0 ? std::min(reached, presenting_ - 1) : reached);
  // The difference of two running totals, so fractions of a frame are carried and not lost. Ten
  // sleeps of 1 ms from time 0 give 44 frames nine times and then 45, which makes 441.
  int64_t due = AudioFramesAt(now_ns_) - audio_frames_done_;
  if (!audio_ && !audio_sink_) {
    // The time still counts as played, so a callback or sink that comes later starts from now and
    // is not asked for the past.
    audio_frames_done_ += due;
    return;
  }
  audio_buffer_.resize(2 * kAudioChunk);
  // Decided once per advance from its end time, so an advance that crosses the stall time is
  // silent as a whole.
  const bool stalled =
      config_.audio_stall_at_ms >= 0 && now_ns_ >= config_.audio_stall_at_ms * kNsPerMs;
  while (due > 0) {
    const int frames = static_cast<int>(std::min<int64_t>(due, kAudioChunk));
    // A stalled or closed device still yields zero samples, which keeps the recorded sound as long
    // as the virtual time. One second goes out as ten chunks of 4096 frames and one of 3140.
    if (audio_ && !stalled)
      audio_->RenderAudio(audio_buffer_.data(), frames);
    else
      std::fill_n(audio_buffer_.begin(), 2 * frames, int16_t{0});
    if (audio_sink_) audio_sink_->Samples(audio_buffer_.data(), frames);
    audio_frames_done_ += frames;
    due -= frames;
  }
}

bool VirtualHost::OpenAudio(AudioCallback* callback) {
  if (config_.no_sound_device || !callback) return false;
  audio_ = callback;
  return true;
}

void VirtualHost::CloseAudio() { audio_ = nullptr; }

void VirtualHost::ShowMessageBox(const std::string& caption, const std::string& text,
                                 MessageBoxIcon) {
  message_boxes_.push_back(caption + ": " + text);
  std::fprintf(stderr, "message box: %s: %s\n", caption.c_str(), OneLine(text).c_str());
}

// ---- sinks ----

bool WritePng565(const std::string& path, const uint16_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  // libpng reports an error by jumping back here with a non-zero value. The row buffer is made
  // before this point, so the return frees it normally, and the half-written file is removed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    std::remove(path.c_str());
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint16_t* src = pixels + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) Expand565(src[x], row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing writes out what stdio still buffers, so a full disk may show only here.
  return std::fclose(file) == 0;
}

PngFrameSink::PngFrameSink(std::string dir, std::vector<long> frames)
    : dir_(std::move(dir)), frames_(std::move(frames)) {}

void PngFrameSink::Frame(long index, const uint16_t* pixels) {
  if (std::find(frames_.begin(), frames_.end(), index) == frames_.end()) return;
  // Room for any 64-bit index: 7 characters, up to 20 for the number, 4 for the extension and the
  // closing zero.
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06ld.png", index);
  const std::string path = dir_ + name;
  if (!WritePng565(path, pixels, kScreenWidth, kScreenHeight)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    failed_ = true;
  }
}

void MemoryFrameSink::Frame(long index, const uint16_t* pixels) {
  if (!wanted_.empty() && std::find(wanted_.begin(), wanted_.end(), index) == wanted_.end()) return;
  frames.push_back(Kept{index, std::vector<uint16_t>(pixels, pixels + kFramePixels)});
}

namespace {
// WAV fields are little-endian; writing byte by byte gives that order on any machine.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}
// The length a streaming header gives: unknown, read to the end.
constexpr uint64_t kStreamingLength = UINT64_MAX;

// The 44-byte header of a 44100 Hz stereo 16-bit PCM file holding `frames` frames.
void WavHeader(uint8_t* h, uint64_t frames) {
  const bool streaming = frames == kStreamingLength;
  const uint64_t bytes64 = streaming ? 0 : frames * 4;
  // Four bytes make one stereo frame. The size is capped so that adding 36 below still fits in 32
  // bits, a limit reached after nearly seven hours. One second gives 176,400 bytes of data.
  const uint32_t bytes =
      bytes64 > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(bytes64);
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, hence 36 of the 44 header bytes plus the data.
  Put32(h + 4, streaming ? 0xFFFFFFFFu : 36 + bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);
  Put32(h + 24, kAudioRate);
  Put32(h + 28, kAudioRate * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, streaming ? 0xFFFFFFFFu : bytes);
}
}  // namespace

WavAudioSink::WavAudioSink(const std::string& path) : name_(path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    Failed("cannot create");
    return;
  }
  file_ = file;
  Start();
}

WavAudioSink::WavAudioSink(void* stdio_file, std::string name)
    : file_(stdio_file), name_(std::move(name)) {
  Start();
}

void WavAudioSink::Start() {
  struct stat st {};
  // Only a regular file is patched later; until Close does so, its header states zero frames.
  seekable_ = ::fstat(::fileno(static_cast<FILE*>(file_)), &st) == 0 && S_ISREG(st.st_mode);
  uint8_t header[44];
  WavHeader(header, seekable_ ? 0 : kStreamingLength);
  if (std::fwrite(header, 1, sizeof header, static_cast<FILE*>(file_)) != sizeof header)
    Failed("write error on");
}

void WavAudioSink::Failed(const char* what) {
  // The first error is kept and later ones are ignored. It reads errno, so call it straight after
  // the call that failed.
  if (error_.empty()) error_ = std::string(what) + " " + name_ + ": " + std::strerror(errno);
}

WavAudioSink::~WavAudioSink() { Close(); }

// Closes the stream even when it was handed in open. file_ is cleared first, so a second call,
// such as the destructor's, only returns the result.
bool WavAudioSink::Close() {
  if (!file_) return Ok();
  FILE* file = static_cast<FILE*>(file_);
  file_ = nullptr;
  // After a failed write the header is left as Start wrote it.
  if (seekable_ && Ok()) {
    uint8_t header[44];
    WavHeader(header, frames_);
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, file) != sizeof header)
      Failed("write error on");
  }
  if (std::fflush(file) != 0) Failed("write error on");
  if (std::fclose(file) != 0) Failed("write error on");
  return Ok();
}

void WavAudioSink::Samples(const int16_t* interleaved, int frames) {
  // Samples that arrive after Close or after the first error are dropped.
  if (!file_ || !Ok() || frames <= 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(frames) * 4);
  for (int i = 0; i < 2 * frames; ++i) Put16(&bytes[2 * i], static_cast<uint16_t>(interleaved[i]));
  if (std::fwrite(bytes.data(), 1, bytes.size(), static_cast<FILE*>(file_)) != bytes.size()) {
    Failed("write error on");
    return;
  }
  // Counted only after a complete write, as Close puts this number in the header.
  frames_ += static_cast<uint64_t>(frames);
}

}  // namespace platform
