// platform/components/application.h — the application object: title, message loop with idle
// processing and message timers, quit request, the default exception handler and message boxes; the
// screen cursor.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TTimer;

// Message box flags and result.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr int IDOK = 1;

class TApplication {
 public:
  std::string Title;

  // Runs the message loop until Terminate: one pending message (a host event, else one due timer)
  // at a time; when none is pending, the idle handlers run; when none of them asks to be called
  // again, the loop waits for the next event or timer.
  void Run();
  // Asks the loop to end; it ends when it next looks (the current handler finishes first).
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // Whether the application is the active one (focus). Changes arrive as host events.
  bool Active() const { return active_; }
  void SetActive(bool active);

  // Handlers of the main form.
  std::function<void(uint8_t& key)> OnKeyPress;
  // Called on every change of Active (the frame timer listens).
  std::vector<std::function<void(bool)>> ActivationListeners;
  // Idle handlers: return true to be called again at once (the frame timer does).
  std::vector<std::function<bool()>> IdleHandlers;

  // Shows the exception's message in a message box captioned with Title; the loop goes on.
  void HandleException(const std::exception& e);
  // Runs a handler; an exception that escapes it goes to HandleException.
  void Dispatch(const std::function<void()>& handler);
  // A modal message box; returns IDOK.
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags = MB_OK);

  // Queues a handler to run at the start of the loop's next turn, before any host event or timer.
  void Post(std::function<void()> handler) { posted_.push_back(std::move(handler)); }
  // The same from any other thread (a message posted from outside the loop): the handler runs on
  // the main thread in a coming turn, and a loop that waits for events wakes for it.
  void PostFromThread(std::function<void()> handler);

  // Runs one pending message if there is one; true when one ran. Tests drive the loop with it.
  bool ProcessMessage();
  // Runs the idle handlers once; true when none asked to be called again.
  bool Idle();

  // Message timers register themselves.
  void AddTimer(TTimer* timer);
  void RemoveTimer(TTimer* timer);

  // Back to the start state (tests).
  void Reset();

 private:
  // The earliest due timer, or null; its due time in next_due_ms when one is armed.
  TTimer* DueTimer(int64_t now, int64_t& next_due);
  bool terminated_ = false;
  bool active_ = true;
  std::vector<TTimer*> timers_;
  std::vector<std::function<void()>> posted_;
  std::mutex thread_posted_mutex_;
  std::vector<std::function<void()>> thread_posted_;
};

extern TApplication Application;

// Screen cursor values.
inline constexpr int crDefault = 0;
inline constexpr int crNone = -1;

class TScreen {
 public:
  int Cursor() const { return cursor_; }
  void SetCursor(int cursor);  // crNone hides the mouse cursor

 private:
  int cursor_ = crDefault;
};

extern TScreen Screen;
