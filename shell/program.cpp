// shell/program.cpp — the program's entry: title, the main form, the message loop, the end.
#include "shell/program.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "assets/catalogue.h"
#include "platform/components/application.h"
#include "platform/components/own_files.h"
#include "platform/host/host.h"
#include "scrollers/big_font.h"
#include "shell/main_form.h"
#include "shell/run_dir.h"
#include "shell/shell_state.h"
#include "stage/scene_state.h"

namespace {

// The last resort for endings that skip the normal shutdown (a library calling exit, an
// exception nothing can catch): the run's files and directory still go.
void LeaveRunDirectory() { RunDir.Leave(); }

std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void OnTerminate() {
  LeaveRunDirectory();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void InstallLastResort() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The tables the last resort uses exist before it is registered, so they outlive it.
  (void)platform::OwnFileCount();
  std::atexit(LeaveRunDirectory);
  g_previous_terminate = std::set_terminate(OnTerminate);
}

}  // namespace

int RunProgram(const ProgramHooks& hooks) {
  // A write beyond the file-size limit fails like a full disk instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  InstallLastResort();
  Application.Reset();
  ResetSceneState();
  ResetScroller();
  FontInstalled = false;
  FontRegistered = false;
  StartFailed = false;
  SavedCursor = Screen.Cursor();
  assets::RegisterResources();
  Application.Title = "Marrowtune1";
  RunDir.Begin(hooks.run_dir, hooks.run_parents.empty() ? DefaultRunParents() : hooks.run_parents);
  // However the form's life ends, the run directory is cleared and left afterwards.
  struct LeaveAtEnd {
    ~LeaveAtEnd() { RunDir.Leave(); }
  } leave_at_end;
  int status = 0;
  try {
    TMainForm form;
    if (hooks.form_created) hooks.form_created(form);
    if (hooks.tick) RecordTicks(form, hooks.tick);
    Application.Run();
    if (hooks.loop_ended) hooks.loop_ended(form);
  } catch (const NoWindowError& e) {
    std::fprintf(stderr, "Marrowtune1: %s\n", e.what());
    status = 1;
  } catch (const std::exception& e) {
    // The form could not even be loaded (a damaged embedded asset), or the loop itself failed:
    // the form is gone by now, with its normal shutdown. Say so and end.
    TheStage = {};
    std::fprintf(stderr, "Marrowtune1: %s\n", e.what());
    Application.MessageBox(e.what(), Application.Title, MB_OK | MB_ICONERROR);
    status = 1;
  } catch (...) {
    TheStage = {};
    std::fprintf(stderr, "Marrowtune1: unknown exception\n");
    status = 1;
  }
  if (StartFailed) status = 1;
  return status;
}
