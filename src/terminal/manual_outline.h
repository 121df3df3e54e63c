#pragma once
// The command line as data: its subcommands and options read from the CLI11 definition, and the
// reference notes (exit statuses, environment, files) that the top-level --help footer and the
// manual page both print. The completion scripts and the manual page are written from this one
// outline, so neither can fall behind the parser.

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace brimlock::terminal {

// What Brimlock is, in the words of the top-level --help and the manual's NAME line.
inline constexpr std::string_view kSummary = "finds and reclaims disk space for software developers";

struct OptionOutline {
  std::vector<std::string> names;  // "-n", "--dry-run"; a positional's name alone ("dirs")
  std::string value;               // the value's type name ("PORT", "TEXT"); empty for a flag
  bool repeats = false;            // takes any number of values
  bool positional = false;
  bool required = false;
  std::string help;
};

struct CommandOutline {
  std::string name;  // "run-now"
  std::string path;  // "schedule run-now"
  std::string help;
  std::string footer;
  std::vector<OptionOutline> options;
  std::vector<CommandOutline> subcommands;
  bool needs_subcommand = false;  // one of `subcommands` must follow
};

// The app and everything under it. Subcommands in no group (CLI11's group("")) are hidden from
// --help and are left out here too: they are plumbing, not part of the documented surface.
CommandOutline outline(const CLI::App& app);

// A name and what it means, for the reference sections; several names are separated by ", ".
struct Note {
  std::string name;
  std::string text;
};

// What the process's exit status means, for every subcommand.
const std::vector<Note>& exit_statuses();
// The variables Brimlock reads. Variables that only tests set are not documented.
const std::vector<Note>& environment();
// The files Brimlock reads and writes, named as ~/… paths.
const std::vector<Note>& files();

// The footer of the top-level --help: what running without a command does, then the exit
// statuses, colours and the settings file, from the notes above.
std::string help_footer();
// The first sentence of that footer, also the manual's account of running without a command.
std::string without_command_text();

}  // namespace brimlock::terminal
