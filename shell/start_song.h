// shell/start_song.h — the start option "begin with song N", shared by both programs.
//
// The rule: the digit key of N (0 for song 10) is pressed in the first turn of the message loop
// after the tick that ends the colour bars. That tick starts song 10, so song N replaces it at
// once. The key cannot come earlier: a song key pressed while the colour bars still run is
// replaced by song 10 when they end.
#pragma once

class TMainForm;

// The digit key that plays song 1 … 10.
char SongKey(int song);

// Arms the option on a form that has not run its first tick; song is 1 … 10 (anything else
// leaves the show unchanged). Call it before the message loop starts.
void PressSongKeyAfterColourBars(TMainForm& form, int song);
