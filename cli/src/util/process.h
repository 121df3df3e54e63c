#pragma once
// The one way the app starts other programs: an argv vector (never a shell), output captured
// in full, optional timeout, working directory, environment overrides and stdin text.
//
// Every program run_process starts leads a process group of its own and is known, until it has
// been collected, to a process-wide list; stop_all_processes() ends them all at once, together
// with whatever they started, when the app shuts down.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/result.h"

namespace brimlock {

struct ProcessOptions {
  std::optional<std::filesystem::path> cwd{};
  // Applied on top of the inherited environment, in order; nullopt removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> env{};
  // On expiry the child's process group (the child and everything it started) gets SIGKILL.
  std::optional<std::chrono::milliseconds> timeout{};
  // Fed to the child's stdin, which is otherwise /dev/null.
  std::optional<std::string> stdin_text{};
};

struct ProcessOutput {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;      // 0 if none
  std::string stdout_text;
  std::string stderr_text;
  bool timed_out = false;

  // Exited on its own with status 0.
  bool success() const { return !timed_out && signal == 0 && exit_code == 0; }
};

// Runs argv (argv[0] looked up on the child's PATH) to completion; the error is the OS text
// for a program that could not be started, e.g. "No such file or directory", or
// kShuttingDown once stop_all_processes() has been called.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const ProcessOptions& options = {});

// Starts argv in its own session without waiting (output to /dev/null, reaped in the
// background); timeout and stdin_text are ignored. The error is the OS start error text, or
// kShuttingDown once stop_all_processes() has been called. A detached program is meant to
// outlive us (an opened file manager) and is not stopped by stop_all_processes().
Status spawn_detached(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Why nothing starts any more.
inline constexpr const char* kShuttingDown = "Brimlock is shutting down";

// Sends SIGKILL to the process group of every program run_process started and has not yet
// collected, and from then on refuses to start any program. A run that is under way returns
// as its program was killed (signal SIGKILL). Async-signal-safe: a signal handler may call it.
void stop_all_processes();

// True once stop_all_processes() has been called.
bool processes_stopped();

}  // namespace brimlock
