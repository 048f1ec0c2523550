// platform/components/application.cpp — the application object and its message loop: host events
// (key characters, focus changes, quit requests), message timers, idle processing, the default
// exception handler and message boxes; the screen cursor. Everything runs on the main thread.
#include "platform/components/application.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "platform/components/timers.h"
#include "platform/host/host.h"

// Drives the program from one loop. Each turn runs a single piece of work: a posted handler first,
// then a host event, then a due timer; idle handlers run when none of these is pending. Handlers
// run through Dispatch, which turns an escaping exception into a message box so the loop can go
// on. Other threads hand work over through a mutex-guarded queue that ProcessMessage drains into
// the main thread's own queue.
TApplication Application;
TScreen Screen;

void TApplication::SetActive(bool active) {
  if (active_ == active) return;
  // Set before the listeners run, so one that reads Active() sees the new state.
  active_ = active;
  // A copy: a listener may register or drop listeners.
  const auto listeners = ActivationListeners;
  for (const auto& listener : listeners)
    if (listener) listener(active);
}

void TApplication::HandleException(const std::exception& e) {
  MessageBox(e.what(), Title, MB_OK | MB_ICONERROR);
}

void TApplication::Dispatch(const std::function<void()>& handler) {
  if (!handler) return;
  try {
    handler();
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    HandleException(std::runtime_error("Unknown exception"));
  }
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  // The icon is a value held in bits 4 to 7, so those bits are compared as a whole: 0x10 & 0xF0 is
  // 0x10, an error.
  const bool error = (flags & 0xF0u) == MB_ICONERROR;
  platform::CurrentHost().ShowMessageBox(
      caption, text, error ? platform::MessageBoxIcon::Error : platform::MessageBoxIcon::None);
  return IDOK;
}

TTimer* TApplication::DueTimer(int64_t now, int64_t& next_due) {
  // Stays at INT64_MAX when no timer is armed, which Run checks. Otherwise the caller gets the
  // earliest due time even if null is returned.
  next_due = INT64_MAX;
  TTimer* due = nullptr;
  for (TTimer* timer : timers_) {
    if (!timer->Armed()) continue;
    const int64_t at = timer->DueAt();
    if (at < next_due) {
      next_due = at;
      due = timer;
    }
  }
  return (due && next_due <= now) ? due : nullptr;
}

void TApplication::PostFromThread(std::function<void()> handler) {
  {
    std::lock_guard<std::mutex> lock(thread_posted_mutex_);
    thread_posted_.push_back(std::move(handler));
  }
  // Comes after the push, so the woken loop finds the handler already queued.
  platform::CurrentHost().Wake();
}

bool TApplication::ProcessMessage() {
  {
    std::lock_guard<std::mutex> lock(thread_posted_mutex_);
    // Handlers are only moved under the lock and run after it is released, so one may call
    // PostFromThread without deadlocking.
    for (auto& handler : thread_posted_) posted_.push_back(std::move(handler));
    thread_posted_.clear();
  }
  if (!posted_.empty()) {
    // Taken out of the queue before it runs, because the handler may Post and make the vector
    // reallocate.
    const auto handler = std::move(posted_.front());
    posted_.erase(posted_.begin());
    Dispatch(handler);
    return true;
  }
  platform::Host& host = platform::CurrentHost();
  platform::HostEvent event;
  if (host.PollEvent(event)) {
    switch (event.kind) {
      case platform::HostEvent::Kind::Char:
        if (OnKeyPress) {
          uint8_t key = event.ch;
          const auto handler = OnKeyPress;
          Dispatch([&] { handler(key); });
        }
        break;
      case platform::HostEvent::Kind::Activate:
        Dispatch([this] { SetActive(true); });
        break;
      case platform::HostEvent::Kind::Deactivate:
        Dispatch([this] { SetActive(false); });
        break;
      case platform::HostEvent::Kind::Quit:
        Terminate();
        break;
    }
    return true;
  }
  const int64_t now = MonotonicMs();
  int64_t next_due = 0;
  if (TTimer* timer = DueTimer(now, next_due)) {
    timer->Fire(now);
    // A copy: the handler may replace or clear its own OnTimer.
    const auto handler = timer->OnTimer;
    Dispatch(handler);
    return true;
  }
  return false;
}

bool TApplication::Idle() {
  bool done = true;
  // A copy: a handler may add or remove handlers (a timer created or destroyed in a tick).
  const auto handlers = IdleHandlers;
  for (const auto& handler : handlers) {
    if (!handler) continue;
    // Stays false if the handler throws, so a failing handler does not ask for another call.
    bool again = false;
    Dispatch([&] { again = handler(); });
    if (again) done = false;
  }
  return done;
}

void TApplication::Run() {
  while (!terminated_) {
    if (ProcessMessage()) continue;
    if (terminated_) break;
    if (!Idle()) continue;
    // An idle handler may have called Terminate; without this check the loop could still go to
    // sleep.
    if (terminated_) break;
    // Nothing to do until the next event or the next timer.
    const int64_t now = MonotonicMs();
    int64_t next_due = 0;
    // A timer may have come due while the idle handlers ran; it is served at once instead of
    // waiting.
    if (DueTimer(now, next_due)) continue;
    int timeout = -1;
    // A timer due at 1250 with now at 1200 gives a timeout of 50; with none armed it stays -1.
    if (next_due != INT64_MAX)
      timeout = static_cast<int>(std::clamp<int64_t>(next_due - now, 0, INT_MAX));
    platform::CurrentHost().WaitEvent(timeout);
  }
}

void TApplication::AddTimer(TTimer* timer) {
  if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) timers_.push_back(timer);
}

// The list holds plain pointers, so a timer must be removed before it is destroyed, or DueTimer
// would read freed memory.
void TApplication::RemoveTimer(TTimer* timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

// Registered timers stay in timers_.
void TApplication::Reset() {
  terminated_ = false;
  active_ = true;
  posted_.clear();
  {
    std::lock_guard<std::mutex> lock(thread_posted_mutex_);
    thread_posted_.clear();
  }
  Title.clear();
  OnKeyPress = nullptr;
  // Frame timers that are alive keep their registrations; everything else goes.
  std::erase_if(IdleHandlers, [](const std::function<bool()>& h) {
    // target yields null for a callable of another type, so such handlers are erased too.
    const auto* idle = h.target<platform::detail::DXTimerIdle>();
    return !idle || !idle->handle || !idle->handle->timer;
  });
  std::erase_if(ActivationListeners, [](const std::function<void(bool)>& l) {
    const auto* act = l.target<platform::detail::DXTimerActivation>();
    return !act || !act->handle || !act->handle->timer;
  });
}

void TScreen::SetCursor(int cursor) {
  cursor_ = cursor;
  platform::CurrentHost().SetCursorVisible(cursor != crNone);
}
