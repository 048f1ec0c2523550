// shell/program.cpp — placeholder entry until the main form lands: shows nothing, returns at once.
#include "shell/program.h"

int RunProgram(const ProgramHooks&) { return 0; }
