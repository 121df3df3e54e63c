// `brimlock caches`: the four cache scans of the screens as tables, and cleaning rows by their
// id through the same clean commands the screens call.

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "caches/system/system_cache.h"
#include "deletion/clean_result.h"
#include "terminal/call.h"
#include "terminal/output.h"
#include "terminal/subcommands.h"
#include "util/dir_size.h"
#include "util/paths.h"
#include "util/text.h"

namespace brimlock::terminal {

namespace {

struct Group {
  std::string_view word;         // as typed: system, packages, devtools, ai
  std::string_view scan;         // the scan command
  std::string_view title;
};
constexpr Group kGroups[] = {{"system", "scan_system", "System caches"},
                             {"packages", "scan_packages", "Package caches"},
                             {"devtools", "scan_devtools", "Developer tool caches"},
                             {"ai", "scan_ai_models", "AI model stores"}};

// One row of a cache table and the clean call that removes it.
struct Row {
  std::string id;
  std::string owner;     // the tool, manager or category name
  std::string owner_id;  // the manager's, tool's or category's identifier
  std::string location;  // a path or a description
  uint64_t size = 0;
  bool safe = true;
  bool review = false;  // the user's own files: cleaned only when named, shown as "review"
  std::string clean_command;
  Json clean_args;
};

// A group's table: its rows, the names --clean takes for a whole manager, tool or category
// (every one the scan knows, found or not, in its order), and the size the scan measured for
// each place it listed.
struct GroupTable {
  std::vector<Row> rows;
  std::vector<std::string> names;
  std::map<std::string, uint64_t, std::less<>> measured;
};

GroupTable table_of(const Group& g, const Json& scan) {
  GroupTable t;
  std::vector<Row>& rows = t.rows;
  auto add_path = [&](const std::string& owner, const Json& p, std::string_view command) {
    Row r;
    r.id = std::to_string(rows.size() + 1);
    r.owner = owner;
    r.owner_id = owner;
    r.location = p.value("path", "");
    r.size = p.value("size_bytes", uint64_t{0});
    r.safe = p.value("safe_to_clean", true);
    r.clean_command = command;
    r.clean_args = Json{{"path", r.location}};
    t.measured.emplace(r.location, r.size);
    rows.push_back(std::move(r));
  };
  if (g.word == "system") {
    // Every category of the system, also those the scan left out for having nothing.
    for (SystemCategory c : scanned_categories()) t.names.emplace_back(category_id(c));
    for (const auto& c : scan["categories"]) {
      Row r;
      r.id = c.value("category", "");
      r.owner = c.value("name", "");
      r.owner_id = r.id;
      r.location = c.value("description", "");
      r.size = c.value("size_bytes", uint64_t{0});
      r.review = c.value("review", false);
      r.safe = !r.review;
      r.clean_command = "clean_system_category";
      r.clean_args = Json{{"category", r.id}};
      if (c.contains("paths")) {
        for (const auto& p : c["paths"]) t.measured.emplace(p.value("path", ""), p.value("size_bytes", uint64_t{0}));
      }
      rows.push_back(std::move(r));
    }
  } else if (g.word == "packages") {
    for (const auto& m : scan["managers"]) {
      t.names.push_back(m.value("manager", ""));
      for (const auto& p : m["cache_paths"]) add_path(m.value("manager", ""), p, "clean_package_cache");
    }
  } else {
    const std::string_view list = g.word == "ai" ? "models" : "cache_paths";
    const std::string_view command = g.word == "ai" ? "clean_ai_model_path" : "clean_devtool_cache";
    for (const auto& tool : scan["tools"]) {
      t.names.push_back(tool.value("tool", ""));
      for (const auto& p : tool[std::string(list)]) add_path(tool.value("tool", ""), p, command);
    }
  }
  return t;
}

void print_rows(const Group& g, const std::vector<Row>& rows, const Stream& out) {
  fmt::print("{}\n", paint(out, g.title, Tone::Bold));
  if (rows.empty()) {
    fmt::print("  nothing found\n\n");
    return;
  }
  Table table({{"ID"}, {"NAME"}, {"SIZE", true, Tone::Cyan}, {"SAFETY"}, {"LOCATION"}});
  uint64_t total = 0;
  for (const auto& r : rows) {
    table.add({r.id, r.owner, size_text(r.size), r.review ? paint(out, "review", Tone::Yellow)
                       : r.safe ? "safe"
                                : paint(out, "caution", Tone::Yellow),
               r.location});
    total += r.size;
  }
  table.print(out);
  fmt::print("{} in {}\n\n", size_text(total), count_of(rows.size(), "row", "rows"));
}

struct Options {
  std::string group;
  std::vector<std::string> clean;
  bool dry_run = false;
  bool yes = false;
  bool json = false;
};

// The rows the words of --clean name, each once, in table order: a row's id or path; or,
// in any letter case, a row's id or a manager's, tool's or category's name, which takes all of
// its rows that are safe to clean (a row marked caution is cleaned only when named by its id or
// path). A word that names nothing is an error that lists what may be named.
Result<std::vector<const Row*>> choose_rows(const GroupTable& t, const std::vector<std::string>& words,
                                            std::string_view group) {
  std::set<const Row*> picked;
  for (const auto& word : words) {
    const std::string lower = ascii_lower(word);
    bool named = false;
    for (const auto& r : t.rows) {
      const bool by_path = !r.location.empty() && same_path(std::string_view(r.location), std::string_view(word));
      if (r.id == word || ascii_lower(r.id) == lower || by_path || (r.owner != r.owner_id && ascii_lower(r.owner) == lower)) {
        picked.insert(&r);
        named = true;
      }
    }
    if (named) continue;
    const auto name = std::find_if(t.names.begin(), t.names.end(), [&](const std::string& n) { return ascii_lower(n) == lower; });
    if (name == t.names.end()) {
      std::string known;
      for (const auto& n : t.names) known += (known.empty() ? "" : ", ") + n;
      return fail(fmt::format("caches --clean: no row or name \"{}\" in the {} table; name a row by its id or path, or "
                              "one of: {}",
                              word, group, known));
    }
    size_t caution = 0, found = 0;
    for (const auto& r : t.rows) {
      if (ascii_lower(r.owner_id) != lower) continue;
      if (r.safe) {
        picked.insert(&r);
        ++found;
      } else {
        ++caution;
      }
    }
    if (caution > 0) {
      fmt::print("{}: left out {} marked caution; name {} by id to clean {}.\n", *name,
                 count_of(caution, "row", "rows"), caution == 1 ? "it" : "them", caution == 1 ? "it" : "them");
    } else if (found == 0) {
      fmt::print("{}: nothing found to clean.\n", *name);
    }
  }
  std::vector<const Row*> chosen;
  for (const auto& r : t.rows) {
    if (picked.contains(&r)) chosen.push_back(&r);
  }
  return chosen;
}

// Adds what one dry-run answer would remove: a single place with the size it answered, or each
// path of a clean result with the size the scan measured for it (measured now where the scan
// listed it only inside a larger place). A path inside one already listed goes with it.
void add_would_remove(std::vector<std::pair<std::string, uint64_t>>& list, const Json& answer, const GroupTable& t) {
  const uint64_t bytes = answer.value("bytes_freed", uint64_t{0});
  if (answer.contains("removed_paths")) {
    std::vector<std::string> paths;
    for (const auto& p : answer["removed_paths"]) paths.push_back(p.get<std::string>());
    if (paths.size() == 1) {
      list.emplace_back(paths[0], bytes);
      return;
    }
    for (const auto& p : paths) {
      const bool inside = std::any_of(list.begin(), list.end(), [&](const auto& e) { return lies_below(p, e.first); });
      if (inside) continue;
      const auto known = t.measured.find(p);
      list.emplace_back(p, known != t.measured.end() ? known->second : removal_size(p).value_or(0));
    }
    return;
  }
  if (answer.value("success", true) && answer.contains("path")) list.emplace_back(answer.value("path", ""), bytes);
}

int run_caches(const Options& o) {
  const Stream out = stream_for(stdout);
  const Stream err = stream_for(stderr);
  std::vector<const Group*> groups;
  for (const auto& g : kGroups) {
    if (o.group.empty() || o.group == g.word) groups.push_back(&g);
  }
  if (groups.empty()) return usage_error("caches: unknown group \"" + o.group + "\"; expected system, packages, devtools or ai");
  if (!o.clean.empty() && groups.size() != 1) return usage_error("caches --clean needs one group: system, packages, devtools or ai");

  Json all = Json::object();
  std::vector<std::pair<const Group*, GroupTable>> tables;
  for (const Group* g : groups) {
    auto scan = call_command(std::string(g->scan), Json::object());
    if (!scan) {
      print_error(scan.error());
      return 1;
    }
    all[std::string(g->word)] = *scan;
    tables.emplace_back(g, table_of(*g, *scan));
  }
  if (o.clean.empty()) {
    if (o.json) {
      fmt::print("{}\n", (groups.size() == 1 ? all[std::string(groups[0]->word)] : all).dump(2));
    } else {
      for (const auto& [g, table] : tables) print_rows(*g, table.rows, out);
    }
    return 0;
  }

  // Cleaning: every word must name something in the table just shown. Nothing is cleaned until
  // all of them did.
  const GroupTable& table = tables.front().second;
  auto chosen = choose_rows(table, o.clean, groups[0]->word);
  if (!chosen) return usage_error(chosen.error());
  if (chosen->empty()) {
    fmt::print("Nothing to clean.\n");
    return 0;
  }
  uint64_t total = 0;
  for (const auto* r : *chosen) total += r->size;
  const std::string what =
      fmt::format("{} ({})", count_of(chosen->size(), "location", "locations"), size_text(total));
  if (auto refused = refuse_removal(o.dry_run || o.yes, err, fmt::format("Clean {}?", what))) return *refused;
  bool failed = false;
  uint64_t freed = 0, trashed = 0;
  Json answers = Json::array();
  // What a dry run would remove, path by path, in the order the cleans would take them.
  std::vector<std::pair<std::string, uint64_t>> would_remove;
  for (const auto* r : *chosen) {
    Json args = r->clean_args;
    args["dryRun"] = o.dry_run;
    auto answer = call_command(r->clean_command, args);
    if (!answer) {
      print_error(r->id + ": " + answer.error());
      failed = true;
      continue;
    }
    answers.push_back(*answer);
    const uint64_t bytes = answer->value("bytes_freed", uint64_t{0});
    if (o.dry_run) add_would_remove(would_remove, *answer, table);
    freed += bytes;
    // A clean result says what of it went to the Trash; a single cache place says whether it did.
    trashed += answer->value("moved_to_trash", false) ? bytes : answer->value("bytes_trashed", uint64_t{0});
    if (answer->contains("errors")) {
      for (const auto& e : (*answer)["errors"]) {
        print_error(e.get<std::string>());
        failed = true;
      }
    }
    if (answer->value("success", true) == false) {
      print_error(r->id + ": " + answer->value("message", std::string("failed")));
      failed = true;
    }
  }
  if (o.json) {
    fmt::print("{}\n", answers.dump(2));
  } else {
    if (o.dry_run && !would_remove.empty()) {
      fmt::print("Would remove:\n");
      Table list({{"SIZE", true, Tone::Cyan}, {"PATH"}});
      for (const auto& [path, size] : would_remove) list.add({size_text(size), path});
      list.print(out);
      fmt::print("\n");
    }
    fmt::print("{} {}: {}.\n", o.dry_run ? "Dry run, would clean" : "Cleaned", what,
               o.dry_run ? "nothing was touched" : outcome_sentence(freed, trashed, false, size_text));
  }
  return failed ? 1 : 0;
}

}  // namespace

Subcommand add_caches(CLI::App& app) {
  auto o = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("caches", "List cache locations by size, and clean them by id or name");
  cmd->add_option("group", o->group, "system, packages, devtools or ai (default: all four)");
  cmd->add_option("--clean", o->clean,
                  "Clean these rows of the group's table: ids or paths, or a manager's, tool's or category's name (any "
                  "letter case) for all its rows marked safe");
  cmd->add_flag("-n,--dry-run", o->dry_run, "With --clean: list what would be removed with sizes, touch nothing");
  cmd->add_flag("-y,--yes", o->yes, "With --clean: do not ask");
  cmd->add_flag("--json", o->json, "Print the scan (or the clean answers) as JSON");
  cmd->footer("Example: brimlock caches packages, then brimlock caches packages --clean 2 (or --clean pip)");
  return {cmd, [o] { return run_caches(*o); }};
}

}  // namespace brimlock::terminal
