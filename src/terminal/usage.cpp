// `brimlock usage`: the disk-usage tree of the explorer as an indented list of the largest
// entries, with sizes and share bars, and progress while the walk goes on.

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "terminal/call.h"
#include "terminal/output.h"
#include "terminal/subcommands.h"
#include "usage/explorer.h"
#include "usage/usage_tree.h"

namespace brimlock::terminal {

namespace {

struct Options {
  std::string dir = ".";
  int depth = 2;
  int top = 10;
  bool json = false;
  bool apparent = false;
};

// Entries smaller than this share one "<n smaller items>" line per folder, as the help says.
constexpr uint64_t kFoldBelow = 1024 * 1024;

// Prints the complete tree, so that what is folded is exactly what the help promises: every
// entry under 1 MiB and nothing else. (The screens' pruned answer also folds past its 30th
// child and, drilled into, shows entries from 64 KiB up.)
struct Printer {
  const Stream& out;
  const UsageTree& tree;
  int depth;
  size_t top;
  uint64_t whole;

  void line(uint64_t size, int level, const std::string& label) const {
    const double percent = whole == 0 ? 0.0 : 100.0 * static_cast<double>(size) / static_cast<double>(whole);
    fmt::print("{:>10}  {:>5.1f}%  {}  {}{}\n", paint(out, size_text(size), Tone::Cyan), percent,
               paint(out, share_bar(size, whole, 12), Tone::Dim), std::string(static_cast<size_t>(level) * 2, ' '),
               label);
  }

  void node(UsageNodeId id, int level, const std::string& label) const {
    line(tree.size(id), level, label);
    if (level >= depth || tree.kind(id) != UsageKind::Directory) return;
    // Children come largest first.
    std::vector<UsageNodeId> shown;
    size_t more = 0, smaller = 0;
    uint64_t more_size = 0, smaller_size = 0;
    for (UsageNodeId c = tree.first_child(id); c != kNoUsageNode; c = tree.next_sibling(c)) {
      const uint64_t size = tree.size(c);
      if (size < kFoldBelow) {
        ++smaller;
        smaller_size += size;
      } else if (shown.size() < top) {
        shown.push_back(c);
      } else {
        ++more;
        more_size += size;
      }
    }
    for (UsageNodeId c : shown) {
      std::string name(tree.name(c));
      if (tree.kind(c) == UsageKind::Directory) name += "/";
      node(c, level + 1, name);
    }
    if (more > 0) line(more_size, level + 1, fmt::format("… {} more", more));
    if (smaller > 0) line(smaller_size, level + 1, fmt::format("<{} smaller {}>", smaller, smaller == 1 ? "item" : "items"));
  }
};

int run_usage(const Options& o) {
  if (o.depth < 0) return usage_error("--depth must be 0 or more");
  if (o.top < 1) return usage_error("--top must be 1 or more");
  std::error_code ec;
  const std::string path = std::filesystem::absolute(o.dir, ec).lexically_normal().string();
  const Stream out = stream_for(stdout);
  const Stream err = stream_for(stderr);
  if (o.json) {
    // The screens' answer, exactly as they receive it.
    auto scan = call_command("scan_usage", Json{{"path", path}, {"onDisk", !o.apparent}});
    if (!scan) {
      print_error(scan.error());
      return 1;
    }
    fmt::print("{}\n", scan->dump(2));
    return 0;
  }
  StatusLine status(err);
  auto tree = scan_usage_complete(path, !o.apparent, [&](std::string_view event, const Json& p) {
    if (event != "usage-scan-progress") return;
    status.show(fmt::format("Scanning: {} items, {}", p.value("scanned_items", uint64_t{0}),
                            size_text(p.value("bytes_so_far", uint64_t{0}))));
  });
  status.clear();
  if (!tree) {
    print_error(tree.error());
    return 1;
  }
  const UsageNodeId root = tree->root();
  Printer printer{out, *tree, o.depth, static_cast<size_t>(o.top), tree->size(root)};
  printer.node(root, 0, tree->path(root));
  fmt::print("\n{} files, {} {}\n", tree->files(root), size_text(tree->size(root)),
             o.apparent ? "in file lengths" : "on disk");
  return 0;
}

}  // namespace

Subcommand add_usage(CLI::App& app) {
  auto o = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("usage", "Show what takes the space in a folder, largest first");
  cmd->add_option("dir", o->dir, "The folder to measure (default: the current one)");
  cmd->add_option("--depth", o->depth, "Levels of folders to show (default: 2)");
  cmd->add_option("--top", o->top, "Largest entries shown per folder; the rest of 1 MiB and up on one \"… n more\" line (default: 10)");
  cmd->add_flag("--apparent-size", o->apparent, "Count file lengths rather than space taken on disk");
  cmd->add_flag("--json", o->json, "Print the usage tree as JSON, as the Disk Usage screen receives it");
  cmd->footer("Entries under 1 MiB are folded into one \"<n smaller items>\" line per folder.\n"
              "Example: brimlock usage ~ --depth 3 --top 5");
  return {cmd, [o] { return run_usage(*o); }};
}

}  // namespace brimlock::terminal
