// `brimlock completions bash|zsh|fish`: completion scripts built from the command line's own
// subcommands and options, so they never fall behind it.

#include <fmt/format.h>

#include "terminal/manual_outline.h"
#include "terminal/subcommands.h"

namespace brimlock::terminal {

namespace {

// A word that can be completed: an option's name with its dashes, or a nested subcommand's bare
// name. The script writers tell the two apart by the leading dash.
struct Word {
  std::string name;
  std::string help;
};

struct Sub {
  std::string name;
  std::string help;
  std::vector<Word> options;
};

// Each subcommand with the words that may follow it: its options' names and its own subcommands.
std::vector<Sub> describe(const CLI::App& app) {
  std::vector<Sub> out;
  for (const CommandOutline& sub : outline(app).subcommands) {
    Sub s{sub.name, sub.help, {}};
    for (const OptionOutline& opt : sub.options) {
      // A positional's name stands for a value and is not itself typed, so it is not offered.
      if (opt.positional) continue;
      // Each spelling becomes a word of its own with the same help: "-n" and "--dry-run" give two
      // entries.
      for (const auto& name : opt.names) s.options.push_back({name, opt.help});
    }
    // Only the nested subcommand's name is taken; the options below it are not collected.
    for (const CommandOutline& nested : sub.subcommands) s.options.push_back({nested.name, nested.help});
    out.push_back(std::move(s));
  }
  return out;
}

// Nothing expands inside single quotes, and a quote cannot be escaped there, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Writes one case branch per subcommand that sets opts to its words. In the script the first
// argument completes to subcommand names. Later ones complete to opts after a dash, or for the
// commands named in the regular expression, and to folders otherwise; that list is fixed text, not
// derived from subs.
std::string bash(const std::vector<Sub>& subs) {
  std::string names;
  for (const auto& s : subs) names += (names.empty() ? "" : " ") + s.name;
  std::string cases;
  for (const auto& s : subs) {
    std::string words;
    for (const auto& o : s.options) words += (words.empty() ? "" : " ") + o.name;
    cases += fmt::format("    {}) opts={} ;;\n", s.name, shell_quoted(words));
  }
  // Doubled braces come out as literal ones; the single pairs take the names and the case branches
  // in that order.
  return fmt::format(
      "# bash completion for brimlock; load with: source <(brimlock completions bash)\n"
      "_brimlock() {{\n"
      "  local cur=${{COMP_WORDS[COMP_CWORD]}} opts\n"
      "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
      "    COMPREPLY=($(compgen -W {} -- \"$cur\")); return\n"
      "  fi\n"
      "  case \"${{COMP_WORDS[1]}}\" in\n{}"
      "    *) opts='' ;;\n"
      "  esac\n"
      "  if [[ \"$cur\" == -* || -n \"$opts\" && \"${{COMP_WORDS[1]}}\" =~ ^(schedule|completions|caches)$ ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
      "  else\n"
      "    COMPREPLY=($(compgen -d -- \"$cur\"))\n"
      "  fi\n"
      "}}\n"
      "complete -F _brimlock brimlock\n",
      shell_quoted(names), cases);
}

std::string zsh(const std::vector<Sub>& subs) {
  std::string commands;
  // _describe splits each entry at the colon into the word and its help.
  for (const auto& s : subs) commands += fmt::format("    {}\n", shell_quoted(s.name + ":" + s.help));
  std::string cases;
  for (const auto& s : subs) {
    std::string arguments;
    for (const auto& o : s.options) {
      if (o.name.starts_with("-")) arguments += fmt::format(" {}", shell_quoted(o.name + "[" + o.help + "]"));
      else arguments += fmt::format(" {}", shell_quoted(":" + o.name + ":(" + o.name + ")"));
    }
    // The starred argument completes the remaining words to folders.
    cases += fmt::format("    {}) _arguments{} '*:folder:_files -/' ;;\n", s.name, arguments);
  }
  return fmt::format(
      "#compdef brimlock\n"
      "# zsh completion for brimlock; put in a folder of $fpath as _brimlock, or\n"
      "# load with: source <(brimlock completions zsh)\n"
      "_brimlock() {{\n"
      "  local -a commands\n"
      "  commands=(\n{}  )\n"
      "  if (( CURRENT == 2 )); then _describe 'command' commands; return; fi\n"
      "  case $words[2] in\n{}"
      "  esac\n"
      "}}\n"
      "# Autoloaded from $fpath the file is the function's body: complete now. Sourced, register.\n"
      "if [ \"$funcstack[1]\" = _brimlock ]; then _brimlock \"$@\"; else compdef _brimlock brimlock; fi\n",
      commands, cases);
}

// fish takes independent complete lines instead of a function, so each word carries its own
// condition for when it is offered.
std::string fish(const std::vector<Sub>& subs) {
  std::string out = "# fish completion for brimlock; save as ~/.config/fish/completions/brimlock.fish\n";
  std::string names;
  for (const auto& s : subs) names += (names.empty() ? "" : " ") + s.name;
  for (const auto& s : subs) {
    // The condition withdraws the subcommand names once one has been typed; -f keeps file names
    // out of the list.
    out += fmt::format("complete -c brimlock -f -n 'not __fish_seen_subcommand_from {}' -a {} -d {}\n", names,
                       s.name, shell_quoted(s.help));
    for (const auto& o : s.options) {
      // A long option starts with a single dash too, so this test must come first. "--dry-run" is
      // written as -l dry-run and "-n" as -s n, without the dashes.
      if (o.name.starts_with("--")) {
        out += fmt::format("complete -c brimlock -n '__fish_seen_subcommand_from {}' -l {} -d {}\n", s.name,
                           o.name.substr(2), shell_quoted(o.help));
      } else if (o.name.starts_with("-")) {
        out += fmt::format("complete -c brimlock -n '__fish_seen_subcommand_from {}' -s {} -d {}\n", s.name,
                           o.name.substr(1), shell_quoted(o.help));
      } else {
        out += fmt::format("complete -c brimlock -f -n '__fish_seen_subcommand_from {}' -a {} -d {}\n", s.name,
                           o.name, shell_quoted(o.help));
      }
    }
  }
  return out;
}

}  // namespace

Subcommand add_completions(CLI::App& app) {
  // The parser fills this string after the function has returned, and the action reads it later
  // still, so the action shares ownership of it.
  auto shell = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("completions", "Print a shell completion script: bash, zsh or fish");
  cmd->add_option("shell", *shell, "bash, zsh or fish")
      ->required()
      ->type_name("SHELL")
      ->check(CLI::IsMember({"bash", "zsh", "fish"}).description(""));
  cmd->footer("Example: source <(brimlock completions bash)");
  // The action keeps this bare pointer, so the app must outlive it.
  CLI::App* root = &app;
  return {cmd, [shell, root] {
            // Described when the command runs, not when it is registered, so subcommands added
            // after this one are included.
            const auto subs = describe(*root);
            // The membership check on the option admits three names, so the last branch can only
            // be fish.
            const std::string script = *shell == "bash" ? bash(subs) : *shell == "zsh" ? zsh(subs) : fish(subs);
            fmt::print("{}", script);
            return 0;
          }};
}

}  // namespace brimlock::terminal
