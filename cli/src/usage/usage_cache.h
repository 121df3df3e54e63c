#pragma once
// The last complete usage tree, kept for drilling in without walking the disk again. One mutex
// guards it; an operation that fails part way while holding it marks the cache poisoned, and
// from then on it answers as a cache whose content can no longer be trusted.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "usage/usage_tree.h"
#include "util/result.h"

namespace brimlock {

class UsageCache {
 public:
  // Keeps `tree`, scanned from `root` as the caller wrote it, in place of what was kept; a
  // poisoned cache drops it and keeps its old content.
  void replace(std::string root, UsageTree tree);

  // The pruned subtree of the node at `path` (five levels, children from `min_size` up).
  Result<UsageNode> subtree(std::string_view path, uint64_t min_size) const;

  // Drops the node at `path` and lowers its ancestors' totals; a poisoned or empty cache, or a
  // path not in the tree, is left as it is.
  void remove(std::string_view path);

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
  std::optional<std::pair<std::string, UsageTree>> content_;
};

}  // namespace brimlock
