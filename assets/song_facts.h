// assets/song_facts.h — the facts of the ten songs in one table: number, display title, play
// time and module format. The jukebox fills its song table from it and the song generator times
// every module to its play time and writes the name inside the title's brackets into the
// module's own title field. Header-only, so the generator can use it without the assets library.
#pragma once
#include <string_view>

namespace assets {

enum class SongFormat { kXm, kMod };

struct SongFact {
  int number;         // 1 ... 10
  const char* title;  // "[Name] by Composer", shown whole by the status line
  int seconds;        // play time: the module lasts exactly this long, then loops
  SongFormat format;  // song 1: FastTracker 2 XM 0x0104, 6 channels; the rest: 4-channel "M.K."
};

inline constexpr SongFact kSongFacts[10] = {
    {1, "[Marrow Anthem] by Vesper Quill", 115, SongFormat::kXm},
    {2, "[Circuit Breaker] by Oskar Lune and Tindra Vale", 139, SongFormat::kMod},
    {3, "[The Long Descent] by Halvard Mist", 296, SongFormat::kMod},
    {4, "[Rave Reactor] by Nils Ember", 132, SongFormat::kMod},
    {5, "[Neon Cards] by Kestrel Ahn (Reconstructed by Mira Solberg)", 259, SongFormat::kMod},
    {6, "[Slow Orbit] by Jonna Reed", 128, SongFormat::kMod},
    {7, "[Dorian Drift] by Pim Carraway (Tuned Up by Ludo Fenn)", 129, SongFormat::kMod},
    {8, "[Midnight Grid] by Sable Orrin", 207, SongFormat::kMod},
    {9, "[Arpeggio Engine] by Teo Blix", 156, SongFormat::kMod},
    {10, "[Happy Bytes] by Wren Aldane", 188, SongFormat::kMod},
};

inline constexpr int SongChannels(const SongFact& f) { return f.format == SongFormat::kXm ? 6 : 4; }

// The song's name: the text inside the title's square brackets.
inline constexpr std::string_view SongName(const SongFact& f) {
  const std::string_view t = f.title;
  const auto open = t.find('['), close = t.find(']');
  return t.substr(open + 1, close - open - 1);
}

}  // namespace assets
