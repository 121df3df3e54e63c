// The walker against a plain reference walk (std::filesystem's iterator, links not followed):
// the same entries with the same types on trees with links, odd names and a large folder, and
// walks nested inside a visitor reading their own directories correctly. This build's
// directory reader is what the walks here use (a portable build runs them on readdir); on
// Linux the two readers are also compared directly.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>
#include <thread>
#include <tuple>
#include <set>
#include <string>
#include <utility>

#include "fixture.h"
#include "util/dir_reader.h"
#include "util/dir_size.h"
#include "util/walk_stats_linux.h"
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

#if defined(__linux__)
// Lists one directory with a reader, "." and ".." left out; `level` picks the reader's slice.
template <typename Reader>
std::multiset<std::pair<std::string, ListedType>> read_all(const fs::path& dir, size_t level, int* error = nullptr) {
  std::multiset<std::pair<std::string, ListedType>> out;
  Reader reader(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), level);
  ListedEntry e;
  int err = 0;
  while (reader.next(e, err)) {
    const std::string name = e.name;
    if (name != "." && name != "..") out.emplace(name, e.type);
  }
  if (error) *error = err;
  return out;
}

// Linux's getdents64 reader and the portable readdir one give the same entries with the same
// types, in the large slices of shallow levels and the small ones of deep levels alike.
TEST(DirReaders, BothReadersListTheSameEntries) {
  test::TempDir tmp;
  const fs::path dir = tmp / "d";
  test::make_dir(dir / "sub");
  test::write_file(dir / "file", "x");
  test::write_file(dir / (std::string("bad\xff") + "name"), "x");
  test::write_file(dir / std::string(255, 'n'), "x");
  fs::create_symlink("missing", dir / "link");
  ::mkfifo((dir / "fifo").c_str(), 0644);
  for (int i = 0; i < 3000; ++i) test::write_file(dir / ("many-" + std::to_string(i)), "");

  for (const size_t level : {size_t{0}, size_t{200}}) {
    const auto fast = read_all<getdents_reader::DirReader>(dir, level);
    const auto portable = read_all<readdir_reader::DirReader>(dir, level);
    EXPECT_EQ(fast.size(), 3006u) << "level " << level;
    EXPECT_TRUE(fast == portable) << "level " << level;
    EXPECT_EQ(fast.count({"sub", ListedType::Directory}), 1u);
    EXPECT_EQ(fast.count({"link", ListedType::Symlink}), 1u);
    EXPECT_EQ(fast.count({"fifo", ListedType::Other}), 1u);
  }
}

// A reader made while another is part way through its directory (a deeper level, or a walk
// started from a visitor) must not disturb what the first one has yet to hand out.
TEST(DirReaders, AReaderMadeMidListingLeavesTheFirstIntact) {
  test::TempDir tmp;
  for (int i = 0; i < 2000; ++i) test::write_file(tmp / "outer" / ("o" + std::to_string(i)), "");
  for (int i = 0; i < 2000; ++i) test::write_file(tmp / "inner" / ("i" + std::to_string(i)), "");
  getdents_reader::DirReader outer(::open((tmp / "outer").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0);
  std::set<std::string> seen;
  ListedEntry e;
  int err = 0;
  for (int i = 0; i < 10 && outer.next(e, err); ++i) seen.insert(e.name);
  EXPECT_EQ(read_all<getdents_reader::DirReader>(tmp / "inner", 1).size(), 2000u);
  while (outer.next(e, err)) seen.insert(e.name);
  EXPECT_EQ(err, 0);
  seen.erase(".");
  seen.erase("..");
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_TRUE(seen.contains("o0") && seen.contains("o1999"));
}

// Listing a directory's first entries ahead leaves it to a reader made afterwards to go on
// after them: together they give every entry once, whether the first read holds a few long
// names or many short ones.
TEST(DirReaders, ListingAheadThenReadingGivesEveryEntryOnce) {
  test::TempDir tmp;
  for (int i = 0; i < 40; ++i) test::write_file(tmp / "long" / (std::to_string(i) + std::string(200, 'n')), "");
  for (int i = 0; i < 400; ++i) test::write_file(tmp / "short" / std::to_string(i), "");
  test::make_dir(tmp / "empty");
  for (const auto& [name, total] : {std::pair{"long", 40u}, std::pair{"short", 400u}, std::pair{"empty", 0u}}) {
    const int fd = ::open((tmp / name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::multiset<std::string> seen;
    bool at_end = true;
    size_t first = 0;
    EXPECT_EQ(getdents_reader::DirReader::list_first(fd, [&](const ListedEntry& e) { seen.insert(e.name), ++first; }, at_end), 0);
    EXPECT_FALSE(at_end) << name;  // "." and ".." at least
    EXPECT_LE(first, 32u) << name;
    getdents_reader::DirReader rest(fd, 0);
    ListedEntry e;
    int err = 0;
    while (rest.next(e, err)) seen.insert(e.name);
    EXPECT_EQ(err, 0);
    seen.erase(".");
    seen.erase("..");
    EXPECT_EQ(seen.size(), total) << name;
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size()) << name << ": an entry twice";
  }
}

TEST(DirReaders, AnUnopenableDirectoryIsAnErrorNotAnEmptyListing) {
  int err = 0;
  EXPECT_TRUE(read_all<readdir_reader::DirReader>("/nonexistent-folder", 0, &err).empty());
  EXPECT_NE(err, 0);
  // -1 is no directory: both readers say so rather than listing nothing.
  getdents_reader::DirReader bad(-1, 0);
  ListedEntry e;
  EXPECT_FALSE(bad.next(e, err));
  EXPECT_EQ(err, EBADF);
}
#endif

// Every entry the walk meets with the status it hands the visitor (nothing for entries it
// cannot read), and each error it reports.
struct StatusWalk {
  std::map<std::string, std::tuple<EntryType, mode_t, off_t, blkcnt_t, ino_t, nlink_t, int64_t>> entries;
  std::multiset<std::pair<std::string, int>> errors;
  bool operator==(const StatusWalk&) const = default;
};

StatusWalk status_walk(const fs::path& root, StatusNeeds needs) {
  class Visitor final : public WalkVisitor {
   public:
    StatusWalk out;
    WalkAction enter(const WalkEntry& e) override {
      if (e.depth == 0) return WalkAction::Continue;
      const bool wanted = e.type != EntryType::Directory || needs == StatusNeeds::All;
      const struct stat* st = wanted ? e.status() : nullptr;
      if (!wanted) {
        out.entries[std::string(e.path)] = {e.type, 0, 0, 0, 0, 0, 0};
      } else if (st) {
        out.entries[std::string(e.path)] = {e.type, st->st_mode, st->st_size, st->st_blocks, st->st_ino, st->st_nlink,
                                            int64_t{st->st_mtim.tv_sec} * 1'000'000'000 + st->st_mtim.tv_nsec};
      } else {
        out.errors.emplace(std::string(e.path), errno);
      }
      return WalkAction::Continue;
    }
    WalkAction error(std::string_view path, size_t, int err) override {
      out.errors.emplace(std::string(path), err);
      return WalkAction::Continue;
    }
    StatusNeeds needs = StatusNeeds::OnDemand;
  } v;
  v.needs = needs;
  walk(root, {.max_depth = std::nullopt, .follow_root = true, .statuses = needs}, v);
  return v.out;
}

// The statuses read ahead in batches (through io_uring where the system allows it) are those
// read one by one: on links, hard links, FIFOs, odd names, a deep chain and a large folder,
// for both ways a visitor can announce what it reads, and the folder sizes built on them.
TEST(WalkStatuses, ReadAheadGivesWhatOneByOneGives) {
  test::TempDir tmp;
  const fs::path root = tmp / "tree";
  test::write_file(root / "a/b/file", "12345");
  fs::create_hard_link(root / "a/b/file", root / "a/hard");
  fs::create_directory_symlink(tmp.path(), root / "loop");
  fs::create_symlink(root / "missing", root / "dangling");
  ::mkfifo((root / "fifo").c_str(), 0644);
  test::write_file(root / (std::string("bad\xff\xfe") + "name") / "g", "x");
  fs::path deep = root / "deep";
  for (int i = 0; i < 150; ++i) {
    deep /= "l" + std::to_string(i);
    test::write_file(deep / "f", std::string(static_cast<size_t>(i % 7), 'x'));
  }
  for (int i = 0; i < 50000; ++i) test::write_file(root / "big" / ("e" + std::to_string(i)), i % 3 == 0 ? "abc" : "");

  for (const StatusNeeds needs : {StatusNeeds::NonDirectories, StatusNeeds::All}) {
    walk_stats::set_mode(walk_stats::Mode::Never);
    const StatusWalk one_by_one = status_walk(root, needs);
    const DirSize plain_size = dir_size(root);
    walk_stats::set_mode(walk_stats::Mode::Always);
    const StatusWalk read_ahead = status_walk(root, needs);
    const DirSize batched_size = dir_size(root);
    EXPECT_EQ(read_ahead.entries.size(), one_by_one.entries.size());
    EXPECT_TRUE(read_ahead == one_by_one) << "needs " << static_cast<int>(needs);
    EXPECT_EQ(batched_size.bytes, plain_size.bytes);
    EXPECT_EQ(batched_size.files, plain_size.files);
  }
  EXPECT_EQ(dir_size(root / "big").bytes, 16667u * 3);
  if (!walk_stats::active_here()) std::cout << "[ note ] io_uring is not available here: both ways read one by one\n";
  walk_stats::set_mode(walk_stats::Mode::Default);
}

// What a walk saw, in order: each entry with its status as handed to the visitor.
struct OrderedWalk {
  std::vector<std::string> order;
  StatusWalk statuses;
  bool threw = false;
  bool operator==(const OrderedWalk&) const = default;
};

struct ReadAheadCase {
  const char* what;
  StatusNeeds needs;
  std::optional<size_t> max_depth;
  size_t stop_after;   // entries; 0 for never
  size_t throw_after;  // entries; 0 for never
};

OrderedWalk ordered_walk(const fs::path& root, const ReadAheadCase& c) {
  OrderedWalk out;
  size_t seen = 0;
  FnVisitor v([&](const WalkEntry& e) {
    if (e.depth == 0) return WalkAction::Continue;
    out.order.emplace_back(e.path);
    ++seen;
    if (c.throw_after != 0 && seen == c.throw_after) throw std::runtime_error("visitor failed");
    if (const struct stat* st = e.type != EntryType::Directory ? e.status() : nullptr) {
      out.statuses.entries[std::string(e.path)] = {e.type, st->st_mode, st->st_size, st->st_blocks, st->st_ino, st->st_nlink, 0};
    }
    // Folders the visitor hands elsewhere: listed ahead by the walk, never entered.
    if (e.type == EntryType::Directory && e.name.starts_with("skip")) return WalkAction::Skip;
    return c.stop_after != 0 && seen == c.stop_after ? WalkAction::Stop : WalkAction::Continue;
  });
  try {
    walk(root, {.max_depth = c.max_depth, .follow_root = true, .statuses = c.needs}, v);
  } catch (const std::runtime_error&) {
    out.threw = true;
  }
  return out;
}

// Statuses asked for ahead and folders listed ahead change nothing a visitor sees, also where
// the visitor skips folders the walk listed ahead, the depth limit stops it, it stops the walk
// or throws part way (with answers still out); and a thread's next walk after that is whole.
TEST(WalkStatuses, ListingAheadChangesNothingTheVisitorSees) {
  test::TempDir tmp;
  const fs::path root = tmp / "tree";
  // More folders in one place than are listed ahead at once, some of them skipped.
  for (int i = 0; i < 200; ++i) {
    const std::string name = (i % 9 == 0 ? "skip" : "d") + std::to_string(i);
    for (int f = 0; f < 4; ++f) test::write_file(root / "wide" / name / ("f" + std::to_string(f)), std::string(static_cast<size_t>(f), 'x'));
  }
  // Folders whose first read holds only a few of their long names.
  for (int i = 0; i < 5; ++i) {
    for (int f = 0; f < 60; ++f) test::write_file(root / "long" / ("l" + std::to_string(i)) / (std::to_string(f) + std::string(180, 'n')), "abc");
  }
  for (int i = 0; i < 30; ++i) test::make_dir(root / "empty" / ("e" + std::to_string(i)));
  fs::path deep = root / "deep";
  for (int i = 0; i < 40; ++i) {
    deep /= "l" + std::to_string(i);
    test::write_file(deep / "f", "x");
  }

  const ReadAheadCase cases[] = {
      {"whole", StatusNeeds::NonDirectories, std::nullopt, 0, 0},
      {"every status", StatusNeeds::All, std::nullopt, 0, 0},
      {"depth limit", StatusNeeds::All, 3, 0, 0},
      {"stopped", StatusNeeds::NonDirectories, std::nullopt, 500, 0},
      {"stopped deep", StatusNeeds::All, std::nullopt, 1400, 0},
      {"visitor threw", StatusNeeds::NonDirectories, std::nullopt, 0, 700},
  };
  const ReadAheadCase whole = cases[0];
  walk_stats::set_mode(walk_stats::Mode::Never);
  const OrderedWalk reference_whole = ordered_walk(root, whole);
  for (const ReadAheadCase& c : cases) {
    walk_stats::set_mode(walk_stats::Mode::Never);
    const OrderedWalk one_by_one = ordered_walk(root, c);
    walk_stats::set_mode(walk_stats::Mode::Always);
    const OrderedWalk ahead = ordered_walk(root, c);
    EXPECT_GT(one_by_one.order.size(), 0u) << c.what;
    EXPECT_EQ(ahead.order, one_by_one.order) << c.what;
    EXPECT_TRUE(ahead == one_by_one) << c.what;
    EXPECT_TRUE(ordered_walk(root, whole) == reference_whole) << "the walk after " << c.what;
  }
  // The four at the top; the wide folders and the files of the 177 not skipped; the long ones;
  // the empty ones; the chain.
  EXPECT_EQ(reference_whole.order.size(), 4u + 200 + 177 * 4 + 5 + 5 * 60 + 30 + 40 * 2);
  if (!walk_stats::active_here()) std::cout << "[ note ] io_uring is not available here: both ways read one by one\n";
  walk_stats::set_mode(walk_stats::Mode::Default);
}

// Unreadable folders, seen by a user the modes bind: reported once, the same way both ways.
TEST(WalkStatuses, UnreadableFoldersReportTheSameBothWays) {
  test::TempDir tmp;
  const fs::path root = tmp / "tree";
  test::write_file(root / "open/a", "1234");
  test::write_file(root / "shut/c", "secret");
  test::write_file(root / "open/deeper/shut/d", "secret");
  for (const fs::path& p : {tmp.path(), root, root / "open", root / "open/deeper"}) ::chmod(p.c_str(), 0755);
  ::chmod((root / "shut").c_str(), 0);
  ::chmod((root / "open/deeper/shut").c_str(), 0);
  // errors * 16 + entries (an exit status holds 8 bits), from a process where the modes bind.
  auto count = [&](bool batched) {
    return test::run_without_privileges([&] {
      walk_stats::set_mode(batched ? walk_stats::Mode::Always : walk_stats::Mode::Never);
      const StatusWalk w = status_walk(root, StatusNeeds::All);
      return static_cast<int>(std::min<size_t>(w.errors.size(), 15) * 16 + std::min<size_t>(w.entries.size(), 15));
    });
  };
  const int plain = count(false);
  ASSERT_NE(plain, -1);
  EXPECT_EQ(plain / 16, 2);  // the two shut folders
  EXPECT_EQ(plain % 16, 5);  // open, open/a, open/deeper, open/deeper/shut, shut
  EXPECT_EQ(count(true), plain);
}

// BRIMLOCK_IO_URING=1 makes every walk that announces its statuses batch them, =0 none, and
// without it each walk does as it prefers; the sizes are the same every way.
TEST(WalkStatuses, TheEnvironmentChoosesWhichWalksBatch) {
  test::TempDir tmp;
  for (int i = 0; i < 100; ++i) test::write_file(tmp / "d" / ("f" + std::to_string(i)), "ab");
  walk_stats::set_mode(walk_stats::Mode::Always);
  const bool available = walk_stats::active_here();
  walk_stats::set_mode(walk_stats::Mode::Default);
  struct Case {
    const char* value;  // nullptr: not set
    bool preferring;    // whether a walk that prefers batching batches
    bool other;         // whether one that prefers reading one by one does
  };
  for (const Case& c : {Case{"0", false, false}, Case{"1", available, available}, Case{nullptr, available, false}}) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      if (c.value != nullptr) {
        ::setenv("BRIMLOCK_IO_URING", c.value, 1);
      } else {
        ::unsetenv("BRIMLOCK_IO_URING");
      }
      int code = 0;
      // A thread that has not walked yet reads the setting when it walks.
      std::thread t([&] {
        const DirSize s = dir_size(tmp / "d");
        const bool preferring = walk_stats::StatBatcher::for_this_thread(true) != nullptr;
        const bool other = walk_stats::StatBatcher::for_this_thread(false) != nullptr;
        code = s.bytes != 200 || s.files != 100 ? 3 : preferring != c.preferring ? 1 : other != c.other ? 2 : 0;
      });
      t.join();
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << (c.value ? c.value : "unset")
                                      << ": 1 the preferring walk, 2 the other walk chose wrong; 3 wrong size";
  }
}

}  // namespace
}  // namespace brimlock
