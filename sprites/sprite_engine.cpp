// sprites/sprite_engine.cpp — the sprite layer's orders, passes and the image sprite's frame step.
#include "sprites/sprite_engine.h"

#include <algorithm>
#include <cmath>

#include "platform/components/dxdraw.h"
#include "platform/components/image_list.h"

void TSprite::SetZ(int z) {
  // Without this return, a sprite set to its own Z would be taken out and put back ahead of its
  // equals, changing which one covers the other.
  if (z == z_) return;
  if (registered_) Engine->RemoveDrawOrder(this);
  z_ = z;
  // The insertion compares z_, so it has to follow the assignment. A sprite still in its
  // constructor is in no list yet; Register places it later.
  if (registered_) Engine->InsertDrawOrder(this);
}

void TSprite::Kill() {
  if (killed_) return;
  killed_ = true;
  // The sprite stays in the move and draw lists until SweepDead, so an Advance that kills its own
  // sprite can still use its fields afterwards.
  if (registered_) Engine->dead_.push_back(this);
}

void TImageSprite::FrameStep(int lag_count) {
  FramePos += FrameSpeed * lag_count;
  if (FrameLooped) {
    if (FrameCount > 0) {
      // Wraps any distance in one step: with 8 frames, 17.5 loses 8 * 2 and becomes 1.5. A
      // negative position keeps its sign here, so -0.5 needs the line below to become 7.5.
      FramePos -= FrameCount * std::trunc(FramePos / FrameCount);
      if (FramePos < 0) FramePos += FrameCount;
    } else {
      FramePos = 0;
    }
  } else {
    if (FramePos >= FrameCount) {
      // A growing ball starts at FrameCount, so its first step lands here: with 10 frames it is
      // set to 9 and its speed to 0. From then on its own Advance counts the frames down.
      FramePos = FrameCount - 1;
      FrameSpeed = 0;
    }
    if (FramePos < 0) {
      FramePos = 0;
      FrameSpeed = 0;
    }
  }
}

int TImageSprite::Pattern() const { return FrameBase + static_cast<int>(std::trunc(FramePos)); }

void TImageSprite::Draw(Surface& target) {
  if (!PictureItem) return;
  const int x = static_cast<int>(std::trunc(X));
  const int y = static_cast<int>(std::trunc(Y));
  // A box that only touches an edge is outside: x = -32 with width 32 gives 0 and is skipped.
  if (x >= target.Width() || y >= target.Height() || x + Width <= 0 || y + Height <= 0) return;
  const int pattern = Pattern();
  if (pattern < 0 || pattern >= PictureItem->PatternTotal()) return;
  PictureItem->Draw(target, x, y, pattern);
}

TSpriteEngine::~TSpriteEngine() {
  dead_.clear();
  draw_.clear();
  move_.clear();
}

void TSpriteEngine::Register(std::unique_ptr<TSprite> sprite) {
  TSprite* raw = sprite.get();
  raw->id_ = next_id_++;
  raw->registered_ = true;
  move_.push_back(std::move(sprite));
  InsertDrawOrder(raw);
  // Kill during construction only sets the flag, since the sprite was not registered; it joins the
  // dead list here.
  if (raw->killed_) dead_.push_back(raw);
}

void TSpriteEngine::InsertDrawOrder(TSprite* sprite) {
  // Before the first sprite whose Z is greater or equal: the last inserted of equal Z is drawn
  // first.
  auto at = std::find_if(draw_.begin(), draw_.end(),
                         [&](const TSprite* s) { return s->z_ >= sprite->z_; });
  draw_.insert(at, sprite);
}

void TSpriteEngine::RemoveDrawOrder(TSprite* sprite) {
  draw_.erase(std::find(draw_.begin(), draw_.end(), sprite));
}

void TSpriteEngine::MoveAll(int lag_count) {
  const size_t count = move_.size();
  // Indexing is needed because Advance may create sprites, and the growing vector would invalidate
  // iterators.
  for (size_t i = 0; i < count; ++i) move_[i]->Advance(lag_count);
}

void TSpriteEngine::SweepDead() {
  while (!dead_.empty()) {
    TSprite* sprite = dead_.back();
    dead_.pop_back();
    // The draw list holds plain pointers, so the sprite must leave it before the erase below frees
    // it.
    RemoveDrawOrder(sprite);
    auto it = std::find_if(move_.begin(), move_.end(),
                           [&](const std::unique_ptr<TSprite>& s) { return s.get() == sprite; });
    move_.erase(it);  // frees it
  }
}

void TSpriteEngine::DrawAll() {
  for (TSprite* sprite : draw_) sprite->Draw(*target_);
}

TDXSpriteEngine::TDXSpriteEngine(TDXDraw* draw) : DXDraw(draw), Engine(&draw->BackBuffer()) {}
