/*
 * The methods below take the lock through locked() and work on content_, the pair of scanned root
 * and tree, with imported_ set beside it. replace fills both and raises generation_; subtree and
 * read answer a poisoned or empty cache with an error, while remove and expand pass over it in
 * silence. expand lets the lock go half way: it notes a folder, walks it, then locks again to
 * graft.
 */
#include "usage/usage_cache.h"

#include "util/paths.h"

namespace brimlock {

void UsageCache::replace(std::string root, UsageTree tree, std::optional<ImportedScan> imported) {
  // The old tree is destroyed after the lock is let go: freeing millions of nodes is not
  // something a waiting reader should sit through.
  std::optional<std::pair<std::string, UsageTree>> old;
  locked([&] {
    if (poisoned_) return;
    old = std::move(content_);
    content_.emplace(std::move(root), std::move(tree));
    imported_ = std::move(imported);
    ++generation_;
  });
}

Result<UsageNode> UsageCache::subtree(std::string_view path, uint64_t min_size) const {
  return locked([&]() -> Result<UsageNode> {
    if (poisoned_) return fail("usage cache is poisoned");
    if (!content_) return fail("no usage scan cached; run scan_usage first");
    const UsageTree& tree = content_->second;
    const auto id = find_usage_node(tree, path);
    if (!id) return fail("path not found in cached tree: " + std::string(path));
    // The result is built of copies, so the caller can use it after the lock is gone.
    return prune_usage_tree(tree, *id, 5, min_size);
  });
}

Status UsageCache::expand(std::string_view path,
                          const std::function<Result<UsageTree>(const std::string&, bool)>& walk) {
  struct Ask {
    std::string folder;
    bool on_disk = false;
    uint64_t generation = 0;
  };
  const auto ask = locked([&]() -> std::optional<Ask> {
    if (poisoned_ || !content_) return std::nullopt;
    const UsageTree& tree = content_->second;
    const auto id = find_usage_node(tree, path);
    if (!id || !tree.has_unlisted(*id)) return std::nullopt;
    return Ask{tree.path(*id), tree.on_disk(), generation_};
  });
  if (!ask) return {};
  auto fresh = walk(ask->folder, ask->on_disk);
  if (!fresh) return fail(fresh.error());
  locked([&] {
    if (poisoned_ || !content_ || generation_ != ask->generation) return;
    UsageTree& tree = content_->second;
    // Looked up again rather than kept from the first lock: even with the same generation, a
    // remove may have dropped the folder meanwhile, or another expand may have grafted it and
    // cleared its mark.
    const auto id = find_usage_node(tree, ask->folder);
    if (id && tree.has_unlisted(*id)) tree.graft(*id, *fresh);
  });
  return {};
}

std::optional<ImportedScan> UsageCache::foreign_origin(std::string_view path) const {
  return locked([&]() -> std::optional<ImportedScan> {
    if (!content_ || !imported_ || imported_->local) return std::nullopt;
    // Poisoned or not, the origin was set with the tree and still says where it came from.
    if (!path_starts_with(path, content_->first)) return std::nullopt;
    return imported_;
  });
}

Status UsageCache::read(const std::function<Status(const UsageTree&, const std::optional<ImportedScan>&)>& fn) const {
  return locked([&]() -> Status {
    if (poisoned_) return fail("usage cache is poisoned");
    if (!content_) return fail("no usage scan cached; run scan_usage first");
    // The mutex is not recursive, so `fn` must not call back into the cache.
    return fn(content_->second, imported_);
  });
}

void UsageCache::remove(std::string_view path) {
  locked([&] {
    if (poisoned_ || !content_) return;
    remove_usage_node(content_->second, path);
  });
}

}  // namespace brimlock
