// shell/program.h — the program's entry as a function, so the intro's main and the record tool run
// the very same start-up, message loop and shutdown on their own host.
#pragma once
#include <functional>

#include "shell/tick_record.h"

class TMainForm;

struct ProgramHooks {
  // Called once the main form exists and its start-up has run, before the message loop.
  std::function<void(TMainForm&)> form_created;
  // Called after every tick of the frame timer with what the tick did (see shell/tick_record.h).
  TickHook tick;
  // Called after the message loop has ended, before the form is destroyed.
  std::function<void(TMainForm&)> loop_ended;
};

// Runs the program on the current host; returns the process exit status.
int RunProgram(const ProgramHooks& hooks = {});
