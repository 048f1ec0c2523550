// tools/record/outputs.cpp — the recording's film and sound routing, its end, and its progress.
#include "tools/record/outputs.h"

#include <algorithm>
#include <cstdio>

namespace record {

namespace {
// 44100 / 60: every film frame carries exactly this many sound frames.
constexpr int64_t kSoundPerFilmFrame = platform::kAudioRate / 60;
// With a remainder the division would drop part of a sample per film frame, and the sound limit
// would drift from the picture.
static_assert(platform::kAudioRate % 60 == 0);
}  // namespace

// At 735 sound frames per film frame, 60 film frames give 44100, one second.
int64_t SoundFramesUnder(long film_frames) { return kSoundPerFilmFrame * film_frames; }

// Makes a table indexed directly by frame number. Numbers start at 1, so entry 0 stays false; the
// ranges (3,5) and (4,4) give six entries with 3 to 5 set. Overlaps do no harm, and no ranges
// leave just entry 0.
FrameSelection::FrameSelection(const std::vector<std::pair<long, long>>& ranges) {
  long last = 0;
  for (const auto& r : ranges) last = std::max(last, r.second);
  wanted_.assign(static_cast<size_t>(last) + 1, false);
  for (const auto& [first, end] : ranges)
    std::fill(wanted_.begin() + first, wanted_.begin() + end + 1, true);
}

Progress::Progress(const std::string& program, long total_frames)
    : program_(program),
      total_(total_frames),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void Progress::Update(long frame) {
  const auto now = std::chrono::steady_clock::now();
  // Redraws at most four times a second, but lets the final frame through so that the line ends on
  // the full length.
  if (now - last_ < std::chrono::milliseconds(250) && frame < total_) return;
  last_ = now;
  const double wall = std::chrono::duration<double>(now - start_).count();
  const double rate = wall > 0 ? frame / wall : 0;
  // The rate is the average since the start: 600 of 3600 frames after 2 s make 300 frames/s, so 10
  // s are left. A rate of zero shows 0 instead of dividing by it.
  const long left = rate > 0 ? static_cast<long>((total_ - frame) / rate + 0.5) : 0;
  std::fprintf(stderr, "\r%s: %.1f of %.1f s, %.0f frames/s (%.1f x), %ld:%02ld left  ",
               program_.c_str(), frame / 60.0, total_ / 60.0, rate, rate / 60.0, left / 60,
               left % 60);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::End() {
  // Without a line shown there is nothing to erase, and no escape sequence reaches stderr.
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

Outputs::Outputs(platform::VirtualHost& host, long total_frames, Film* film,
                 platform::WavAudioSink* wav, std::string png_dir, FrameSelection png,
                 Progress* progress, volatile std::sig_atomic_t* stop, std::string program)
    : host_(host),
      limit_(total_frames),
      sample_limit_(SoundFramesUnder(total_frames)),
      film_(film),
      wav_(wav),
      png_dir_(std::move(png_dir)),
      png_(std::move(png)),
      progress_(progress),
      stop_(stop),
      program_(std::move(program)) {}

// Only the first call counts. It lowers both limits before asking for the quit, so the pictures
// and sound of the shutdown itself stay out of the recording.
void Outputs::End(long last_frame) {
  if (ended_) return;
  ended_ = true;
  limit_ = last_frame;
  sample_limit_ = SoundFramesUnder(last_frame);
  // As Escape would: the normal shutdown runs and every output is finished.
  host_.PushEvent(platform::HostEvent{platform::HostEvent::Kind::Quit, 0});
}

void Outputs::FilmFrame(long index, const uint16_t* pixels, bool repeat) {
  // The show goes on running after End until it has shut down; its later frames are dropped here.
  if (index > limit_) return;
  written_ = index;
  if (film_) film_->Frame(pixels, repeat);
  if (png_.Contains(index)) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06ld.png", index);
    const std::string path = png_dir_ + name;
    if (!platform::WritePng565(path, pixels, platform::kScreenWidth, platform::kScreenHeight)) {
      // Only the first failed picture is reported, but later ones are still tried.
      if (png_ok_) std::fprintf(stderr, "%s: cannot write %s\n", program_.c_str(), path.c_str());
      png_ok_ = false;
    }
  }
  if (progress_) progress_->Update(index);
  if (stop_ && *stop_ && !ended_) {
    stopped_by_ = *stop_;
    End(index);
  } else if (index == limit_ || (film_ && film_->Failed()) || (wav_ && !wav_->Ok())) {
    // Its length reached, or an output that can no longer be written: recording on is pointless.
    End(index);
  }
}

void Outputs::Samples(const int16_t* interleaved, int frames) {
  // A stop seen first here ends the sound with the last whole film frame.
  if (stop_ && *stop_ && !ended_) {
    stopped_by_ = *stop_;
    End(written_);
  }
  // A block that crosses the limit is cut: with a limit of 735, two blocks of 512 are written as
  // 512 and 223. The WAV file and the film get the same cut.
  const int64_t room = sample_limit_ - samples_;
  const int n = static_cast<int>(std::clamp<int64_t>(frames, 0, room));
  if (n <= 0) return;
  samples_ += n;
  if (wav_) wav_->Samples(interleaved, n);
  if (film_ && film_->CarriesSound()) film_->Sound(interleaved, n);
}

}  // namespace record
