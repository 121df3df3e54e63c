#pragma once
// The one way the app starts other programs: an argv vector (never a shell), output captured
// in full, optional timeout, working directory, environment overrides and stdin text.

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
  // On expiry the child (and everything it started) is killed with SIGKILL.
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
// for a program that could not be started, e.g. "No such file or directory".
Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const ProcessOptions& options = {});

// Starts argv in its own session without waiting (output to /dev/null, reaped in the
// background); timeout and stdin_text are ignored. The error is the OS start error text.
Status spawn_detached(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace brimlock
