// The main window's surroundings as the windowed program has them: data, settings and the
// remediation database in the data root, the user's own autostart folder (read beside the
// machine-wide one), the resident program
// beside this one, the service control of this copy's backend, the window system's move, and
// the end of the message loop.
#pragma once
#include "gui/shell/main_window.h"

ShellSetup program_shell_setup();
