// shell/main_form.h — the main window TMainForm: it owns every component of the program and
// handles every event in the method named after the component and the event.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/components/dxdraw.h"
#include "platform/components/forms.h"
#include "platform/components/image_list.h"
#include "platform/components/sound.h"
#include "platform/components/timers.h"

class TDXSpriteEngine;

class TMainForm : public TForm {
 public:
  // Loads the components from the stored definition (this opens the sound-effect output), then
  // runs FormCreate.
  TMainForm();
  // FormDestroy, then the display's end (DXDrawFinalize) and the components' release.
  ~TMainForm() override;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Components, in the order they are created.
  TDXDraw DXDraw;
  std::unique_ptr<TDXSpriteEngine> DXSpriteEngine;
  TDXImageList DXImageList{&DXDraw};
  TDXTimer DXTimer;
  TDXSound DXSound;
  TDXWaveList DXWaveList{&DXSound};
  TTimer Timer;
  TTimer Timer2;
  std::unique_ptr<TMemo> MainScrollerMemo;
  std::unique_ptr<TMemo> URLScrollerMemo;
  std::unique_ptr<TMemo> GreetingsScrollerMemo;

  // Event handlers.
  void FormCreate();
  void FormDestroy();
  void FormKeyPress(uint8_t& key);
  void DXDrawInitialize();
  void DXDrawFinalize();
  void DXTimerTimer(int lag_count);
  void TimerTimer();
  void Timer2Timer();
};
