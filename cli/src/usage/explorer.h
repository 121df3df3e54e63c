#pragma once
// What the disk-usage screen asks for: scan a folder into the cache, drill into the cached
// tree, move an item to the Trash keeping the tree in step, and show an item in the file
// manager. Error texts are the screen's own; it matches on some of them.

#include <cstdint>
#include <string>

#include "usage/usage_cache.h"
#include "usage/usage_tree.h"
#include "util/emit.h"
#include "util/result.h"

namespace brimlock {

inline constexpr uint64_t kScanMinShown = 1024 * 1024;    // smallest child shown after a scan
inline constexpr uint64_t kSubtreeMinShown = 64 * 1024;   // and when drilling in
inline constexpr uint32_t kShownLevels = 5;

// Scans `path` (sizes on disk when `on_disk`), skipping the configured excluded folders, keeps
// the complete tree in `cache` and answers its pruned copy.
Result<UsageNode> scan_usage(UsageCache& cache, const std::string& path, bool on_disk, const EmitFn& emit);

// The complete tree of `path` as scan_usage walks it (the same checks, excluded folders and
// progress), for a front end that shows it whole rather than pruned; nothing is cached.
Result<UsageTree> scan_usage_complete(const std::string& path, bool on_disk, const EmitFn& emit);

// The pruned subtree of the cached node at `path`; a folder the scan counted below its depth
// limit without listing is walked afresh first and grafted into the cached tree.
Result<UsageNode> get_usage_subtree(UsageCache& cache, const std::string& path);

// Moves `path` to the Trash through the guarded removal and drops it from the cached tree;
// answers the bytes it held. A move the system refused reads "Could not move ~/.local to the
// Trash: it is on a read-only file system"; a refused path keeps the check's text.
Result<uint64_t> trash_usage_item(UsageCache& cache, const std::string& path);

// Shows `path` selected in the file manager.
Status reveal_in_finder(const std::string& path);

}  // namespace brimlock
