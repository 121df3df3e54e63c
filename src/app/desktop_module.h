#pragma once
// The native window lives in its own module (libbrimlock_desktop.so, beside the
// executable in a build tree and in the library folder once installed), so
// that only the window door maps GTK, WebKit and their ~180 libraries: invoke, serve and the
// scheduled run start in milliseconds and stay small.

#include <filesystem>
#include <vector>

#include "shell/dispatcher.h"
#include "util/result.h"

namespace brimlock {

// How the window starts.
struct DesktopStart {
  // False at login: only the tray item shows, and the window opens from it.
  bool show_window = true;
};

// The name of the module's entry point, versioned with the interface between the two halves:
// int (std::vector<Command>* table, const DesktopStart* start), answering the exit status of
// the window's run.
inline constexpr const char* kDesktopEntryPoint = "brimlock_desktop_main_v2";

// True when a display is there to open a window on (on Linux DISPLAY or WAYLAND_DISPLAY).
bool display_available();

// The window module for the executable at `executable`: beside it (a build tree), else where the
// install puts it relative to it (../lib/brimlock/ under the same prefix). The error names both.
Result<std::filesystem::path> find_desktop_module(const std::filesystem::path& executable);

// Loads the module found for the running executable and runs the window until Quit, answering its
// exit status. The error says why the module could not be loaded or has no entry point; then
// nothing has run and the caller may serve the screens instead.
Result<int> run_desktop_module(std::vector<Command> table, DesktopStart start = {});

}  // namespace brimlock
