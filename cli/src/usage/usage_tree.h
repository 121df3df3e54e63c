#pragma once
// The disk-usage tree. A scan of a whole disk holds millions of entries, so the complete tree
// is compact: nodes sit in fixed blocks of one arena and link to each other by 32-bit indices,
// names sit in a byte arena, and paths are rebuilt from the names when asked for. What the
// screens receive is a small pruned copy of it, as `UsageNode` records.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimlock {

// One entry of a pruned tree, as the screens receive it.
struct UsageNode {
  std::string name;
  std::string path;
  uint64_t size_bytes = 0;
  uint64_t file_count = 0;
  bool is_dir = false;
  bool is_symlink = false;
  std::vector<UsageNode> children;
  bool has_more = false;
  std::optional<uint64_t> aggregated_count;  // only on a folded "<n smaller items>" entry

  nlohmann::ordered_json to_json() const;
};

using UsageNodeId = uint32_t;
inline constexpr UsageNodeId kNoUsageNode = UINT32_MAX;

enum class UsageKind : uint8_t { File, Directory, Symlink };

class UsageTree {
 public:
  UsageTree();
  ~UsageTree();
  UsageTree(UsageTree&& other) noexcept;
  UsageTree& operator=(UsageTree&& other) noexcept;
  UsageTree(const UsageTree&) = delete;
  UsageTree& operator=(const UsageTree&) = delete;

  // Building. The root is named after the last component of `root_text` (the whole text when
  // it has none) and keeps its spelling as its path. A child is appended after its parent's
  // last child; `name` is the entry's name as read from the disk (invalid UTF-8 is replaced).
  // Children may be added from several threads at once, each thread to parents of its own.
  UsageNodeId add_root(std::string_view root_text, UsageKind kind, uint64_t size, uint64_t files);
  UsageNodeId add_child(UsageNodeId parent, std::string_view name, UsageKind kind, uint64_t size, uint64_t files);

  // A directory's size and file count become the sums over its children, and its children are
  // put largest first (equal sizes keep their order).
  void finish_directory(UsageNodeId dir);

  // Entries below the walk's depth limit, counted into `dir` without being listed: its totals
  // grow by them (call after finish_directory) and it is marked as holding more than its
  // children show, to be walked afresh when someone looks inside.
  void add_unlisted(UsageNodeId dir, uint64_t size, uint64_t files);
  bool has_unlisted(UsageNodeId id) const;

  // Puts a fresh walk of `dir` in its place: the children of `from`'s root, copied with their
  // subtrees (and their own unlisted marks), become dir's children; dir's totals become those
  // of `from`'s root, every ancestor's change by the difference, and dir's unlisted mark goes.
  void graft(UsageNodeId dir, const UsageTree& from);

  // Whether sizes are allocated blocks (true) or lengths, as the walk that built the tree counted.
  bool on_disk() const { return on_disk_; }
  void set_on_disk(bool on_disk) { on_disk_ = on_disk; }

  // A directory whose totals wait for work still running elsewhere; finished by finish_pending.
  void mark_pending(UsageNodeId dir);
  bool is_pending(UsageNodeId dir) const;
  // Finishes every pending directory, deepest first.
  void finish_pending();

  UsageNodeId root() const { return root_; }
  const std::string& root_text() const { return root_text_; }

  std::string_view name(UsageNodeId id) const;
  uint64_t size(UsageNodeId id) const { return node(id).size; }
  uint64_t files(UsageNodeId id) const { return node(id).files; }
  UsageKind kind(UsageNodeId id) const { return static_cast<UsageKind>(node(id).kind); }
  UsageNodeId parent(UsageNodeId id) const { return node(id).parent; }
  UsageNodeId first_child(UsageNodeId id) const { return node(id).first_child; }
  UsageNodeId next_sibling(UsageNodeId id) const { return node(id).next_sibling; }
  // The node's path: the root's text joined with the names below it.
  std::string path(UsageNodeId id) const;
  // The node's record without children (has_more false, no aggregated count).
  UsageNode record(UsageNodeId id) const;

  // Unlinks `child` from `parent`'s children (its subtree stays in the arena, unreachable).
  void unlink_child(UsageNodeId parent, UsageNodeId child);
  // Lowers a node's totals, each floored at 0.
  void subtract(UsageNodeId id, uint64_t size, uint64_t files);

  // Bytes the arena has taken from the system.
  size_t reserved_bytes() const;
  // The same over every tree alive in the process.
  static size_t reserved_in_process();

 private:
  // 40 bytes per entry: a whole disk is millions of entries, and this is most of what a scan
  // keeps in memory.
  struct Node {
    uint64_t size;
    uint64_t files;
    UsageNodeId parent;
    UsageNodeId first_child;
    UsageNodeId last_child;
    UsageNodeId next_sibling;
    uint32_t name_offset;  // into the name arena
    uint16_t name_length;
    uint8_t kind;
    uint8_t flags;
  };
  static_assert(sizeof(Node) == 40, "a usage node is kept at 40 bytes: the tree holds every entry of a disk");

  static constexpr uint32_t kBlockNodes = 4096;              // nodes per block
  static constexpr uint32_t kMaxBlocks = 1u << 20;            // kBlockNodes * kMaxBlocks = 2^32 ids
  static constexpr uint32_t kNameBlock = 64 * 1024;           // bytes per name block
  static constexpr uint32_t kMaxNameBlocks = 1u << 16;        // 4 GiB of names
  static constexpr uint8_t kPending = 1;
  static constexpr uint8_t kUnlisted = 2;

  Node& node(UsageNodeId id) { return blocks_[id / kBlockNodes][id % kBlockNodes]; }
  const Node& node(UsageNodeId id) const { return blocks_[id / kBlockNodes][id % kBlockNodes]; }
  UsageNodeId new_node(std::string_view name, UsageKind kind, uint64_t size, uint64_t files);
  uint32_t store_name(std::string_view utf8);
  void release();

  uint64_t id_;  // tells threads' allocation cursors which tree they belong to
  Node** blocks_ = nullptr;
  char** name_blocks_ = nullptr;
  uint32_t block_count_ = 0;       // guarded by the allocation lock
  uint32_t name_block_count_ = 0;  // guarded by the allocation lock
  UsageNodeId root_ = kNoUsageNode;
  std::string root_text_;
  bool on_disk_ = false;
};

// A copy of `id`'s subtree for display: at most `depth_budget` levels below it, at most 30
// children per directory (largest first), children smaller than `min_size` and those past the
// 30th folded into one "<{} smaller items>" entry.
UsageNode prune_usage_tree(const UsageTree& tree, UsageNodeId id, uint32_t depth_budget, uint64_t min_size);

// The first node whose path matches `path` (same text or same components), if any.
std::optional<UsageNodeId> find_usage_node(const UsageTree& tree, std::string_view path);

// Removes the descendant whose path matches `path`, lowering every ancestor's totals; answers
// its (size, file count). The root itself is never removed.
std::optional<std::pair<uint64_t, uint64_t>> remove_usage_node(UsageTree& tree, std::string_view path);

}  // namespace brimlock
