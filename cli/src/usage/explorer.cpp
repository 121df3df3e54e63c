#include "usage/explorer.h"

#include <exception>
#include <vector>

#include "config/config.h"
#include "deletion/deletion.h"
#include "platform/platform.h"
#include "usage/usage_scan.h"
#include "util/fs_status.h"
#include "util/paths.h"

namespace brimlock {

namespace {

std::string missing(const std::string& path) { return "Path does not exist: " + path; }

// The configured excluded folders, "~/" expanded; none when the configuration cannot be read.
std::vector<std::string> excluded_folders() {
  std::vector<std::string> out;
  auto config = Config::load();
  if (!config) return out;
  for (const auto& p : expand_paths(config->excluded_dirs)) out.push_back(p.string());
  return out;
}

}  // namespace

Result<UsageTree> scan_usage_complete(const std::string& path, bool on_disk, const EmitFn& emit) {
  if (!status_readable(path)) return fail(missing(path));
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

Result<uint64_t> trash_usage_item(UsageCache& cache, const std::string& path) {
  if (!status_readable(path)) return fail(missing(path));
  auto freed = remove_path_explained(path, RemoveOptions{.dry_run = false, .use_trash = true});
  // Refusals keep their texts (the screen knows them); a failed move reads as a sentence.
  if (!freed) return fail(freed.error().words());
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

}  // namespace brimlock
