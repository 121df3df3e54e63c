// `brimlock usage`: the disk-usage tree of the explorer as an indented list of the largest
// entries, with sizes and share bars, and progress while the walk goes on.

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "terminal/call.h"
#include "terminal/output.h"
#include "terminal/subcommands.h"
#include "util/size_text.h"

namespace brimlock::terminal {

namespace {

struct Options {
  std::string dir = ".";
  int depth = 2;
  int top = 10;
  bool json = false;
  bool apparent = false;
};

struct Printer {
  const Stream& out;
  int depth;
  size_t top;
  uint64_t whole;

  void node(const Json& n, int level, const std::string& label) {
    const uint64_t size = n.value("size_bytes", uint64_t{0});
    const double percent = whole == 0 ? 0.0 : 100.0 * static_cast<double>(size) / static_cast<double>(whole);
    fmt::print("{:>10}  {:>5.1f}%  {}  {}{}\n", paint(out, format_size_terminal(size), Tone::Cyan), percent,
               paint(out, share_bar(size, whole, 12), Tone::Dim), std::string(static_cast<size_t>(level) * 2, ' '),
               label);
    if (level >= depth || !n.value("is_dir", false)) return;
    Json children = n.contains("children") ? n["children"] : Json::array();
    // A folder whose entries were left out of the answer is fetched from the kept tree.
    if (n.value("has_more", false) && n["aggregated_count"].is_null()) {
      if (auto sub = call_command("get_usage_subtree", Json{{"path", n.value("path", "")}})) {
        children = (*sub)["children"];
      }
    }
    std::vector<Json> sorted(children.begin(), children.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
      return a.value("size_bytes", uint64_t{0}) > b.value("size_bytes", uint64_t{0});
    });
    for (size_t i = 0; i < sorted.size() && i < top; ++i) {
      const Json& c = sorted[i];
      std::string name = c.value("name", "");
      if (c.value("is_dir", false) && c["aggregated_count"].is_null()) name += "/";
      node(c, level + 1, name);
    }
    if (sorted.size() > top) {
      fmt::print("{:>10}  {:>6}  {:12}  {}… {} more\n", "", "", "", std::string(static_cast<size_t>(level + 1) * 2, ' '),
                 sorted.size() - top);
    }
  }
};

int run_usage(const Options& o) {
  if (o.depth < 0) return usage_error("--depth must be 0 or more");
  if (o.top < 1) return usage_error("--top must be 1 or more");
  std::error_code ec;
  const std::string path = std::filesystem::absolute(o.dir, ec).lexically_normal().string();
  const Stream out = stream_for(stdout);
  const Stream err = stream_for(stderr);
  StatusLine status(err);
  auto scan = call_command("scan_usage", Json{{"path", path}, {"onDisk", !o.apparent}},
                           [&](std::string_view event, const Json& p) {
                             if (event != "usage-scan-progress") return;
                             status.show(fmt::format("Scanning: {} items, {}", p.value("scanned_items", uint64_t{0}),
                                                     format_size_terminal(p.value("bytes_so_far", uint64_t{0}))));
                           });
  status.clear();
  if (!scan) {
    print_error(scan.error());
    return 1;
  }
  if (o.json) {
    fmt::print("{}\n", scan->dump(2));
    return 0;
  }
  Printer printer{out, o.depth, static_cast<size_t>(o.top), scan->value("size_bytes", uint64_t{0})};
  printer.node(*scan, 0, scan->value("path", path));
  fmt::print("\n{} files, {} {}\n", scan->value("file_count", uint64_t{0}),
             format_size_terminal(scan->value("size_bytes", uint64_t{0})), o.apparent ? "in file lengths" : "on disk");
  return 0;
}

}  // namespace

Subcommand add_usage(CLI::App& app) {
  auto o = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("usage", "Show what takes the space in a folder, largest first");
  cmd->add_option("dir", o->dir, "The folder to measure (default: the current one)");
  cmd->add_option("--depth", o->depth, "Levels of folders to show (default: 2)");
  cmd->add_option("--top", o->top, "Largest entries shown per folder (default: 10)");
  cmd->add_flag("--apparent-size", o->apparent, "Count file lengths rather than space taken on disk");
  cmd->add_flag("--json", o->json, "Print the usage tree as JSON");
  cmd->footer("Entries under 1 MiB are folded into one \"<n smaller items>\" line per folder.\n"
              "Example: brimlock usage ~ --depth 3 --top 5");
  return {cmd, [o] { return run_usage(*o); }};
}

}  // namespace brimlock::terminal
