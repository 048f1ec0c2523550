// platform/components/dxdraw.h — the full-screen display: start and end, the 640 x 480 RGB565 back
// buffer with its one persistent canvas, and the page flip paced to the 60 Hz retrace.
#pragma once
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/components/canvas.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/types.h"

class EDirectDrawError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TDXDrawOption : unsigned {
  doFullScreen = 1,
  doAllowReboot = 2,
  doWaitVBlank = 4,
  doFlip = 8,
  doHardware = 16
};

class TDXDraw {
 public:
  TDXDraw();
  ~TDXDraw();  // finalises a started display
  TDXDraw(const TDXDraw&) = delete;
  TDXDraw& operator=(const TDXDraw&) = delete;

  // Settings of the stored form definition.
  int DisplayWidth = 640, DisplayHeight = 480, DisplayBitCount = 16;
  unsigned Options = doFullScreen | doAllowReboot | doWaitVBlank | doFlip | doHardware;
  bool AutoInitialize = false;

  TNotifyEvent OnInitialize;
  TNotifyEvent OnFinalize;

  // Takes the screen, creates the back buffer, places the attached pictures on surfaces, then runs
  // OnInitialize. Throws EDirectDrawError("Display mode cannot be changed (640x480 16bit)").
  void StartDisplay();
  // Runs OnFinalize (only when started), drops the surfaces and gives the screen back.
  void Finalize();
  bool Initialized() const { return initialized_; }

  // True when initialised (not initialising or finalising) with a back buffer that is not lost.
  bool CanRender() const;
  // The back buffer's canvas: created on first use and kept, so its settings persist.
  TCanvas& SurfaceCanvas() { return canvas_; }
  // Gives the canvas's device context back; nothing when none is held.
  void ReleaseCanvas() { canvas_.ReleaseHandle(); }
  // Shows the back buffer at the next retrace (waits for it). Nothing when it cannot render or the
  // application is not active.
  void PresentFrame();

  Surface& BackBuffer() { return back_; }
  int Width() const { return DisplayWidth; }
  int Height() const { return DisplayHeight; }

  // Picture lists and other users that place data on the display's surfaces: called with true
  // after the surfaces are made (before OnInitialize) and with false when they are dropped.
  void AddSurfaceListener(std::function<void(bool)> listener);
  // Test hook: a lost back buffer that cannot be restored makes CanRender false.
  void SetSurfaceLost(bool lost) { lost_ = lost; }
  // How many frames were presented since start (the record tool reads it).
  long PresentedFrames() const { return presented_; }

 private:
  Surface back_;
  TCanvas canvas_{&back_};
  bool initialized_ = false, in_transition_ = false, lost_ = false;
  long presented_ = 0;
  std::vector<std::function<void(bool)>> listeners_;
};
