/*
 * Carries out the disk-usage screen's requests against a UsageCache that the caller owns and
 * passes in. A scan or an import builds a complete tree, prunes a copy for the answer and moves
 * the full tree into the cache; drilling in, trashing and exporting then work on that cached tree.
 * Exceptions from a walk become failed Results, and the excluded folders are read from the
 * configuration again for each walk or export.
 */
#include "usage/explorer.h"

#include <sys/stat.h>

#include <exception>
#include <vector>

#include "config/config.h"
#include "deletion/deletion.h"
#include "platform/platform.h"
#include "usage/usage_scan.h"
#include "util/fs_status.h"
#include "util/paths.h"
#include "util/time.h"

namespace brimlock {

namespace {

std::string missing(const std::string& path) { return "Path does not exist: " + path; }

// The configured excluded folders, "~/" expanded; none when the configuration cannot be read.
std::vector<std::string> excluded_folders() {
  std::vector<std::string> out;
  auto config = Config::load();
  // An unreadable configuration does not stop a scan: it runs with nothing excluded.
  if (!config) return out;
  for (const auto& p : expand_paths(config->excluded_dirs)) out.push_back(p.string());
  return out;
}

}  // namespace

Result<UsageTree> scan_usage_complete(const std::string& path, bool on_disk, const EmitFn& emit) {
  if (!status_readable(path)) return fail(missing(path));
  // Reset before the walk begins, so that a cancel meant for an earlier scan does not end this
  // one.
  clear_usage_scan_cancel();
  try {
    return scan_usage_tree(path, on_disk, excluded_folders(), emit);
  } catch (const std::exception& e) {
    return fail(std::string("scan task failed: ") + e.what());
  }
}

Result<UsageNode> scan_usage(UsageCache& cache, const std::string& path, bool on_disk, const EmitFn& emit) {
  Result<UsageTree> tree = scan_usage_complete(path, on_disk, emit);
  if (!tree) return fail(tree.error());
  // Pruning has to come before the cache takes the tree, since the next line moves it away. A
  // failed scan returns above, leaving the cached tree untouched.
  UsageNode pruned = prune_usage_tree(*tree, tree->root(), kShownLevels, kScanMinShown);
  cache.replace(path, std::move(*tree));
  return pruned;
}

Result<UsageNode> get_usage_subtree(UsageCache& cache, const std::string& path) {
  // A folder at the scan's depth limit was counted whole but listed empty: looking inside it
  // walks it now.
  auto walk = [](const std::string& folder, bool on_disk) -> Result<UsageTree> {
    try {
      return scan_usage_tree(folder, on_disk, excluded_folders(), EmitFn{}, false);
    } catch (const std::exception& e) {
      return fail(std::string("scan task failed: ") + e.what());
    }
  };
  if (auto grown = cache.expand(path, walk); !grown) return fail(grown.error());
  return cache.subtree(path, kSubtreeMinShown);
}

// Why an entry of a tree read from a file is left alone.
static std::string foreign_entry(const std::string& path, const ImportedScan& origin) {
  return path + " is an entry of the scan read from " + origin.file +
         ", which does not match a folder on this machine";
}

Result<uint64_t> trash_usage_item(UsageCache& cache, const std::string& path) {
  // Checked before the disk is touched: a path from another machine's scan may also exist here and
  // name something unrelated.
  if (auto foreign = cache.foreign_origin(path)) {
    return fail("Cannot move to the Trash: " + foreign_entry(path, *foreign));
  }
  if (!status_readable(path)) return fail(missing(path));
  auto freed = remove_path_explained(path, RemoveOptions{.dry_run = false, .use_trash = true});
  // Refusals keep their texts (the screen knows them); a failed move reads as a sentence.
  if (!freed) return fail(freed.error().words());
  // Dropped from the tree only once the move has succeeded, so a refused item stays listed.
  try {
    cache.remove(path);
  } catch (const std::exception&) {
    // The item is in the Trash either way; a cache that failed here is poisoned and says so.
  }
  return *freed;
}

Status reveal_in_finder(const std::string& path) {
  if (!status_readable(path)) return fail(missing(path));
  if (auto shown = platform().reveal(path); !shown) return fail("Failed to reveal in Finder: " + shown.error());
  return {};
}

Status reveal_in_finder(const UsageCache& cache, const std::string& path) {
  if (auto foreign = cache.foreign_origin(path)) return fail("Cannot reveal: " + foreign_entry(path, *foreign));
  return reveal_in_finder(path);
}

nlohmann::ordered_json ImportedUsage::to_json() const { return {{"root", root.to_json()}, {"origin", origin.to_json()}}; }

Result<ImportedUsage> import_usage_file(UsageCache& cache, const std::string& file, bool on_disk) {
  auto read = import_ncdu_file(file, on_disk);
  if (!read) return fail(read.error());
  ImportedUsage out{prune_usage_tree(read->tree, read->tree.root(), kShownLevels, kScanMinShown), read->origin};
  // Copied out first because the call below also moves the origin, and the order in which
  // arguments are evaluated is unspecified.
  std::string root = read->origin.path;
  cache.replace(std::move(root), std::move(read->tree), std::move(read->origin));
  return out;
}

Result<ExportSummary> export_usage_file(const UsageCache& cache, const std::string& path, bool replace) {
  const std::vector<std::string> excluded = excluded_folders();
  auto target = ExportTarget::open(path, replace);
  if (!target) return fail(target.error());
  // Filled in by the callback, whose own Status can carry an error but not the summary.
  Result<ExportSummary> written = fail("no usage scan cached; run scan_usage first");
  auto done = cache.read([&](const UsageTree& tree, const std::optional<ImportedScan>& imported) -> Status {
    ExportHeader header;
    if (imported) {
      // Saved again, a tree read from a file keeps that file's word on where it was made.
      header.timestamp = imported->timestamp.value_or(unix_now());
      header.host = imported->host;
      header.root_dev = imported->root_dev;
      header.root_ino = imported->root_ino;
    } else {
      header.timestamp = unix_now();
      header.host = export_host_name();
      struct stat st {};
      // When the root is gone or is no longer a folder, both identity fields stay unset and the
      // export leaves them out.
      if (::stat(tree.root_text().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        header.root_dev = st.st_dev;
        header.root_ino = st.st_ino;
      }
    }
    written = export_tree_ncdu(tree, header, excluded, target->fd());
    if (!written) return fail(written.error());
    return {};
  });
  if (!done) return fail(done.error());
  // Reached only after the whole tree was written. On the earlier returns the uncommitted target
  // is destroyed, which closes it and removes any hidden file beside the path, so an existing file
  // there keeps its contents.
  if (auto named = target->commit(); !named) return fail(named.error());
  return written;
}

Result<ExportSummary> export_usage_folder(const std::string& folder, int out_fd, const ExportProgress& progress) {
  // Writes straight to the caller's descriptor with no ExportTarget between, so whatever went out
  // before a failure stays there.
  return export_folder_ncdu(folder, excluded_folders(), out_fd, progress);
}

}  // namespace brimlock
