#pragma once
// Running git: one place that knows how a git run is started, limited in time and kept from
// running what a repository's own configuration names.

#include <chrono>
#include <string>
#include <vector>

#include "util/process.h"
#include "util/result.h"

namespace brimlock {

// Given to every run so that --config-env can set a key to an empty or a false value whatever
// bytes its name holds: `-c key=value` is split at the first "=", and a driver's name may
// contain one.
inline constexpr const char* kGitEmptyVar = "BRIMLOCK_GIT_EMPTY";
inline constexpr const char* kGitFalseVar = "BRIMLOCK_GIT_FALSE";

// One git run in `path` (git -C path <options> <args>), killed with everything it started once
// `limit` has passed; such a run is the error "git {step} timed out after {limit} s". Never
// waits for a password prompt.
Result<ProcessOutput> run_git(const std::string& path, const std::vector<std::string>& options,
                              const std::vector<std::string>& args, std::chrono::seconds limit,
                              const std::string& step);

// For the runs that only look, on repositories nobody vetted: no fsmonitor command and no hook
// from the repository's configuration starts, and the index is not rewritten (a rewrite is what
// runs the post-index-change hook, and it would race with the user's own git).
std::vector<std::string> git_read_only_options();

}  // namespace brimlock
