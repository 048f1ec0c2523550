// scrollers/tickers.cpp — building the ticker strips at start-up and the OR copy of each frame.
#include "scrollers/tickers.h"

#include "platform/components/forms.h"
#include "platform/host/host.h"
#include "stage/scene_state.h"

// Renders each list of lines once into a wide bitmap and then shows a moving window of it.
// BuildTickerStrip measures the text, draws it after a blank run-in and fixes the row on the
// screen; the two draw functions then advance Offset by their own step and copy the window at that
// place. GreetTicker is built first, as the other strip is stacked on top of it.
TTicker UrlTicker;
TTicker GreetTicker;

namespace {

// One full screen of black, so at offset 0 the window shows no text and the first letter comes in
// from the right edge.
constexpr int kRunIn = platform::kScreenWidth;
constexpr const char kSeparator[] = " \xB7 ";

void SetTickerFont(TCanvas& canvas) {
  canvas.Font.Name = "Topaz";
  canvas.Font.Size = 10;
  canvas.Font.Style = 0;
  canvas.Font.Color = clWhite;
}

void DrawTicker(TTicker& ticker, int step) {
  TCanvas& canvas = SurfaceCanvas();
  canvas.CopyMode = SRCPAINT;
  ticker.Offset += step;
  if (ticker.Offset > ticker.StripWidth) ticker.Offset = 0;
  // After ReleaseTickerStrip nothing is copied, though Offset still moves.
  if (ticker.Strip) {
    canvas.CopyRect(
        Rect(0, ticker.Top, platform::kScreenWidth, ticker.Top + ticker.StripHeight),
        ticker.Strip->Canvas,
        Rect(ticker.Offset, 0, ticker.Offset + platform::kScreenWidth, ticker.StripHeight));
  }
  ReleaseCanvas();
}

}  // namespace

std::string TickerText(const TMemo& memo, bool skip_empty) {
  std::string text(1, '\0');
  // Starts at 1: the memo's first line never reaches the ticker.
  for (size_t i = 1; i < memo.Lines.size(); ++i) {
    if (skip_empty && memo.Lines[i].empty()) continue;
    text += kSeparator;
    text += memo.Lines[i];
  }
  return text;
}

void BuildTickerStrip(TTicker& ticker, std::unique_ptr<TMemo>& memo, bool skip_empty) {
  const std::string text = memo ? TickerText(*memo, skip_empty) : std::string(1, '\0');
  memo.reset();

  // Measure on a scratch image set up like the strip.
  ticker.StripWidth = 100;
  ticker.StripHeight = 20;
  {
    TBitmap scratch;
    scratch.SetSize(ticker.StripWidth, ticker.StripHeight);
    SetTickerFont(scratch.Canvas);
    const TSize extent = scratch.Canvas.TextExtent(text);
    // Text 1000 pixels wide gives a strip of 1640, and Offset returns to 0 once it exceeds that.
    ticker.StripWidth = extent.cx + kRunIn;
    ticker.StripHeight = extent.cy;
  }

  // Render: black everywhere, the text white on opaque black after the run-in.
  ticker.Strip = std::make_unique<TBitmap>();
  ticker.Strip->SetSize(ticker.StripWidth, ticker.StripHeight);
  TCanvas& canvas = ticker.Strip->Canvas;
  canvas.Brush.SetColor(clBlack);
  canvas.FillRect(Rect(0, 0, ticker.StripWidth, ticker.StripHeight));
  SetTickerFont(canvas);
  canvas.TextOut(kRunIn, 0, text);

  ticker.Offset = 1;
  // The address tells which ticker this is. With both strips 16 high, GreetTicker gets Top 458 and
  // UrlTicker 441, one line free between them.
  if (&ticker == &GreetTicker)
    ticker.Top = 474 - GreetTicker.StripHeight;
  else
    ticker.Top = GreetTicker.Top - 1 - ticker.StripHeight;
}

void DrawUrlTicker() { DrawTicker(UrlTicker, 1); }
void DrawGreetTicker() { DrawTicker(GreetTicker, 2); }

void ReleaseTickerStrip(TTicker& ticker) { ticker.Strip.reset(); }
