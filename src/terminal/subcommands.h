#pragma once
// The terminal subcommands: thin front ends that read options, call the same core functions the
// screens' commands call, and print tables, progress and summaries. Each adds itself to the
// command line and answers the exit status once it has run: 0 done, 1 something failed (said on
// stderr), 2 the command line or the input was wrong, 130 stopped by Ctrl-C.

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace brimlock::terminal {

struct Subcommand {
  CLI::App* command = nullptr;
  std::function<int()> run;
};

Subcommand add_scan(CLI::App& app);
Subcommand add_clean(CLI::App& app);
Subcommand add_caches(CLI::App& app);
Subcommand add_usage(CLI::App& app);
// Completion scripts for bash, zsh and fish, written from the command line's own definition.
Subcommand add_completions(CLI::App& app);

// "brimlock: <message> (see brimlock --help)" on stderr; answers 2.
int usage_error(const std::string& message);

}  // namespace brimlock::terminal
