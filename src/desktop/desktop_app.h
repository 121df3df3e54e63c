#pragma once
// The desktop app: the window "main", the tray item and the background threads, in start-up
// order, then the GTK main loop.

#include <vector>

#include "app/desktop_module.h"
#include "shell/dispatcher.h"

namespace brimlock {

// Runs the app until Quit; answers the exit status. A failure of the shell prints
// "error while running Brimlock: " and the error.
int run_desktop_app(std::vector<Command> table, DesktopStart start = {});

}  // namespace brimlock
