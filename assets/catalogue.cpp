// assets/catalogue.cpp — the catalogue's tables, and the loaders that turn the embedded data
// files into resources, pictures, waves, text lines and the icon.
#include "assets/catalogue.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "assets/embedded.h"
#include "platform/components/forms.h"
#include "platform/components/image_list.h"
#include "platform/components/sound.h"
#include "platform/components/system.h"
#include "platform/gfx/dib.h"

namespace assets {

const PictureEntry kPictures[kPictureCount] = {
    {"Ballanim", "Ballanim.bmp", 114, 114, true},  {"Biglogo", "Biglogo.bmp", 0, 0, true},
    {"Background", "Background.bmp", 0, 0, false}, {"Ballshrink", "Ballshrink.bmp", 114, 114, true},
    {"Bigfont", "Bigfont.bmp", 60, 81, true},      {"C64Rules", "C64Rules.bmp", 0, 0, false},
    {"sc_Logo", "sc_Logo.bmp", 0, 0, true},        {"sc_Dildo", "sc_Dildo.bmp", 0, 0, true},
    {"sc_Popeye", "sc_Popeye.bmp", 0, 0, true},
};

const WaveEntry kWaves[kWaveCount] = {
    {"Commodore", "Commodore.wav"},
    {"Woosh", "Woosh.wav"},
    {"Plop", "Plop.wav"},
    {"Decrunch", "Decrunch.wav"},
};

std::string SongResourceName(int song) {
  char name[16];
  std::snprintf(name, sizeof name, "MOD%.2u", static_cast<unsigned>(song));
  return name;
}

std::string SongFileName(int song) {
  char name[32];
  std::snprintf(name, sizeof name, "MOD%.2u.%s", static_cast<unsigned>(song),
                song == 1 ? "xm" : "mod");
  return name;
}

std::string SongDataFile(int song) { return SongFileName(song); }

static std::span<const uint8_t> Require(const char* file) {
  auto bytes = FindEmbedded(file);
  if (bytes.empty()) throw std::runtime_error(std::string("embedded file missing: ") + file);
  return bytes;
}

void RegisterResources() {
  // A missing data file simply leaves its resource out; start-up reports that.
  auto reg = [](const std::string& name, const std::string& file) {
    auto bytes = FindEmbedded(file);
    if (!bytes.empty()) RegisterResource(name, RT_RCDATA, bytes.data(), bytes.size());
  };
  reg(kFontResource, kFontFile);
  for (int n = 1; n <= kSongCount; ++n) reg(SongResourceName(n), SongDataFile(n));
}

// A picture is read from its embedded file when it is first drawn, a wave when it is first played
// (and again after their pixels or samples were let go); the file's pages go back after each
// reading.
void LoadPictures(TDXImageList& list) {
  for (const PictureEntry& e : kPictures) {
    const char* file = e.file;
    TPictureCollectionItem& item =
        list.AddLasting(e.name, Require(file), e.pattern_width, e.pattern_height, e.transparent,
                        [file] { ReleaseEmbedded(file); });
    // The background is copied under every frame of the show.
    item.EveryFrame = &e == &kPictures[Background];
  }
}

void LoadWaves(TDXWaveList& list) {
  for (const WaveEntry& e : kWaves) {
    const char* file = e.file;
    list.AddLasting(e.name, Require(file), [file] { ReleaseEmbedded(file); });
  }
}

const char* CarrierFile(TextCarrier carrier) {
  static const char* const files[] = {"MainScroller.txt", "URLScroller.txt",
                                      "GreetingsScroller.txt"};
  return files[carrier];
}

std::vector<std::string> CarrierLines(TextCarrier carrier) {
  auto bytes = FindEmbedded(CarrierFile(carrier));
  std::vector<std::string> lines = SplitLines(std::string(bytes.begin(), bytes.end()));
  ReleaseEmbedded(CarrierFile(carrier));
  return lines;
}

platform::IconImage Icon() {
  platform::IconImage icon = ReadIcon(Require(kIconFile));
  ReleaseEmbedded(kIconFile);
  return icon;
}

void ReleaseEmbedded(std::string_view file) {
  if (FindEmbedded(file).empty()) return;
  // Reading a file brings in pages beside it as well (in runs of 64 KiB, or the file cache's
  // larger pages whole), which may hold other embedded files: the pages of every embedded file
  // go. All of them are constant, so a page that is read again comes back from the executable as
  // it was.
  const auto* first = kEmbeddedFiles[0].begin;
  const auto* last = first;
  for (const EmbeddedFile* f = kEmbeddedFiles; f->name; ++f) last = std::max(last, f->end);
  platform::ReleaseReadOnlyPages({first, static_cast<size_t>(last - first)});
}

void ReleaseExtracted() {
  ReleaseEmbedded(kFontFile);
  for (int n = 1; n <= kSongCount; ++n) ReleaseEmbedded(SongDataFile(n));
}

}  // namespace assets
