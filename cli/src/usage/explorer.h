#pragma once
// What the disk-usage screen asks for: scan a folder into the cache, drill into the cached
// tree, move an item to the Trash keeping the tree in step, and show an item in the file
// manager; read a scan from an ncdu export file into the cache, and save the cached tree as
// one. Error texts are the screen's own; it matches on some of them.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "usage/ncdu_export.h"
#include "usage/ncdu_import.h"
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
// Trash: it is on a read-only file system"; a refused path keeps the check's text. An entry of
// a tree read from a file that is not this machine's own is refused before anything is looked at.
Result<uint64_t> trash_usage_item(UsageCache& cache, const std::string& path);

// Shows `path` selected in the file manager.
Status reveal_in_finder(const std::string& path);
// The same, refused for an entry of a tree read from a file that is not this machine's own.
Status reveal_in_finder(const UsageCache& cache, const std::string& path);

// What import_usage_file answers: the pruned root, as a scan answers it, and where it came from.
struct ImportedUsage {
  UsageNode root;
  ImportedScan origin;

  // {root, origin}
  nlohmann::ordered_json to_json() const;
};

// Reads the ncdu export `file` (see ncdu_import.h) into the cache in place of the last scan
// and answers its pruned root. A file that cannot be read leaves the cache as it was.
Result<ImportedUsage> import_usage_file(UsageCache& cache, const std::string& file, bool on_disk);

// Writes the cached tree to `path` in ncdu's export format. An existing file is refused unless
// `replace` (the user agreed to replace it); either way the file appears only once complete.
Result<ExportSummary> export_usage_file(const UsageCache& cache, const std::string& path, bool replace = false);

// Writes `folder`, walked afresh at every depth, to `out_fd` in ncdu's export format, leaving
// out the configured excluded folders (marked excluded) as a scan does.
Result<ExportSummary> export_usage_folder(const std::string& folder, int out_fd, const ExportProgress& progress);

}  // namespace brimlock
