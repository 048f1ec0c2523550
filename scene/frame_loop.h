// scene/frame_loop.h — the frame handler and its phase blocks (the opening, the ball drop and the
// main show), and the handler that ends the opening colour bars.
#pragma once

class TTimer;

// One tick of the frame timer: draws and presents the frame(s) of the current phase.
void DXTimerTimer(int lag_count);
// Timer2 fired: the decrunch wait is over.
void Timer2Timer(TTimer& timer2);

// counter * step rounded to the nearest integer, halves to even, from the exact product; the zoom's
// logo sizes. Exact for |counter| below 2^10 and any finite step whose product fits an int.
int RoundProduct(int counter, double step);
