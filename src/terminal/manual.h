#pragma once
// The manual page brimlock(1), written in roff from the command line's own definition (the
// outline the completion scripts use too), so that it documents exactly what the parser takes.

#include <CLI/CLI.hpp>
#include <string>

#include "terminal/subcommands.h"

namespace brimlock::terminal {

struct ManualInfo {
  std::string version;   // "0.1.0"
  std::string date;      // the release's date, "2026-12-17"
  std::string homepage;  // "https://…"
};

// The page for `app` and every subcommand under it, with the shared reference sections.
std::string manual_page(const CLI::App& app, const ManualInfo& info);

// `brimlock manpage`: prints the page. Hidden from --help and the completions (group ""): the
// build runs it to install the page, people read the result with man.
Subcommand add_manual(CLI::App& app, ManualInfo info);

}  // namespace brimlock::terminal
