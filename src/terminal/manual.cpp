// `brimlock manpage`: brimlock(1) in roff, from the command line's outline and the reference
// notes that --help shows too.

#include "terminal/manual.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "terminal/manual_outline.h"

namespace brimlock::terminal {

namespace {

// Text as roff prints it literally: backslashes, hyphens (so options and paths copy as
// typed), quotes and backticks escaped, characters beyond ASCII as \[uXXXX] so no input
// encoding is assumed, and a leading dot or quote kept from reading as a request.
std::string roff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = c == '\n';
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c == '\'') {
      out += "\\(aq";
    } else if (c == '`') {
      out += "\\(ga";
    } else if (c == '"') {
      out += "\\(dq";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Decode one UTF-8 sequence; a malformed byte becomes U+FFFD.
      const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
      uint32_t cp = extra == 3 ? c & 0x07u : extra == 2 ? c & 0x0Fu : c & 0x1Fu;
      bool ok = extra > 0 && i + extra < text.size();
      for (int k = 1; ok && k <= extra; ++k) {
        const auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) ok = false;
        cp = (cp << 6) | (cc & 0x3Fu);
      }
      if (ok) {
        i += extra;
      } else {
        cp = 0xFFFD;
      }
      out += fmt::format("\\[u{:04X}]", cp);
    }
  }
  return out;
}

// A help text as roff. Help texts are wrapped by hand: a line that starts with a capital letter
// ("Example: …") starts a line of its own, any other goes on with the sentence before it.
std::string roff_lines(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const bool continues = !out.empty() && !std::isupper(static_cast<unsigned char>(line.front()));
    if (!out.empty() && !continues) out += ".br\n";
    out += roff(line) + "\n";
  }
  return out;
}

// "a, b" as one tag per name, so a list of names does not run into one wrapped line.
std::string tags(std::string_view names) {
  std::string out = ".TP\n";
  size_t start = 0;
  while (true) {
    const size_t comma = names.find(", ", start);
    out += fmt::format("\\fB{}\\fR\n", roff(names.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    out += ".TQ\n";
    start = comma + 2;
  }
  return out;
}

std::string option_term(const OptionOutline& o) {
  if (o.positional) return fmt::format("\\fI{}\\fR{}", roff(o.names.front()), o.repeats ? " ..." : "");
  std::string names;
  for (const auto& n : o.names) names += fmt::format("{}\\fB{}\\fR", names.empty() ? "" : ", ", roff(n));
  if (!o.value.empty()) names += fmt::format(" \\fI{}\\fR{}", roff(o.value), o.repeats ? " ..." : "");
  return names;
}

std::string synopsis(const CommandOutline& c) {
  std::string out = fmt::format(".B {}\n", roff(c.path));
  std::string rest;
  const bool has_options = std::ranges::any_of(c.options, [](const OptionOutline& o) { return !o.positional; });
  if (has_options) rest += "[\\fIOPTIONS\\fR]";
  for (const auto& o : c.options) {
    if (!o.positional) continue;
    const std::string word = fmt::format("\\fI{}\\fR{}", roff(o.names.front()), o.repeats ? " ..." : "");
    rest += fmt::format("{}{}", rest.empty() ? "" : " ", o.required ? word : "[" + word + "]");
  }
  if (!c.subcommands.empty()) {
    rest += std::string(rest.empty() ? "" : " ") + (c.needs_subcommand ? "\\fICOMMAND\\fR" : "[\\fICOMMAND\\fR]");
  }
  if (!rest.empty()) out += rest + "\n";
  return out;
}

void add_synopses(std::string& out, const CommandOutline& c) {
  out += synopsis(c);
  out += ".br\n";
  for (const auto& sub : c.subcommands) add_synopses(out, sub);
}

void add_options(std::string& out, const std::vector<OptionOutline>& options) {
  for (const auto& o : options) out += fmt::format(".TP\n{}\n{}", option_term(o), roff_lines(o.help));
}

void add_command(std::string& out, const CommandOutline& c) {
  out += fmt::format(".SS \"{}\"\n{}", roff(c.path), roff_lines(c.help));
  add_options(out, c.options);
  if (!c.footer.empty()) out += ".PP\n" + roff_lines(c.footer);
  for (const auto& sub : c.subcommands) add_command(out, sub);
}

void add_notes(std::string& out, std::string_view section, const std::vector<Note>& notes) {
  out += fmt::format(".SH {}\n", section);
  for (const auto& n : notes) out += tags(n.name) + roff_lines(n.text);
}

}  // namespace

std::string manual_page(const CLI::App& app, const ManualInfo& info) {
  const CommandOutline root = outline(app);
  std::string out = fmt::format(".TH BRIMLOCK 1 \"{}\" \"Brimlock {}\" \"User Commands\"\n", roff(info.date),
                                roff(info.version));
  // Names, paths and options read best unbroken, and ragged right spaces them evenly.
  out += ".nh\n.ad l\n";
  out += fmt::format(".SH NAME\n{} \\- {}\n", roff(root.name), roff(kSummary));
  out += ".SH SYNOPSIS\n";
  add_synopses(out, root);
  out += ".SH DESCRIPTION\n";
  out += roff(fmt::format("Brimlock {}: rebuildable build artifacts in project folders, caches of the system, of "
                          "package managers, of developer tools and of local AI model stores, installed "
                          "applications and their leftovers, a disk-usage explorer, a projects manager and "
                          "cleanup recipes, in a window, in a browser or from the terminal.",
                          kSummary)) +
         "\n.PP\n" + roff(without_command_text()) + "\n";
  out += ".SH OPTIONS\n";
  add_options(out, root.options);
  out += ".SH COMMANDS\n";
  for (const auto& sub : root.subcommands) add_command(out, sub);
  add_notes(out, "EXIT STATUS", exit_statuses());
  add_notes(out, "ENVIRONMENT", environment());
  add_notes(out, "FILES", files());
  if (!info.homepage.empty()) out += ".SH SEE ALSO\n" + roff(info.homepage) + "\n";
  return out;
}

Subcommand add_manual(CLI::App& app, ManualInfo info) {
  CLI::App* cmd = app.add_subcommand("manpage", "Print the manual page brimlock(1) in roff");
  cmd->group("");
  CLI::App* root = &app;
  return {cmd, [root, info = std::move(info)] {
            fmt::print("{}", manual_page(*root, info));
            return 0;
          }};
}

}  // namespace brimlock::terminal
