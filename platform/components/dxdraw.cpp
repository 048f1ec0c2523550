// platform/components/dxdraw.cpp — the full-screen display on the host: start (screen taken over,
// back buffer made, pictures placed, OnInitialize), end (OnFinalize, surfaces dropped, screen given
// back), and the page flip that waits for the host's next 60 Hz retrace.
#include "platform/components/dxdraw.h"

#include <cassert>
#include <cstdio>
#include <exception>

#include "platform/components/application.h"
#include "platform/host/host.h"

TDXDraw::TDXDraw() = default;

TDXDraw::~TDXDraw() {
  try {
    Finalize();
  } catch (const std::exception& e) {
    Application.HandleException(e);
  } catch (...) {
  }
}

void TDXDraw::StartDisplay() {
  if (initialized_) Finalize();
  if (!platform::CurrentHost().EnterFullscreen()) {
    char message[96];
    std::snprintf(message, sizeof message, "Display mode cannot be changed (%dx%d %dbit)",
                  DisplayWidth, DisplayHeight, DisplayBitCount);
    throw EDirectDrawError(message);
  }
  in_transition_ = true;
  lost_ = false;
  presented_ = 0;
  back_.Resize(platform::kScreenWidth, platform::kScreenHeight, true);  // drawn every frame
  canvas_.SetSurface(&back_);
  canvas_.ReleaseHandle();
  initialized_ = true;
  struct EndTransition {
    bool& flag;
    ~EndTransition() { flag = false; }
  } end_transition{in_transition_};
  for (const auto& listener : listeners_) listener(true);
  if (OnInitialize) OnInitialize();
}

void TDXDraw::Finalize() {
  if (!initialized_) return;
  in_transition_ = true;
  // The screen is given back whatever OnFinalize does.
  struct GiveBack {
    TDXDraw& draw;
    ~GiveBack() {
      draw.canvas_.ReleaseHandle();
      for (const auto& listener : draw.listeners_) listener(false);
      draw.back_.Resize(0, 0);
      draw.initialized_ = false;
      draw.in_transition_ = false;
      platform::CurrentHost().LeaveFullscreen();
    }
  } give_back{*this};
  if (OnFinalize) OnFinalize();
}

bool TDXDraw::CanRender() const {
  return initialized_ && !in_transition_ && !lost_ && back_.Width() > 0;
}

void TDXDraw::PresentFrame() {
  if (!CanRender() || !Application.Active()) return;
  assert(!canvas_.HandleAllocated() && "ReleaseCanvas must come before PresentFrame");
  platform::CurrentHost().Present(back_.Pixels());
  ++presented_;
}

void TDXDraw::AddSurfaceListener(std::function<void(bool)> listener) {
  listeners_.push_back(std::move(listener));
}
