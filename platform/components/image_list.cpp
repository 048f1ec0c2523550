// platform/components/image_list.cpp — the picture list: pattern grids of palettised pictures,
// placed on RGB565 surfaces while the display runs (those with lasting bytes at their first draw),
// drawn plain or stretched, colour-keyed or opaque.
#include "platform/components/image_list.h"

#include <utility>

int TPictureCollectionItem::Width() const {
  return PatternWidth > 0 ? PatternWidth : Picture.width;
}

int TPictureCollectionItem::Height() const {
  return PatternHeight > 0 ? PatternHeight : Picture.height;
}

int TPictureCollectionItem::PatternTotal() const {
  const int w = Width(), h = Height();
  if (w == Picture.width && h == Picture.height) return 1;
  if (w <= 0 || h <= 0) return 0;
  return (Picture.width / w) * (Picture.height / h);
}

TRect TPictureCollectionItem::PatternRect(int pattern) const {
  const int w = Width(), h = Height();
  if (pattern < 0 || pattern >= PatternTotal()) return TRect{};
  const int columns = w > 0 ? Picture.width / w : 1;
  const int col = columns > 0 ? pattern % columns : 0;
  const int row = columns > 0 ? pattern / columns : 0;
  return Rect(col * w, row * h, col * w + w, row * h + h);
}

void TPictureCollectionItem::Draw(Surface& dest, int x, int y, int pattern) {
  if (!has_surface_ || pattern < 0 || pattern >= PatternTotal() || !MakeSurface()) return;
  const TRect r = PatternRect(pattern);
  const uint16_t key = ColorToRGB565(TransparentColor);
  if (Transparent && &dest != &surface_) {
    // Keyed: through the pattern's runs (made again if the key changed since).
    if (runs_.size() != static_cast<size_t>(PatternTotal()))
      runs_.assign(static_cast<size_t>(PatternTotal()), {});
    blit::KeyedRuns& runs = runs_[static_cast<size_t>(pattern)];
    if (!runs.Built() || runs.key != key || runs.width != r.Width() || runs.height != r.Height())
      runs = blit::BuildKeyedRuns(surface_, r, key);
    blit::CopyRuns(dest, x, y, surface_, r, runs);
  } else {
    blit::Copy(dest, x, y, surface_, r, Transparent, key);
  }
  LastDrawn = Rect(x, y, x + r.Width(), y + r.Height());
}

void TPictureCollectionItem::StretchDraw(Surface& dest, TRect rect, int pattern) {
  if (!has_surface_ || pattern < 0 || pattern >= PatternTotal() || rect.Empty() || !MakeSurface())
    return;
  blit::Stretch(dest, rect, surface_, PatternRect(pattern), Transparent,
                ColorToRGB565(TransparentColor));
  LastDrawn = rect;
}

void TPictureCollectionItem::PlaceOnSurface() {
  // Converted when there are indices (new ones, or the picture was never placed); the indices
  // are then let go, so the pixels are held once, as the drawing uses them. A picture with
  // lasting bytes and no new indices waits for its first draw.
  if (!Picture.indices.empty() || (lasting_.empty() && (surface_.Width() != Picture.width ||
                                                        surface_.Height() != Picture.height))) {
    surface_ = DibToSurface(Picture, EveryFrame);
    Picture.indices.clear();
    Picture.indices.shrink_to_fit();
  }
  has_surface_ = true;
  runs_.clear();
}

bool TPictureCollectionItem::MakeSurface() {
  // Without lasting bytes the pixels were converted when placed.
  if (lasting_.empty() || surface_.Width() > 0) return true;
  // The bytes were checked when the picture was added and do not change; a reading that fails
  // all the same leaves the picture undrawn.
  try {
    Surface read = ReadDibSurface(lasting_, EveryFrame);
    if (read.Width() != Picture.width || read.Height() != Picture.height) return false;
    surface_ = std::move(read);
  } catch (const EInvalidGraphic&) {
    return false;
  }
  if (after_reading_) after_reading_();
  runs_.clear();
  return true;
}

bool TPictureCollectionItem::ReleasePixels() {
  if (lasting_.empty()) return false;
  surface_ = Surface();
  runs_.clear();
  runs_.shrink_to_fit();
  return true;
}

void TPictureCollectionItem::DropSurface() {
  // The pixels stay: they are the picture now.
  has_surface_ = false;
  runs_.clear();
}

TDXImageList::TDXImageList(TDXDraw* draw)
    : DXDraw(draw), self_(std::make_shared<TDXImageList*>(this)) {
  if (DXDraw == nullptr) return;
  DXDraw->AddSurfaceListener([self = std::weak_ptr<TDXImageList*>(self_)](bool placed) {
    const auto list = self.lock();
    if (!list) return;
    for (auto& item : (*list)->Items) {
      if (placed)
        item->PlaceOnSurface();
      else
        item->DropSurface();
    }
  });
}

TDXImageList::~TDXImageList() = default;

TPictureCollectionItem& TDXImageList::Add(const std::string& name,
                                          std::span<const uint8_t> bmp_file, int pattern_width,
                                          int pattern_height, bool transparent) {
  return Append(name, ReadDib(bmp_file), pattern_width, pattern_height, transparent, {}, {});
}

TPictureCollectionItem& TDXImageList::AddLasting(const std::string& name,
                                                 std::span<const uint8_t> bmp_file,
                                                 int pattern_width, int pattern_height,
                                                 bool transparent,
                                                 std::function<void()> after_reading) {
  // Checked, with its size and palette; the pixels are read when drawn.
  Dib header = ReadDibHeader(bmp_file);
  if (after_reading) after_reading();
  return Append(name, std::move(header), pattern_width, pattern_height, transparent, bmp_file,
                std::move(after_reading));
}

TPictureCollectionItem& TDXImageList::Append(const std::string& name, Dib picture,
                                             int pattern_width, int pattern_height,
                                             bool transparent, std::span<const uint8_t> lasting,
                                             std::function<void()> after_reading) {
  auto item = std::make_unique<TPictureCollectionItem>();
  item->Name = name;
  item->Picture = std::move(picture);
  item->PatternWidth = pattern_width;
  item->PatternHeight = pattern_height;
  item->Transparent = transparent;
  item->lasting_ = lasting;
  item->after_reading_ = std::move(after_reading);
  // A picture added while the display runs goes onto a surface at once.
  if (DXDraw != nullptr && DXDraw->Initialized()) item->PlaceOnSurface();
  Items.push_back(std::move(item));
  return *Items.back();
}
