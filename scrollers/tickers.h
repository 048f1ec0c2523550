// scrollers/tickers.h — the two link tickers along the bottom of the screen: each list is rendered
// once into an off-screen strip after a black run-in, and every frame a 640-pixel window of the
// strip is ORed onto the back buffer, so only the white letters show.
#pragma once
#include <memory>
#include <string>

#include "platform/components/canvas.h"

class TMemo;

struct TTicker {
  std::unique_ptr<TBitmap> Strip;
  int StripWidth = 0;
  int StripHeight = 0;
  int Offset = 0;
  int Top = 0;
};

extern TTicker UrlTicker;
extern TTicker GreetTicker;

// The ticker's one-line text: the code-0 character, then " · " and each line from the second on
// (empty lines skipped when asked).
std::string TickerText(const TMemo& memo, bool skip_empty);
// Renders the memo's lines into the ticker's strip and sets its fields; destroys the memo.
// GreetTicker must be built before UrlTicker, whose Top follows from GreetTicker's.
void BuildTickerStrip(TTicker& ticker, std::unique_ptr<TMemo>& memo, bool skip_empty);
void DrawUrlTicker();
void DrawGreetTicker();
void ReleaseTickerStrip(TTicker& ticker);
