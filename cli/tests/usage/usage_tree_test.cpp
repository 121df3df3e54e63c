// The usage tree's operations on trees built by hand: pruning for display (shown and folded
// children, depth budget, order after a removal), lookup by path, removal lowering every
// ancestor, and the JSON record.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "usage/usage_tree.h"

namespace brimlock {
namespace {

constexpr uint64_t MiB = 1024 * 1024;

// A root "/r" with files f0..f(n-1) of the given sizes, finished like a scan finishes it.
UsageTree flat_tree(const std::vector<uint64_t>& sizes) {
  // The root starts with size 0 and no files, so whatever totals a test later reads from it come
  // from its children. `finish_directory` comes last, once every child is in place.
  UsageTree t;
  const auto root = t.add_root("/r", UsageKind::Directory, 0, 0);
  for (size_t i = 0; i < sizes.size(); ++i) t.add_child(root, "f" + std::to_string(i), UsageKind::File, sizes[i], 1);
  t.finish_directory(root);
  return t;
}

// Keeps the order in which pruning returned the children, so a comparison checks sorting as well
// as presence. A folded entry would be listed too, under its generated name.
std::vector<std::string> names(const UsageNode& n) {
  std::vector<std::string> out;
  for (const auto& c : n.children) out.push_back(c.name);
  return out;
}

TEST(UsagePrune, ShownAndFoldedChildren) {
  struct Case {
    const char* what;
    std::vector<uint64_t> sizes;
    uint64_t min_size;
    size_t shown;
    std::optional<uint64_t> folded;  // aggregated_count of the folded entry
    uint64_t folded_size;
  };
  // Sizes run from 40 MiB down to 10 MiB. With 30 entries shown, the one left over is the
  // smallest, i = 30, which gives the 10 MiB expected in the folded entry.
  std::vector<uint64_t> thirty_one;
  for (uint64_t i = 0; i < 31; ++i) thirty_one.push_back((40 - i) * MiB);
  const Case cases[] = {
      {"31 big children: the 30 largest and one folded", thirty_one, MiB, 30, 1, 10 * MiB},
      {"all smaller than the minimum: only the folded entry", {1, 2, 3}, MiB, 0, 3, 6},
      {"exactly the minimum is shown", {MiB, MiB - 1}, MiB, 1, 1, MiB - 1},
      {"a lower minimum shows more", {70000, 60000}, 65536, 1, 1, 60000},
      {"nothing folded", {5 * MiB, 2 * MiB}, MiB, 2, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UsageTree t = flat_tree(c.sizes);
    const UsageNode p = prune_usage_tree(t, t.root(), 5, c.min_size);
    // The folded entry takes a place of its own after the shown ones: 31 children give 30 + 1
    // entries, and three that are all too small give 0 + 1.
    ASSERT_EQ(p.children.size(), c.shown + (c.folded ? 1 : 0));
    // Written as `i + 1 < c.shown` because `shown` is unsigned and can be 0, where `shown - 1`
    // would wrap around. The folded entry is left out of the comparison.
    for (size_t i = 0; i + 1 < c.shown; ++i) EXPECT_GE(p.children[i].size_bytes, p.children[i + 1].size_bytes);
    // Folding alone sets `has_more` on the parent, even with depth budget to spare.
    EXPECT_EQ(p.has_more, c.folded.has_value());
    if (c.folded) {
      const UsageNode& f = p.children.back();
      EXPECT_EQ(f.name, "<" + std::to_string(*c.folded) + " smaller items>");
      // The folded entry stands for several children, so it carries the parent's path instead of
      // one of its own.
      EXPECT_EQ(f.path, "/r");
      EXPECT_EQ(f.aggregated_count, c.folded);
      EXPECT_EQ(f.size_bytes, c.folded_size);
      // Stays 0 although each folded file counts as one in the tree; the number of folded entries
      // is in `aggregated_count`.
      EXPECT_EQ(f.file_count, 0u);
      EXPECT_TRUE(f.is_dir);
      EXPECT_TRUE(f.has_more);
      EXPECT_TRUE(f.children.empty());
    }
  }
}

TEST(UsagePrune, DepthBudget) {
  // /r/a/b/c/d/e/f/file: a chain deeper than the budget.
  UsageTree t;
  UsageNodeId at = t.add_root("/r", UsageKind::Directory, 0, 0);
  std::vector<UsageNodeId> chain{at};
  // `at` moves down with each step, so every folder becomes the child of the one before it and
  // ends up on `f`, which then receives the file.
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) chain.push_back(at = t.add_child(at, n, UsageKind::Directory, 0, 0));
  t.add_child(at, "file", UsageKind::File, 2 * MiB, 1);
  // Deepest first: a folder's total is taken from its children, so each child must be finished
  // before its parent for the file's 2 MiB to reach the root.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) t.finish_directory(*it);

  UsageNode p = prune_usage_tree(t, t.root(), 5, MiB);
  const UsageNode* n = &p;
  for (const char* expected : {"a", "b", "c", "d", "e"}) {
    // Must be an ASSERT, since the next line indexes the first child.
    ASSERT_EQ(n->children.size(), 1u);
    n = &n->children[0];
    EXPECT_EQ(n->name, expected);
  }
  EXPECT_TRUE(n->children.empty());  // five levels down: present, without children
  EXPECT_TRUE(n->has_more);
  EXPECT_EQ(n->path, "/r/a/b/c/d/e");
  // The budget limits what is listed, not what is counted: the file lies two levels further down,
  // yet its size is included.
  EXPECT_EQ(n->size_bytes, 2 * MiB);

  // No children: has_more stays false even with no budget left; with children it is true.
  const UsageTree leaf = flat_tree({});
  EXPECT_FALSE(prune_usage_tree(leaf, leaf.root(), 0, MiB).has_more);
  EXPECT_TRUE(prune_usage_tree(t, t.root(), 0, MiB).has_more);
  EXPECT_TRUE(prune_usage_tree(t, t.root(), 0, MiB).children.empty());
}

TEST(UsagePrune, TheInputIsUnchangedAndOrderIsRestoredAfterARemoval) {
  UsageTree t = flat_tree({10 * MiB, 8 * MiB, 8 * MiB});
  ASSERT_TRUE(remove_usage_node(t, "/r/f0").has_value());
  const UsageNode p = prune_usage_tree(t, t.root(), 5, MiB);
  // f1 and f2 are both 8 MiB, so only the order in which they were added can decide between them.
  EXPECT_EQ(names(p), (std::vector<std::string>{"f1", "f2"}));
  // A child that shrank below its siblings moves behind them; equal sizes keep their order.
  UsageTree u;
  const auto root = u.add_root("/u", UsageKind::Directory, 0, 0);
  const auto big = u.add_child(root, "big", UsageKind::Directory, 0, 0);
  u.add_child(big, "x", UsageKind::File, 9 * MiB, 1);
  u.add_child(big, "y", UsageKind::File, 2 * MiB, 1);
  u.finish_directory(big);
  u.add_child(root, "mid", UsageKind::File, 5 * MiB, 1);
  u.add_child(root, "mid2", UsageKind::File, 5 * MiB, 1);
  u.finish_directory(root);
  // `big` leads with 9 + 2 = 11 MiB against 5 MiB for each sibling.
  EXPECT_EQ(names(prune_usage_tree(u, root, 5, MiB)), (std::vector<std::string>{"big", "mid", "mid2"}));
  ASSERT_TRUE(remove_usage_node(u, "/u/big/x").has_value());
  // Without x, `big` holds only 2 MiB and goes last. Nothing is finished again after the removal;
  // the order comes out right all the same.
  EXPECT_EQ(names(prune_usage_tree(u, root, 5, MiB)), (std::vector<std::string>{"mid", "mid2", "big"}));
  // 11 + 5 + 5 = 21 MiB before the removal, less the 9 MiB of x.
  EXPECT_EQ(prune_usage_tree(u, root, 5, MiB).size_bytes, 12 * MiB);
}

TEST(UsageFind, MatchesByComponentsAndOnlyBelow) {
  UsageTree t;
  // The trailing slash is deliberate: joined paths must not double it, and lookups must match the
  // root with or without it.
  const auto root = t.add_root("/home/me/", UsageKind::Directory, 0, 0);
  const auto b = t.add_child(root, "b", UsageKind::Directory, 0, 0);
  // Shares its first letter with the folder `b`, so a lookup comparing text prefixes instead of
  // whole components would confuse the two.
  const auto bc = t.add_child(root, "bc", UsageKind::File, 3, 1);
  const auto deep = t.add_child(b, "deep.txt", UsageKind::File, 1, 1);
  t.finish_directory(b);
  t.finish_directory(root);
  EXPECT_EQ(t.path(deep), "/home/me/b/deep.txt");

  const std::vector<std::pair<std::string, std::optional<UsageNodeId>>> cases = {
      {"/home/me/", root},     {"/home/me", root},       {"/home//me/b", b},    {"/home/me/b/", b},
      {"/home/me/bc", bc},     {"/home/me/b/deep.txt", deep}, {"/home/me/b/missing", std::nullopt},
      {"/home/other", std::nullopt}, {"/home", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(find_usage_node(t, path), expected) << path;
}

TEST(UsageRemove, LowersEveryAncestorAndFloorsAtZero) {
  UsageTree t;
  const auto root = t.add_root("/r", UsageKind::Directory, 0, 0);
  const auto a = t.add_child(root, "a", UsageKind::Directory, 0, 0);
  const auto b = t.add_child(a, "b", UsageKind::Directory, 0, 0);
  t.add_child(b, "ten", UsageKind::File, 10 * MiB, 1);
  t.add_child(b, "one", UsageKind::File, MiB, 1);
  t.add_child(root, "side", UsageKind::File, 4 * MiB, 1);
  t.finish_directory(b);
  t.finish_directory(a);
  t.finish_directory(root);

  const auto removed = remove_usage_node(t, "/r/a/b/ten");
  ASSERT_TRUE(removed.has_value());
  // The answer is what was taken away, as bytes and then files.
  EXPECT_EQ(*removed, std::make_pair(10 * MiB, uint64_t{1}));
  EXPECT_EQ(t.size(b), MiB);
  EXPECT_EQ(t.size(a), MiB);
  // 10 + 1 + 4 = 15 MiB at first, less the 10 MiB removed.
  EXPECT_EQ(t.size(root), 5 * MiB);
  EXPECT_EQ(t.files(root), 2u);
  EXPECT_FALSE(find_usage_node(t, "/r/a/b/ten").has_value());
  EXPECT_TRUE(find_usage_node(t, "/r/a/b/one").has_value());

  // The root is never removed; paths outside or missing change nothing.
  EXPECT_FALSE(remove_usage_node(t, "/r").has_value());
  EXPECT_FALSE(remove_usage_node(t, "/elsewhere/x").has_value());
  EXPECT_FALSE(remove_usage_node(t, "/r/a/b/ten").has_value());
  // Removing the same path a second time must not lower the totals again.
  EXPECT_EQ(t.size(root), 5 * MiB);

  // Totals that are already lower than what is removed stop at zero.
  t.subtract(a, 5 * MiB, 5);
  const auto whole = remove_usage_node(t, "/r/a/b");
  ASSERT_TRUE(whole.has_value());
  // `a` was already at zero, so taking off the 1 MiB of `b` would wrap an unsigned total without
  // the floor.
  EXPECT_EQ(t.size(a), 0u);
  EXPECT_EQ(t.files(a), 0u);
  // The root goes from 5 to 4 MiB: the direct `subtract` lowered `a` alone, and the removal takes
  // off the size of `b` itself.
  EXPECT_EQ(t.size(root), 4 * MiB);
}

TEST(UsageNodeJson, KeysInOrderAndNullForRealEntries) {
  UsageTree t = flat_tree({2 * MiB, 1});
  const std::string json = prune_usage_tree(t, t.root(), 5, MiB).to_json().dump();
  // Compared as text, so the order of the keys counts too. The root's size is 2 * 1048576 + 1 =
  // 2097153, folded byte included.
  EXPECT_EQ(json,
            R"({"name":"r","path":"/r","size_bytes":2097153,"file_count":2,"is_dir":true,"is_symlink":false,)"
            R"("children":[{"name":"f0","path":"/r/f0","size_bytes":2097152,"file_count":1,"is_dir":false,)"
            R"("is_symlink":false,"children":[],"has_more":false,"aggregated_count":null},)"
            R"({"name":"<1 smaller items>","path":"/r","size_bytes":1,"file_count":0,"is_dir":true,)"
            R"("is_symlink":false,"children":[],"has_more":true,"aggregated_count":1}],)"
            R"("has_more":true,"aggregated_count":null})");
}

TEST(UsageTreeArena, RootNamesAndManyNodesAcrossBlocks) {
  UsageTree slash;
  slash.add_root("/", UsageKind::Directory, 0, 0);
  EXPECT_EQ(slash.name(slash.root()), "/");
  const auto usr = slash.add_child(slash.root(), "usr", UsageKind::Directory, 0, 0);
  // A root that is itself a slash must not produce "//usr".
  EXPECT_EQ(slash.path(usr), "/usr");

  // Enough nodes and name bytes to span several blocks of each arena; a moved tree keeps them.
  UsageTree t;
  const auto root = t.add_root("/big", UsageKind::Directory, 0, 0);
  // Each name is 41 to 45 bytes long, close to 890,000 bytes in total.
  for (int i = 0; i < 20000; ++i) t.add_child(root, std::string(40, 'n') + std::to_string(i), UsageKind::File, 1, 1);
  t.add_child(root, "bad\xff" "name", UsageKind::File, 1, 1);
  t.finish_directory(root);
  UsageTree moved = std::move(t);
  EXPECT_EQ(moved.files(moved.root()), 20001u);
  EXPECT_TRUE(find_usage_node(moved, "/big/" + std::string(40, 'n') + "19999").has_value());
  // The byte 0xff is not valid UTF-8; the name is found with U+FFFD, the replacement character, in
  // its place.
  EXPECT_TRUE(find_usage_node(moved, "/big/bad\xEF\xBF\xBDname").has_value());
  // The moved-from tree must report having no root instead of keeping an id into nodes it gave
  // away.
  EXPECT_EQ(t.root(), kNoUsageNode);
}

}  // namespace
}  // namespace brimlock
