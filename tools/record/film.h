// tools/record/film.h — the film writers: a constant-rate 60 fps stream of 640 x 480 RGB565
// pictures enlarged by a whole factor, either raw Y4M (a file or standard output) or encoded with
// the sound muxed in: .mp4 (H.264 + AAC at 48 kHz, index at the front, no edit lists, a closed
// group of 30 pictures), .mkv (H.264 + FLAC), .webm (VP9 + Opus at 48 kHz).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace record {

class OutputFile;

enum class FilmKind { None, Y4m, Mp4, Mkv, Webm };

// The kind chosen by the file name's ending ("-" is Y4M on standard output); None when unknown.
FilmKind FilmKindOf(const std::string& path);
// The default enlargement: 1 for raw Y4M, 2 for encoded films.
int DefaultScale(FilmKind kind);

class Film {
 public:
  virtual ~Film() = default;
  // One film frame. repeat: the same picture as the previous frame.
  virtual void Frame(const uint16_t* rgb565, bool repeat) = 0;
  // The sound, 44100 Hz interleaved stereo, for films that carry it.
  virtual bool CarriesSound() const { return false; }
  virtual void Sound(const int16_t* /*interleaved*/, int /*frames*/) {}
  // True once a write or an encoder failed (the message is printed then).
  virtual bool Failed() const = 0;
  // Flushes the encoders, finalises the container and closes the file. False (with a message on
  // standard error) when anything failed, now or earlier.
  virtual bool Finish() = 0;
};

// Starts the film on out, which outlives it; on failure null, with the reason in error. program
// prefixes messages printed later (write errors; none for an output that stopped quietly).
std::unique_ptr<Film> OpenFilm(OutputFile& out, FilmKind kind, int scale,
                               const std::string& program, std::string& error);

}  // namespace record
