// `brimlock usage`: the disk-usage tree of the explorer as an indented list of the largest
// entries, with sizes and share bars, and progress while the walk goes on. It also writes a
// walk to a file in ncdu's export format, and shows such a file (ncdu's, gdu's or our own)
// as it shows a scan.

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "terminal/call.h"
#include "terminal/output.h"
#include "util/text.h"
#include "terminal/subcommands.h"
#include "usage/explorer.h"
#include "usage/ncdu_export.h"
#include "usage/ncdu_import.h"
#include "usage/usage_tree.h"
#include "util/time.h"

namespace brimlock::terminal {

namespace {

struct Options {
  std::string dir = ".";
  int depth = 2;
  int top = 10;
  bool json = false;
  bool apparent = false;
  std::string export_file;
  std::string import_file;
  bool dir_given = false;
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
      // A name on disk or from a scan file can hold any bytes: never raw to the terminal.
      std::string name = escaped_text(tree.name(c));
      if (tree.kind(c) == UsageKind::Directory) name += "/";
      node(c, level + 1, name);
    }
    if (more > 0) line(more_size, level + 1, fmt::format("… {} more", more));
    if (smaller > 0) line(smaller_size, level + 1, fmt::format("<{} smaller {}>", smaller, smaller == 1 ? "item" : "items"));
  }
};

std::string absolute_text(const std::string& path) {
  std::error_code ec;
  std::string text = std::filesystem::absolute(path, ec).lexically_normal().string();
  // "/home/me/" and "/home/me" are one folder; the export names it without the slash.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

void print_tree(const Stream& out, const UsageTree& tree, const Options& o) {
  const UsageNodeId root = tree.root();
  Printer printer{out, tree, o.depth, static_cast<size_t>(o.top), tree.size(root)};
  printer.node(root, 0, escaped_text(tree.path(root)));
  fmt::print("\n{} files, {} {}\n", tree.files(root), size_text(tree.size(root)),
             tree.on_disk() ? "on disk" : "in file lengths");
}

// --export: the walk goes to the file as it happens; nothing is shown but progress.
int run_export(const Options& o) {
  const std::string path = absolute_text(o.dir);
  const bool to_stdout = o.export_file == "-";
  auto target = ExportTarget::open(to_stdout ? o.export_file : absolute_text(o.export_file), true);
  if (!target) {
    print_error(target.error());
    return 1;
  }
  StatusLine status(stream_for(stderr));
  auto written = export_usage_folder(path, target->fd(), [&](uint64_t entries, uint64_t bytes) {
    status.show(fmt::format("Exporting: {} items, {}", entries, size_text(bytes)));
  });
  status.clear();
  if (written) {
    if (auto named = target->commit(); !named) written = fail(named.error());
  }
  if (!written) {
    print_error(written.error());
    return 1;
  }
  if (!to_stdout) {
    fmt::print(stderr, "Wrote {} entries ({} on disk) of {} to {}{}\n", written->entries, size_text(written->bytes),
               path, o.export_file,
               written->unreadable == 0 ? "" : fmt::format("; {} could not be read", written->unreadable));
  }
  return 0;
}

// --import: a file in ncdu's export format, shown as a scan of the folder it names.
int run_import(const Options& o) {
  const std::string file = absolute_text(o.import_file);
  if (o.json) {
    // The screens' answer, exactly as they receive it.
    auto read = call_command("import_usage_file", Json{{"path", file}, {"onDisk", !o.apparent}});
    if (!read) {
      print_error(read.error());
      return 1;
    }
    fmt::print("{}\n", read->dump(2));
    return 0;
  }
  auto read = import_ncdu_file(file, !o.apparent);
  if (!read) {
    print_error(read.error());
    return 1;
  }
  const ImportedScan& origin = read->origin;
  const std::string where = origin.host.empty() ? origin.path : origin.host + ":" + origin.path;
  const std::string when = origin.timestamp ? " from " + format_local_time(*origin.timestamp, "%Y-%m-%d %H:%M") : "";
  const Stream out = stream_for(stdout);
  fmt::print("{}\n\n", paint(out, escaped_text(fmt::format("Scan of {}{}, read from {}", where, when, o.import_file)),
                             Tone::Dim));
  print_tree(out, read->tree, o);
  return 0;
}

int run_usage(const Options& o) {
  if (o.depth < 0) return usage_error("--depth must be 0 or more");
  if (o.top < 1) return usage_error("--top must be 1 or more");
  if (!o.export_file.empty() && !o.import_file.empty()) return usage_error("--export and --import cannot be combined");
  if (!o.export_file.empty() && o.json) return usage_error("--export writes the tree itself; leave out --json");
  if (!o.import_file.empty() && o.dir_given) return usage_error("--import shows the folder the file names; leave out the folder");
  if (!o.export_file.empty()) return run_export(o);
  if (!o.import_file.empty()) return run_import(o);
  const std::string path = absolute_text(o.dir);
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
  print_tree(out, *tree, o);
  return 0;
}

}  // namespace

Subcommand add_usage(CLI::App& app) {
  auto o = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("usage", "Show what takes the space in a folder, largest first");
  CLI::Option* dir = cmd->add_option("dir", o->dir, "The folder to measure (default: the current one)");
  cmd->add_option("--depth", o->depth, "Levels of folders to show (default: 2)");
  cmd->add_option("--top", o->top, "Largest entries shown per folder; the rest of 1 MiB and up on one \"… n more\" line (default: 10)");
  cmd->add_flag("--apparent-size", o->apparent, "Count file lengths rather than space taken on disk");
  cmd->add_flag("--json", o->json, "Print the usage tree as JSON, as the Disk Usage screen receives it");
  cmd->add_option("--export", o->export_file,
                  "Write the whole tree, every level, to FILE in ncdu's export format (- for standard output), which ncdu -f and gdu -f read")
      ->type_name("FILE");
  cmd->add_option("--import", o->import_file,
                  "Show a scan read from FILE, an export of ncdu, gdu or Brimlock (gzip-compressed too), instead of scanning")
      ->type_name("FILE");
  cmd->footer("Entries under 1 MiB are folded into one \"<n smaller items>\" line per folder.\n"
              "An imported file counts a hard-linked file once, at its first link; a scan counts it at every link.\n"
              "Examples: brimlock usage ~ --depth 3 --top 5\n"
              "          brimlock usage ~/code --export code.json\n"
              "          brimlock usage --import server-home.json.gz");
  return {cmd, [o, dir] {
            o->dir_given = dir->count() > 0;
            return run_usage(*o);
          }};
}

}  // namespace brimlock::terminal
