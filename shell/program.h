// shell/program.h — the program's entry as a function, so the intro's main and the record tool run
// the very same start-up, message loop and shutdown on their own host.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "shell/tick_record.h"

class TMainForm;

struct ProgramHooks {
  // Called once the main form exists and its start-up has run, before the message loop.
  std::function<void(TMainForm&)> form_created;
  // Called after every tick of the frame timer with what the tick did (see shell/tick_record.h).
  TickHook tick;
  // Called after the message loop has ended, before the form is destroyed.
  std::function<void(TMainForm&)> loop_ended;
  // The run directory: empty for a private one made for this run (the program's way); else this
  // directory, made when missing and kept.
  std::string run_dir;
  // Where a private run directory may be made, in order; empty for the environment's choice
  // ($XDG_RUNTIME_DIR, $TMPDIR, /tmp).
  std::vector<std::string> run_parents;
};

// Runs the program on the current host; returns the process exit status: 0 after a normal end,
// 1 after a failed start (the resource error, no display, no window).
int RunProgram(const ProgramHooks& hooks = {});
