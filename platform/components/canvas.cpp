// platform/components/canvas.cpp — the drawing canvas on an RGB565 surface: solid fills, text in a
// registered (or the built-in) bitmap font, and rectangle copies with SRCCOPY or SRCPAINT.
#include "platform/components/canvas.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "platform/components/fonts.h"

namespace {

// Synthesised styles of a bitmap font: bold overstrikes one pixel to the right and widens each
// cell by one, underline and strike-out draw a line across the cell.
int CellWidth(const fonts::Strike& strike, uint8_t ch, unsigned style) {
  return strike.Advance(ch) + ((style & fsBold) ? 1 : 0);
}

void Plot(Surface& s, int x, int y, uint16_t colour) {
  if (x >= 0 && y >= 0 && x < s.Width() && y < s.Height()) s.At(x, y) = colour;
}

void DrawGlyph(Surface& s, const fonts::Strike& strike, uint8_t ch, int x, int y, uint16_t colour,
               unsigned style) {
  const int passes = (style & fsBold) ? 2 : 1;
  const fonts::Strike::Bits bits = strike.Glyph(ch);
  for (int pass = 0; pass < passes; ++pass) {
    const int ox = x + pass;
    if (bits.rows == nullptr) {
      strike.ForEachPixel(ch, [&](int px, int py) { Plot(s, ox + px, y + py, colour); });
      continue;
    }
    const int gx = ox + bits.left;
    const bool inside = gx >= 0 && gx + bits.width <= s.Width();
    for (int r = 0; r < bits.height; ++r) {
      const int py = y + bits.top + r;
      if (py < 0 || py >= s.Height()) continue;
      const uint8_t* row = bits.rows + static_cast<ptrdiff_t>(r) * bits.pitch;
      uint16_t* d = s.Row(py);
      for (int byte = 0; byte < bits.pitch && byte * 8 < bits.width; ++byte) {
        const int left = bits.width - byte * 8;  // pixels of the glyph in this byte, from bit 7
        const unsigned mask = left >= 8 ? 0xFFu : (0xFFu << (8 - left)) & 0xFFu;
        // Visit the set bits only.
        for (unsigned b = row[byte] & mask; b != 0; b &= b - 1) {
          const int px = gx + byte * 8 + (7 - std::countr_zero(b));
          if (inside || (px >= 0 && px < s.Width())) d[px] = colour;
        }
      }
    }
  }
  const int w = CellWidth(strike, ch, style);
  if (style & fsUnderline) {
    const int row = std::min(strike.Ascent() + 1, strike.Height() - 1);
    blit::Fill(s, Rect(x, y + row, x + w, y + row + 1), colour);
  }
  if (style & fsStrikeOut) {
    const int row = strike.Ascent() - (strike.Ascent() + 2) / 3;
    blit::Fill(s, Rect(x, y + row, x + w, y + row + 1), colour);
  }
}

}  // namespace

void TCanvas::FillRect(TRect rect) {
  Acquire();
  if (surface_ == nullptr || Brush.Style == bsClear) return;
  blit::Fill(*surface_, rect, ColorToRGB565(Brush.Color));
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  Acquire();
  if (surface_ == nullptr) return;
  const fonts::Strike& strike = fonts::Select(Font.Name, Font.Size);
  const uint16_t ink = ColorToRGB565(Font.Color);
  const uint16_t paper = ColorToRGB565(Brush.Color);
  const int h = strike.Height();
  int pen = x;
  for (const char c : text) {
    const uint8_t ch = static_cast<uint8_t>(c);
    const int w = CellWidth(strike, ch, Font.Style);
    if (Brush.Style == bsSolid) blit::Fill(*surface_, Rect(pen, y, pen + w, y + h), paper);
    DrawGlyph(*surface_, strike, ch, pen, y, ink, Font.Style);
    pen += w;
  }
}

TSize TCanvas::TextExtent(const std::string& text) {
  Acquire();
  const fonts::Strike& strike = fonts::Select(Font.Name, Font.Size);
  int width = 0;
  for (const char c : text) width += CellWidth(strike, static_cast<uint8_t>(c), Font.Style);
  return TSize{width, strike.Height()};
}

void TCanvas::CopyRect(TRect dest, TCanvas& source, TRect source_rect) {
  Acquire();
  source.Acquire();
  if (surface_ == nullptr || source.surface_ == nullptr) return;
  // No scaling: the common part of the two rectangles' sizes is copied.
  const int w = std::min(dest.Width(), source_rect.Width());
  const int h = std::min(dest.Height(), source_rect.Height());
  if (w <= 0 || h <= 0) return;
  const TRect from =
      Rect(source_rect.Left, source_rect.Top, source_rect.Left + w, source_rect.Top + h);
  if (CopyMode == SRCPAINT)
    blit::Or(*surface_, dest.Left, dest.Top, *source.surface_, from);
  else
    blit::Copy(*surface_, dest.Left, dest.Top, *source.surface_, from, false, 0);
}
