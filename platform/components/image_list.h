// platform/components/image_list.h — the picture list: 8-bit palettised pictures, converted to
// RGB565 while the display runs, cut into patterns, drawn colour-keyed or opaque, plain or
// stretched. A picture read from bytes that last (a file embedded in the program) is converted at
// its first draw and may be let go when no longer drawn.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/components/dxdraw.h"
#include "platform/gfx/dib.h"
#include "platform/gfx/surface.h"

class TPictureCollectionItem {
 public:
  std::string Name;
  int PatternWidth = 0, PatternHeight = 0;
  bool Transparent = false;
  TColor TransparentColor = clBlack;
  bool SystemMemory = false;
  // Drawn in every frame: its pixels are kept on the frame pages when they fit and some are left
  // (platform/gfx/frame_pages.h).
  bool EveryFrame = false;
  // The picture as read. Once placed on a surface, its pixels live only there: the indices are
  // let go (size and palette stay), and indices set anew are placed at the next placing. A picture
  // with lasting bytes keeps no indices at all: they are read from the bytes when it is drawn.
  Dib Picture;

  // PatternWidth/PatternHeight when positive, else the whole picture's size.
  int Width() const;
  int Height() const;
  // Columns times rows of the pattern grid (rounded down); 1 when the item is the whole picture.
  int PatternTotal() const;
  // The pattern's rectangle in the picture.
  TRect PatternRect(int pattern) const;

  // Draws the pattern at (x, y) onto dest, clipped; keyed on TransparentColor when Transparent.
  // Nothing for a pattern outside 0 ... PatternTotal-1 or when the item has no surface yet.
  void Draw(Surface& dest, int x, int y, int pattern);
  // The pattern scaled into rect, same rules; nothing for an empty rect.
  void StretchDraw(Surface& dest, TRect rect, int pattern);

  // Whether it may be drawn (the display runs); a picture with lasting bytes gets its pixels at
  // its first draw.
  bool HasSurface() const { return has_surface_; }
  void PlaceOnSurface();  // converts the picture through its palette (lasting bytes: when drawn)
  void DropSurface();     // not drawn until placed again
  // Lets the converted pixels go when they can be read again from lasting bytes (true then); the
  // next draw reads and converts them anew. Without lasting bytes the pixels are the picture and
  // stay (false).
  bool ReleasePixels();
  // Whether the converted pixels are held now (tests).
  bool HoldsPixels() const { return surface_.Width() > 0; }
  // The rectangle it was last drawn or stretched into (the record tool's trace reads it).
  std::optional<TRect> LastDrawn;

 private:
  friend class TDXImageList;
  // Converts the picture if it is not held: from indices set anew, else from the lasting bytes.
  bool MakeSurface();

  Surface surface_;
  bool has_surface_ = false;
  std::span<const uint8_t> lasting_;     // the file, readable as long as the item lives
  std::function<void()> after_reading_;  // run after each reading of it
  std::vector<blit::KeyedRuns> runs_;    // per pattern, built at its first keyed draw
};

class TDXImageList {
 public:
  // Attaches to the display: the pictures are placed on surfaces when it starts.
  explicit TDXImageList(TDXDraw* draw);
  // The display's listener outlives the list safely: it does nothing once the list is gone.
  ~TDXImageList();
  TDXImageList(const TDXImageList&) = delete;
  TDXImageList& operator=(const TDXImageList&) = delete;
  TDXDraw* DXDraw;
  std::vector<std::unique_ptr<TPictureCollectionItem>> Items;
  TPictureCollectionItem& Add(const std::string& name, std::span<const uint8_t> bmp_file,
                              int pattern_width, int pattern_height, bool transparent);
  // The same for a file whose bytes stay readable, unchanged, as long as the list (embedded in
  // the program): it is checked and measured now, and its pixels are read from it when the
  // picture is first drawn, and again after ReleasePixels. after_reading runs after each reading
  // (it may give the bytes' memory back).
  TPictureCollectionItem& AddLasting(const std::string& name, std::span<const uint8_t> bmp_file,
                                     int pattern_width, int pattern_height, bool transparent,
                                     std::function<void()> after_reading);
  int Count() const { return static_cast<int>(Items.size()); }
  TPictureCollectionItem& operator[](int index) { return *Items.at(index); }

 private:
  TPictureCollectionItem& Append(const std::string& name, Dib picture, int pattern_width,
                                 int pattern_height, bool transparent,
                                 std::span<const uint8_t> lasting,
                                 std::function<void()> after_reading);
  std::shared_ptr<TDXImageList*> self_;
};
