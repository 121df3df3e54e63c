// The usage walk on fixture trees: sizes and counts from the leaves up, links, hard links, odd
// names, entries below the depth limit counted and walked on demand, exclusions, unreadable folders, odd roots, cancelling, progress
// events, and a walk split across threads giving the very tree one thread gives.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "usage/usage_cache.h"
#include "usage/usage_scan.h"
#include "util/walk_stats_linux.h"
#include "util/work_pool.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

struct Events {
  std::vector<UsageScanProgress> seen;
  EmitFn fn() {
    return [this](std::string_view name, const nlohmann::ordered_json& p) {
      EXPECT_EQ(name, kUsageProgressEvent);
      seen.push_back({p["scanned_items"], p["current_path"], p["bytes_so_far"], p["unreadable_count"], p["done"]});
    };
  }
};

UsageTree scan(const fs::path& root, bool on_disk = false, const std::vector<std::string>& excluded = {},
               Events* events = nullptr) {
  Events ignored;
  Events& e = events ? *events : ignored;
  auto r = scan_usage_tree(root.string(), on_disk, excluded, e.fn());
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? std::move(*r) : UsageTree();
}

// The whole tree as one JSON text: every node, in order.
std::string whole(const UsageTree& t) { return prune_usage_tree(t, t.root(), 100, 0).to_json().dump(); }

UsageNodeId at(const UsageTree& t, const fs::path& p) {
  const auto id = find_usage_node(t, p.string());
  EXPECT_TRUE(id.has_value()) << p;
  return id.value_or(t.root());
}

TEST(UsageScan, SizesCountsAndOrderFromTheLeavesUp) {
  TempDir tmp;
  const fs::path root = tmp / "r";
  write_file(root / "big.bin", std::string(5000, 'b'));
  write_file(root / "src/a.txt", "12345");
  write_file(root / "src/deeper/b.txt", "123");
  write_file(root / "tiny", "1");
  fs::create_symlink("big.bin", root / "link");           // counted as the link itself
  fs::create_directory_symlink(tmp.path(), root / "up");  // never followed
  fs::create_hard_link(root / "big.bin", root / "src/again.bin");
  ::mkfifo((root / "pipe").c_str(), 0644);                // takes no space, no node
  write_file(root / "name\nwith newline", "xy");
  write_file(root / "bad\xff", "xyz");

  const UsageTree t = scan(root);
  EXPECT_EQ(t.root_text(), root.string());
  struct stat up {};
  ASSERT_EQ(::lstat((root / "up").c_str(), &up), 0);
  // Files, the hard link's second path, and both links by their own lengths.
  EXPECT_EQ(t.size(t.root()), 5000u + 5 + 3 + 1 + 5000 + 2 + 3 + 7 + static_cast<uint64_t>(up.st_size));
  EXPECT_EQ(t.files(t.root()), 7u);
  EXPECT_EQ(t.size(at(t, root / "src")), 5000u + 5 + 3);  // a hard link counts in full at every path
  EXPECT_EQ(t.files(at(t, root / "src")), 3u);

  const UsageNodeId link = at(t, root / "link");
  EXPECT_EQ(t.kind(link), UsageKind::Symlink);
  EXPECT_EQ(t.size(link), 7u);
  EXPECT_EQ(t.files(link), 0u);
  EXPECT_EQ(t.first_child(at(t, root / "up")), kNoUsageNode);
  EXPECT_FALSE(find_usage_node(t, (root / "pipe").string()).has_value());
  EXPECT_TRUE(find_usage_node(t, (root / "name\nwith newline").string()).has_value());
  EXPECT_TRUE(find_usage_node(t, root.string() + "/bad\xEF\xBF\xBD").has_value());

  // Largest first at every level.
  for (UsageNodeId dir : {t.root(), at(t, root / "src")}) {
    uint64_t last = UINT64_MAX;
    for (UsageNodeId c = t.first_child(dir); c != kNoUsageNode; c = t.next_sibling(c)) {
      EXPECT_LE(t.size(c), last);
      last = t.size(c);
    }
  }
}

TEST(UsageScan, OnDiskCountsAllocatedBlocks) {
  TempDir tmp;
  const fs::path file = tmp / "r/sparse";
  fs::create_directories(tmp / "r");
  const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 32 << 20), 0);
  ::close(fd);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const UsageTree apparent = scan(tmp / "r", false);
  EXPECT_EQ(apparent.size(apparent.root()), 32u << 20);
  const UsageTree on_disk = scan(tmp / "r", true);
  EXPECT_EQ(on_disk.size(on_disk.root()), static_cast<uint64_t>(st.st_blocks) * 512);
}

TEST(UsageScan, RootsThatAreNotPlainFolders) {
  TempDir tmp;
  write_file(tmp / "file.txt", "hello");
  write_file(tmp / "dir/inside", "abc");
  fs::create_directory_symlink(tmp / "dir", tmp / "dir_link");
  fs::create_symlink(tmp / "file.txt", tmp / "file_link");

  const UsageTree file = scan(tmp / "file.txt");
  EXPECT_EQ(file.kind(file.root()), UsageKind::File);
  EXPECT_EQ(file.size(file.root()), 5u);
  EXPECT_EQ(file.files(file.root()), 1u);
  EXPECT_EQ(file.first_child(file.root()), kNoUsageNode);

  // A link to a folder is followed; the root keeps the spelling it was given.
  const UsageTree via_link = scan(tmp / "dir_link");
  EXPECT_EQ(via_link.kind(via_link.root()), UsageKind::Directory);
  EXPECT_EQ(via_link.size(via_link.root()), 3u);
  EXPECT_EQ(via_link.path(via_link.first_child(via_link.root())), (tmp / "dir_link/inside").string());

  // A link to a file: the root alone, described by the link's own status.
  const UsageTree file_link = scan(tmp / "file_link");
  EXPECT_EQ(file_link.kind(file_link.root()), UsageKind::Symlink);
  EXPECT_EQ(file_link.files(file_link.root()), 0u);

  auto missing = scan_usage_tree((tmp / "missing").string(), false, {}, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "cannot stat " + (tmp / "missing").string() + ": No such file or directory");
}

// Every regular file's length and every link's own length below `root`, walked independently
// of the scan: what an apparent-size total of the files must come to.
std::pair<uint64_t, uint64_t> file_total(const fs::path& root) {
  uint64_t bytes = 0;
  uint64_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_symlink()) {
      bytes += fs::read_symlink(e.path()).native().size();
    } else if (e.is_regular_file()) {
      bytes += e.file_size();
      files += 1;
    }
  }
  return {bytes, files};
}

TEST(UsageScan, EntriesBelowTheDepthLimitAreCountedIntoTheDeepestListedFolder) {
  TempDir tmp;
  fs::path p = tmp / "r";
  // A file at every one of 20 levels, each of its own size, so a level left out shows.
  for (int i = 1; i <= 20; ++i) {
    p /= "d" + std::to_string(i);
    write_file(p / "f", std::string(static_cast<size_t>(i) * 10, 'x'));
  }
  fs::create_symlink("f", p / "link");
  const UsageTree t = scan(tmp / "r");
  const auto [bytes, files] = file_total(tmp / "r");
  EXPECT_EQ(t.size(t.root()), bytes);
  EXPECT_EQ(t.files(t.root()), files);
  EXPECT_EQ(files, 20u);

  fs::path level = tmp / "r";
  for (int i = 1; i <= 11; ++i) level /= "d" + std::to_string(i);
  const UsageNodeId twelfth = at(t, level / "d12");
  // d12 holds levels 12 to 20: listed empty, counted whole, marked as holding more.
  uint64_t below = 0;
  for (int i = 12; i <= 20; ++i) below += static_cast<uint64_t>(i) * 10;
  below += 1;  // the link's own length ("f")
  EXPECT_EQ(t.size(twelfth), below);
  EXPECT_EQ(t.files(twelfth), 9u);
  EXPECT_EQ(t.first_child(twelfth), kNoUsageNode);
  EXPECT_TRUE(t.has_unlisted(twelfth));
  EXPECT_FALSE(t.has_unlisted(at(t, level)));
  EXPECT_TRUE(prune_usage_tree(t, twelfth, 5, 0).has_more);
}

TEST(UsageScan, LookingInsideADeepFolderWalksItAndGraftsItIn) {
  TempDir tmp;
  fs::path p = tmp / "r";
  for (int i = 1; i <= 30; ++i) {
    p /= "d" + std::to_string(i);
    write_file(p / "f", std::string(100, 'x'));
  }
  UsageCache cache;
  cache.replace((tmp / "r").string(), scan(tmp / "r"));
  fs::path twelfth = tmp / "r";
  for (int i = 1; i <= 12; ++i) twelfth /= "d" + std::to_string(i);
  // The disk changed since the scan: what the new walk finds is what the tree says, up to the root.
  write_file(twelfth / "d13/new", std::string(1000, 'n'));

  auto walk = [](const std::string& folder, bool on_disk) { return scan_usage_tree(folder, on_disk, {}, {}, false); };
  // The cancel flag of a scan stopped elsewhere does not empty the folder being looked into.
  cancel_usage_scans();
  ASSERT_TRUE(cache.expand(twelfth.string(), walk));
  clear_usage_scan_cancel();

  auto shown = cache.subtree(twelfth.string(), 0);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(shown->size_bytes, 19u * 100 + 1000);
  EXPECT_EQ(shown->file_count, 20u);
  ASSERT_EQ(shown->children.size(), 2u);  // d13 and its own file
  EXPECT_EQ(shown->children[0].name, "d13");
  EXPECT_EQ(shown->children[0].size_bytes, 18u * 100 + 1000);
  auto root = cache.subtree((tmp / "r").string(), 0);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->size_bytes, 30u * 100 + 1000);
  EXPECT_EQ(root->file_count, 31u);

  // Twelve levels below the grafted folder, the next deep folder waits for its own look.
  fs::path next = twelfth;
  for (int i = 13; i <= 24; ++i) next /= "d" + std::to_string(i);
  auto deeper = cache.subtree(next.string(), 0);
  ASSERT_TRUE(deeper) << deeper.error();
  EXPECT_TRUE(deeper->has_more);
  EXPECT_TRUE(deeper->children.empty());
  EXPECT_EQ(deeper->size_bytes, 7u * 100);
  ASSERT_TRUE(cache.expand(next.string(), walk));
  EXPECT_EQ(cache.subtree(next.string(), 0)->children.size(), 2u);

  // A folder with nothing unlisted is left as it is, and no walk runs.
  bool walked = false;
  auto never = [&](const std::string& f, bool d) {
    walked = true;
    return walk(f, d);
  };
  ASSERT_TRUE(cache.expand((tmp / "r/d1").string(), never));
  EXPECT_FALSE(walked);
}

TEST(UsageScan, ExcludedEntriesAreLeftOutButStillCounted) {
  TempDir tmp;
  const fs::path root = tmp / "r";
  write_file(root / "keep/a", "1234");
  write_file(root / "skip/b", "123456");
  write_file(root / "skip/deeper/c", "12");
  write_file(root / "single.log", "12345678");

  Events plain_events;
  Events excluded_events;
  const UsageTree plain = scan(root, false, {}, &plain_events);
  const UsageTree t = scan(root, false, {(root / "skip").string(), (root / "single.log/").string()}, &excluded_events);
  EXPECT_FALSE(find_usage_node(t, (root / "skip").string()).has_value());
  EXPECT_FALSE(find_usage_node(t, (root / "single.log").string()).has_value());
  EXPECT_EQ(t.size(t.root()), 4u);
  EXPECT_EQ(t.files(t.root()), 1u);
  ASSERT_FALSE(excluded_events.seen.empty());
  EXPECT_EQ(excluded_events.seen.back().scanned_items, plain_events.seen.back().scanned_items);
  EXPECT_EQ(excluded_events.seen.back().bytes_so_far, 4u);

  // A root inside an excluded folder leaves nothing but the root itself.
  const UsageTree inside = scan(root / "skip", false, {root.string()});
  EXPECT_EQ(inside.first_child(inside.root()), kNoUsageNode);
}

TEST(UsageScan, AnUnreadableFolderIsShownEmptyAndCounted) {
  TempDir tmp;
  const fs::path root = tmp / "r";
  write_file(root / "open/a", "1234");
  write_file(root / "shut/secret", "123456");
  for (const fs::path& p : {tmp.path(), root, root / "open"}) ::chmod(p.c_str(), 0755);
  ::chmod((root / "shut").c_str(), 0);
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "plain");
    // unreadable * 1000 + root size * 10 + (the shut folder is present, empty)
    const int answer = test::run_without_privileges([&] {
      std::optional<ScopedEagerSplitting> eager;
      if (split) eager.emplace();
      Events events;
      auto r = scan_usage_tree(root.string(), false, {}, events.fn());
      if (!r || events.seen.empty()) return 255;
      const auto shut = find_usage_node(*r, (root / "shut").string());
      const bool shown_empty = shut && r->size(*shut) == 0 && r->first_child(*shut) == kNoUsageNode;
      return static_cast<int>(events.seen.back().unreadable_count * 100 + r->size(r->root()) * 10 + shown_empty);
    });
    ASSERT_NE(answer, -1);
    EXPECT_EQ(answer, 100 + 40 + 1);
  }
}

TEST(UsageScan, CancellingLeavesTheRootAloneAndStillEndsWithTheLastEvent) {
  TempDir tmp;
  const fs::path root = tmp / "r";
  for (int i = 0; i < 3000; ++i) write_file(root / ("d" + std::to_string(i % 10)) / ("f" + std::to_string(i)), "x");
  struct stat st {};
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);

  cancel_usage_scans();
  Events events;
  const UsageTree t = scan(root, false, {}, &events);
  clear_usage_scan_cancel();
  EXPECT_EQ(t.kind(t.root()), UsageKind::Directory);
  EXPECT_EQ(t.first_child(t.root()), kNoUsageNode);
  EXPECT_EQ(t.size(t.root()), static_cast<uint64_t>(st.st_size));
  ASSERT_FALSE(events.seen.empty());
  EXPECT_TRUE(events.seen.back().done);
  EXPECT_LT(events.seen.back().scanned_items, 3000u + 10 + 1);  // stopped before the end

  // Cleared, the same tree scans in full.
  const UsageTree full = scan(root);
  EXPECT_EQ(full.files(full.root()), 3000u);
}

TEST(UsageScan, ProgressEventsAreSparseMonotonicAndEndWithTheRoot) {
  TempDir tmp;
  const fs::path root = tmp / "r";
  for (int i = 0; i < 5000; ++i) write_file(root / ("d" + std::to_string(i % 50)) / ("f" + std::to_string(i)), "ab");
  Events events;
  const UsageTree t = scan(root, false, {}, &events);
  ASSERT_FALSE(events.seen.empty());
  const auto& last = events.seen.back();
  EXPECT_TRUE(last.done);
  EXPECT_EQ(last.current_path, root.string());
  EXPECT_EQ(last.scanned_items, 5000u + 50 + 1);
  EXPECT_EQ(last.bytes_so_far, 10000u);
  EXPECT_EQ(last.unreadable_count, 0u);
  for (size_t i = 0; i + 1 < events.seen.size(); ++i) {
    EXPECT_FALSE(events.seen[i].done);
    EXPECT_EQ(events.seen[i].current_path, "");
    EXPECT_LE(events.seen[i].scanned_items, events.seen[i + 1].scanned_items);
    EXPECT_LE(events.seen[i].bytes_so_far, events.seen[i + 1].bytes_so_far);
  }
  EXPECT_EQ(t.size(t.root()), 10000u);
}

TEST(UsageScan, AWalkSplitAcrossThreadsGivesTheSameTree) {
  TempDir tmp;
  const fs::path root = tmp / "r";
  // Equal sizes everywhere, so that child order rests on listing order alone.
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 8; ++b) {
      for (int f = 0; f < 6; ++f) {
        const fs::path dir = root / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("c" + std::to_string(f % 2));
        write_file(dir / ("f" + std::to_string(f)), std::string(static_cast<size_t>((a + b + f) % 3), 'x'));
      }
    }
  }
  fs::path deep = root / "deep";
  for (int i = 0; i < 15; ++i) write_file((deep /= "l") / "f", "yy");
  write_file(root / "skip/me", "zzz");
  fs::create_symlink("a0", root / "link");

  Events plain_events;
  Events split_events;
  const std::vector<std::string> excluded{(root / "skip").string()};
  const std::string plain = whole(scan(root, true, excluded, &plain_events));
  std::string split;
  {
    ScopedEagerSplitting eager;
    split = whole(scan(root, true, excluded, &split_events));
  }
  EXPECT_EQ(split, plain);
  EXPECT_EQ(split_events.seen.back().scanned_items, plain_events.seen.back().scanned_items);
  EXPECT_EQ(split_events.seen.back().bytes_so_far, plain_events.seen.back().bytes_so_far);

  // Statuses asked for ahead (BRIMLOCK_IO_URING=1) change nothing either, split or not.
  walk_stats::set_mode(walk_stats::Mode::Always);
  Events ahead_events;
  const std::string ahead = whole(scan(root, true, excluded, &ahead_events));
  std::string ahead_split;
  {
    ScopedEagerSplitting eager;
    ahead_split = whole(scan(root, true, excluded, &ahead_events));
  }
  walk_stats::set_mode(walk_stats::Mode::Default);
  EXPECT_EQ(ahead, plain);
  EXPECT_EQ(ahead_split, plain);
  EXPECT_EQ(ahead_events.seen.back().bytes_so_far, plain_events.seen.back().bytes_so_far);
}

}  // namespace
}  // namespace brimlock
