// `brimlock caches`: the four cache scans of the screens as tables, and cleaning rows by their
// id through the same clean commands the screens call.

#include <fmt/format.h>

#include "deletion/clean_result.h"
#include "terminal/call.h"
#include "terminal/output.h"
#include "terminal/subcommands.h"
#include "util/size_text.h"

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
  std::string location;  // a path or a description
  uint64_t size = 0;
  bool safe = true;
  std::string clean_command;
  Json clean_args;
};

std::vector<Row> rows_of(const Group& g, const Json& scan) {
  std::vector<Row> rows;
  auto add_path = [&](const std::string& owner, const Json& p, std::string_view command) {
    Row r;
    r.id = std::to_string(rows.size() + 1);
    r.owner = owner;
    r.location = p.value("path", "");
    r.size = p.value("size_bytes", uint64_t{0});
    r.safe = p.value("safe_to_clean", true);
    r.clean_command = command;
    r.clean_args = Json{{"path", r.location}};
    rows.push_back(std::move(r));
  };
  if (g.word == "system") {
    for (const auto& c : scan["categories"]) {
      Row r;
      r.id = c.value("category", "");
      r.owner = c.value("name", "");
      r.location = c.value("description", "");
      r.size = c.value("size_bytes", uint64_t{0});
      r.clean_command = "clean_system_category";
      r.clean_args = Json{{"category", r.id}};
      rows.push_back(std::move(r));
    }
  } else if (g.word == "packages") {
    for (const auto& m : scan["managers"]) {
      for (const auto& p : m["cache_paths"]) add_path(m.value("manager", ""), p, "clean_package_cache");
    }
  } else {
    const std::string_view list = g.word == "ai" ? "models" : "cache_paths";
    const std::string_view command = g.word == "ai" ? "clean_ai_model_path" : "clean_devtool_cache";
    for (const auto& t : scan["tools"]) {
      for (const auto& p : t[std::string(list)]) add_path(t.value("tool", ""), p, command);
    }
  }
  return rows;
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
    table.add({r.id, r.owner, format_size_terminal(r.size), r.safe ? "safe" : paint(out, "caution", Tone::Yellow),
               r.location});
    total += r.size;
  }
  table.print(out);
  fmt::print("{} in {}\n\n", format_size_terminal(total), count_of(rows.size(), "row", "rows"));
}

struct Options {
  std::string group;
  std::vector<std::string> clean;
  bool dry_run = false;
  bool yes = false;
  bool json = false;
};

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
  std::vector<std::pair<const Group*, std::vector<Row>>> tables;
  for (const Group* g : groups) {
    auto scan = call_command(std::string(g->scan), Json::object());
    if (!scan) {
      print_error(scan.error());
      return 1;
    }
    all[std::string(g->word)] = *scan;
    tables.emplace_back(g, rows_of(*g, *scan));
  }
  if (o.clean.empty()) {
    if (o.json) {
      fmt::print("{}\n", (groups.size() == 1 ? all[std::string(groups[0]->word)] : all).dump(2));
    } else {
      for (const auto& [g, rows] : tables) print_rows(*g, rows, out);
    }
    return 0;
  }

  // Cleaning: every id must name a row of the table just shown, by id or by its path.
  const auto& rows = tables.front().second;
  std::vector<const Row*> chosen;
  for (const auto& id : o.clean) {
    const Row* found = nullptr;
    for (const auto& r : rows) {
      if (r.id == id || (!r.location.empty() && r.location == id)) found = &r;
    }
    if (!found) return usage_error("caches --clean: no row \"" + id + "\" in the " + std::string(groups[0]->word) + " table");
    chosen.push_back(found);
  }
  uint64_t total = 0;
  for (const auto* r : chosen) total += r->size;
  const std::string what =
      fmt::format("{} ({})", count_of(chosen.size(), "location", "locations"), format_size_terminal(total));
  if (auto refused = refuse_removal(o.dry_run || o.yes, err, fmt::format("Clean {}?", what))) return *refused;
  bool failed = false;
  uint64_t freed = 0, trashed = 0;
  Json answers = Json::array();
  for (const auto* r : chosen) {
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
    fmt::print("{} {}: {}.\n", o.dry_run ? "Dry run, would clean" : "Cleaned", what,
               o.dry_run ? "nothing was touched" : outcome_sentence(freed, trashed, false));
  }
  return failed ? 1 : 0;
}

}  // namespace

Subcommand add_caches(CLI::App& app) {
  auto o = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("caches", "List cache locations by size, and clean them by id");
  cmd->add_option("group", o->group, "system, packages, devtools or ai (default: all four)");
  cmd->add_option("--clean", o->clean, "Clean these rows of the group's table (ids or paths)");
  cmd->add_flag("-n,--dry-run", o->dry_run, "With --clean: show what would be removed, touch nothing");
  cmd->add_flag("-y,--yes", o->yes, "With --clean: do not ask");
  cmd->add_flag("--json", o->json, "Print the scan (or the clean answers) as JSON");
  cmd->footer("Example: brimlock caches packages, then brimlock caches packages --clean 2");
  return {cmd, [o] { return run_caches(*o); }};
}

}  // namespace brimlock::terminal
