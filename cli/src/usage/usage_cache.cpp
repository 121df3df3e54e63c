#include "usage/usage_cache.h"

namespace brimlock {

void UsageCache::replace(std::string root, UsageTree tree) {
  // The old tree is destroyed after the lock is let go: freeing millions of nodes is not
  // something a waiting reader should sit through.
  std::optional<std::pair<std::string, UsageTree>> old;
  locked([&] {
    if (poisoned_) return;
    old = std::move(content_);
    content_.emplace(std::move(root), std::move(tree));
  });
}

Result<UsageNode> UsageCache::subtree(std::string_view path, uint64_t min_size) const {
  return locked([&]() -> Result<UsageNode> {
    if (poisoned_) return fail("usage cache is poisoned");
    if (!content_) return fail("no usage scan cached; run scan_usage first");
    const UsageTree& tree = content_->second;
    const auto id = find_usage_node(tree, path);
    if (!id) return fail("path not found in cached tree: " + std::string(path));
    return prune_usage_tree(tree, *id, 5, min_size);
  });
}

void UsageCache::remove(std::string_view path) {
  locked([&] {
    if (poisoned_ || !content_) return;
    remove_usage_node(content_->second, path);
  });
}

}  // namespace brimlock
