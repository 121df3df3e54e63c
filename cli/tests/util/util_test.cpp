// Text, path, home, walker, size and time helpers, and atomic file replacement.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "fixture.h"
#include "util/dir_size.h"
#include "util/files.h"
#include "util/home.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/time.h"
#include "util/walk.h"

namespace brimlock {
namespace {

using test::make_dir;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

const std::string kFffd = "\xEF\xBF\xBD";

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubsequence) {
  struct Case {
    std::string in, out;
    bool valid;
  };
  const Case cases[] = {
      {"plain", "plain", true},
      {"caf\xC3\xA9 \xF0\x9F\x93\xA6", "caf\xC3\xA9 \xF0\x9F\x93\xA6", true},
      {"a\xFF" "b", "a" + kFffd + "b", false},
      {"\xC0\xAF", kFffd + kFffd, false},                  // overlong form: two bad bytes
      {"\xED\xA0\x80", kFffd + kFffd + kFffd, false},      // UTF-16 surrogate
      {"x\xE2\x82", "x" + kFffd, false},                   // truncated at the end: one
      {"\xE2\x82" "A", kFffd + "A", false},                // truncated before ASCII
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd, false},  // above U+10FFFF
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
  }
}

// Numbers are read the C locale's way whatever the process's locale, and only a whole number
// is one.
// Names shown on a terminal or in a message: nothing in them can move the cursor, clear the
// screen or set a title; text stays as it is.
TEST(EscapedText, ControlBytesAndInvalidUtf8AreShownEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain/name", "plain/name"},
      {"caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93"},
      {"\x1b]0;owned\x07\x1b[2J", "\\e]0;owned\\x07\\e[2J"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"bad\xff\xfe", "bad\\xff\\xfe"},
      {"cut\xE2\x9C", "cut\\xe2\\x9c"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& [given, shown] : cases) {
    EXPECT_EQ(escaped_text(given), shown) << given;
  }
}

TEST(ParseDecimal, ReadsWholeCLocaleNumbersOnly) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"12", 12.0}, {"-12.5", -12.5}, {"0.25", 0.25}, {".5", 0.5}, {"3e2", 300.0}, {"1E-3", 0.001},
      {"", std::nullopt}, {"-", std::nullopt}, {"+1", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"1,5", std::nullopt}, {"0x10", std::nullopt}, {"12abc", std::nullopt},
      {"1e999", std::nullopt},  // too large to hold
  };
  // A locale that writes "1,5": reading must not follow it. Not every machine has one.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  const bool comma_locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  for (const auto& c : cases) {
    EXPECT_EQ(parse_decimal(c.text), c.value) << c.text << (comma_locale ? " (de_DE)" : "");
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_TRUE(std::isinf(*parse_decimal("inf")));
}

TEST(Paths, ComponentWiseEquality) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/a/b", "/a/b/", true},   {"/a//b", "/a/b", true},   {"/a/./b", "/a/b", true},
      {"/a/b", "/a/B", false},   {"/a/b", "a/b", false},    {"/a/b/..", "/a", false},
      {"/", "//", true},         {"./a", "a", false},       {"", "", true},
      {"/a/bc", "/a/b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_path(std::string_view(c.a), std::string_view(c.b)), c.same) << c.a << " vs " << c.b;
}

TEST(Paths, StartsWithAndLiesBelow) {
  struct Case {
    const char* path;
    const char* base;
    bool starts, below;
  };
  const Case cases[] = {
      {"/a/b/c", "/a/b", true, true},
      {"/a/b", "/a/b/", true, false},
      {"/a/bc", "/a/b", false, false},
      {"/a", "/a/b", false, false},
      {"/x/y", "/", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_starts_with(std::string_view(c.path), std::string_view(c.base)), c.starts) << c.path;
    EXPECT_EQ(lies_below(c.path, c.base), c.below) << c.path;
  }
}

TEST(Paths, ExpandTildeOnlyForLeadingTildeSlash) {
  ScopedEnv home("HOME", "/home/ann");
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"~/code", "/home/ann/code"}, {"~/", "/home/ann/"},   {"~", "~"},
      {"~bob/code", "~bob/code"},    {"/abs/~/x", "/abs/~/x"}, {"rel/x", "rel/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_tilde(c.in).string(), c.out) << c.in;
  EXPECT_EQ(expand_paths({"~/a", "/b"}), (std::vector<fs::path>{"/home/ann/a", "/b"}));
}

TEST(Home, LookupsDifferOnOddHomeValues) {
  {
    ScopedEnv home("HOME", "/home/ann/");
    EXPECT_EQ(home_env().value(), "/home/ann/");  // exactly as set
    EXPECT_EQ(home_dir()->string(), "/home/ann/");
  }
  {
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(home_env().error(), "HOME is not set");
  }
  {
    ScopedEnv home("HOME", "\xFF");
    EXPECT_EQ(home_env().error(), "HOME is not set");
  }
  for (const char* odd : {"", "/", "relative/home"}) {
    ScopedEnv home("HOME", odd);
    // The strict lookup refuses these and falls back to the user database.
    auto h = home_dir();
    if (h) {
      EXPECT_NE(h->string(), odd);
      EXPECT_TRUE(h->string().starts_with("/"));
    }
  }
  {
    ScopedEnv home("HOME", "relative/home");
    EXPECT_EQ(os_home_dir()->string(), "relative/home");  // the system lookup takes HOME as it is
  }
}

// A fixture tree with known byte counts: "hello" + "go" + 10 bytes = 17 in regular files.
struct Tree {
  TempDir dir;
  Tree() {
    write_file(dir / "root/a.txt", "hello");
    write_file(dir / "root/sub/b.txt", "go");
    write_file(dir / "root/sub/deep/c.bin", "0123456789");
    make_dir(dir / "root/empty");
    write_file(dir / "outside/big.bin", std::string(1000, 'x'));
    fs::create_directory_symlink(dir / "outside", dir / "root/link_to_outside");
    fs::create_symlink(dir / "outside/big.bin", dir / "root/sub/link_to_big");
  }
  fs::path root() const { return dir / "root"; }
};

struct Recorded {
  std::vector<std::string> events;  // "enter:rel" / "leave:rel"
  std::map<std::string, EntryType> types;
};

std::string rel(const fs::path& root, std::string_view p) {
  std::string s(p);
  const std::string r = root.string();
  return s == r ? "." : s.substr(r.size() + 1);
}

Recorded record(const fs::path& root, WalkOptions opts = {}, std::set<std::string> skip = {}) {
  Recorded out;
  FnVisitor v(
      [&](const WalkEntry& e) {
        const std::string r = rel(root, e.path);
        out.events.push_back("enter:" + r);
        out.types[r] = e.type;
        return skip.count(r) ? WalkAction::Skip : WalkAction::Continue;
      },
      [&](const WalkEntry& e) {
        out.events.push_back("leave:" + rel(root, e.path));
        return WalkAction::Continue;
      });
  walk(root, opts, v);
  return out;
}

size_t index_of(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

TEST(Walk, VisitsEverythingOnceWithoutFollowingLinks) {
  Tree t;
  auto r = record(t.root());
  EXPECT_EQ(r.types.size(), 9u);  // root, 3 files, 3 dirs below root, 2 links
  EXPECT_EQ(r.types["."], EntryType::Directory);
  EXPECT_EQ(r.types["link_to_outside"], EntryType::Symlink);
  EXPECT_EQ(r.types["sub/link_to_big"], EntryType::Symlink);
  EXPECT_EQ(r.types["sub/deep/c.bin"], EntryType::Regular);
  EXPECT_EQ(r.types.count("link_to_outside/big.bin"), 0u);
  // Post-order: contents come before a directory's leave; the root leaves last.
  EXPECT_LT(index_of(r.events, "enter:sub/deep/c.bin"), index_of(r.events, "leave:sub/deep"));
  EXPECT_LT(index_of(r.events, "leave:sub/deep"), index_of(r.events, "leave:sub"));
  EXPECT_EQ(r.events.back(), "leave:.");
  EXPECT_LT(index_of(r.events, "enter:sub"), index_of(r.events, "enter:sub/b.txt"));
  // Every directory (root, sub, sub/deep, empty) is left exactly once, links and files never.
  EXPECT_EQ(std::count_if(r.events.begin(), r.events.end(), [](auto& e) { return e.starts_with("leave:"); }), 4);
}

TEST(Walk, DepthLimitAndPruning) {
  Tree t;
  auto limited = record(t.root(), WalkOptions{.max_depth = 1});
  EXPECT_EQ(limited.types.count("sub"), 1u);
  EXPECT_EQ(limited.types.count("sub/b.txt"), 0u);
  // A directory at the limit is yielded and left, but not entered.
  EXPECT_EQ(index_of(limited.events, "leave:sub"), index_of(limited.events, "enter:sub") + 1);

  auto root_only = record(t.root(), WalkOptions{.max_depth = 0});
  EXPECT_EQ(root_only.events, (std::vector<std::string>{"enter:.", "leave:."}));

  auto pruned = record(t.root(), {}, {"sub"});
  EXPECT_EQ(pruned.types.count("sub"), 1u);
  EXPECT_EQ(pruned.types.count("sub/b.txt"), 0u);
  EXPECT_EQ(index_of(pruned.events, "leave:sub"), pruned.events.size());  // skipped: no leave
}

TEST(Walk, FollowsARootLinkAndStopsOnRequest) {
  Tree t;
  fs::create_directory_symlink(t.root(), t.dir / "root_link");
  auto via_link = record(t.dir / "root_link");
  EXPECT_EQ(via_link.types["."], EntryType::Directory);
  EXPECT_EQ(via_link.types.count("sub/deep/c.bin"), 1u);

  int seen = 0;
  FnVisitor stopper([&](const WalkEntry&) { return ++seen == 3 ? WalkAction::Stop : WalkAction::Continue; });
  walk(t.root(), {}, stopper);
  EXPECT_EQ(seen, 3);
}

TEST(Walk, ReportsAMissingRootAsAnError) {
  TempDir d;
  struct V : WalkVisitor {
    int entered = 0, errors = 0, last_err = 0;
    WalkAction enter(const WalkEntry&) override { return ++entered, WalkAction::Continue; }
    WalkAction error(std::string_view, size_t, int err) override { return ++errors, last_err = err, WalkAction::Continue; }
  } v;
  walk(d / "missing", {}, v);
  EXPECT_EQ(v.entered, 0);
  EXPECT_EQ(v.errors, 1);
  EXPECT_EQ(v.last_err, ENOENT);
}

TEST(Walk, HandlesTreesDeeperThanTheDescriptorLimitWouldSuggest) {
  TempDir d;
  // 300 levels: deep enough to catch recursion or descriptor leaks, cheap to build.
  fs::path p = d / "deep";
  std::string rel_path;
  for (int i = 0; i < 300; ++i) rel_path += "d/";
  make_dir(p / rel_path);
  write_file(p / rel_path / "leaf", "x");
  EXPECT_EQ(dir_size(p).files, 1u);
  EXPECT_EQ(dir_size(p).bytes, 1u);
}

TEST(DirSize, CountsRegularFilesBelowWithoutFollowingLinks) {
  Tree t;
  DirSize s = dir_size(t.root());
  EXPECT_EQ(s.bytes, 17u);
  EXPECT_EQ(s.files, 3u);

  // A hard link counts once per link.
  fs::create_hard_link(t.root() / "a.txt", t.root() / "a_again.txt");
  EXPECT_EQ(dir_size(t.root()).bytes, 22u);

  // The start path itself is followed when it is a link, to a directory or a file.
  fs::create_directory_symlink(t.root() / "sub", t.dir / "sub_link");
  EXPECT_EQ(dir_size(t.dir / "sub_link").bytes, 12u);
  EXPECT_EQ(dir_size(t.dir / "outside/big.bin").bytes, 1000u);
  EXPECT_EQ(dir_size(t.root() / "sub/link_to_big").files, 1u);

  EXPECT_EQ(dir_size(t.dir / "missing").bytes, 0u);
  EXPECT_EQ(dir_size(t.dir / "missing").files, 0u);
}

TEST(DirSize, AllocatedSizeCountsBlocksNotLength) {
  TempDir d;
  const fs::path sparse = d / "vm/disk.img";
  make_dir(d / "vm");
  {
    const int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 64 << 20), 0);  // 64 MiB apparent, nothing written
    ASSERT_EQ(pwrite(fd, "x", 1, 0), 1);
    close(fd);
  }
  struct stat st {};
  ASSERT_EQ(stat(sparse.c_str(), &st), 0);
  const DirSize apparent = dir_size(d / "vm");
  const DirSize allocated = allocated_size(d / "vm");
  EXPECT_EQ(apparent.bytes, 64u << 20);
  EXPECT_EQ(allocated.bytes, static_cast<uint64_t>(st.st_blocks) * 512);
  EXPECT_LT(allocated.bytes, apparent.bytes);
  EXPECT_EQ(allocated.files, 1u);
}

// What killed saves leave next to a target, and what the next save does with it.
class AtomicWrite : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path target() const { return dir / "config.toml"; }

  // Sets the last change of `path` itself (a link is not followed) to `age` ago.
  static void backdate(const fs::path& path, std::chrono::seconds age) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec times[2] = {{now.tv_sec - age.count(), 0}, {now.tv_sec - age.count(), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  fs::path leftover(std::string_view name, std::chrono::seconds age) {
    const fs::path p = dir / name;
    write_file(p, "half a file");
    backdate(p, age);
    return p;
  }
};

TEST_F(AtomicWrite, ASuccessfulSaveRemovesOnlyStaleTemporaryFilesOfItsTarget) {
  using std::chrono::seconds;
  struct Case {
    const char* name;
    seconds age;
    bool removed;
  };
  const Case cases[] = {
      {".config.toml.tmp-Ab12Cd", seconds(120), true},
      {".config.toml.tmp-zzzzzz", seconds(86400), true},
      {".config.toml.tmp-Xy34Ef", seconds(0), false},   // a save may still be writing it
      {".config.toml.tmp-Xy34Eg", seconds(30), false},
      {".other.toml.tmp-Ab12Cd", seconds(120), false},  // another target's
      {".config.toml.bak.tmp-Ab12Cd", seconds(120), false},
      {".config.tmp-Ab12Cd", seconds(120), false},
      {"config.toml.bak", seconds(120), false},
      {"config.toml.tmp-Ab12Cd", seconds(120), false},  // no leading dot
      {".config.toml.tmp-Ab12C", seconds(120), false},  // not what mkostemp() fills in
      {".config.toml.tmp-Ab12Cde", seconds(120), false},
      {".config.toml.tmp-Ab12C.", seconds(120), false},
      {".config.toml.tmp-Ab12Cd.keep", seconds(120), false},
  };
  for (const auto& c : cases) leftover(c.name, c.age);
  // Named like ours but not regular files: a folder, and a link to a stale-looking file.
  make_dir(dir / ".config.toml.tmp-Dir123");
  backdate(dir / ".config.toml.tmp-Dir123", seconds(120));
  const fs::path elsewhere = leftover("precious.toml", seconds(120));
  fs::create_symlink(elsewhere, dir / ".config.toml.tmp-Lnk123");
  backdate(dir / ".config.toml.tmp-Lnk123", seconds(120));

  ASSERT_TRUE(write_file_atomically(target(), "new = true\n", 0644));

  EXPECT_EQ(test::read_file(target()), "new = true\n");
  for (const auto& c : cases) EXPECT_EQ(test::exists_here(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / ".config.toml.tmp-Dir123"));
  EXPECT_TRUE(fs::is_symlink(dir / ".config.toml.tmp-Lnk123"));
  EXPECT_EQ(test::read_file(elsewhere), "half a file");
  // The target is the only new entry: this save left no temporary file of its own.
  std::set<std::string> expected = {"config.toml", "precious.toml", ".config.toml.tmp-Dir123", ".config.toml.tmp-Lnk123"};
  for (const auto& c : cases) {
    if (!c.removed) expected.insert(c.name);
  }
  std::set<std::string> present;
  for (const auto& e : fs::directory_iterator(dir.path())) present.insert(e.path().filename().string());
  EXPECT_EQ(present, expected);
}

TEST_F(AtomicWrite, AFailedSaveRemovesNothing) {
  const fs::path stale = leftover(".config.toml.tmp-Ab12Cd", std::chrono::seconds(120));
  write_file(target() / "occupied", "x");  // a folder in the way: the rename fails
  auto r = write_file_atomically(target(), "new = true\n", 0644);
  ASSERT_FALSE(r);
  EXPECT_TRUE(test::exists_here(stale));
  EXPECT_EQ(test::read_file(stale), "half a file");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);  // the stale file and the folder; no new temporary file
}

TEST(Time, LocalTimeHonoursTz) {
  const std::time_t t = 1700000000;  // 2023-11-14 22:13:20 UTC
  {
    ScopedEnv tz("TZ", "UTC0");
    EXPECT_EQ(format_local_time(t, "%Y-%m-%d %H:%M:%S"), "2023-11-14 22:13:20");
  }
  {
    ScopedEnv tz("TZ", "JST-9");
    EXPECT_EQ(format_local_time(t, "%Y-%m-%d %H:%M:%S"), "2023-11-15 07:13:20");
  }
  const uint64_t a = monotonic_ms();
  EXPECT_GE(monotonic_ms(), a);
}

}  // namespace
}  // namespace brimlock
