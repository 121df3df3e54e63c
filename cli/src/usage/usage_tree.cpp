/*
 * Holds a size tree as fixed-size nodes that refer to each other by index, in blocks mapped from
 * the system, with the names packed into blocks of their own. A builder calls add_root, then
 * add_child per entry, and finish_directory once a folder's children are complete; folders with
 * parts built elsewhere are marked pending and left to finish_pending. Removal and grafting relink
 * nodes and correct the ancestors' totals, but an unlinked node's memory stays until the whole
 * tree is released. The free functions find or remove a node by path, or copy a pruned view.
 */
#include "usage/usage_tree.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "util/paths.h"
#include "util/text.h"

namespace brimlock {

nlohmann::ordered_json UsageNode::to_json() const {
  nlohmann::ordered_json kids = nlohmann::ordered_json::array();
  for (const auto& c : children) kids.push_back(c.to_json());
  return {{"name", name},
          {"path", path},
          {"size_bytes", size_bytes},
          {"file_count", file_count},
          {"is_dir", is_dir},
          {"is_symlink", is_symlink},
          {"children", std::move(kids)},
          {"has_more", has_more},
          {"aggregated_count", aggregated_count ? nlohmann::ordered_json(*aggregated_count) : nullptr}};
}

namespace {

// Taking a new block is rare (once per 4,096 nodes or 64 KiB of names): one lock for all trees.
std::mutex g_alloc;
// Starts at 1 because a cursor with tree 0 belongs to no tree yet.
std::atomic<uint64_t> g_next_tree{1};
std::atomic<size_t> g_reserved{0};

// Where this thread takes its next node and name bytes from: a block of its own, so threads
// building one tree side by side never contend per entry.
struct Cursor {
  uint64_t tree = 0;
  // Both ranges are half open and count across all blocks of the tree: with 4,096 nodes to a
  // block, the block at index 2 gives ids 8192 to 12287.
  uint64_t node_next = 0, node_end = 0;
  uint64_t name_next = 0, name_end = 0;
};
// A thread has one cursor, for the tree it last added to. Switching trees resets it, and what was
// left of its block stays unused.
thread_local Cursor tl_cursor;

// Blocks come straight from the system, so that dropping a tree gives the memory back at once
// rather than leaving it in the allocator's free lists.
void* map_block(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  g_reserved += bytes;
  return p;
}

void unmap_block(void* p, size_t bytes) {
  ::munmap(p, bytes);
  g_reserved -= bytes;
}

thread_local std::vector<UsageNodeId> tl_children;

}  // namespace

UsageTree::UsageTree() : id_(g_next_tree++) {}

UsageTree::~UsageTree() { release(); }

// The blocks move together with their identity, so a thread that was building `other` can go on in
// the new tree with its cursor. `other` gets an unused number and empty tables.
UsageTree::UsageTree(UsageTree&& other) noexcept
    : id_(std::exchange(other.id_, g_next_tree++)),
      blocks_(std::exchange(other.blocks_, nullptr)),
      name_blocks_(std::exchange(other.name_blocks_, nullptr)),
      block_count_(std::exchange(other.block_count_, 0)),
      name_block_count_(std::exchange(other.name_block_count_, 0)),
      root_(std::exchange(other.root_, kNoUsageNode)),
      root_text_(std::move(other.root_text_)),
      on_disk_(other.on_disk_) {}

UsageTree& UsageTree::operator=(UsageTree&& other) noexcept {
  if (this != &other) {
    release();
    // A fresh identity: cursors of threads that built the old content must not write into the
    // blocks taken over from `other`.
    id_ = std::exchange(other.id_, g_next_tree++);
    blocks_ = std::exchange(other.blocks_, nullptr);
    name_blocks_ = std::exchange(other.name_blocks_, nullptr);
    block_count_ = std::exchange(other.block_count_, 0);
    name_block_count_ = std::exchange(other.name_block_count_, 0);
    root_ = std::exchange(other.root_, kNoUsageNode);
    root_text_ = std::move(other.root_text_);
    on_disk_ = other.on_disk_;
  }
  return *this;
}

// Does not change id_: a cursor may still hold this number and point into the unmapped blocks, so
// an object that lives on needs another id, as move assignment gives it.
void UsageTree::release() {
  for (uint32_t i = 0; i < block_count_; ++i) unmap_block(blocks_[i], sizeof(Node) * kBlockNodes);
  for (uint32_t i = 0; i < name_block_count_; ++i) unmap_block(name_blocks_[i], kNameBlock);
  // The tables are zero-filled on demand by the system: only the pages in use are resident.
  std::free(blocks_);
  std::free(name_blocks_);
  blocks_ = nullptr;
  name_blocks_ = nullptr;
  block_count_ = 0;
  name_block_count_ = 0;
  root_ = kNoUsageNode;
}

size_t UsageTree::reserved_bytes() const {
  return static_cast<size_t>(block_count_) * sizeof(Node) * kBlockNodes +
         static_cast<size_t>(name_block_count_) * kNameBlock;
}

size_t UsageTree::reserved_in_process() { return g_reserved.load(); }

UsageNodeId UsageTree::new_node(std::string_view name, UsageKind kind, uint64_t size, uint64_t files) {
  Cursor& c = tl_cursor;
  if (c.tree != id_) c = Cursor{.tree = id_};
  if (c.node_next == c.node_end) {
    std::lock_guard lock(g_alloc);
    if (!blocks_) {
      // Both tables get their full size at once and are never moved, so other threads can look
      // nodes up while a block is being added.
      blocks_ = static_cast<Node**>(std::calloc(kMaxBlocks, sizeof(Node*)));
      name_blocks_ = static_cast<char**>(std::calloc(kMaxNameBlocks, sizeof(char*)));
      if (!blocks_ || !name_blocks_) throw std::bad_alloc();
    }
    if (block_count_ == kMaxBlocks) throw std::length_error("too many entries for one usage tree");
    blocks_[block_count_] = static_cast<Node*>(map_block(sizeof(Node) * kBlockNodes));
    c.node_next = static_cast<uint64_t>(block_count_) * kBlockNodes;
    c.node_end = c.node_next + kBlockNodes;
    ++block_count_;
  }
  const auto id = static_cast<UsageNodeId>(c.node_next++);
  Node& n = node(id);
  n.size = size;
  n.files = files;
  n.parent = kNoUsageNode;
  n.first_child = kNoUsageNode;
  n.last_child = kNoUsageNode;
  n.next_sibling = kNoUsageNode;
  n.name_length = static_cast<uint16_t>(name.size());
  n.name_offset = store_name(name);
  n.kind = static_cast<uint8_t>(kind);
  n.flags = 0;
  return id;
}

uint32_t UsageTree::store_name(std::string_view utf8) {
  Cursor& c = tl_cursor;  // new_node has claimed it for this tree
  // A name never straddles two blocks, so that name() can return one view of it; when it does not
  // fit, the rest of the current block is given up.
  if (c.name_end - c.name_next < utf8.size()) {
    std::lock_guard lock(g_alloc);
    if (name_block_count_ == kMaxNameBlocks) throw std::length_error("too many names for one usage tree");
    name_blocks_[name_block_count_] = static_cast<char*>(map_block(kNameBlock));
    c.name_next = static_cast<uint64_t>(name_block_count_) * kNameBlock;
    c.name_end = c.name_next + kNameBlock;
    ++name_block_count_;
  }
  // The offset carries block and position in one number: with 65,536 bytes to a block, 65,546 is
  // position 10 in block 1.
  const auto offset = static_cast<uint32_t>(c.name_next);
  if (!utf8.empty()) std::memcpy(name_blocks_[offset / kNameBlock] + offset % kNameBlock, utf8.data(), utf8.size());
  c.name_next += utf8.size();
  return offset;
}

std::string_view UsageTree::name(UsageNodeId id) const {
  const Node& n = node(id);
  return {name_blocks_[n.name_offset / kNameBlock] + n.name_offset % kNameBlock, n.name_length};
}

UsageNodeId UsageTree::add_root(std::string_view root_text, UsageKind kind, uint64_t size, uint64_t files) {
  root_text_ = lossy_utf8(root_text);
  const auto parts = path_components(root_text_);
  const std::string_view name = parts.empty() ? std::string_view(root_text_) : parts.back();
  root_ = new_node(name, kind, size, files);
  return root_;
}

// Appends through last_child without a lock, so one folder's children may be added by only one
// thread at a time. The parent's totals do not change until finish_directory.
UsageNodeId UsageTree::add_child(UsageNodeId parent, std::string_view name, UsageKind kind, uint64_t size,
                                 uint64_t files) {
  // A name is at most a few hundred bytes as read; replacing invalid bytes at most triples it.
  const UsageNodeId id = is_valid_utf8(name) ? new_node(name, kind, size, files)
                                             : new_node(lossy_utf8(name), kind, size, files);
  Node& p = node(parent);
  node(id).parent = parent;
  if (p.last_child == kNoUsageNode) {
    p.first_child = id;
  } else {
    node(p.last_child).next_sibling = id;
  }
  p.last_child = id;
  return id;
}

// Needs the totals of all subfolders, so children are finished before their parent. The totals are
// set, not added to, which is why add_unlisted has to come after this call.
void UsageTree::finish_directory(UsageNodeId dir) {
  Node& d = node(dir);
  auto& kids = tl_children;
  kids.clear();
  uint64_t size = 0;
  uint64_t files = 0;
  bool sorted = true;
  for (UsageNodeId c = d.first_child; c != kNoUsageNode; c = node(c).next_sibling) {
    const Node& n = node(c);
    size += n.size;
    files += n.files;
    // One child larger than the one before it is enough to require sorting: sizes 5, 9, 2 are
    // relinked as 9, 5, 2, while 9, 5, 5 stays as it is.
    if (!kids.empty() && node(kids.back()).size < n.size) sorted = false;
    kids.push_back(c);
  }
  d.size = size;
  d.files = files;
  if (sorted) return;
  std::stable_sort(kids.begin(), kids.end(), [this](UsageNodeId a, UsageNodeId b) { return node(a).size > node(b).size; });
  d.first_child = kids.front();
  for (size_t i = 0; i + 1 < kids.size(); ++i) node(kids[i]).next_sibling = kids[i + 1];
  // The last child still carries its link from the old order, which could close the list into a
  // loop.
  node(kids.back()).next_sibling = kNoUsageNode;
  d.last_child = kids.back();
}

void UsageTree::add_unlisted(UsageNodeId dir, uint64_t size, uint64_t files) {
  Node& d = node(dir);
  d.size += size;
  d.files += files;
  d.flags |= kUnlisted;
}

bool UsageTree::has_unlisted(UsageNodeId id) const { return (node(id).flags & kUnlisted) != 0; }

// `dir` keeps its own name and place; the root of `from` gives only its totals, and its children
// are copied in their order.
void UsageTree::graft(UsageNodeId dir, const UsageTree& from) {
  if (from.root_ == kNoUsageNode) return;
  // Whatever dir listed before is replaced, not added to.
  while (node(dir).first_child != kNoUsageNode) unlink_child(dir, node(dir).first_child);
  // Copied breadth by breadth with an explicit list: a grafted folder may be as deep as any.
  std::vector<std::pair<UsageNodeId, UsageNodeId>> todo{{from.root_, dir}};
  while (!todo.empty()) {
    const auto [src, dst] = todo.back();
    todo.pop_back();
    for (UsageNodeId c = from.first_child(src); c != kNoUsageNode; c = from.next_sibling(c)) {
      const UsageNodeId copy = add_child(dst, from.name(c), from.kind(c), from.size(c), from.files(c));
      // The mark travels with the copy, so a folder at the depth limit of the fresh walk can be
      // expanded in turn.
      if (from.has_unlisted(c)) node(copy).flags |= kUnlisted;
      if (from.first_child(c) != kNoUsageNode) todo.emplace_back(c, copy);
    }
  }
  Node& d = node(dir);
  const uint64_t old_size = d.size;
  const uint64_t old_files = d.files;
  d.size = from.size(from.root_);
  d.files = from.files(from.root_);
  // Without clearing the mark, each further expand would walk the folder again.
  d.flags &= static_cast<uint8_t>(~kUnlisted);
  // The disk may have changed since the first walk: the ancestors follow what was found now.
  for (UsageNodeId a = d.parent; a != kNoUsageNode; a = node(a).parent) {
    Node& n = node(a);
    // Holds for a folder that shrank too: 100 with a child going from 30 to 10 gives 80. Siblings
    // are not reordered here; prune_at sorts what it shows.
    n.size = n.size - old_size + d.size;
    n.files = n.files - old_files + d.files;
  }
}

// finish_pending turns back at the first unmarked folder, so every folder above this one has to be
// marked too.
void UsageTree::mark_pending(UsageNodeId dir) { node(dir).flags |= kPending; }

bool UsageTree::is_pending(UsageNodeId dir) const { return (node(dir).flags & kPending) != 0; }

void UsageTree::finish_pending() {
  if (root_ == kNoUsageNode) return;
  // Only the directories above work that ran elsewhere are pending; the depth is bounded by
  // the walk's depth limit, so plain recursion is fine.
  auto finish = [this](auto& self, UsageNodeId id) -> void {
    if (!is_pending(id)) return;
    // Children come first, since finish_directory sums their totals. A child without the mark
    // returns at once, as its totals are already set.
    for (UsageNodeId c = first_child(id); c != kNoUsageNode; c = next_sibling(c)) self(self, c);
    finish_directory(id);
    node(id).flags &= static_cast<uint8_t>(~kPending);
  };
  finish(finish, root_);
}

// Climbs from the node to the root, then appends the names in reverse. A root text "/" and the
// name "usr" give "/usr", not "//usr".
std::string UsageTree::path(UsageNodeId id) const {
  std::vector<UsageNodeId> chain;
  for (UsageNodeId n = id; n != root_ && n != kNoUsageNode; n = parent(n)) chain.push_back(n);
  std::string out = root_text_;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name(*it));
  }
  return out;
}

UsageNode UsageTree::record(UsageNodeId id) const {
  UsageNode r;
  r.name = std::string(name(id));
  r.path = path(id);
  r.size_bytes = size(id);
  r.file_count = files(id);
  r.is_dir = kind(id) == UsageKind::Directory;
  r.is_symlink = kind(id) == UsageKind::Symlink;
  return r;
}

// Searches from the front because a node has no link to its previous sibling. Totals are left to
// the caller.
void UsageTree::unlink_child(UsageNodeId parent, UsageNodeId child) {
  Node& p = node(parent);
  UsageNodeId before = kNoUsageNode;
  for (UsageNodeId c = p.first_child; c != kNoUsageNode; before = c, c = node(c).next_sibling) {
    if (c != child) continue;
    const UsageNodeId after = node(c).next_sibling;
    if (before == kNoUsageNode) {
      p.first_child = after;
    } else {
      node(before).next_sibling = after;
    }
    if (p.last_child == c) p.last_child = before;
    // The removed node no longer leads to its old siblings, so a loop over the children must not
    // step on from it.
    node(c).next_sibling = kNoUsageNode;
    return;
  }
}

// Stops at zero: 12 taken from 10 gives 0 instead of wrapping round to a huge number.
void UsageTree::subtract(UsageNodeId id, uint64_t size, uint64_t files) {
  Node& n = node(id);
  n.size = n.size > size ? n.size - size : 0;
  n.files = n.files > files ? n.files - files : 0;
}

namespace {

constexpr size_t kShownChildren = 30;

// `budget` is the number of levels still to list: with 5, nodes five levels down are shown, and
// those with children there only get has_more. `path` grows by one name per level, so no node has
// to climb to the root for its own.
UsageNode prune_at(const UsageTree& tree, UsageNodeId id, std::string path, uint32_t budget, uint64_t min_size) {
  UsageNode out;
  out.name = std::string(tree.name(id));
  out.size_bytes = tree.size(id);
  out.file_count = tree.files(id);
  out.is_dir = tree.kind(id) == UsageKind::Directory;
  out.is_symlink = tree.kind(id) == UsageKind::Symlink;
  // Counted but not listed (below the walk's depth limit): there is more to see inside.
  out.has_more = tree.has_unlisted(id);
  if (tree.first_child(id) == kNoUsageNode) {
    out.path = std::move(path);
    return out;
  }
  if (budget == 0) {
    out.has_more = true;
    out.path = std::move(path);
    return out;
  }
  // A removal can leave a shrunken child ahead of bigger siblings: order again (stable).
  std::vector<UsageNodeId> kids;
  for (UsageNodeId c = tree.first_child(id); c != kNoUsageNode; c = tree.next_sibling(c)) kids.push_back(c);
  if (!std::is_sorted(kids.begin(), kids.end(), [&](UsageNodeId a, UsageNodeId b) { return tree.size(a) > tree.size(b); })) {
    std::stable_sort(kids.begin(), kids.end(), [&](UsageNodeId a, UsageNodeId b) { return tree.size(a) > tree.size(b); });
  }
  uint64_t folded = 0;
  uint64_t folded_size = 0;
  for (UsageNodeId c : kids) {
    // The order is by size, so the largest children are the ones shown. Of 35 children at or above
    // `min_size`, 30 are listed and 5 are folded.
    if (out.children.size() < kShownChildren && tree.size(c) >= min_size) {
      std::string child_path = path;
      if (child_path.empty() || child_path.back() != '/') child_path.push_back('/');
      child_path.append(tree.name(c));
      out.children.push_back(prune_at(tree, c, std::move(child_path), budget - 1, min_size));
    } else {
      folded += 1;
      folded_size += tree.size(c);
    }
  }
  if (folded > 0) {
    out.has_more = true;
    UsageNode rest;
    rest.name = "<" + std::to_string(folded) + " smaller items>";
    // The row stands for no single entry, so it carries the path of the folder itself.
    rest.path = path;
    rest.size_bytes = folded_size;
    rest.is_dir = true;
    rest.has_more = true;
    rest.aggregated_count = folded;
    out.children.push_back(std::move(rest));
  }
  out.path = std::move(path);
  return out;
}

// The components of `path` below the tree's root, when it lies strictly below it.
std::optional<std::vector<std::string_view>> components_below_root(const UsageTree& tree, std::string_view path) {
  if (!lies_below(path, tree.root_text())) return std::nullopt;
  auto parts = path_components(path);
  // Root "/data/a" has two components, so of "/data/a/x/y" the first two are dropped and x, y
  // remain.
  const size_t skip = path_components(tree.root_text()).size();
  return std::vector<std::string_view>(parts.begin() + static_cast<std::ptrdiff_t>(skip), parts.end());
}

// Goes on to the next sibling when a match leads nowhere further down: add_child replaces invalid
// bytes, so different names can become the same text. `rest` must not be empty.
std::optional<UsageNodeId> find_below(const UsageTree& tree, UsageNodeId at, const std::vector<std::string_view>& rest,
                                      size_t i) {
  for (UsageNodeId c = tree.first_child(at); c != kNoUsageNode; c = tree.next_sibling(c)) {
    if (tree.name(c) != rest[i]) continue;
    if (i + 1 == rest.size()) return c;
    if (auto hit = find_below(tree, c, rest, i + 1)) return hit;
  }
  return std::nullopt;
}

// Same search as find_below, but the totals are lowered on the way back up, so a path that is not
// found changes nothing.
std::optional<std::pair<uint64_t, uint64_t>> remove_below(UsageTree& tree, UsageNodeId at,
                                                          const std::vector<std::string_view>& rest, size_t i) {
  if (i + 1 == rest.size()) {
    for (UsageNodeId c = tree.first_child(at); c != kNoUsageNode; c = tree.next_sibling(c)) {
      if (tree.name(c) != rest[i]) continue;
      const std::pair<uint64_t, uint64_t> removed{tree.size(c), tree.files(c)};
      tree.unlink_child(at, c);
      tree.subtract(at, removed.first, removed.second);
      return removed;
    }
    return std::nullopt;
  }
  for (UsageNodeId c = tree.first_child(at); c != kNoUsageNode; c = tree.next_sibling(c)) {
    if (tree.name(c) != rest[i]) continue;
    if (auto removed = remove_below(tree, c, rest, i + 1)) {
      tree.subtract(at, removed->first, removed->second);
      return removed;
    }
  }
  return std::nullopt;
}

}  // namespace

UsageNode prune_usage_tree(const UsageTree& tree, UsageNodeId id, uint32_t depth_budget, uint64_t min_size) {
  return prune_at(tree, id, tree.path(id), depth_budget, min_size);
}

std::optional<UsageNodeId> find_usage_node(const UsageTree& tree, std::string_view path) {
  if (tree.root() == kNoUsageNode) return std::nullopt;
  if (same_path(tree.root_text(), path)) return tree.root();
  const auto rest = components_below_root(tree, path);
  if (!rest || rest->empty()) return std::nullopt;
  return find_below(tree, tree.root(), *rest, 0);
}

std::optional<std::pair<uint64_t, uint64_t>> remove_usage_node(UsageTree& tree, std::string_view path) {
  // The root itself is refused: it has no parent to be unlinked from.
  if (tree.root() == kNoUsageNode || same_path(tree.root_text(), path)) return std::nullopt;
  const auto rest = components_below_root(tree, path);
  if (!rest || rest->empty()) return std::nullopt;
  return remove_below(tree, tree.root(), *rest, 0);
}

}  // namespace brimlock
