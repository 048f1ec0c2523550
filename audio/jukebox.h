// audio/jukebox.h — the ten-song jukebox: the song table, the song that plays, and the song timer
// that hands over to the next song after each play time, 10, 1, 2, ... without end.
#pragma once
#include <cstdint>
#include <string>

struct TMod {
  std::string Title;
  int32_t Seconds = 0;
};

// Songs[1] ... Songs[10]; Songs[0] is unused.
extern TMod Songs[11];
extern int CurrentSong;

// Fills the song table (start-up).
void FillSongTable();
// Loads and plays song n (1 ... 10) from its file and arms the song timer with its play time.
void PlaySong(int n);
// The song timer's handler: the next song in number order.
void TimerTimer();
