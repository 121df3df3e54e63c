/*
 * Assembles a git command line, runs it through run_process under a time limit and reports a
 * timeout as an error.
 */
#include "util/git.h"

namespace brimlock {

Result<ProcessOutput> run_git(const std::string& path, const std::vector<std::string>& options,
                              const std::vector<std::string>& args, std::chrono::seconds limit,
                              const std::string& step) {
  std::vector<std::string> argv = {"git", "-C", path};
  // Options come before args because git accepts global ones such as -c only ahead of the
  // subcommand.
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = run_process(argv, {.env = {{"GIT_TERMINAL_PROMPT", "0"}, {kGitEmptyVar, ""}, {kGitFalseVar, "false"}},
                                .timeout = limit});
  // A run_process failure passes through unchanged.
  if (run && run->timed_out) {
    return fail("git " + step + " timed out after " + std::to_string(limit.count()) + " s");
  }
  return run;
}

std::vector<std::string> git_read_only_options() {
  return {"--no-optional-locks", "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null"};
}

}  // namespace brimlock
