// platform/components/canvas.h — drawing canvases on RGB565 surfaces (the back buffer and
// off-screen images): brush, font and copy mode that persist between users, solid fills, text and
// rectangle copies.
#pragma once
#include <string>

#include "platform/gfx/surface.h"
#include "platform/gfx/types.h"

enum TBrushStyle { bsSolid, bsClear };

struct TBrush {
  // Setting a colour turns a clear brush into a solid one, as on the system canvas.
  void SetColor(TColor c) {
    Color = c;
    Style = bsSolid;
  }
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFont {
  std::string Name = "MS Sans Serif";
  int Size = 8;  // points
  TColor Color = clBlack;
  unsigned Style = 0;  // set of TFontStyle
};

// Raster operations of CopyRect.
inline constexpr int SRCCOPY = 0x00CC0020;
inline constexpr int SRCPAINT = 0x00EE0086;

class TCanvas {
 public:
  explicit TCanvas(Surface* surface = nullptr) : surface_(surface) {}
  void SetSurface(Surface* surface) { surface_ = surface; }
  Surface* GetSurface() const { return surface_; }

  TBrush Brush;
  TFont Font;
  int CopyMode = SRCCOPY;

  // Fills the rectangle (clipped) with the brush colour; nothing with a clear brush.
  void FillRect(TRect rect);
  // Draws text with its cell's top-left corner at (x, y) in Font; the cells' background is the
  // brush colour when the brush is solid and left alone when it is clear.
  void TextOut(int x, int y, const std::string& text);
  TSize TextExtent(const std::string& text);
  int TextWidth(const std::string& text) { return TextExtent(text).cx; }
  int TextHeight(const std::string& text) { return TextExtent(text).cy; }
  // Copies source's rectangle into dest (same size, no scaling) with CopyMode; source pixels
  // outside the source surface contribute nothing.
  void CopyRect(TRect dest, TCanvas& source, TRect source_rect);

  // The display's canvas holds the surface's device context from its first drawing call until
  // the display releases it; tests and the display read this.
  bool HandleAllocated() const { return handle_allocated_; }
  void ReleaseHandle() { handle_allocated_ = false; }

 private:
  void Acquire() { handle_allocated_ = true; }
  Surface* surface_;
  bool handle_allocated_ = false;
};

// An off-screen image with its own canvas (the ticker strips).
class TBitmap {
 public:
  TBitmap() : Canvas(&surface_) {}
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  void SetSize(int width, int height) { surface_.Resize(width, height); }
  int Width() const { return surface_.Width(); }
  int Height() const { return surface_.Height(); }
  Surface& GetSurface() { return surface_; }

 private:
  Surface surface_;

 public:
  TCanvas Canvas;
};
