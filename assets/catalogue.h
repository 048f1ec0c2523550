// assets/catalogue.h — the catalogue of everything the program carries: the raw resources and
// their file names, the picture list and the wave list in their binding order, the three text
// carriers and the icon. The show reaches pictures and waves by these indices.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"

class TDXImageList;
class TDXWaveList;

namespace assets {

enum PictureIndex : int {
  Ballanim = 0,
  Biglogo = 1,
  Background = 2,
  Ballshrink = 3,
  Bigfont = 4,
  C64Rules = 5,
  sc_Logo = 6,
  sc_Dildo = 7,
  sc_Popeye = 8,
};
inline constexpr int kPictureCount = 9;

enum WaveIndex : int { Commodore = 0, Woosh = 1, Plop = 2, Decrunch = 3 };
inline constexpr int kWaveCount = 4;

struct PictureEntry {
  const char* name;
  const char* file;  // in assets/data/
  int pattern_width, pattern_height;
  bool transparent;
};
extern const PictureEntry kPictures[kPictureCount];

struct WaveEntry {
  const char* name;
  const char* file;
};
extern const WaveEntry kWaves[kWaveCount];

// Raw resources: the font and the ten songs.
inline constexpr const char* kFontResource = "TOPAZ";
inline constexpr const char* kFontFile = "topaz.fon";
inline constexpr int kSongCount = 10;
// "MOD01" ... "MOD10".
std::string SongResourceName(int song);
// "MOD01.xm", "MOD02.mod" ... "MOD10.mod": the one naming rule, "MOD" with the number as two
// digits, "." and the extension.
std::string SongFileName(int song);
// The embedded data file that holds a song's bytes.
std::string SongDataFile(int song);

// Puts TOPAZ and MOD01 ... MOD10 into the program's resource table.
void RegisterResources();
// Fills the lists in catalogue order; throws when an embedded file is malformed. The pictures
// and waves are read from the embedded files when first drawn or played.
void LoadPictures(TDXImageList& list);
void LoadWaves(TDXWaveList& list);

enum TextCarrier : int { MainScroller = 0, URLScroller = 1, GreetingsScroller = 2 };
// The stored lines of a text carrier (code-page 1252 bytes).
std::vector<std::string> CarrierLines(TextCarrier carrier);
const char* CarrierFile(TextCarrier carrier);

// The 32 x 32 program icon.
platform::IconImage Icon();
inline constexpr const char* kIconFile = "marrowtune1.ico";

// Gives the memory an embedded file takes back to the system once it has been read (decoded,
// copied or written out), with the pages of the other embedded files that reading it may have
// brought in; read again, their bytes come back from the executable unchanged. The loaders above
// do this for their files.
void ReleaseEmbedded(std::string_view file);
// The same for the files start-up writes into the run directory: the font and the songs.
void ReleaseExtracted();

}  // namespace assets
