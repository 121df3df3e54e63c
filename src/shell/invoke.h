#pragma once
// The scripting and testing front door: runs one command through the dispatcher and prints its
// answer. Result JSON on stdout (exit 0); the command's error on stderr (exit 1); a refusal by
// the channel on stderr (exit 2). With `events`, each event emitted meanwhile goes to stderr
// as one JSON line before the answer.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "shell/dispatcher.h"

namespace brimlock {

struct InvokeOptions {
  std::string command;
  std::optional<std::string> args;  // JSON text; nothing means {}; "-" reads standard input
  bool events = false;
  bool list = false;  // print every command with its kind and argument keys instead
};

// The known name closest to `name` by edit distance, when one is close enough to be a typo.
std::optional<std::string> closest_name(std::string_view name, const std::vector<std::string>& names);

// Runs `options.command` from `table` and prints as described above; answers the exit status.
int run_invoke(const InvokeOptions& options, std::vector<Command> table, std::istream& in, std::ostream& out,
               std::ostream& err);

}  // namespace brimlock
