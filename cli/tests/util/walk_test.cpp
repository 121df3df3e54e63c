// The walker against a plain reference walk (std::filesystem's iterator, links not followed):
// the same entries with the same types on trees with links, odd names and a large folder, and
// walks nested inside a visitor reading their own directories correctly.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "fixture.h"
#include "util/dir_size.h"
#include "util/walk.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using Seen = std::set<std::pair<std::string, EntryType>>;

EntryType reference_type(const fs::directory_entry& e) {
  std::error_code ec;
  const auto st = e.symlink_status(ec);
  if (fs::is_symlink(st)) return EntryType::Symlink;
  if (fs::is_directory(st)) return EntryType::Directory;
  if (fs::is_regular_file(st)) return EntryType::Regular;
  return EntryType::Other;
}

Seen reference_walk(const fs::path& root) {
  Seen seen;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    seen.emplace(it->path().string(), reference_type(*it));
  }
  return seen;
}

Seen our_walk(const fs::path& root, size_t* leaves = nullptr) {
  Seen seen;
  size_t left = 0;
  FnVisitor v(
      [&](const WalkEntry& e) {
        if (e.depth > 0) seen.emplace(std::string(e.path), e.type);
        return WalkAction::Continue;
      },
      [&](const WalkEntry&) {
        ++left;
        return WalkAction::Continue;
      });
  walk(root, {}, v);
  if (leaves) *leaves = left;
  return seen;
}

TEST(WalkEquivalence, SameEntriesAsAReferenceWalk) {
  test::TempDir tmp;
  const fs::path root = tmp / "tree";
  test::write_file(root / "a/b/c/deep.txt", "x");
  test::write_file(root / "name\nwith newline/f", "x");
  test::write_file(root / (std::string("bad\xff\xfe") + "name") / "g", "x");
  test::write_file(root / "spaces in name/ünïcödé.txt", "x");
  fs::create_directory_symlink(tmp.path(), root / "loop_to_parent");
  fs::create_symlink(root / "missing", root / "dangling");
  ::mkfifo((root / "fifo").c_str(), 0644);
  // One large folder, read in many batches.
  test::make_dir(root / "big");
  for (int i = 0; i < 50000; ++i) test::write_file(root / "big" / ("entry-with-a-longish-name-" + std::to_string(i)), "");
  // A long name fills a directory record close to its largest size.
  test::write_file(root / "a" / std::string(255, 'n'), "x");

  size_t leaves = 0;
  const Seen ours = our_walk(root, &leaves);
  const Seen reference = reference_walk(root);
  EXPECT_EQ(ours.size(), reference.size());
  EXPECT_TRUE(ours == reference);
  size_t dirs = 1;  // the root's own leave()
  for (const auto& [p, t] : reference) dirs += t == EntryType::Directory;
  EXPECT_EQ(leaves, dirs);
}

TEST(WalkEquivalence, ATreeDeeperThanTheShallowBuffersReadsEveryLevel) {
  test::TempDir tmp;
  fs::path p = tmp / "d";
  for (int i = 0; i < 150; ++i) {
    p /= "level" + std::to_string(i);
    test::write_file(p / "a", "x");
    test::write_file(p / "b", "yy");
  }
  EXPECT_TRUE(our_walk(tmp / "d") == reference_walk(tmp / "d"));
  EXPECT_EQ(dir_size(tmp / "d").bytes, 150u * 3);
}

// A visitor that walks another tree (as the artifact scan sizes what it finds) must leave the
// outer walk's reading intact, however much the inner walk reads.
TEST(WalkEquivalence, AWalkNestedInAVisitorLeavesTheOuterWalkIntact) {
  test::TempDir tmp;
  for (int p = 0; p < 20; ++p) {
    const fs::path project = tmp / "code" / ("p" + std::to_string(p));
    for (int i = 0; i < 300; ++i) test::write_file(project / "node_modules" / ("m" + std::to_string(i)), "abc");
    test::write_file(project / "src/main.js", "x");
  }
  uint64_t inner_bytes = 0;
  Seen outer;
  FnVisitor v([&](const WalkEntry& e) {
    if (e.depth > 0) outer.emplace(std::string(e.path), e.type);
    if (e.name == "node_modules") {
      inner_bytes += dir_size(fs::path(std::string(e.path))).bytes;
      return WalkAction::Skip;
    }
    return WalkAction::Continue;
  });
  walk(tmp / "code", {}, v);
  EXPECT_EQ(inner_bytes, 20u * 300 * 3);
  Seen expected;
  for (const auto& entry : reference_walk(tmp / "code")) {
    if (entry.first.find("/node_modules/") == std::string::npos) expected.insert(entry);
  }
  EXPECT_TRUE(outer == expected);
}

}  // namespace
}  // namespace brimlock
