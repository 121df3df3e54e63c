#pragma once
// The last complete usage tree, kept for drilling in without walking the disk again. One mutex
// guards it; an operation that fails part way while holding it marks the cache poisoned, and
// from then on it answers as a cache whose content can no longer be trusted.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "usage/ncdu_import.h"
#include "usage/usage_tree.h"
#include "util/result.h"

namespace brimlock {

class UsageCache {
 public:
  // Keeps `tree`, scanned from `root` as the caller wrote it, in place of what was kept; a
  // poisoned cache drops it and keeps its old content.
  // A tree read from a file keeps where it came from (`imported`), which decides what may act
  // on the disk in its name.
  void replace(std::string root, UsageTree tree, std::optional<ImportedScan> imported = std::nullopt);

  // The pruned subtree of the node at `path` (five levels, children from `min_size` up).
  Result<UsageNode> subtree(std::string_view path, uint64_t min_size) const;

  // When the cached folder at `path` holds entries the walk counted but did not list (below its
  // depth limit), walks it afresh with `walk` (the folder's path and the tree's size mode) and
  // grafts the result in. The walk runs without the lock; a tree replaced meanwhile is left as
  // it is. Anything else (no such folder, nothing unlisted) does nothing.
  Status expand(std::string_view path, const std::function<Result<UsageTree>(const std::string&, bool)>& walk);

  // Drops the node at `path` and lowers its ancestors' totals; a poisoned or empty cache, or a
  // path not in the tree, is left as it is.
  void remove(std::string_view path);

  // Where the kept tree came from, when it was read from a file that is not of this machine
  // and `path` names it or something below its root: such a path is only a name from the
  // file, and nothing is to be done to whatever it names here.
  std::optional<ImportedScan> foreign_origin(std::string_view path) const;

  // Runs `fn` on the kept tree (and its origin, when it was read from a file) with the lock held.
  Status read(const std::function<Status(const UsageTree&, const std::optional<ImportedScan>&)>& fn) const;

  // For tests: what an internal fault while holding the lock leaves behind.
  void poison_for_test() { poisoned_ = true; }

 private:
  // Runs `fn` with the lock held; an exception escaping it poisons the cache on its way out.
  template <typename Fn>
  auto locked(Fn fn) const {
    std::lock_guard lock(mutex_);
    try {
      return fn();
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  mutable std::mutex mutex_;
  mutable bool poisoned_ = false;
  uint64_t generation_ = 0;  // counts replacements, so an expansion knows its tree is still the one kept
  std::optional<std::pair<std::string, UsageTree>> content_;
  std::optional<ImportedScan> imported_;  // set with content_ when it was read from a file
};

}  // namespace brimlock
