// The command line's outline and the reference notes shared by --help, the completion scripts
// and the manual page.

#include "terminal/manual_outline.h"

#include <fmt/format.h>

#include "platform/schedule_agent.h"

namespace brimlock::terminal {

namespace {

// Reduces a CLI11 option to plain data, so that the writers of help and scripts need not query the
// parser themselves.
OptionOutline option_outline(const CLI::Option& opt) {
  OptionOutline o;
  o.help = opt.get_description();
  // An option that has both a dashed and a positional name counts as dashed, and is listed by its
  // dashed names alone.
  o.positional = !opt.nonpositional();
  if (o.positional) {
    o.names.push_back(opt.get_name(true));
  } else {
    // CLI11 stores names without their dashes, so they are put back here. Short names come first:
    // "-n", then "--dry-run".
    for (const auto& s : opt.get_snames()) o.names.push_back("-" + s);
    for (const auto& l : opt.get_lnames()) o.names.push_back("--" + l);
  }
  // A flag takes no value; everything else is shown with the type name --help shows.
  if (opt.get_type_size_max() > 0) o.value = opt.get_type_name();
  // CLI11 uses this constant as the maximum of an option with no upper limit, so an option that
  // takes a fixed number of values, say two, is not marked as repeating.
  o.repeats = opt.get_expected_max() >= CLI::detail::expected_max_vector_size;
  o.required = opt.get_required();
  return o;
}

// Calls itself for each visible subcommand, handing down the path so far: parent "schedule" and
// name "run-now" give "schedule run-now". An empty parent path adds no leading space.
CommandOutline command_outline(const CLI::App& app, const std::string& parent_path) {
  CommandOutline c;
  c.name = app.get_name();
  c.path = parent_path.empty() ? c.name : parent_path + " " + c.name;
  c.help = app.get_description();
  c.footer = app.get_footer();
  c.needs_subcommand = app.get_require_subcommand_min() > 0;
  for (const CLI::Option* opt : app.get_options()) c.options.push_back(option_outline(*opt));
  // The overload with a filter goes through the defined subcommands; the one without arguments
  // returns those parsed on this run, which would make the outline depend on what was typed.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); })) {
    c.subcommands.push_back(command_outline(*sub, c.path));
  }
  return c;
}

// The suffix comes without its dot: "timer" gives a path ending in ".timer".
std::string units_path(std::string_view suffix) {
  return fmt::format("~/.config/systemd/user/{}.{}", kScheduleLabel, suffix);
}

// Lines of at most `width` characters, broken at spaces.
std::string wrapped(std::string_view text, size_t width) {
  std::string out;
  // Length of the current line in bytes, which equals characters for ASCII text.
  size_t line = 0;
  while (!text.empty()) {
    const size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    // The 1 is the joining space. At width 10, "alpha beta" is 5 + 1 + 4 = 10 and stays whole,
    // while a following "gamma" would make 16 and starts a new line. A word longer than the width
    // gets a line to itself, since an empty line is never broken.
    if (line > 0 && line + 1 + word.size() > width) {
      out += '\n';
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    out += word;
    line += word.size();
    // After the last word no space is found, so the text becomes empty and the loop ends.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return out;
}

// Named once because both the notes and help_footer() quote them.
constexpr std::string_view kConfigFile = "~/.brimlock/config.toml";
constexpr std::string_view kNoColor = "NO_COLOR";

}  // namespace

CommandOutline outline(const CLI::App& app) { return command_outline(app, ""); }

// Built on the first call and returned by reference, valid until the process exits. help_footer()
// joins the entries with commas inside a sentence, so each text is a phrase without a capital or a
// full stop.
const std::vector<Note>& exit_statuses() {
  static const std::vector<Note> notes{
      {"0", "done"},
      {"1", "something failed (said on stderr)"},
      {"2", "a wrong command line or input"},
      {"130", "stopped by Ctrl-C"},
  };
  return notes;
}

// Names that share a text must be separated by exactly a comma and one space: the manual page
// splits there to give each name a tag of its own.
const std::vector<Note>& environment() {
  static const std::vector<Note> notes{
      {"HOME", "The home folder: where the settings live, and the default base of every folder below."},
      {"DISPLAY, WAYLAND_DISPLAY",
       "With either set, running without a command opens the window; with neither, Brimlock serves its "
       "screens to the browser instead."},
      {std::string(kNoColor), "Set to anything but the empty text: no colours, even on a terminal."},
      {"TERM", "\"dumb\": no colours."},
      {"PATH", "Where the programs Brimlock runs are found: git, docker, systemctl, xdg-open, notify-send, "
               "flatpak, snap and the package managers whose caches it lists."},
      {"XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME",
       "Where configuration (the systemd user units), data (the Trash, applications' data), caches and "
       "state live, when set to an absolute path; otherwise ~/.config, ~/.local/share, ~/.cache and "
       "~/.local/state."},
      {"XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS",
       "The user's session bus and systemd user manager, used to enable the scheduled cleanup's timer and to "
       "show a file in the file manager."},
      {"CARGO_HOME, RUSTUP_HOME, GOPATH, GOMODCACHE, GOCACHE, GRADLE_USER_HOME, MAVEN_USER_HOME, "
       "NPM_CONFIG_CACHE, YARN_CACHE_FOLDER, YARN_GLOBAL_FOLDER, BUN_INSTALL, BUN_INSTALL_CACHE_DIR, "
       "PIP_CACHE_DIR, UV_CACHE_DIR, POETRY_CACHE_DIR, POETRY_VIRTUALENVS_PATH, CONDA_PKGS_DIRS, GEM_HOME, "
       "COMPOSER_HOME, COMPOSER_CACHE_DIR, NUGET_PACKAGES, NUGET_HTTP_CACHE_PATH, CCACHE_DIR, "
       "HOMEBREW_CACHE, HOMEBREW_REPOSITORY, ANDROID_HOME, ANDROID_SDK_ROOT, ANDROID_USER_HOME, "
       "ANDROID_EMULATOR_HOME, VAGRANT_HOME, HF_HOME, HF_HUB_CACHE, HF_XET_CACHE, TORCH_HOME, OLLAMA_MODELS",
       "Where a package manager, developer tool or model store keeps its folders. A variable set to an "
       "absolute path adds that folder to the lists; the tool's default folder is still listed, since what "
       "was stored there before stays."},
      {"FLATPAK_USER_DIR, FLATPAK_SYSTEM_DIR", "Where Flatpak applications are installed."},
  };
  return notes;
}

// The unit paths are assembled from the schedule's label, so these entries follow it if it
// changes.
const std::vector<Note>& files() {
  static const std::vector<Note> notes{
      {std::string(kConfigFile),
       "The settings. A missing file means the defaults; every change rewrites the whole file."},
      {"~/.brimlock/schedule.log", "One line per scheduled cleanup run: when, what was freed, what went to "
                                   "the Trash, and its tasks."},
      {units_path("service") + ", " + units_path("timer"),
       "The systemd user service and timer that start brimlock schedule run-now, written when a schedule is "
       "enabled (under $XDG_CONFIG_HOME when that is set)."},
      {"~/.local/share/Trash",
       "Where removed items go unless the Trash is turned off (under $XDG_DATA_HOME when that is set; on "
       "another volume, its own .Trash-UID folder)."},
      {".brimlock-archive.json, .brimlock-archive.lock",
       "In the archive folder chosen in the settings: the list of archived projects and the lock held while "
       "it changes."},
  };
  return notes;
}

// Returned as one unbroken line: help_footer() wraps it for the terminal, while roff fills the
// manual's lines itself.
std::string without_command_text() {
  return "Without a command Brimlock opens its window (or, without a display or in a build without the "
         "window, serves its screens to the browser as `serve` does).";
}

std::string help_footer() {
  std::string statuses;
  // Gives "0 done, 1 something failed (said on stderr), ..." with no comma before the first entry.
  for (const Note& n : exit_statuses()) statuses += fmt::format("{}{} {}", statuses.empty() ? "" : ", ", n.name, n.text);
  // The two parts are wrapped separately so that the second starts on a line of its own.
  return wrapped(without_command_text(), 98) + "\n" +
         wrapped(fmt::format("Each command has its own --help. Exit status: {}. Colours are written only to a "
                             "terminal, and never when {} is set. Settings live in {}.",
                             statuses, kNoColor, kConfigFile),
                 98) +
         "\n";
}

}  // namespace brimlock::terminal
