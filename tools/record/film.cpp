// tools/record/film.cpp — Y4M and FFmpeg-encoded films.
//
// Encoded films are made for pixel art that a video site will recompress: whole-pixel enlargement
// before encoding, near-lossless quality (H.264 CRF 12, VP9 CRF 16 at the realtime speed 6),
// 4:2:0 with studio range, the colour matrix tagged (BT.601 below 720 lines, BT.709 from 720
// lines up, as players assume for untagged video of those sizes). The sound goes in as AAC 256 kb/s
// at 48 kHz (.mp4), FLAC at the show's 44.1 kHz (.mkv) or Opus 192 kb/s at 48 kHz (.webm),
// resampled with libswresample. The last sound packet is trimmed to the real sound length, so the
// sound is never longer than the picture by an encoder's padding, and every container starts
// picture and sound together.
#include "tools/record/film.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/host/host.h"
#include "tools/record/film_convert.h"
#include "tools/record/output_file.h"

namespace record {

namespace {

constexpr int kW = platform::kScreenWidth;
constexpr int kH = platform::kScreenHeight;

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// ---- Y4M ----

class Y4mFilm : public Film {
 public:
  Y4mFilm(OutputFile& out, FILE* file, int scale, std::string program)
      : out_(out), file_(file), program_(std::move(program)), scale_(scale) {
    const size_t luma = static_cast<size_t>(kW * scale) * (kH * scale);
    planes_.resize(luma + luma / 2);
    // Y4M cannot name a matrix; readers take BT.601 for it.
    if (std::fprintf(file_, "YUV4MPEG2 W%d H%d F60:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n",
                     kW * scale, kH * scale) < 0)
      Fail();
  }
  ~Y4mFilm() override {
    if (file_) Finish();
  }

  void Frame(const uint16_t* rgb565, bool repeat) override {
    if (failed_ || !file_) return;
    if (!repeat || !converted_) {
      const int w = kW * scale_, h = kH * scale_;
      uint8_t* y = planes_.data();
      uint8_t* u = y + static_cast<size_t>(w) * h;
      uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
      ConvertFrame(rgb565, scale_, Matrix::Bt601, Planes{y, u, v, w, w / 2, w / 2});
      converted_ = true;
    }
    if (std::fputs("FRAME\n", file_) < 0 ||
        std::fwrite(planes_.data(), 1, planes_.size(), file_) != planes_.size())
      Fail();
  }

  bool Failed() const override { return failed_; }

  bool Finish() override {
    if (!file_) return !failed_;
    FILE* file = file_;
    file_ = nullptr;
    if (std::fflush(file) != 0 && !failed_) Fail();
    if (std::fclose(file) != 0 && !failed_) Fail();
    return !failed_;
  }

 private:
  void Fail() {
    if (!failed_ && !out_.Quiet())
      std::fprintf(stderr, "%s: write error on %s: %s\n", program_.c_str(), out_.Name().c_str(),
                   std::strerror(errno));
    failed_ = true;
  }
  OutputFile& out_;
  FILE* file_;
  std::string program_;
  int scale_;
  bool failed_ = false, converted_ = false;
  std::vector<uint8_t> planes_;
};

// ---- encoded ----

class EncodedFilm : public Film {
 public:
  EncodedFilm(OutputFile& out, std::string program)
      : out_(out), path_(out.Name()), program_(std::move(program)) {}
  ~EncodedFilm() override {
    if (open_) Finish();
    StopWorker();
    Release();
  }

  // Returns an error text, empty on success.
  std::string Open(FilmKind kind, int scale) {
    const char* format = kind == FilmKind::Mp4   ? "mp4"
                         : kind == FilmKind::Mkv ? "matroska"
                                                 : "webm";
    int rc = avformat_alloc_output_context2(&fmt_, nullptr, format, path_.c_str());
    if (rc < 0 || !fmt_) return std::string("cannot make the ") + format + " muxer: " + AvError(rc);

    // The picture.
    const bool vp9 = kind == FilmKind::Webm;
    const AVCodec* vcodec = avcodec_find_encoder_by_name(vp9 ? "libvpx-vp9" : "libx264");
    if (!vcodec) return std::string("this FFmpeg has no ") + (vp9 ? "VP9" : "H.264") + " encoder";
    venc_ = avcodec_alloc_context3(vcodec);
    venc_->width = kW * scale;
    venc_->height = kH * scale;
    venc_->pix_fmt = AV_PIX_FMT_YUV420P;
    venc_->time_base = AVRational{1, 60};
    venc_->framerate = AVRational{60, 1};
    venc_->sample_aspect_ratio = AVRational{1, 1};
    // mp4, for sharing: a closed group of pictures of half a second (the upload advice of video
    // sites); the others keep a key frame every two seconds.
    venc_->gop_size = kind == FilmKind::Mp4 ? 30 : 120;
    if (kind == FilmKind::Mp4) {
      venc_->keyint_min = 30;
      venc_->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    }
    venc_->thread_count = 0;  // as many as the machine has
    matrix_ = venc_->height >= 720 ? Matrix::Bt709 : Matrix::Bt601;
    venc_->color_range = AVCOL_RANGE_MPEG;
    if (matrix_ == Matrix::Bt709) {
      venc_->colorspace = AVCOL_SPC_BT709;
      venc_->color_primaries = AVCOL_PRI_BT709;
      venc_->color_trc = AVCOL_TRC_BT709;
    } else {
      venc_->colorspace = AVCOL_SPC_SMPTE170M;
      venc_->color_primaries = AVCOL_PRI_SMPTE170M;
      venc_->color_trc = AVCOL_TRC_SMPTE170M;
    }
    venc_->chroma_sample_location = AVCHROMA_LOC_CENTER;
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) venc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* vopts = nullptr;
    if (vp9) {
      venc_->bit_rate = 0;
      // Chosen by comparing decoded pixels with H.264 at CRF 12 over the main show: at the
      // realtime speed 6 and CRF 16 VP9 keeps the same detail (the background's dither, the
      // letters' edges; PSNR 46.7 against 46.9 dB) at 1.16 times the mp4's bit rate. Speed 8
      // needs 1.6 times it for that look, the "good" speeds take several times as long.
      av_dict_set(&vopts, "crf", "16", 0);
      av_dict_set(&vopts, "deadline", "realtime", 0);
      av_dict_set(&vopts, "cpu-used", "6", 0);
      av_dict_set(&vopts, "row-mt", "1", 0);
      av_dict_set(&vopts, "tile-columns", "2", 0);
    } else {
      av_dict_set(&vopts, "preset", "veryfast", 0);
      av_dict_set(&vopts, "crf", "12", 0);
      av_dict_set(&vopts, "profile", "high", 0);
      // No extra key frames at scene changes: every group is exactly gop_size frames.
      if (kind == FilmKind::Mp4) av_dict_set(&vopts, "x264-params", "scenecut=0", 0);
    }
    rc = avcodec_open2(venc_, vcodec, &vopts);
    av_dict_free(&vopts);
    if (rc < 0) return "cannot open the picture encoder: " + AvError(rc);
    vstream_ = avformat_new_stream(fmt_, nullptr);
    avcodec_parameters_from_context(vstream_->codecpar, venc_);
    vstream_->time_base = venc_->time_base;
    vstream_->avg_frame_rate = venc_->framerate;
    vstream_->r_frame_rate = venc_->framerate;
    vframe_ = av_frame_alloc();
    SetPictureFormat(vframe_);
    if ((rc = av_frame_get_buffer(vframe_, 0)) < 0) return "out of memory: " + AvError(rc);

    // The sound.
    const char* aname = kind == FilmKind::Mp4 ? "aac" : kind == FilmKind::Mkv ? "flac" : "libopus";
    const AVCodec* acodec = avcodec_find_encoder_by_name(aname);
    if (!acodec) return std::string("this FFmpeg has no ") + aname + " encoder";
    aenc_ = avcodec_alloc_context3(acodec);
    // FLAC keeps the show's own rate; AAC and Opus go at 48 kHz, resampled.
    aenc_->sample_rate = kind == FilmKind::Mkv ? platform::kAudioRate : 48000;
    av_channel_layout_default(&aenc_->ch_layout, 2);
    aenc_->sample_fmt = acodec->sample_fmts ? acodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (kind == FilmKind::Mkv) aenc_->sample_fmt = AV_SAMPLE_FMT_S16;  // FLAC keeps all 16 bits
    aenc_->bit_rate = kind == FilmKind::Mp4 ? 256000 : kind == FilmKind::Webm ? 192000 : 0;
    aenc_->time_base = AVRational{1, aenc_->sample_rate};
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) aenc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(aenc_, acodec, nullptr)) < 0)
      return "cannot open the sound encoder: " + AvError(rc);
    // The encoder's priming: its first initial_padding samples are a lead-in of its own, and the
    // first packet's timestamp is -initial_padding. An mp4 without an edit list cannot tell a
    // player to skip them, so the film's sound starts with the lead-in in place of its first
    // initial_padding samples (21 ms at 48 kHz): decoded sample n is then the show's sample n,
    // and packets are stamped from 0. Opus says its pre-skip in the header, which decoders
    // honour; there the packets move by it only so the first one starts at 0 with the picture
    // (newer muxers add that offset themselves).
    const int priming = aenc_->initial_padding;
    if (kind == FilmKind::Mp4) {
      priming_left_ = priming;
      pts_shift_ = priming;
    } else if (kind == FilmKind::Webm) {
      priming_kept_ = priming;
      if (LIBAVFORMAT_VERSION_MAJOR < 60) pts_shift_ = priming;
    }
    astream_ = avformat_new_stream(fmt_, nullptr);
    avcodec_parameters_from_context(astream_->codecpar, aenc_);
    if (kind == FilmKind::Mp4) astream_->codecpar->initial_padding = 0;  // nothing to skip
    astream_->time_base = aenc_->time_base;
    frame_size_ = aenc_->frame_size > 0 ? aenc_->frame_size : 1024;
    aframe_ = av_frame_alloc();

    AVChannelLayout in_layout;
    av_channel_layout_default(&in_layout, 2);
    rc = swr_alloc_set_opts2(&swr_, &aenc_->ch_layout, aenc_->sample_fmt, aenc_->sample_rate,
                             &in_layout, AV_SAMPLE_FMT_S16, platform::kAudioRate, 0, nullptr);
    if (rc < 0 || (rc = swr_init(swr_)) < 0) return "cannot set up the resampler: " + AvError(rc);
    fifo_ = av_audio_fifo_alloc(aenc_->sample_fmt, 2, frame_size_ * 4);
    pkt_ = av_packet_alloc();

    // The file is already open (and checked); the muxer writes through it.
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    if (!buffer) return "out of memory";
    fmt_->pb = avio_alloc_context(buffer, kBuffer, 1, &out_, nullptr, WritePacket,
                                  out_.Regular() ? SeekPacket : nullptr);
    if (!fmt_->pb) {
      av_free(buffer);
      return "out of memory";
    }
    if (!out_.Regular()) fmt_->pb->seekable = 0;
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* mopts = nullptr;
    if (kind == FilmKind::Mp4) {
      // The index at the front; no edit lists: the picture's reordering delay goes into
      // negative composition offsets, so its first frame is shown at 0 as the sound starts.
      av_dict_set(&mopts, "movflags", "+faststart+negative_cts_offsets", 0);
      av_dict_set(&mopts, "use_editlist", "0", 0);
    }
    rc = avformat_write_header(fmt_, &mopts);
    av_dict_free(&mopts);
    if (rc < 0) return "cannot write the header of " + path_ + ": " + AvError(rc);
    open_ = true;
    worker_ = std::thread([this] { Work(); });
    return {};
  }

  // The picture is converted here; the encoders and the muxer run on a thread of their own
  // (below), so the show's next frame is made while this one is encoded.
  void Frame(const uint16_t* rgb565, bool repeat) override {
    if (failed_ || !open_) return;
    // A repeated picture is already in the frame, and is queued again without a copy; a new one
    // goes into a buffer no queued frame shares.
    if (!repeat || !converted_) {
      if (!av_frame_is_writable(vframe_)) {
        av_frame_unref(vframe_);
        SetPictureFormat(vframe_);
        if (const int rc = av_frame_get_buffer(vframe_, 0); rc < 0)
          return Fail("out of memory", rc);
      }
      ConvertFrame(rgb565, venc_->width / kW, matrix_,
                   Planes{vframe_->data[0], vframe_->data[1], vframe_->data[2],
                          vframe_->linesize[0], vframe_->linesize[1], vframe_->linesize[2]});
      converted_ = true;
    }
    Job job;
    job.picture = av_frame_clone(vframe_);
    if (!job.picture) return Fail("out of memory", AVERROR(ENOMEM));
    Push(std::move(job));
  }

  bool CarriesSound() const override { return true; }
  bool Failed() const override { return failed_; }

  void Sound(const int16_t* interleaved, int frames) override {
    if (failed_ || !open_ || frames <= 0) return;
    Job job;
    job.sound.assign(interleaved, interleaved + 2 * frames);
    Push(std::move(job));
  }

  bool Finish() override {
    if (!open_) return !failed_;
    open_ = false;
    StopWorker();
    if (!failed_) {
      Resample(nullptr, 0);  // what the resampler still holds
      SendSound(true);
      int rc = avcodec_send_frame(venc_, nullptr);
      if (rc < 0)
        Fail("picture encoder", rc);
      else
        Drain(venc_, vstream_);
      rc = avcodec_send_frame(aenc_, nullptr);
      if (rc < 0)
        Fail("sound encoder", rc);
      else
        Drain(aenc_, astream_);
      if (!failed_ && (rc = av_write_trailer(fmt_)) < 0) Fail("finishing the file", rc);
    }
    if (fmt_ && fmt_->pb) {
      avio_flush(fmt_->pb);
      if (fmt_->pb->error < 0) Fail("writing", fmt_->pb->error);
      FreeIo();
    }
    if (!out_.Close()) Fail("closing the file", AVERROR(errno));
    Release();
    return !failed_;
  }

 private:
  // Work for the encoding thread, in the order the show made it: a picture or some sound.
  struct Job {
    AVFrame* picture = nullptr;
    std::vector<int16_t> sound;  // interleaved stereo at the show's rate
    bool end = false;
  };
  // Pictures queued at most: the show runs this far ahead of the encoder.
  static constexpr int kQueuedPictures = 4;

  void SetPictureFormat(AVFrame* f) const {
    f->format = venc_->pix_fmt;
    f->width = venc_->width;
    f->height = venc_->height;
    f->color_range = venc_->color_range;
    f->colorspace = venc_->colorspace;
    f->color_primaries = venc_->color_primaries;
    f->color_trc = venc_->color_trc;
    f->chroma_location = venc_->chroma_sample_location;
  }

  void Push(Job job) {
    std::unique_lock lock(mutex_);
    const bool picture = job.picture != nullptr;
    room_.wait(lock, [&] { return !picture || queued_pictures_ < kQueuedPictures; });
    if (picture) ++queued_pictures_;
    jobs_.push_back(std::move(job));
    lock.unlock();
    work_.notify_one();
  }

  void Work() {
    while (true) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
        if (job.picture) --queued_pictures_;
      }
      room_.notify_one();
      if (job.end) return;
      if (job.picture) {
        if (!failed_) {
          job.picture->pts = video_frames_++;
          if (const int rc = avcodec_send_frame(venc_, job.picture); rc < 0)
            Fail("picture encoder", rc);
          else
            Drain(venc_, vstream_);
        }
        av_frame_free(&job.picture);
      } else if (!failed_) {
        const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(job.sound.data())};
        Resample(in, static_cast<int>(job.sound.size() / 2));
        SendSound(false);
      }
    }
  }

  void StopWorker() {
    if (!worker_.joinable()) return;
    Job end;
    end.end = true;
    Push(std::move(end));
    worker_.join();
  }

  // The muxer's output: all of it written, or an error code.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
  static int WritePacket(void* opaque, const uint8_t* data, int size) {
#else
  static int WritePacket(void* opaque, uint8_t* data, int size) {
#endif
    return static_cast<OutputFile*>(opaque)->Write(data, static_cast<size_t>(size))
               ? size
               : AVERROR(errno);
  }
  static int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
    auto* out = static_cast<OutputFile*>(opaque);
    if (whence & AVSEEK_SIZE) return out->Size();
    const int64_t at = out->Seek(offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }

  void FreeIo() {
    av_freep(&fmt_->pb->buffer);
    avio_context_free(&fmt_->pb);
  }

  void Fail(const char* what, int rc) {
    if (!failed_.exchange(true) && !out_.Quiet())
      std::fprintf(stderr, "%s: write error on %s (%s): %s\n", program_.c_str(), path_.c_str(),
                   what, AvError(rc).c_str());
  }

  void Resample(const uint8_t** in, int frames) {
    const int room = swr_get_out_samples(swr_, frames);
    if (room <= 0) return;
    if (static_cast<int>(converted_sound_.size()) < room * 2 * 4)
      converted_sound_.resize(static_cast<size_t>(room) * 2 * 4);
    // Planar formats need one pointer per channel.
    uint8_t* out[2] = {converted_sound_.data(), converted_sound_.data() + room * 4};
    const int got = swr_convert(swr_, out, room, in, frames);
    if (got < 0) return Fail("resampler", got);
    if (got == 0) return;
    void* planes[2] = {out[0], out[1]};
    if (av_audio_fifo_write(fifo_, planes, got) < got)
      return Fail("out of memory", AVERROR(ENOMEM));
    sound_samples_ += got;
    if (priming_left_ > 0) {
      const int drop = std::min(priming_left_, av_audio_fifo_size(fifo_));
      av_audio_fifo_drain(fifo_, drop);
      priming_left_ -= drop;
    }
  }

  // Encodes whole frames of the fifo; at the end also the short remainder.
  void SendSound(bool last) {
    while (!failed_ &&
           (av_audio_fifo_size(fifo_) >= frame_size_ || (last && av_audio_fifo_size(fifo_) > 0))) {
      const int n = std::min(frame_size_, av_audio_fifo_size(fifo_));
      av_frame_unref(aframe_);
      aframe_->nb_samples = n;
      aframe_->format = aenc_->sample_fmt;
      aframe_->sample_rate = aenc_->sample_rate;
      av_channel_layout_copy(&aframe_->ch_layout, &aenc_->ch_layout);
      int rc = av_frame_get_buffer(aframe_, 0);
      if (rc < 0) return Fail("out of memory", rc);
      if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(aframe_->data), n) < n)
        return Fail("sound buffer", AVERROR_BUG);
      aframe_->pts = sound_sent_;
      sound_sent_ += n;
      if ((rc = avcodec_send_frame(aenc_, aframe_)) < 0) return Fail("sound encoder", rc);
      Drain(aenc_, astream_);
    }
  }

  void Drain(AVCodecContext* enc, AVStream* stream) {
    while (!failed_) {
      const int rc = avcodec_receive_packet(enc, pkt_);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      if (rc < 0) return Fail(enc == venc_ ? "picture encoder" : "sound encoder", rc);
      if (enc == aenc_ && pkt_->pts != AV_NOPTS_VALUE) {
        pkt_->pts += pts_shift_;
        if (pkt_->dts != AV_NOPTS_VALUE) pkt_->dts += pts_shift_;
        // The sound ends where the show's sound ends (after the pre-skip that stays in).
        const int64_t end = sound_samples_ + priming_kept_;
        if (pkt_->pts + pkt_->duration > end)
          pkt_->duration = std::max<int64_t>(0, end - pkt_->pts);
      }
      if (enc == venc_ && pkt_->duration == 0) pkt_->duration = 1;
      av_packet_rescale_ts(pkt_, enc->time_base, stream->time_base);
      pkt_->stream_index = stream->index;
      const int wrc = av_interleaved_write_frame(fmt_, pkt_);
      if (wrc < 0) return Fail("writing", wrc);
    }
  }

  void Release() {
    av_packet_free(&pkt_);
    av_frame_free(&vframe_);
    av_frame_free(&aframe_);
    if (fifo_) av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
    swr_free(&swr_);
    avcodec_free_context(&venc_);
    avcodec_free_context(&aenc_);
    if (fmt_) {
      if (fmt_->pb) FreeIo();
      avformat_free_context(fmt_);
      fmt_ = nullptr;
    }
  }

  OutputFile& out_;
  std::string path_, program_;
  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* venc_ = nullptr;
  AVCodecContext* aenc_ = nullptr;
  AVStream* vstream_ = nullptr;
  AVStream* astream_ = nullptr;
  AVFrame* vframe_ = nullptr;
  AVFrame* aframe_ = nullptr;
  AVPacket* pkt_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  Matrix matrix_ = Matrix::Bt601;
  int frame_size_ = 1024;
  int64_t video_frames_ = 0;
  int64_t sound_samples_ = 0;  // resampled samples so far: the real length of the sound
  int64_t sound_sent_ = 0;
  int priming_left_ = 0;   // sound samples still to leave out for the encoder's lead-in
  int64_t pts_shift_ = 0;  // added to the sound packets' timestamps
  int priming_kept_ = 0;   // lead-in samples that stay in the stream for decoders to skip
  std::vector<uint8_t> converted_sound_;
  bool open_ = false, converted_ = false;
  std::atomic<bool> failed_{false};  // set by either thread
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<Job> jobs_;
  int queued_pictures_ = 0;
};

}  // namespace

FilmKind FilmKindOf(const std::string& path) {
  if (path == "-" || EndsWith(path, ".y4m")) return FilmKind::Y4m;
  if (EndsWith(path, ".mp4")) return FilmKind::Mp4;
  if (EndsWith(path, ".mkv")) return FilmKind::Mkv;
  if (EndsWith(path, ".webm")) return FilmKind::Webm;
  return FilmKind::None;
}

int DefaultScale(FilmKind kind) { return kind == FilmKind::Y4m || kind == FilmKind::None ? 1 : 2; }

std::unique_ptr<Film> OpenFilm(OutputFile& out, FilmKind kind, int scale,
                               const std::string& program, std::string& error) {
  if (kind == FilmKind::None) {
    error = "cannot tell the film's kind from " + out.Name() + " (.y4m, .mp4, .mkv, .webm or -)";
    return nullptr;
  }
  if (kind == FilmKind::Y4m) {
    FILE* file = out.TakeStream();
    if (!file) {
      error = "cannot write to " + out.Name() + ": " + std::strerror(errno);
      return nullptr;
    }
    return std::make_unique<Y4mFilm>(out, file, scale, program);
  }
  av_log_set_level(AV_LOG_ERROR);
  auto film = std::make_unique<EncodedFilm>(out, program);
  error = film->Open(kind, scale);
  if (!error.empty()) return nullptr;
  return film;
}

}  // namespace record
