#pragma once
// The disk-usage walk: the complete size tree of one folder, with progress while it runs and a
// process-wide way to stop it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "usage/usage_tree.h"
#include "util/emit.h"
#include "util/result.h"

namespace brimlock {

// The payload of "usage-scan-progress".
struct UsageScanProgress {
  uint64_t scanned_items = 0;
  std::string current_path;  // empty but in the last event, which names the root
  uint64_t bytes_so_far = 0;
  uint64_t unreadable_count = 0;
  bool done = false;

  nlohmann::ordered_json to_json() const;
};

inline constexpr std::string_view kUsageProgressEvent = "usage-scan-progress";

// Deepest level below the root that the tree lists. Everything below it is still walked and
// counted into the folder at that level, which is marked as holding unlisted entries.
inline constexpr size_t kUsageDepthLimit = 12;

// The complete tree under `root` (a root that is a link is followed; nothing below it is).
// Sizes are allocated blocks when `on_disk`, else lengths. Entries at or below an `excluded`
// path are walked and counted but left out of the tree. Progress goes to `emit` (which may be
// empty) at most every 100 ms, and always at the end. When the scan is cancelled, or the root
// is not a directory, the answer is the root alone, from its own status (a link not followed).
// A walk that is not `cancellable` ignores cancel_usage_scans (a folder walked to look inside
// it, which must not come back empty because a scan elsewhere was stopped).
Result<UsageTree> scan_usage_tree(std::string_view root, bool on_disk, const std::vector<std::string>& excluded,
                                  const EmitFn& emit, bool cancellable = true);

// The one cancel flag every usage scan watches: set it to stop running scans within 1,024
// walked items; a scan clears it when it starts.
void cancel_usage_scans();
void clear_usage_scan_cancel();

}  // namespace brimlock
