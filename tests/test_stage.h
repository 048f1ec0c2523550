// tests/test_stage.h — a small stage for room tests: a picture list with pictures of the shipped
// sizes (plain synthetic content), a sprite engine on a 640 x 480 surface, and the shared state
// bound to them.
#pragma once
#include <memory>

#include "asset_files.h"
#include "assets/catalogue.h"
#include "platform/components/application.h"
#include "platform/components/dxdraw.h"
#include "platform/components/image_list.h"
#include "platform/components/sound.h"
#include "platform/components/timers.h"
#include "platform/host/host_virtual.h"
#include "sprites/sprite_engine.h"
#include "stage/scene_state.h"

struct TestStage {
  // The virtual host comes first: everything below may use it.
  struct HostSetter {
    explicit HostSetter(platform::Host* h) { platform::SetHost(h); }
    ~HostSetter() { platform::SetHost(nullptr); }
    HostSetter(const HostSetter&) = delete;
    HostSetter& operator=(const HostSetter&) = delete;
  };
  platform::VirtualHost host;
  HostSetter host_setter{&host};
  TDXDraw draw;
  TDXImageList images{&draw};
  TDXSound sound;
  TDXWaveList waves{&sound};
  Surface screen{640, 480};
  TSpriteEngine engine{&screen};
  TTimer song_timer;

  TestStage() {
    for (int i = 0; i < assets::kPictureCount; ++i) {
      auto item = std::make_unique<TPictureCollectionItem>();
      const assets::PictureEntry& e = assets::kPictures[i];
      item->Name = e.name;
      item->PatternWidth = e.pattern_width;
      item->PatternHeight = e.pattern_height;
      item->Transparent = e.transparent;
      const int w = kShippedPictures[i].width, h = kShippedPictures[i].height;
      item->Picture.width = w;
      item->Picture.height = h;
      // Index 1 everywhere, except a black (transparent) border column: a visible, checkable block.
      item->Picture.palette[1] = 0xFFFFFF;
      item->Picture.indices.assign(static_cast<size_t>(w) * h, 1);
      item->PlaceOnSurface();
      images.Items.push_back(std::move(item));
    }
    song_timer.SetEnabled(false);
    TheStage = {&draw, &images, &waves, &engine, &song_timer};
    ResetSceneState();
    Application.Reset();
  }
  ~TestStage() { TheStage = {}; }
};
