// shell/shell_state.h — start-up state the shell keeps for shutdown.
#pragma once
#include <stdexcept>

// True once "topaz.fon" has been registered; decides whether exit unregisters it.
extern bool FontInstalled;
// True while the font file's faces are in the font table (registration may fail).
extern bool FontRegistered;
// The screen cursor in effect when start-up hid it; put back at the display's end.
extern int SavedCursor;
// True when start-up failed: the resource error, or a display that could not be started. The
// program then ends with a failure status.
extern bool StartFailed;

// No window can be made at all: the program cannot run.
class NoWindowError : public std::runtime_error {
 public:
  NoWindowError() : std::runtime_error("No window can be created: no display available.") {}
};
