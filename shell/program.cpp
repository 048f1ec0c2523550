// shell/program.cpp — the program's entry: title, the main form, the message loop, the end.
#include "shell/program.h"

#include <csignal>
#include <cstdio>
#include <exception>

#include "assets/catalogue.h"
#include "platform/application.h"
#include "platform/host.h"
#include "scrollers/big_font.h"
#include "shell/main_form.h"
#include "shell/shell_state.h"
#include "stage/scene_state.h"

int RunProgram(const ProgramHooks& hooks) {
  // A write beyond the file-size limit fails like a full disk instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  Application.Reset();
  ResetSceneState();
  ResetScroller();
  ExtractedFiles.Clear();
  FontInstalled = false;
  FontRegistered = false;
  SavedCursor = Screen.Cursor();
  assets::RegisterResources();
  Application.Title = "Marrowtune1";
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
    // The form could not even be loaded (a damaged embedded asset): say so and end.
    TheStage = {};
    Application.MessageBox(e.what(), Application.Title, MB_OK | MB_ICONERROR);
    status = 1;
  }
  return status;
}
