// platform/host_virtual.cpp — the virtual host: a clock that moves only when the program waits
// (to the next 1/60 s retrace on a present, by the asked time on a sleep, to the next scripted
// event on a wait), audio pulled from the open callback in step with that clock, scripted key
// characters and quit requests, and the frame and audio sinks (PNG, Y4M, WAV, memory).
#include "platform/host_virtual.h"

#include <png.h>

#include <algorithm>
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
  // Whole seconds and the remainder are scaled apart to keep the products small: ns times the rate
  // would overflow 64 bits after about 58 hours. Nothing is lost, since whole seconds give whole
  // frames: 1.5 s is 44100 + 22050 = 66150.
  return (ns / kNsPerSecond) * kAudioRate + (ns % kNsPerSecond) * kAudioRate / kNsPerSecond;
}

// Line breaks (CR, LF or CR LF) as the two characters \n, so one box is one line of the log.
std::string OneLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += "\\n";
      // The LF of a CR LF pair is skipped, or one break would show as two.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void Expand565(uint16_t p, uint8_t& r, uint8_t& g, uint8_t& b) {
  const unsigned r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
  // The top bits are repeated in the low ones so that the full range is reached: 31 becomes 248 |
  // 7 = 255, and 0 stays 0.
  r = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
  g = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
  b = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
}
}  // namespace

VirtualHost::VirtualHost(VirtualHostConfig config) : config_(std::move(config)) {
  // QueueDueEvents and WaitEvent look only at the next key, so the list must be in time order. The
  // sort is stable: keys with the same time are typed in the order they were listed.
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
  // The division gives a first guess, and the loop then moves to the first retrace strictly after
  // now. Standing exactly on retrace 1 (16666667 ns), the guess is 1 and the result is 2, so
  // presents in a row are one retrace apart.
  int64_t n = now_ns_ * 60 / kNsPerSecond;
  while (RetraceNs(n) <= now_ns_) ++n;
  // The clock moves first, so the audio up to this retrace is rendered before the frame sink gets
  // the picture.
  AdvanceTo(RetraceNs(n));
  ++presents_;
  last_frame_.assign(pixels, pixels + kFramePixels);
  if (frame_sink_) frame_sink_->Frame(presents_, pixels);
  // quit_sent_ is shared with the timed quit in QueueDueEvents: whichever comes first keeps the
  // other from posting a second Quit.
  if (config_.quit_after_frames >= 0 && presents_ >= config_.quit_after_frames && !quit_sent_) {
    quit_sent_ = true;
    pending_.push_back(HostEvent{HostEvent::Kind::Quit, 0});
  }
}

void VirtualHost::SetCursorVisible(bool visible) { cursor_visible_ = visible; }

// Part milliseconds are dropped: after one retrace from zero this reads 16. The 32-bit value wraps
// after about 49.7 days.
uint32_t VirtualHost::Milliseconds() { return static_cast<uint32_t>(now_ns_ / kNsPerMs); }

void VirtualHost::Sleep(uint32_t ms) { AdvanceTo(now_ns_ + static_cast<int64_t>(ms) * kNsPerMs); }

// Moves what has come due by now into pending_. Nothing is queued while the clock moves, so the
// methods that look at pending_ call this first. Keys go in before quits: a key and a timed quit
// for the same moment arrive in that order.
void VirtualHost::QueueDueEvents() {
  while (next_key_ < config_.keys.size() && config_.keys[next_key_].at_ms * kNsPerMs <= now_ns_) {
    pending_.push_back(HostEvent{HostEvent::Kind::Char, config_.keys[next_key_].ch});
    ++next_key_;
  }
  if (config_.quit_at_ms >= 0 && !quit_sent_ && config_.quit_at_ms * kNsPerMs <= now_ns_) {
    quit_sent_ = true;
    pending_.push_back(HostEvent{HostEvent::Kind::Quit, 0});
  }
  // The flag is read through its pointer on each call and may stay set: quit_flag_seen_ limits it
  // to one event. It does not depend on quit_sent_.
  if (config_.quit_flag && *config_.quit_flag && !quit_flag_seen_) {
    quit_flag_seen_ = true;
    pending_.push_back(HostEvent{HostEvent::Kind::Quit, 0});
  }
}

// Only looks: the Quit stays in the queue, and PollEvent still hands out the keys ahead of it
// first.
bool VirtualHost::QuitPending() {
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

// Jumps the clock to the earliest of the next key, the timed quit and the time-out; a negative
// timeout_ms sets no limit. At 1000 ms with a key due at 1500, a time-out of 200 ends at 1200 with
// no event, while one of 800 ends at 1500 with the key queued. The event itself is fetched with
// PollEvent.
void VirtualHost::WaitEvent(int timeout_ms) {
  QueueDueEvents();
  if (!pending_.empty()) return;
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
    // This does not look at quit_sent_, so a program that takes the Quit and waits again gets
    // another one.
    pending_.push_back(HostEvent{HostEvent::Kind::Quit, 0});
    return;
  }
  AdvanceTo(target);
  QueueDueEvents();
}

// Present, Sleep and WaitEvent all move time through here, and a target that is not later than now
// is ignored, so the clock cannot run back.
void VirtualHost::AdvanceTo(int64_t ns) {
  if (ns <= now_ns_) return;
  now_ns_ = ns;
  // Taken from the running total, not from the length of this step, so rounding does not build up.
  // Rounding retraces up matters here: 16666667 ns gives 735 frames, where 16666666 would give
  // 734.
  int64_t due = AudioFramesAt(now_ns_) - audio_frames_done_;
  if (!audio_ && !audio_sink_) {
    // With nobody to take the audio the frames still count as done; otherwise a callback opened
    // later would be asked for the whole backlog at once.
    audio_frames_done_ += due;
    return;
  }
  audio_buffer_.resize(2 * kAudioChunk);
  // Decided once per step, by the time at its end: with a stall at 1000 ms, a sleep from 900 to
  // 1100 is silent throughout.
  const bool stalled = config_.audio_stall_at_ms >= 0 && now_ns_ >= config_.audio_stall_at_ms * kNsPerMs;
  while (due > 0) {
    // A long step is cut to the buffer's size: one second is ten chunks of 4096 frames and one of
    // 3140.
    const int frames = static_cast<int>(std::min<int64_t>(due, kAudioChunk));
    // Without a callback, or in a stall, the sink gets silence, which keeps its length in step
    // with the clock.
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
  // Only the pointer is kept: the callback must stay alive until CloseAudio or until another one
  // replaces it.
  audio_ = callback;
  return true;
}

void VirtualHost::CloseAudio() { audio_ = nullptr; }

void VirtualHost::ShowMessageBox(const std::string& caption, const std::string& text,
                                 MessageBoxIcon) {
  // The stored text keeps its line breaks; only the log line is flattened. The call does not wait
  // for an answer.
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
  // libpng reports an error in the calls below by jumping back to this point, where the partial
  // file is removed. The row buffer is built above it, so that a jump does not skip its
  // destructor.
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
  // Buffered data may reach the disk only on closing, so a failure there counts as a failed write.
  return std::fclose(file) == 0;
}

PngFrameSink::PngFrameSink(std::string dir, std::vector<long> frames)
    : dir_(std::move(dir)), frames_(std::move(frames)) {}

void PngFrameSink::Frame(long index, const uint16_t* pixels) {
  // An empty list writes nothing here, unlike MemoryFrameSink, where it keeps every frame.
  if (std::find(frames_.begin(), frames_.end(), index) == frames_.end()) return;
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06ld.png", index);
  const std::string path = dir_ + name;
  if (!WritePng565(path, pixels, kScreenWidth, kScreenHeight)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    // The failure is only noted; later frames are still tried.
    failed_ = true;
  }
}

Y4mFrameSink::Y4mFrameSink(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  file_ = file;
  std::fprintf(file, "YUV4MPEG2 W%d H%d F60:1 Ip A1:1 C420jpeg\n", kScreenWidth, kScreenHeight);
}

Y4mFrameSink::~Y4mFrameSink() {
  if (file_) std::fclose(static_cast<FILE*>(file_));
}

void Y4mFrameSink::Frame(long, const uint16_t* pixels) {
  if (!file_ || failed_) return;
  constexpr int w = kScreenWidth, h = kScreenHeight;
  // One full plane for Y and a quarter-size one each for U and V, 3/2 in all. The 2x2 steps below
  // need an even width and height.
  planes_.resize(static_cast<size_t>(w) * h * 3 / 2);
  uint8_t* y_plane = planes_.data();
  uint8_t* u_plane = y_plane + w * h;
  uint8_t* v_plane = u_plane + (w / 2) * (h / 2);
  // BT.601, studio range.
  for (int y = 0; y < h; y += 2) {
    for (int x = 0; x < w; x += 2) {
      int sr = 0, sg = 0, sb = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          uint8_t r, g, b;
          Expand565(pixels[(y + dy) * w + x + dx], r, g, b);
          // The weights add up to 220, so white gives (56100 + 128) >> 8 = 219, plus 16 is 235;
          // black gives 16.
          y_plane[(y + dy) * w + x + dx] =
              static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
          sr += r;
          sg += g;
          sb += b;
        }
      }
      // One colour sample covers four pixels: their average, with 2 added to round to nearest.
      const int r = (sr + 2) / 4, g = (sg + 2) / 4, b = (sb + 2) / 4;
      const int c = (y / 2) * (w / 2) + x / 2;
      // The weights of each row add up to 0, so any grey gives 128; pure blue gives U = 112 + 128
      // = 240.
      u_plane[c] = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
      v_plane[c] = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  }
  FILE* file = static_cast<FILE*>(file_);
  if (std::fputs("FRAME\n", file) < 0 ||
      std::fwrite(planes_.data(), 1, planes_.size(), file) != planes_.size()) {
    std::fprintf(stderr, "write error on the video file\n");
    // Stops all later frames, so nothing is written after a partial one.
    failed_ = true;
  }
}

void MemoryFrameSink::Frame(long index, const uint16_t* pixels) {
  if (!wanted_.empty() && std::find(wanted_.begin(), wanted_.end(), index) == wanted_.end())
    return;
  // The pixels are copied, so a kept frame does not change when the caller draws the next one.
  frames.push_back(Kept{index, std::vector<uint16_t>(pixels, pixels + kFramePixels)});
}

namespace {
void Put16(uint8_t* p, uint32_t v) {
  // Low byte first, whatever the machine's own byte order, as WAV needs: 0x1234 is stored as 34
  // 12.
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}
// The 44-byte header of a 44100 Hz stereo 16-bit PCM file holding `frames` frames.
void WavHeader(uint8_t* h, uint64_t frames) {
  const uint64_t bytes64 = frames * 4;
  // The size fields have 32 bits, and the RIFF one also holds the 36 header bytes after it, so the
  // data size is capped to leave room. 735 frames give 2940 and 2976.
  const uint32_t bytes = bytes64 > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(bytes64);
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);
  Put32(h + 24, kAudioRate);
  Put32(h + 28, kAudioRate * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, bytes);
}
}  // namespace

WavAudioSink::WavAudioSink(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  file_ = file;
  uint8_t header[44];
  // Holds the first 44 bytes with a length of zero; the destructor writes the real length over it
  // once the frame count is known.
  WavHeader(header, 0);
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header) failed_ = true;
}

WavAudioSink::~WavAudioSink() {
  if (!file_) return;
  FILE* file = static_cast<FILE*>(file_);
  uint8_t header[44];
  WavHeader(header, frames_);
  if (std::fseek(file, 0, SEEK_SET) == 0) std::fwrite(header, 1, sizeof header, file);
  std::fclose(file);
}

void WavAudioSink::Samples(const int16_t* interleaved, int frames) {
  if (!file_ || failed_ || frames <= 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(frames) * 4);
  // The cast keeps the bits of negative samples: -2 becomes 0xFFFE, stored as FE FF.
  for (int i = 0; i < 2 * frames; ++i) Put16(&bytes[2 * i], static_cast<uint16_t>(interleaved[i]));
  if (std::fwrite(bytes.data(), 1, bytes.size(), static_cast<FILE*>(file_)) != bytes.size()) {
    std::fprintf(stderr, "write error on the audio file\n");
    failed_ = true;
    return;
  }
  // Counted only after a complete write, so the final header does not include a block that was cut
  // short.
  frames_ += static_cast<uint64_t>(frames);
}

}  // namespace platform
