// `brimlock scan` and `brimlock clean`: the artifact scan of the screens over folders named on
// the command line (or the configured ones), filtered by kind, age and size, as a table; and
// the clean run of the screens over that selection, after a question.

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "artifacts/catalogue.h"
#include "artifacts/cleaning.h"
#include "artifacts/scan.h"
#include "config/config.h"
#include "config/keep_list.h"
#include "terminal/output.h"
#include "terminal/subcommands.h"
#include "util/fs_status.h"
#include "util/home.h"
#include "util/paths.h"
#include "util/progress_bar.h"
#include "util/text.h"
#include "util/time.h"

namespace brimlock::terminal {

namespace {

namespace fs = std::filesystem;

// The words --type takes and the kinds each one selects.
const std::map<std::string, std::vector<ArtifactKind>, std::less<>>& type_words() {
  using K = ArtifactKind;
  // Built on the first call and shared after that. Keys must be lower case, because read_filters
  // lower-cases the typed word before it looks it up. A kind that stands under no word here cannot
  // be picked with --type.
  static const std::map<std::string, std::vector<ArtifactKind>, std::less<>> words{
      {"node", {K::NodeModules}},
      {"python", {K::PythonVenv, K::PythonCache, K::PythonToolCache, K::PythonTestEnv, K::PythonPackages,
                  K::PythonBuild}},
      {"jupyter", {K::JupyterCheckpoints}},
      {"pixi", {K::PixiEnv}},
      {"rust", {K::RustTarget}},
      {"go", {K::GoVendor}},
      {"java", {K::GradleBuild, K::MavenTarget}},
      {"kotlin", {K::KotlinCache}},
      {"scala", {K::SbtTarget}},
      {"ruby", {K::RubyVendor}},
      {"php", {K::PhpVendor}},
      {"dotnet", {K::DotNetBin, K::DotNetObj}},
      {"elixir", {K::ElixirBuild, K::ElixirDeps, K::ElixirLs}},
      {"erlang", {K::ErlangBuild}},
      {"haskell", {K::HaskellStackWork, K::CabalBuild}},
      {"ocaml", {K::OcamlBuild}},
      {"elm", {K::ElmStuff}},
      {"unity", {K::UnityLibrary, K::UnityTemp}},
      {"unreal", {K::UnrealBuild, K::UnrealSaved}},
      {"godot", {K::GodotCache}},
      {"zig", {K::ZigCache}},
      {"swift", {K::SwiftBuild}},
      {"xcode", {K::XcodeDerivedData}},
      {"cocoapods", {K::CocoaPods}},
      {"dart", {K::DartTool, K::FlutterBuild}},
      {"cmake", {K::CMakeBuild}},
      {"meson", {K::MesonBuild}},
      {"terraform", {K::TerraformCache}},
      {"serverless", {K::ServerlessBuild}},
      {"web", {K::NextBuild, K::NuxtBuild, K::SvelteKitBuild, K::ParcelCache, K::TurboCache, K::AngularCache,
               K::SiteGeneratorCache, K::JsBuild}},
      {"custom", {K::Custom}},
      {"other", {K::Unknown}},
  };
  return words;
}

// Walks the map, so the words come out in alphabetical order. The --type help and the unknown-kind
// error both use it, so a word added to the map appears in both.
std::string type_list() {
  std::string out;
  for (const auto& [word, kinds] : type_words()) out += (out.empty() ? "" : ", ") + word;
  return out;
}

// The options as typed, still unparsed. An empty string or list means the option was not given;
// read_filters turns the texts into values once the command runs.
struct SelectionOptions {
  std::vector<std::string> dirs;
  std::vector<std::string> types;
  std::string older_than;
  std::string min_size;
};

// CLI11 keeps references to these fields and writes to them when it parses the command line, so
// the object passed in must outlive that parse. The comma delimiter makes "--type node,rust" two
// entries, the same as giving --type twice.
void add_selection_options(CLI::App* cmd, SelectionOptions& o) {
  cmd->add_option("dirs", o.dirs, "Folders to scan (default: the configured project folders)");
  cmd->add_option("--type", o.types, "Only these kinds: " + type_list())->delimiter(',');
  cmd->add_option("--older-than", o.older_than, "Only artifacts not changed for this long, e.g. 30d or 2w");
  cmd->add_option("--min-size", o.min_size, "Only artifacts at least this big, e.g. 100M, 2G, 512KiB");
}

// The parsed form of the options. An unset optional means no limit, and keep joins the filters
// with "and": an entry has to pass each one that is set.
struct Filters {
  std::set<ArtifactKind> kinds;  // empty: every kind
  std::optional<uint32_t> older_than_days;
  std::optional<uint64_t> min_size;
};

// The filters, or the usage error's text.
Result<Filters> read_filters(const SelectionOptions& o) {
  Filters f;
  for (const auto& t : o.types) {
    auto it = type_words().find(ascii_lower(t));
    if (it == type_words().end()) return fail("--type: unknown kind \"" + t + "\"; expected one of " + type_list());
    // Kinds go into a set, so naming a word twice changes nothing and several words add up:
    // "node,go" selects NodeModules and GoVendor.
    f.kinds.insert(it->second.begin(), it->second.end());
  }
  if (!o.older_than.empty()) {
    auto days = parse_days(o.older_than);
    if (!days) return fail("--older-than: " + days.error());
    f.older_than_days = *days;
  }
  if (!o.min_size.empty()) {
    auto size = parse_size(o.min_size);
    if (!size) return fail("--min-size: " + size.error());
    f.min_size = *size;
  }
  return f;
}

// Decides on one entry. Both limits let the exact value through: with a 30-day limit, an artifact
// last changed exactly 2,592,000 seconds ago is selected.
bool keep(const Filters& f, const ScanEntry& e, int64_t now) {
  if (!f.kinds.empty() && !f.kinds.contains(e.file_type)) return false;
  if (f.min_size && e.size_bytes < *f.min_size) return false;
  if (f.older_than_days) {
    // An artifact without a known change time cannot be shown to be old enough, so any age filter
    // drops it. Without an age filter it is selected like the others.
    if (!e.last_modified) return false;
    // The cast has to come before the multiplication. In 32 bits, 50000 days would be
    // 4,320,000,000 seconds, past the limit of 4,294,967,295, and would wrap to about 289 days,
    // selecting far newer artifacts.
    if (now - *e.last_modified < static_cast<int64_t>(*f.older_than_days) * 86400) return false;
  }
  return true;
}

// Folders as typed, with a leading ~ meaning the home folder.
std::string expand_dir(const std::string& dir) {
  // A lone "~" becomes the home folder here; if the home folder is not known, the text stays "~"
  // and goes through the folder checks in select like any other name.
  if (dir == "~") return home_dir().value_or(fs::path("~")).string();
  return expand_tilde(dir).string();
}

// Owns the entries. largest_first and cleanable hand out pointers into these vectors, so a
// Selection must stay alive and unchanged while such a list is in use.
struct Selection {
  std::vector<ScanResult> results;  // one per folder scanned, entries filtered, totals recounted
  bool failed = false;              // a folder was missing or not a folder
};

// Scans each folder (reporting the ones that cannot be scanned and going on), keeps what the
// filters select. The error is a usage error's text.
Result<Selection> select(const SelectionOptions& o, const Stream& err) {
  // Options are checked before any folder is touched, so a mistyped filter ends the command
  // without a scan.
  auto filters = read_filters(o);
  if (!filters) return fail(filters.error());
  std::vector<std::string> dirs;
  if (o.dirs.empty()) {
    auto config = Config::load();
    if (!config) {
      print_error(config.error());
      // The message is already printed, so this comes back as an empty, failed Selection and not
      // as an error: the callers then exit with 1, while an error would be shown as wrong usage
      // and exit with 2.
      return Selection{{}, true};
    }
    if (config->project_dirs.empty()) {
      print_error("no project folders configured: name folders to scan, e.g. brimlock scan ~/code");
      return Selection{{}, true};
    }
    for (const auto& p : expand_paths(config->project_dirs)) dirs.push_back(p.string());
  } else {
    for (const auto& d : o.dirs) dirs.push_back(expand_dir(d));
  }
  Selection out;
  StatusLine status(err);
  // Taken once before the loop, so the age limit means the same moment for each folder, however
  // long the scans take.
  const int64_t now = unix_now();
  // Folders named twice, or one inside another, find some artifacts twice: each is shown, and
  // cleaned, once. Compared where they really are, so a link and its target are one place.
  std::set<std::string> scanned, found;
  for (const auto& dir : dirs) {
    if (!status_readable(dir)) {
      print_error(dir + ": no such folder");
      out.failed = true;
      continue;
    }
    if (!is_dir_followed(dir)) {
      print_error(dir + ": not a folder");
      out.failed = true;
      continue;
    }
    // A folder named twice is skipped quietly and does not count as a failure. A folder inside
    // another one is a different place, so it is still scanned; its artifacts are sorted out by
    // the found set below.
    if (!scanned.insert(real_or_tidy(dir)).second) continue;
    auto scan = scan_path(dir, [&](const ScanProgress& p) {
      status.show(fmt::format("Scanning {}: {}, {}, {}", dir, count_of(p.folders, "folder", "folders"),
                              count_of(p.artifacts, "artifact", "artifacts"), size_text(p.bytes)));
    });
    // The progress text must be gone before an error is printed, or the two would share a line.
    status.clear();
    if (!scan) {
      print_error(scan.error());
      out.failed = true;
      continue;
    }
    ScanResult kept = std::move(*scan);
    // The filter runs first, so found records just the entries that passed it. With "scan ~/code
    // ~/code/app", an artifact both scans find stays in the result for ~/code and is erased from
    // the one for ~/code/app.
    std::erase_if(kept.entries, [&](const ScanEntry& e) { return !keep(*filters, e, now) || !found.insert(real_or_tidy(e.path)).second; });
    // The totals from the scan still include the entries just erased, so they are rebuilt from
    // what is left.
    kept.total_size = kept.total_files = 0;
    for (const auto& e : kept.entries) {
      kept.total_size += e.size_bytes;
      kept.total_files += e.file_count;
    }
    // A folder is added even when no entry survived, so the folder count in the summary covers
    // every folder scanned, not just those with artifacts.
    out.results.push_back(std::move(kept));
  }
  return out;
}

// Merges the entries of all folders into one list. The sort is stable, so artifacts of equal size
// keep the order in which the folders and their scans gave them.
std::vector<const ScanEntry*> largest_first(const Selection& s) {
  std::vector<const ScanEntry*> all;
  for (const auto& r : s.results) {
    for (const auto& e : r.entries) all.push_back(&e);
  }
  std::stable_sort(all.begin(), all.end(), [](const ScanEntry* a, const ScanEntry* b) { return a->size_bytes > b->size_bytes; });
  return all;
}

uint64_t total_of(const std::vector<const ScanEntry*>& entries) {
  uint64_t total = 0;
  for (const auto* e : entries) total += e->size_bytes;
  return total;
}

// What keeps an entry from an ordinary clean, in words: "kept", "tracked by git: 3 files".
std::string marks_of(const ScanEntry& e, const std::vector<std::string>& kept) {
  std::string marks;
  if (keep_conflict(e.path, kept)) marks = "kept";
  if (e.tracked_files > 0) {
    // Both marks can apply, giving "kept, tracked by git: 3 files". The std::string in the middle
    // is needed because two plain character pointers cannot be added.
    marks += (marks.empty() ? "" : ", ") + std::string("tracked by git: ") + count_of(e.tracked_files, "file", "files");
  }
  return marks;
}

void print_table(const std::vector<const ScanEntry*>& entries, const Stream& out) {
  const std::vector<std::string> kept = kept_places();
  bool any_marks = false;
  // A first pass finds out whether any entry has a mark, since the columns must be fixed before
  // the first row. The NOTE column is left out when it would be blank throughout; the cells below
  // follow the same condition and order.
  for (const auto* e : entries) any_marks = any_marks || !marks_of(*e, kept).empty();
  std::vector<Table::Column> columns = {{"KIND"}, {"SIZE", true, Tone::Cyan}, {"AGE", true, Tone::Dim}};
  if (any_marks) columns.push_back({"NOTE", false, Tone::Yellow});
  columns.push_back({"PATH"});
  Table table(columns);
  const int64_t now = unix_now();
  for (const auto* e : entries) {
    std::vector<std::string> row = {std::string(e->label()), size_text(e->size_bytes), age_text(e->last_modified, now)};
    if (any_marks) row.push_back(marks_of(*e, kept));
    row.push_back(escaped_text(e->path));
    table.add(row);
  }
  table.print(out);
}

// Exits with 2 for wrong usage, 1 when a folder could not be scanned, and 0 otherwise, including
// when nothing was found. Folders that did scan are still listed when another one failed.
int run_scan(const SelectionOptions& o, bool json) {
  const Stream out = stream_for(stdout);
  const Stream err = stream_for(stderr);
  auto selection = select(o, err);
  if (!selection) return usage_error(selection.error());
  // JSON keeps one object per scanned folder, in the order of the folders, unlike the table, which
  // merges them by size. When no folder could be scanned it prints an empty array.
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : selection->results) list.push_back(r.to_json());
    fmt::print("{}\n", list.dump(2));
    return selection->failed ? 1 : 0;
  }
  const auto entries = largest_first(*selection);
  const std::string folders = count_of(selection->results.size(), "folder", "folders");
  if (entries.empty()) {
    if (!selection->results.empty()) fmt::print("No artifacts found in {}.\n", folders);
  } else {
    print_table(entries, out);
    fmt::print("\n{} in {}, {} in all\n", count_of(entries.size(), "artifact", "artifacts"), folders,
               paint(out, size_text(total_of(entries)), Tone::Bold));
  }
  return selection->failed ? 1 : 0;
}

// Ctrl-C during a clean run: the run stops before its next item, as the screens' Cancel does.
// A second Ctrl-C ends the process at once.
extern "C" void stop_cleaning(int) {
  // This runs inside a signal handler, so only work that is allowed there may be added: no
  // printing, allocating or locking.
  cancel_cleanup();
  std::signal(SIGINT, SIG_DFL);
}

// How `brimlock clean` goes about the selection, as its flags say.
struct CleanChoices {
  bool yes = false;        // do not ask
  bool dry_run = false;    // list what would go, touch nothing
  bool permanent = false;  // delete for good instead of moving to the Trash
  bool include_tracked = false;  // also folders holding files git tracks
};

// Leaves out of a clean what the user keeps and, unless asked to include them, what git tracks,
// saying on stdout what was left out or taken in.
std::vector<const ScanEntry*> cleanable(const std::vector<const ScanEntry*>& entries, bool include_tracked) {
  const std::vector<std::string> kept = kept_places();
  std::vector<const ScanEntry*> out, held, tracked;
  for (const auto* e : entries) {
    // The keep list is tested first, so --include-tracked does not override it, and an entry that
    // is both kept and tracked is reported just once, as kept. Each list stays in largest-first
    // order.
    if (keep_conflict(e->path, kept)) held.push_back(e);
    else if (e->tracked_files > 0 && !include_tracked) tracked.push_back(e);
    else out.push_back(e);
  }
  for (const auto* e : held) fmt::print("Kept: {} is on the keep list, left alone.\n", escaped_text(e->path));
  for (const auto* e : tracked) {
    fmt::print("Left out {}: git tracks {} in it (--include-tracked takes it in).\n", escaped_text(e->path),
               count_of(e->tracked_files, "file", "files"));
  }
  if (include_tracked) {
    for (const auto* e : out) {
      if (e->tracked_files > 0) {
        fmt::print("Including {}, which holds {} git tracks: the repository will show them deleted.\n", escaped_text(e->path),
                   count_of(e->tracked_files, "file", "files"));
      }
    }
  }
  if (!held.empty() || !tracked.empty() || include_tracked) fmt::print("\n");
  return out;
}

// Selects, leaves out what must stay, shows the table, asks, then removes. The steps up to the
// question change nothing on disk; the paths removed are those of the table just shown.
int run_clean(const SelectionOptions& o, const CleanChoices& choices) {
  const Stream out = stream_for(stdout);
  const Stream err = stream_for(stderr);
  auto selection = select(o, err);
  if (!selection) return usage_error(selection.error());
  const auto entries = cleanable(largest_first(*selection), choices.include_tracked);
  if (entries.empty()) {
    // A folder that could not be scanned was said on stderr: "nothing to clean" would read as
    // if it had been looked at and found clean.
    if (selection->failed) return 1;
    fmt::print("Nothing to clean.\n");
    return 0;
  }
  auto config = Config::load();
  // --permanent wins over the configuration. If the configuration cannot be loaded, the Trash is
  // used, so a broken file does not turn a clean into a permanent delete.
  const bool use_trash = !choices.permanent && (config ? config->cleanup.use_trash : true);
  const uint64_t total = total_of(entries);
  const std::string what = fmt::format("{} ({})", count_of(entries.size(), "folder", "folders"), size_text(total));
  print_table(entries, out);
  fmt::print("\n");
  // Returns before the question, so a dry run needs neither --yes nor an answer.
  if (choices.dry_run) {
    fmt::print("Dry run: {} would be {}. Nothing was touched.\n", what,
               use_trash ? "moved to the Trash" : "deleted permanently");
    return selection->failed ? 1 : 0;
  }
  const std::string question =
      use_trash ? fmt::format("Move {} to the Trash?", what) : fmt::format("Delete {} permanently?", what);
  // A value here is the exit code to end with; no value means the removal may go ahead.
  if (auto refused = refuse_removal(choices.yes, err, question)) return *refused;

  std::vector<std::string> paths;
  for (const auto* e : entries) paths.push_back(e->path);
  ProgressBar bar(paths.size(), stderr);
  // Set just around the removal, so Ctrl-C during the scan or the question is not taken as a
  // request to stop between items. The default is put back once the run returns.
  std::signal(SIGINT, stop_cleaning);
  bool cancelled = false;
  const CleanResult result = clean_artifacts(
      paths, CleanRunOptions{.dry_run = false, .pause = std::chrono::milliseconds(0), .use_trash = use_trash},
      [&](std::string_view event, const nlohmann::ordered_json& payload) {
        if (event == "clean-progress") {
          const std::string status = payload.value("status", "");
          // "deleting" announces the item about to go and just changes the message. Any other
          // status counts as the end of an item and moves the bar by one.
          if (status == "deleting") bar.set_message("Removing " + escaped_text(payload.value("current_path", std::string())));
          else bar.inc(1);
        } else if (event == "clean-completed") {
          // The closing event is where this function learns that the run was cut short; it decides
          // the wording and the exit code below.
          cancelled = payload.value("cancelled", false);
        }
      });
  std::signal(SIGINT, SIG_DFL);
  bar.finish_with_message(cancelled ? "Stopped" : "Done");

  const std::string done = fmt::format("{} ({})", count_of(result.items_removed, "folder", "folders"),
                                       size_text(result.bytes_freed));
  // Has no line break, because the sentence printed next completes it: "Stopped after 2 of 5:
  // Moved 2 folders ...".
  if (cancelled) fmt::print("Stopped after {} of {}: ", result.items_removed, paths.size());
  if (use_trash) {
    fmt::print("Moved {} to the Trash. Empty the Trash to free the space.\n", done);
  } else {
    fmt::print("Deleted {}: {} freed.\n", count_of(result.items_removed, "folder", "folders"),
               paint(out, size_text(result.bytes_freed), Tone::Bold));
  }
  for (const auto& e : result.errors) print_error(e);
  // 130 is the shell convention for a command ended by Ctrl-C: 128 plus 2, the number of SIGINT.
  // It takes precedence over the 1 for errors, which are printed above either way.
  if (cancelled) return 130;
  // A folder that could not be scanned makes the exit code 1 even if every selected artifact was
  // removed.
  return result.errors.empty() && !selection->failed ? 0 : 1;
}

}  // namespace

// Returns the exit code, so a caller can print and leave in one statement. It stands outside the
// unnamed namespace because the caches command calls it too.
int usage_error(const std::string& message) {
  fmt::print(stderr, "brimlock: {} (see brimlock --help)\n", message);
  return 2;
}

// CLI11 fills the options after this function has returned, so they live in shared pointers. The
// returned action holds copies of those pointers and reads the values when it runs, after the
// parse.
Subcommand add_scan(CLI::App& app) {
  auto options = std::make_shared<SelectionOptions>();
  auto json = std::make_shared<bool>(false);
  CLI::App* cmd = app.add_subcommand("scan", "Find rebuildable build artifacts and list them by size");
  add_selection_options(cmd, *options);
  cmd->add_flag("--json", *json, "Print the scan results as JSON");
  cmd->footer("Example: brimlock scan ~/code --type node,rust --older-than 30d --min-size 100M");
  return {cmd, [options, json] { return run_scan(*options, *json); }};
}

// Works like add_scan, with the flags bound to the fields of CleanChoices; a flag that is not
// given leaves its field false, the more careful choice in each case but --dry-run.
Subcommand add_clean(CLI::App& app) {
  auto options = std::make_shared<SelectionOptions>();
  auto choices = std::make_shared<CleanChoices>();
  CLI::App* cmd = app.add_subcommand("clean", "Remove the artifacts a scan selects, after asking");
  add_selection_options(cmd, *options);
  cmd->add_flag("-y,--yes", choices->yes, "Do not ask; required when not run from a terminal");
  cmd->add_flag("-n,--dry-run", choices->dry_run, "Show what would be removed and touch nothing");
  cmd->add_flag("--permanent", choices->permanent, "Delete for good instead of moving to the Trash");
  cmd->add_flag("--include-tracked", choices->include_tracked,
                "Also remove folders holding files git tracks (left out otherwise)");
  cmd->footer(
      "Artifacts go to the Trash unless --permanent is given or the configuration turns the Trash off.\n"
      "Folders on the keep list are never removed; folders holding files git tracks only with --include-tracked.\n"
      "Ctrl-C stops before the next folder and reports what was done (exit 130).\n"
      "Example: brimlock clean ~/code --older-than 30d");
  return {cmd, [options, choices] { return run_clean(*options, *choices); }};
}

}  // namespace brimlock::terminal
