// sprites/sprite_engine.h — the sprite layer: image sprites with position, depth and animation
// fields, and the engine that owns them and runs the three passes of every frame (move, sweep the
// dead, draw in order of depth). The balls and the scroller's glyphs are image sprites.
#pragma once
#include <memory>
#include <utility>
#include <vector>

class Surface;
class TDXDraw;
class TPictureCollectionItem;
class TSpriteEngine;

class TSprite {
 public:
  explicit TSprite(TSpriteEngine* engine) : Engine(engine) {}
  virtual ~TSprite() = default;
  TSprite(const TSprite&) = delete;
  TSprite& operator=(const TSprite&) = delete;

  TSpriteEngine* const Engine;
  double X = 0.0;
  double Y = 0.0;
  int Width = 0;
  int Height = 0;

  int Z() const { return z_; }
  // A different value moves the sprite in the draw order; the same value changes nothing.
  void SetZ(int z);
  // Marks the sprite and puts it on the engine's dead list once; SweepDead frees it.
  void Kill();
  bool Killed() const { return killed_; }
  // The sprite's creation number, from 1.
  long Id() const { return id_; }

  // The per-move hook, called by every MoveAll with the tick's LagCount.
  virtual void Advance(int lag_count) { (void)lag_count; }
  virtual void Draw(Surface& target) { (void)target; }
  // "ball", "grow" or "glyph" for the record tool's trace.
  virtual const char* Kind() const { return "sprite"; }

 private:
  friend class TSpriteEngine;
  int z_ = 0;
  bool killed_ = false;
  bool registered_ = false;
  long id_ = 0;
};

class TImageSprite : public TSprite {
 public:
  using TSprite::TSprite;
  TPictureCollectionItem* PictureItem = nullptr;
  int FrameCount = 0;
  bool FrameLooped = false;
  double FramePos = 0.0;
  double FrameSpeed = 0.0;
  int FrameBase = 0;

  // The image sprite's own Advance: the frame step.
  void Advance(int lag_count) override { FrameStep(lag_count); }
  void FrameStep(int lag_count);
  // The pattern shown: FrameBase + trunc(FramePos).
  int Pattern() const;
  // Draws the pattern at (trunc(X), trunc(Y)) when the box meets the target; patterns outside
  // the picture draw nothing.
  void Draw(Surface& target) override;
};

class TSpriteEngine {
 public:
  explicit TSpriteEngine(Surface* target) : target_(target) {}
  ~TSpriteEngine();  // frees every sprite still alive
  TSpriteEngine(const TSpriteEngine&) = delete;
  TSpriteEngine& operator=(const TSpriteEngine&) = delete;

  // Creates a sprite owned by the engine: appended to the move order and placed in the draw
  // order by its Z. The constructor receives the engine first.
  template <class T, class... Args>
  T* Create(Args&&... args) {
    auto sprite = std::make_unique<T>(this, std::forward<Args>(args)...);
    T* raw = sprite.get();
    Register(std::move(sprite));
    return raw;
  }

  // Advance on every sprite in move order; the count is taken when the pass starts, so sprites
  // created during the pass wait for the next one.
  void MoveAll(int lag_count);
  // Frees the killed sprites, the one killed last first.
  void SweepDead();
  // Draws every sprite in draw order onto the target.
  void DrawAll();

  int Count() const { return static_cast<int>(move_.size()); }
  const std::vector<TSprite*>& DrawOrder() const { return draw_; }
  TSprite* MoveOrder(int index) const { return move_.at(static_cast<size_t>(index)).get(); }
  Surface* Target() const { return target_; }

 private:
  friend class TSprite;
  void Register(std::unique_ptr<TSprite> sprite);
  void InsertDrawOrder(TSprite* sprite);
  void RemoveDrawOrder(TSprite* sprite);
  Surface* target_;
  std::vector<std::unique_ptr<TSprite>> move_;
  std::vector<TSprite*> draw_;
  std::vector<TSprite*> dead_;
  long next_id_ = 1;
};

// The form's sprite-engine component: one engine drawing on the display's back buffer.
class TDXSpriteEngine {
 public:
  explicit TDXSpriteEngine(TDXDraw* draw);
  TDXDraw* DXDraw;
  TSpriteEngine Engine;
};
