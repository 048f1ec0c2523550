// audio/module_player.h — the module-music player: one device user of the mixer, one module at a
// time, loaded whole from a file (no hold is kept on the file), looping at its end.
#pragma once
#include <cstdint>

using BOOL = int;
using DWORD = uint32_t;

// Load flags.
inline constexpr DWORD kMusicRampSensitive = 2;    // sensitive volume ramping
inline constexpr DWORD kMusicLoop = 4;             // loop the module at its end
inline constexpr DWORD kMusicPositionReset = 256;  // stop sounding notes when the position jumps
inline constexpr DWORD kMusicSurround = 512;       // wide stereo image

// Stereo separation of the surround image, in percent of the library's full width. The songs
// put their parts on the four Amiga sides (left, right, right, left); at this width each side
// keeps its place yet both speakers carry every part, so the image stays wide without parts
// sounding from one ear only or cancelling in mono.
inline constexpr int kSurroundSeparationPercent = 50;
// Without the surround flag: the library's own default.
inline constexpr int kPlainSeparationPercent = 100;

// Opens the player on the output device (device -1: the default) at the given rate. True on
// success; without a sound device it fails and every song stays silent.
BOOL BASSMOD_Init(int device, DWORD frequency, DWORD flags);
// Loads a module (mem false: `file` is a zero-terminated file name; length 0: the whole file),
// replacing the one loaded. False, quietly, when the file is missing, empty or not a module.
BOOL BASSMOD_MusicLoad(BOOL mem, const void* file, DWORD offset, DWORD length, DWORD flags);
// Plays the loaded module from its beginning.
BOOL BASSMOD_MusicPlay();
BOOL BASSMOD_MusicStop();
// Releases the loaded module; harmless when none is loaded.
void BASSMOD_MusicFree();
// Frees the module and gives the device back.
void BASSMOD_Free();

namespace module_player {
// Whether a module is loaded and playing (tests).
bool Playing();
}  // namespace module_player
