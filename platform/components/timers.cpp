// platform/components/timers.cpp — the message-loop timer TTimer (countdowns the message loop
// delivers) and the frame timer TDXTimer (ticks from idle processing with the milliseconds since
// the last tick).
#include "platform/components/timers.h"

#include <algorithm>

#include "platform/components/application.h"
#include "platform/components/system.h"
#include "platform/host/host.h"

namespace {
// Extends the host's 32-bit millisecond clock to 64 bits. A new host starts a new clock.
const platform::Host* g_clock_host = nullptr;
uint32_t g_clock_last = 0;
int64_t g_clock_high = 0;
}  // namespace

int64_t MonotonicMs() {
  platform::Host& host = platform::CurrentHost();
  const uint32_t now = host.Milliseconds();
  if (g_clock_host != &host) {
    g_clock_host = &host;
    g_clock_high = 0;
  } else if (now < g_clock_last) {
    // A wrap of the 32-bit clock, or a host that started again from zero.
    if (g_clock_last - now >= 0x80000000u)
      g_clock_high += int64_t{1} << 32;
    else
      g_clock_high = 0;
  }
  g_clock_last = now;
  return g_clock_high + now;
}

// ---- TTimer ----

TTimer::TTimer() {
  Restart();
  Application.AddTimer(this);
}

TTimer::~TTimer() { Application.RemoveTimer(this); }

void TTimer::Restart() { start_ = MonotonicMs(); }

void TTimer::SetInterval(uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  if (enabled_) Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled_) Restart();
}

void TTimer::Fire(int64_t now) { start_ = now; }

// ---- TDXTimer ----

namespace platform::detail {
bool DXTimerIdle::operator()() const { return handle && handle->timer && handle->timer->DoIdle(); }
void DXTimerActivation::operator()(bool active) const {
  if (handle && handle->timer) handle->timer->Activated(active);
}
}  // namespace platform::detail

TDXTimer::TDXTimer() : handle_(std::make_shared<platform::detail::DXTimerHandle>()) {
  handle_->timer = this;
  Application.IdleHandlers.push_back(platform::detail::DXTimerIdle{handle_});
  Application.ActivationListeners.push_back(platform::detail::DXTimerActivation{handle_});
}

TDXTimer::~TDXTimer() {
  handle_->timer = nullptr;
  const auto* mine = handle_.get();
  std::erase_if(Application.IdleHandlers, [mine](const std::function<bool()>& h) {
    const auto* idle = h.target<platform::detail::DXTimerIdle>();
    return idle && idle->handle.get() == mine;
  });
  std::erase_if(Application.ActivationListeners, [mine](const std::function<void(bool)>& l) {
    const auto* act = l.target<platform::detail::DXTimerActivation>();
    return act && act->handle.get() == mine;
  });
}

void TDXTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled_) old_time_ = timeGetTime();
}

void TDXTimer::Activated(bool active) {
  // The first tick after a pause measures from the reactivation, not from before the pause.
  if (active && enabled_) old_time_ = timeGetTime();
}

bool TDXTimer::DoIdle() {
  if (!enabled_) return false;
  if (ActiveOnly && !Application.Active()) return false;  // the loop may sleep until activation
  const uint32_t now = timeGetTime();
  const uint32_t elapsed = now - old_time_;
  if (Interval > 0 && elapsed < Interval) return true;
  const uint32_t lag = std::max<uint32_t>(elapsed, 1);
  old_time_ = now;
  if (OnTimer) {
    const auto handler = OnTimer;
    Application.Dispatch([&] { handler(static_cast<int>(lag)); });
  }
  return enabled_;
}
