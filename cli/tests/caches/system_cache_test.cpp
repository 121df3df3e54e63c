// System cache categories on a fake home: each category's rule (thresholds, real directories,
// browser places as whole items, the Trash, the Downloads age cut-off, Mail's caches), the
// largest-first order, the scan's shape, and cleaning — dry runs, real removals, the Trash
// setting and protected paths.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "artifacts/catalogue.h"
#include "caches/system/system_cache.h"
#include "config/config.h"
#include "fixture.h"
#include "util/paths.h"
#include "util/time.h"
#include "util/size_text.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::save_use_trash;
using test::Capture;
using test::captured;
using test::exists_here;
using test::make_dir;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// The size thresholds below are tested one byte around this value: exactly 1048576 bytes is not
// listed and 1048577 is. The constant is unsigned and 64 bits wide like the item sizes, so sums
// such as `3 * MiB` compare without a sign change.
constexpr uint64_t MiB = 1024 * 1024;
constexpr int64_t kDay = 86400;

using Listed = std::vector<std::pair<std::string, uint64_t>>;


// Stamps access and modification time with the same whole second, leaving the nanoseconds at zero.
// `AT_SYMLINK_NOFOLLOW` stamps a link itself and not its target. Creating an entry in a folder
// updates that folder's own time, so a folder has to be stamped after its contents are written.
// The assertion only leaves this helper: the calling test is marked as failed but runs on.
void set_mtime(const fs::path& p, int64_t seconds) {
  timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Gives each test a new home and a fixed environment, so that places worked out from `HOME` land
// in the temporary folder. The member order matters: `env` needs the path of `home`, which must
// therefore be built first, and destruction runs in reverse, so the folder is still there while
// the variables are put back.
class SystemCacheTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv env{"HOME", home.path().string()};
  // The macOS rules are chosen through this variable, so these tests run the same way on a Linux
  // machine. Tests for Linux lay a second guard over this one.
  ScopedEnv os{"BRIMLOCK_PLATFORM", "macos"};
  // The three XDG variables are cleared because the Linux places depend on them. A value inherited
  // from the session running the tests would move those places out of the fake home.
  ScopedEnv xdg{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv xdg_cache{"XDG_CACHE_HOME", std::nullopt};
  ScopedEnv xdg_config{"XDG_CONFIG_HOME", std::nullopt};

  // Sizes in this suite are byte lengths, not disk blocks, so a file of `bytes` characters adds
  // exactly that number to its item: 300 in, 300 expected. Zero gives an empty file that still
  // exists as an entry.
  void file(std::string_view rel, uint64_t bytes) { write_file(home / rel, std::string(bytes, 'x')); }

  // Items under the fake home, as home-relative paths with sizes, in the order answered. The
  // machine's own /var/log takes part in the logs category and is checked separately.
  Listed in_home(const std::vector<CacheItem>& items) const {
    Listed out;
    // The closing slash keeps a sibling folder whose name merely starts like the home from
    // matching, and makes the cut path relative. With a home of `/tmp/h` the prefix has 7
    // characters, so `/tmp/h/.Trash/a` becomes `.Trash/a`. Items outside the home are dropped
    // silently, which is why tests that can meet `/var/log` look at those separately.
    const std::string prefix = home.path().string() + "/";
    for (const auto& i : items) {
      if (i.path.starts_with(prefix)) out.emplace_back(i.path.substr(prefix.size()), i.size);
    }
    return out;
  }


  std::string at(std::string_view rel) const { return (home / rel).string(); }
};

// ---------------------------------------------------------------------------------------------

using SystemCategories = SystemCacheTest;

// Pins the texts users and scripts see, together with the numeric order of the enumerators. Adding
// a category in the middle, or renaming one, has to be matched in this table.
TEST_F(SystemCategories, IdentifiersNamesAndDescriptionsRoundTrip) {
  struct Row {
    SystemCategory member;
    const char* id;
    const char* name;
    const char* description;
  };
  const Row rows[] = {
      {SystemCategory::UserCache, "user_cache", "User Cache", "Application cache files in ~/Library/Caches"},
      {SystemCategory::SystemCache, "system_cache", "System Cache", "System-level cache files"},
      {SystemCategory::BrowserCaches, "browser_caches", "Browser Cache",
       "Browser cache files (Chrome, Safari, Firefox, etc.)"},
      {SystemCategory::SystemLogs, "system_logs", "System Logs", "System and application log files"},
      {SystemCategory::IosBackups, "ios_backups", "iOS Backups", "iOS device backup files"},
      {SystemCategory::Trash, "trash", "Trash", "Files in the Trash"},
      {SystemCategory::DownloadsOld, "downloads_old", "Old Downloads", "Old files in ~/Downloads"},
      {SystemCategory::MailCaches, "mail_caches", "Mail Caches",
       "Mail application cache files (does not touch the ~/Library/Mail message store)"},
      {SystemCategory::All, "all", "All", "All system caches and cleanable data"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.id);
    // The row index doubles as the expected enumerator value, so the rows must stay in declaration
    // order. `Trash`, for example, is the sixth row and must have the value 5.
    EXPECT_EQ(static_cast<size_t>(r.member), i);
    EXPECT_EQ(category_id(r.member), r.id);
    EXPECT_EQ(category_name(r.member), r.name);
    EXPECT_EQ(category_description(r.member), r.description);
    EXPECT_EQ(category_from_id(r.id), r.member);
  }
  // The lookup is exact: other letter case, a trailing space, an empty text and a plausible but
  // unknown word all give no category and no nearest match.
  for (const char* unknown : {"User_Cache", "TRASH", "trash ", "", "caches"}) {
    EXPECT_EQ(category_from_id(unknown), std::nullopt) << unknown;
  }
}

// `category_roots` names places without looking whether they exist: nothing has been created in
// the home here, and the paths are still expected in full and in this order.
TEST_F(SystemCategories, PlacesAreTheMacLocationsAndAllSharesTheUserCache) {
  EXPECT_EQ(category_roots(SystemCategory::SystemCache),
            (std::vector<std::string>{"/Library/Caches", "/System/Library/Caches"}));
  EXPECT_EQ(category_roots(SystemCategory::SystemLogs),
            (std::vector<std::string>{at("Library/Logs"), "/var/log"}));
  EXPECT_EQ(category_roots(SystemCategory::All), (std::vector<std::string>{at("Library/Caches")}));
  EXPECT_EQ(category_roots(SystemCategory::UserCache), category_roots(SystemCategory::All));
}

// ---------------------------------------------------------------------------------------------

using CollectCategory = SystemCacheTest;

// Four rules meet here: only folders directly below the place count, their size is the sum of
// everything inside, the limit is strict, and links are not followed. `just-over` holds 1048576
// bytes plus 1 in a subfolder and so passes by a single byte, while `under` misses by one.
TEST_F(CollectCategory, UserCacheListsRealDirectoriesAboveOneMebibyteLargestFirst) {
  file("Library/Caches/exact/a", MiB);  // exactly 1 MiB: not listed
  file("Library/Caches/just-over/a", MiB);
  file("Library/Caches/just-over/sub/b", 1);
  file("Library/Caches/under/a", MiB - 1);
  file("Library/Caches/.hidden-big/a", 3 * MiB);
  file("Library/Caches/loose-file.bin", 5 * MiB);  // files at the top are not items
  file("elsewhere/big/a", 4 * MiB);
  // The target holds 4 MiB, more than any expected item. If links were followed, `link-to-big`
  // would lead the list, and a clean could then reach data outside the cache folder.
  fs::create_directory_symlink(home / "elsewhere/big", home / "Library/Caches/link-to-big");

  const Listed expected = {{"Library/Caches/.hidden-big", 3 * MiB}, {"Library/Caches/just-over", MiB + 1}};
  EXPECT_EQ(in_home(collect_category(SystemCategory::UserCache)), expected);
  // `All` is handed to the same rule and place.
  EXPECT_EQ(in_home(collect_category(SystemCategory::All)), expected);
}

// Browser places have no lower size limit: an existing folder is an item even at 0 bytes, and an
// absent one is left out. Safari and Brave tie at 0 and keep the order of the place list, so the
// sort by size has to be stable. Taking `Google` instead of `Google/Chrome` would show here as
// 9300 bytes instead of 300.
TEST_F(CollectCategory, BrowserPlacesAreWholeItemsEvenWhenEmptyAndTiesKeepPlaceOrder) {
  file("Library/Caches/Google/Chrome/Default/Cache/data_1", 300);
  file("Library/Caches/Google/not-chrome", 9000);  // beside Chrome, not part of it
  make_dir(home / "Library/Caches/com.apple.Safari");
  file("Library/Caches/Microsoft Edge/x/y", 2 * MiB);
  make_dir(home / "Library/Caches/BraveSoftware");
  // Firefox is absent: no item at all.
  EXPECT_EQ(in_home(collect_category(SystemCategory::BrowserCaches)),
            (Listed{{"Library/Caches/Microsoft Edge", 2 * MiB},
                    {"Library/Caches/Google/Chrome", 300},
                    {"Library/Caches/com.apple.Safari", 0},
                    {"Library/Caches/BraveSoftware", 0}}));
}

// Unlike the user cache, this place also yields single files. Neither log in `App` is over the
// limit alone, but the folder is weighed as one item: (1 MiB - 10) + 20 gives 1 MiB + 10, which
// puts it ahead of `over.log` at 1 MiB + 1.
TEST_F(CollectCategory, LogsListFilesAndFoldersAboveOneMebibyte) {
  file("Library/Logs/exact.log", MiB);
  file("Library/Logs/over.log", MiB + 1);
  file("Library/Logs/small.log", 10);
  file("Library/Logs/App/one.log", MiB - 10);
  file("Library/Logs/App/two.log", 20);
  const auto items = collect_category(SystemCategory::SystemLogs);
  EXPECT_EQ(in_home(items), (Listed{{"Library/Logs/App", MiB + 10}, {"Library/Logs/over.log", MiB + 1}}));
  // Whatever the machine's own /var/log adds follows the same rule.
  for (const auto& i : items) {
    if (!i.path.starts_with(home.path().string())) {
      // The machine's own logs can't be predicted, so only the rule is asserted for them: they lie
      // below the system log folder and pass the same strict limit. The loop passes just as well
      // when there are none.
      EXPECT_TRUE(lies_below(i.path, "/var/log")) << i.path;
      EXPECT_GT(i.size, MiB) << i.path;
    }
  }
}

// Backups have no size limit and no need for content: `device-2` is listed at 0 bytes. `device-1`
// adds up to 700 + 300 = 1000 across its subfolders. The stray file is the largest thing in the
// place, so it would come first if files counted.
TEST_F(CollectCategory, BackupsListEveryFolderAndIgnoreFiles) {
  const std::string b = "Library/Application Support/MobileSync/Backup/";
  file(b + "device-1/Manifest.db", 700);
  file(b + "device-1/00/aa", 300);
  make_dir(home / (b + "device-2"));
  file(b + "stray.plist", 5 * MiB);
  EXPECT_EQ(in_home(collect_category(SystemCategory::IosBackups)),
            (Listed{{b + "device-1", 1000}, {b + "device-2", 0}}));
}

// The Trash lists files, folders, hidden names and empty entries alike, because emptying it must
// clear them all. `.DS_Store` is an item here, while in Downloads the same name is skipped.
TEST_F(CollectCategory, TrashListsEveryEntryEmptyFilesAtZero) {
  file(".Trash/empty.txt", 0);
  file(".Trash/.DS_Store", 6);
  file(".Trash/folder/a", 40);
  file(".Trash/folder/b/c", 2);
  const auto items = in_home(collect_category(SystemCategory::Trash));
  // This has to stop the test on a wrong count, since the lines below index the first three items
  // without a check.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (std::pair<std::string, uint64_t>{".Trash/folder", 42}));
  EXPECT_EQ(items[1], (std::pair<std::string, uint64_t>{".Trash/.DS_Store", 6}));
  EXPECT_EQ(items[2], (std::pair<std::string, uint64_t>{".Trash/empty.txt", 0}));
}

// Guards the stable sort. Common `std::sort` implementations fall back to insertion sort on short
// ranges, which keeps equal items in order by luck, so 60 equal entries are used to get beyond
// that size.
TEST_F(CollectCategory, EqualSizesKeepTheDirectoryListingOrder) {
  for (int i = 0; i < 60; ++i) file(".Trash/same-" + std::to_string(i), 8);
  file(".Trash/bigger", 9);
  file(".Trash/smaller", 7);
  Listed expected = {{".Trash/bigger", 9}};
  // The order of a directory listing is unspecified, so the expectation is read from the same
  // folder after the last file is written. Nothing may be added or removed between this walk and
  // the collection, or the two orders could differ.
  for (const auto& e : fs::directory_iterator(home / ".Trash")) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("same-")) expected.emplace_back(".Trash/" + name, 8);
  }
  expected.emplace_back(".Trash/smaller", 7);
  EXPECT_EQ(in_home(collect_category(SystemCategory::Trash)), expected);
}

// Each mail place is weighed as one item against the 1 MiB limit, unlike the browser places, which
// have none. The 8 MiB message under `Library/Mail` would be the largest result if the message
// store were ever read.
TEST_F(CollectCategory, MailCachesAreWholePlacesAboveOneMebibyte) {
  file("Library/Caches/com.apple.mail/a", MiB);  // exactly 1 MiB: not listed
  file("Library/Containers/com.apple.mail/Data/Library/Caches/x/y", MiB + 1);
  file("Library/Mail/V10/message.emlx", 8 * MiB);  // the message store is never a cache
  EXPECT_EQ(in_home(collect_category(SystemCategory::MailCaches)),
            (Listed{{"Library/Containers/com.apple.mail/Data/Library/Caches", MiB + 1}}));
}

TEST_F(CollectCategory, MissingPlacesAndAnEmptyHomeGiveNothing) {
  // The categories that read folders of the machine itself, such as the logs with `/var/log`, are
  // left out of this list because their result would depend on where the test runs.
  for (auto c : {SystemCategory::UserCache, SystemCategory::BrowserCaches, SystemCategory::IosBackups,
                 SystemCategory::Trash, SystemCategory::DownloadsOld, SystemCategory::MailCaches}) {
    EXPECT_TRUE(collect_category(c).empty()) << category_id(c);
  }
}

// The cut-off is taken from the clock inside the call; a run during which the second changed
// is repeated so that the boundary can be asserted to the second.
class DownloadsCutoff : public SystemCacheTest {
 protected:
  // Runs one collection whose time stamps are exact to the second. `build` receives the current
  // second and creates the files relative to it. The result counts only if the clock still shows
  // that second afterwards, because then the call inside must have read the same value.
  template <typename Build>
  Listed collect_stable(std::optional<uint64_t> days, Build build) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      // Each attempt starts from an empty folder, since files stamped relative to an earlier
      // second would sit on the wrong side of the new cut-off.
      fs::remove_all(home / "Downloads");
      const int64_t now = unix_now();
      build(now);
      auto items = collect_category(SystemCategory::DownloadsOld, days);
      if (unix_now() == now) return in_home(items);
    }
    // `FAIL()` would not compile here, as it returns nothing from a function that has to return a
    // list. The failure is recorded instead and an empty list is handed back, so the caller may
    // report a second mismatch that follows from this one.
    ADD_FAILURE() << "the clock never held still for one collection";
    return {};
  }
};

// Without a given age the cut-off is 30 days, and an entry must be strictly older: the file
// stamped exactly at the cut-off stays out, the one a second before it is in. Hidden names, empty
// files, recent files and times before 1970 are each covered by one entry.
TEST_F(DownloadsCutoff, ListsOnlyVisibleNonEmptyEntriesOlderThanTheCutoff) {
  const Listed got = collect_stable(std::nullopt, [&](int64_t now) {
    const int64_t cutoff = now - 30 * kDay;
    file("Downloads/at-cutoff.zip", 10);
    set_mtime(home / "Downloads/at-cutoff.zip", cutoff);
    file("Downloads/one-second-older.zip", 20);
    set_mtime(home / "Downloads/one-second-older.zip", cutoff - 1);
    file("Downloads/recent.dmg", 30);
    file("Downloads/.DS_Store", 40);
    set_mtime(home / "Downloads/.DS_Store", cutoff - 1000);
    file("Downloads/empty-old.txt", 0);
    set_mtime(home / "Downloads/empty-old.txt", cutoff - 1000);
    file("Downloads/old-folder/a", 7);
    file("Downloads/old-folder/b", 8);
    // The folder's own time decides, not that of its contents: `a` and `b` have only just been
    // written, yet the folder is listed with 7 + 8 = 15 bytes. It is stamped last because creating
    // `b` would have renewed its time.
    set_mtime(home / "Downloads/old-folder", cutoff - 5);
    file("Downloads/before-1970.bin", 50);
    // A negative time is by number older than any cut-off, yet the entry is expected to be left
    // out. Comparing the stamp with the cut-off alone would list these 50 bytes in second place.
    set_mtime(home / "Downloads/before-1970.bin", -100);
    // A leading dot only hides a name that is valid text.
    file("Downloads/.\xff-odd", 60);
    set_mtime(home / "Downloads/.\xff-odd", cutoff - 1);
  });
  EXPECT_EQ(got, (Listed{{"Downloads/.\xff-odd", 60}, {"Downloads/one-second-older.zip", 20}, {"Downloads/old-folder", 15}}));
}

// Moves the boundary from both ends. With 7 days only the file of eight days ago is old enough.
// With 0 days the cut-off is the current second, so the file from one second ago is in, and the
// one stamped `now` is out because the comparison is strict.
TEST_F(DownloadsCutoff, AgeInDaysMovesTheCutoff) {
  struct Case {
    std::optional<uint64_t> days;
    Listed expected;
  };
  // The last row also tests the arithmetic. An age of 2^62 days times 86400 does not fit in 64
  // bits, and as 86400 is 128 * 675 the wrapped product would be exactly 0. The cut-off would then
  // equal the current second and both older files would be listed, as in the row for 0 days.
  const Case cases[] = {
      {7, {{"Downloads/eight-days", 3}}},
      {0, {{"Downloads/eight-days", 3}, {"Downloads/a-second-ago", 2}}},
      {uint64_t{1} << 62, {}},  // reaches back before 1970: nothing is old enough
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days ? std::to_string(*c.days) : "none");
    const Listed got = collect_stable(c.days, [&](int64_t now) {
      file("Downloads/eight-days", 3);
      set_mtime(home / "Downloads/eight-days", now - 8 * kDay);
      file("Downloads/a-second-ago", 2);
      set_mtime(home / "Downloads/a-second-ago", now - 1);
      file("Downloads/this-second", 1);
      set_mtime(home / "Downloads/this-second", now);
    });
    EXPECT_EQ(got, c.expected);
  }
}

// ---------------------------------------------------------------------------------------------

using ScanSystem = SystemCacheTest;

// A category appears in the scan only when it has bytes to free. The browser folders and the two
// Trash entries are items at 0 bytes for `collect_category`, but their categories sum to 0 and are
// missing from the report. The user cache holds 2097152 + 1048581 = 3145733 bytes in two folders.
TEST_F(ScanSystem, ReportsNonEmptyCategoriesInFixedOrderWithExactJson) {
  file("Library/Caches/com.example.app/blob", 2 * MiB);
  file("Library/Caches/Google/Chrome/x", 0);  // browser places present but empty
  make_dir(home / "Library/Caches/Firefox");
  file(".Trash/empty-1", 0);  // a Trash of empty files frees nothing
  file(".Trash/empty-2", 0);
  file("Library/Application Support/MobileSync/Backup/dev/file", 123);
  file("Library/Caches/com.apple.mail/m", MiB + 5);

  // The test uses the ordered JSON type, which keeps the keys as they were inserted. The
  // comparison of `keys` therefore checks the order of the output fields as well as their names.
  const json j = scan_system().to_json();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"categories", "total_size", "scan_duration_ms"}));

  // The machine's /var/log may add a logs category; it is checked by rule, the rest exactly.
  json categories = json::array();
  uint64_t total = 0;
  for (const auto& c : j["categories"]) {
    // The size is added before the logs category is skipped below, because the reported total
    // includes those logs too. Adding it after the `continue` would leave the two sides apart by
    // whatever `/var/log` holds.
    total += c["size_bytes"].get<uint64_t>();
    if (c["category"] == "system_logs") {
      for (const auto& p : c["paths"]) EXPECT_TRUE(lies_below(p["path"].get<std::string>(), "/var/log"));
      continue;
    }
    categories.push_back(c);
  }
  // com.apple.mail is both a folder of the user cache and the mail cache: its bytes count once.
  EXPECT_EQ(j["total_size"].get<uint64_t>(), total - 1048581);

  // Builds the expected form of one item: the absolute path, its size, and the last part of the
  // path as its description.
  auto entry = [&](std::string_view rel, uint64_t size) {
    return json{{"path", at(rel)}, {"size_bytes", size}, {"description", fs::path(rel).filename().string()}};
  };
  const json expected = json::array({
      json{{"category", "user_cache"},
           {"name", "User Cache"},
           {"description", "Application cache files in ~/Library/Caches"},
           {"size_bytes", 3145733},
           {"item_count", 2},
           {"paths", {entry("Library/Caches/com.example.app", 2097152), entry("Library/Caches/com.apple.mail", 1048581)}},
           {"review", false}},
      json{{"category", "ios_backups"},
           {"name", "iOS Backups"},
           {"description", "iOS device backup files"},
           {"size_bytes", 123},
           {"item_count", 1},
           {"paths", {entry("Library/Application Support/MobileSync/Backup/dev", 123)}},
           {"review", false}},
      json{{"category", "mail_caches"},
           {"name", "Mail Caches"},
           {"description", "Mail application cache files (does not touch the ~/Library/Mail message store)"},
           {"size_bytes", 1048581},
           {"item_count", 1},
           {"paths", {entry("Library/Caches/com.apple.mail", 1048581)}},
           {"review", false}},
  });
  // Comparing the printed text covers field order, number form and nesting in one step, so a
  // reordered field in the output fails here even when its values are right.
  EXPECT_EQ(categories.dump(), expected.dump());
}

// Fills each category that a macOS scan can report, then feeds the identifiers back to the clean
// command. A category that is scanned but refused for cleaning would fail here.
TEST_F(ScanSystem, EveryReportedIdentifierIsAcceptedByTheCleanCommand) {
  file("Library/Caches/c/blob", 2 * MiB);
  file("Library/Caches/Firefox/x", 5);
  file("Library/Logs/big.log", 2 * MiB);
  file("Library/Application Support/MobileSync/Backup/d/f", 1);
  file(".Trash/t", 1);
  file("Downloads/old", 1);
  // A time of 1000 seconds after 1970 lies far beyond the default age, so no exact clock handling
  // is needed in this test.
  set_mtime(home / "Downloads/old", 1000);
  file("Library/Caches/com.apple.mail/m", 2 * MiB);

  const SystemScanResult scan = scan_system();
  std::vector<std::string> ids;
  for (const auto& c : scan.categories) ids.push_back(std::string(category_id(c.category)));
  // Categories come in a fixed order whatever their sizes: `ios_backups` and `trash` with 1 byte
  // each stand before `mail_caches` with 2 MiB. Largest-first applies only to the items inside a
  // category.
  EXPECT_EQ(ids, (std::vector<std::string>{"user_cache", "browser_caches", "system_logs", "ios_backups", "trash",
                                           "downloads_old", "mail_caches"}));
  for (const auto& c : scan.categories) {
    SCOPED_TRACE(category_id(c.category));
    // Passing no age makes the dry run use the same default cut-off as the scan, which the
    // comparison of paths for `downloads_old` depends on.
    auto r = clean_system_category(category_id(c.category), true, std::nullopt);
    ASSERT_TRUE(r) << r.error();
    // The dry run reports exactly what the scan listed.
    std::vector<std::string> scanned;
    for (const auto& p : c.paths) scanned.push_back(p.path);
    EXPECT_EQ(r->removed_paths, scanned);
    EXPECT_EQ(r->bytes_freed, c.size_bytes);
  }
}

// ---------------------------------------------------------------------------------------------

using CleanCategory = SystemCacheTest;

// Runs the same removal by both entry points: `clean_category` with explicit options for the
// preview, then `clean_system_category`, which takes the identifier and the saved Trash setting.
// The first must leave the files in place, since the second has to find the same two folders, 3 +
// 2 = 5 MiB.
TEST_F(CleanCategory, DryRunReportsWhatARealRunRemovesAndTouchesNothing) {
  save_use_trash(false);
  file("Library/Caches/big/a", 3 * MiB);
  file("Library/Caches/medium/a", 2 * MiB);
  file("Library/Caches/small/a", 100);
  file("elsewhere/big/a", 4 * MiB);
  fs::create_directory_symlink(home / "elsewhere/big", home / "Library/Caches/link");

  CacheCleanOptions dry;
  dry.dry_run = true;
  dry.use_trash = false;
  const CleanResult preview = clean_category(SystemCategory::UserCache, dry);
  const std::vector<std::string> listed = {at("Library/Caches/big"), at("Library/Caches/medium")};
  EXPECT_EQ(preview.items_removed, 2u);
  EXPECT_EQ(preview.bytes_freed, 5 * MiB);
  EXPECT_TRUE(preview.errors.empty());
  EXPECT_EQ(preview.removed_paths, listed);
  EXPECT_EQ(read_file(home / "Library/Caches/big/a").size(), 3 * MiB);
  EXPECT_TRUE(exists_here(home / "Library/Caches/medium/a"));

  auto real = clean_system_category("user_cache", false, std::nullopt);
  ASSERT_TRUE(real) << real.error();
  // The whole result is compared, not just the totals, so the preview promises exactly the paths,
  // counts and errors of the run that deletes.
  EXPECT_EQ(real->to_json().dump(), preview.to_json().dump());
  EXPECT_FALSE(exists_here(home / "Library/Caches/big"));
  EXPECT_FALSE(exists_here(home / "Library/Caches/medium"));
  // What was not listed stays: the small folder, the link and what it points to.
  EXPECT_EQ(read_file(home / "Library/Caches/small/a").size(), 100u);
  EXPECT_TRUE(fs::is_symlink(home / "Library/Caches/link"));
  EXPECT_EQ(read_file(home / "elsewhere/big/a").size(), 4 * MiB);
  // With the Trash setting off nothing may be moved aside, so no Trash folder is expected to have
  // been created along the way.
  EXPECT_FALSE(exists_here(home / ".local/share/Trash"));
}

// The scan leaves out a category of 0 bytes, but cleaning it by name must still work. Success is
// counted by items, here 2, and not by bytes freed. The `.Trash` folder itself stays, as only its
// entries are items.
TEST_F(CleanCategory, TrashOfEmptyFilesIsStillEmptiedWithZeroBytes) {
  save_use_trash(false);
  file(".Trash/a", 0);
  file(".Trash/b", 0);
  auto r = clean_system_category("trash", false, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->items_removed, 2u);
  EXPECT_EQ(r->bytes_freed, 0u);
  EXPECT_TRUE(r->errors.empty());
  EXPECT_FALSE(exists_here(home / ".Trash/a"));
  EXPECT_FALSE(exists_here(home / ".Trash/b"));
  EXPECT_TRUE(fs::is_directory(home / ".Trash"));
}

TEST_F(CleanCategory, OldDownloadsCleanHonoursTheGivenAgeAndLeavesTheRest) {
  save_use_trash(false);
  // One reading of the clock is enough here: the files lie days away from the five-day boundary,
  // so a second passing during the test can't change the result.
  const int64_t now = unix_now();
  file("Downloads/ten-days.zip", 11);
  set_mtime(home / "Downloads/ten-days.zip", now - 10 * kDay);
  file("Downloads/two-days.zip", 22);
  set_mtime(home / "Downloads/two-days.zip", now - 2 * kDay);
  file("Downloads/.hidden", 33);
  // By its age of 100 days this file would be removed first. It stays because hidden names are not
  // listed in Downloads, and cleaning works only from that list.
  set_mtime(home / "Downloads/.hidden", now - 100 * kDay);

  auto r = clean_system_category("downloads_old", false, 5);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->removed_paths, (std::vector<std::string>{at("Downloads/ten-days.zip")}));
  EXPECT_EQ(r->bytes_freed, 11u);
  EXPECT_FALSE(exists_here(home / "Downloads/ten-days.zip"));
  EXPECT_TRUE(exists_here(home / "Downloads/two-days.zip"));
  EXPECT_TRUE(exists_here(home / "Downloads/.hidden"));
}

// A single refused item must not stop the run. The Trash lists the link to the home as an entry,
// the deletion step refuses it because of what it points to, and `doomed.txt` is still removed.
// Counts, bytes and paths cover just the item that went.
TEST_F(CleanCategory, ProtectedTargetIsReportedAndTheRestIsStillRemoved) {
  save_use_trash(false);
  file(".Trash/doomed.txt", 9);
  fs::create_directory_symlink(home.path(), home / ".Trash/home-link");

  auto r = clean_system_category("trash", false, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  // The message names the link as it was listed but the protected folder in resolved form. The two
  // can differ even for the same folder, because the temporary folder may itself be reached
  // through a link, as it is on macOS.
  const std::string real_home = fs::canonical(home.path()).string();
  EXPECT_EQ(r->errors, (std::vector<std::string>{"Failed to remove " + at(".Trash/home-link") +
                                                 ": refusing to delete " + real_home +
                                                 ": it is or contains the protected path " + real_home}));
  EXPECT_EQ(r->items_removed, 1u);
  EXPECT_EQ(r->bytes_freed, 9u);
  EXPECT_EQ(r->removed_paths, (std::vector<std::string>{at(".Trash/doomed.txt")}));
  EXPECT_FALSE(exists_here(home / ".Trash/doomed.txt"));
  EXPECT_TRUE(fs::is_symlink(home / ".Trash/home-link"));
  // The settings file written at the start lies in the home the link points to. Its presence shows
  // that the removal did not go through the link.
  EXPECT_TRUE(exists_here(home / ".brimlock/config.toml"));
}

// The inner guard replaces the fixture's macOS value until the test ends. With `XDG_DATA_HOME`
// cleared, the Trash is the default one below `.local/share`. The blob has 2 MiB because a mail
// place at or below 1 MiB would not be listed and there would be nothing to move.
TEST_F(CleanCategory, TrashSettingMovesItemsIntoTheUsersTrash) {
  ScopedEnv linux_os{"BRIMLOCK_PLATFORM", "linux"};
  save_use_trash(true);
  file(".cache/thunderbird/blob", 2 * MiB);
  auto r = clean_system_category("mail_caches", false, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->errors.empty());
  EXPECT_EQ(r->removed_paths, (std::vector<std::string>{at(".cache/thunderbird")}));
  EXPECT_FALSE(exists_here(home / ".cache/thunderbird"));
  EXPECT_EQ(read_file(home / ".local/share/Trash/files/thunderbird/blob").size(), 2 * MiB);
  EXPECT_TRUE(fs::is_directory(home / ".cache"));
}

// When the settings can't be read, the choice between moving and deleting must fall on the side
// that can be undone. The test checks first that loading fails, then shows that the item is handed
// to the Finder and not deleted.
TEST_F(CleanCategory, UnreadableSettingsFallBackToTheFinderTrash) {
  write_file(home / ".brimlock/config.toml", "cleanup = [\"unterminated\n");
  ASSERT_FALSE(Config::load());
  const fs::path bin = home / "bin";
  // The fake command writes each of its arguments to a log in the fake home. It is found first
  // because its folder leads `PATH`; the system folders stay behind it so that the script can
  // still find ordinary tools.
  test::write_script(bin / "osascript", "printf '%s\\n' \"$@\" >> \"$HOME/osascript.log\"\n");
  ScopedEnv path{"PATH", bin.string() + ":/usr/bin:/bin"};
  file("Library/Caches/Firefox/entry", 10);

  auto r = clean_system_category("browser_caches", false, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->errors.empty());
  EXPECT_EQ(r->removed_paths, (std::vector<std::string>{at("Library/Caches/Firefox")}));
  const std::string script = read_file(home / "osascript.log");
  // The item's parent folder is expected in resolved form with the last name added unresolved.
  // Comparing with the plain home path would fail wherever the temporary folder is reached through
  // a link.
  EXPECT_NE(script.find("tell application \"Finder\" to delete { POSIX file \"" +
                        fs::canonical(home / "Library/Caches").string() + "/Firefox\" }"),
            std::string::npos)
      << script;
  // The Finder (here a fake) does the moving; nothing was deleted by us.
  EXPECT_TRUE(exists_here(home / "Library/Caches/Firefox/entry"));
}

TEST_F(CleanCategory, UnknownOrUnofferedCategoriesAreRefusedAndNothingChanges) {
  save_use_trash(false);
  file("Library/Caches/big/a", 2 * MiB);
  file(".Trash/x", 3);
  // `system_cache` and `all` are identifiers that `category_from_id` accepts, yet the clean
  // command refuses them with the same message as an unknown word. The text given is repeated
  // unchanged, so an empty one leaves the message ending after the colon and space.
  for (const char* id : {"system_cache", "all", "User_Cache", "TRASH", "", "caches"}) {
    auto r = clean_system_category(id, false, std::nullopt);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error(), std::string("Unknown system category: ") + id);
  }
  EXPECT_TRUE(exists_here(home / "Library/Caches/big/a"));
  EXPECT_TRUE(exists_here(home / ".Trash/x"));
}

// Item lines go to the first stream and progress to the second, so the output can be compared
// exactly without the progress mixed in. Both runs must list the 2 MiB folder before the 5-byte
// file.
TEST_F(CleanCategory, VerboseLinesAndProgressFollowTheLargestFirstOrder) {
  file(".Trash/small", 5);
  file(".Trash/large/a", 2 * MiB);
  Capture out;
  Capture err;

  CacheCleanOptions o;
  o.verbose = true;
  o.dry_run = true;
  clean_category(SystemCategory::Trash, o, {out.get(), err.get()});
  EXPECT_EQ(out.text(), "[DRY RUN] " + at(".Trash/large") + " (" + format_size_terminal(2 * MiB) +
                                        ")\n[DRY RUN] " + at(".Trash/small") + " (5 B)\n");
  EXPECT_TRUE(err.text().ends_with("[2/2] Done\n"));
  EXPECT_TRUE(exists_here(home / ".Trash/small"));

  Capture out2;
  // The options are reused with only the mode changed, and `verbose` stays on. The preceding dry
  // run left both entries in place, so this run reports the same two lines with another opening
  // word.
  o.dry_run = false;
  o.use_trash = false;
  const CleanResult r = clean_category(SystemCategory::Trash, o, {out2.get(), err.get()});
  EXPECT_EQ(out2.text(), "Removing " + at(".Trash/large") + " (" + format_size_terminal(2 * MiB) +
                                         ")\nRemoving " + at(".Trash/small") + " (5 B)\n");
  EXPECT_EQ(r.items_removed, 2u);
  EXPECT_FALSE(exists_here(home / ".Trash/large"));
  EXPECT_FALSE(exists_here(home / ".Trash/small"));
}

// Both streams are given, so their silence comes from `verbose` being off and not from a lack of
// somewhere to write. The item is still counted in the result.
TEST_F(CleanCategory, QuietCleanWritesNothingToTheTerminal) {
  file(".Trash/small", 5);
  Capture out;
  Capture err;
  CacheCleanOptions o;
  o.dry_run = true;
  const CleanResult r = clean_category(SystemCategory::Trash, o, {out.get(), err.get()});
  EXPECT_EQ(r.items_removed, 1u);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "");
}


// ---------------------------------------------------------------------------------------------
// Linux: the same categories read the XDG folders, the freedesktop Trash and the download folder
// named in user-dirs.dirs.

class LinuxSystemCache : public SystemCacheTest {
 protected:
  // Members of a derived class are built after those of its base, so this value replaces the
  // fixture's `macos`. It is also the first of the two to be undone.
  ScopedEnv linux_os{"BRIMLOCK_PLATFORM", "linux"};

  // Outside the home, so that a wrong fallback to a home default shows.
  TempDir elsewhere;
  std::string out(std::string_view rel) const { return (elsewhere / rel).string(); }
  void file_out(const std::string& rel, uint64_t bytes) { write_file(elsewhere / rel, std::string(bytes, 'x')); }

  // Listed items under the fake home or the outside folder, as "~/rel" or "@/rel".
  Listed local(const std::vector<CacheItem>& items) const {
    // The items form the outer loop, so the result keeps the order in which they were answered and
    // mixes both folders by size. An item below neither folder, such as one from `/var/log`, is
    // left out.
    Listed got;
    for (const auto& i : items) {
      for (auto [base, mark] : {std::pair{home.path(), "~/"}, std::pair{elsewhere.path(), "@/"}}) {
        const std::string prefix = base.string() + "/";
        if (i.path.starts_with(prefix)) got.emplace_back(mark + i.path.substr(prefix.size()), i.size);
      }
    }
    return got;
  }
};

// Checks the place lists alone; the folders need not exist. The user's own Trash comes first, then
// the `.Trash-<uid>` folder of every volume, then the shared `.Trash/<uid>` ones. For the logs the
// home itself is a place, although only certain files in it count as items.
TEST_F(LinuxSystemCache, PlacesFollowTheXdgFoldersBeforeTheHomeDefaults) {
  const std::string uid = std::to_string(getuid());
  // The volumes are handed in, so the mounts of the machine play no part. The second one is the
  // root folder, for which the expected path has a single slash at the front, as in `/.Trash-1000`
  // for user 1000.
  const VolumeTops tops = std::vector<std::string>{out("vol"), "/"};
  struct Case {
    const char* label;
    std::optional<std::string> cache, data;
    std::vector<std::pair<SystemCategory, std::vector<std::string>>> roots;
  };
  const Case cases[] = {
      {"defaults",
       std::nullopt,
       std::nullopt,
       {{SystemCategory::UserCache, {at(".cache")}},
        {SystemCategory::All, {at(".cache")}},
        {SystemCategory::SystemCache, {"/var/cache"}},
        {SystemCategory::BrowserCaches,
         {at(".cache/google-chrome"), at(".cache/chromium"), at(".cache/BraveSoftware"), at(".cache/microsoft-edge"),
          at(".cache/mozilla/firefox"), at(".var/app/com.google.Chrome/cache"),
          at(".var/app/org.chromium.Chromium/cache"), at(".var/app/com.brave.Browser/cache"),
          at(".var/app/com.microsoft.Edge/cache"), at(".var/app/org.mozilla.firefox/cache"),
          at("snap/chromium/common/.cache"), at("snap/firefox/common/.cache"), at("snap/brave/common/.cache")}},
        {SystemCategory::SystemLogs, {home.path().string(), at(".local/share/xorg"), "/var/log"}},
        {SystemCategory::IosBackups, {}},
        {SystemCategory::Trash,
         {at(".local/share/Trash"), out("vol/.Trash-" + uid), "/.Trash-" + uid, out("vol/.Trash/" + uid),
          "/.Trash/" + uid}},
        {SystemCategory::DownloadsOld, {at("Downloads")}},
        {SystemCategory::MailCaches, {at(".cache/thunderbird")}}}},
      {"absolute variables win",
       out("cache"),
       out("data"),
       {{SystemCategory::UserCache, {out("cache")}},
        {SystemCategory::SystemLogs, {home.path().string(), out("data/xorg"), "/var/log"}},
        {SystemCategory::Trash,
         {out("data/Trash"), out("vol/.Trash-" + uid), "/.Trash-" + uid, out("vol/.Trash/" + uid), "/.Trash/" + uid}},
        {SystemCategory::MailCaches, {out("cache/thunderbird")}}}},
      // A relative value is not a valid XDG folder; an empty one means unset.
      {"relative or empty variables are ignored",
       "relative/cache",
       "",
       {{SystemCategory::UserCache, {at(".cache")}},
        {SystemCategory::MailCaches, {at(".cache/thunderbird")}},
        {SystemCategory::Trash,
         {at(".local/share/Trash"), out("vol/.Trash-" + uid), "/.Trash-" + uid, out("vol/.Trash/" + uid),
          "/.Trash/" + uid}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The guards live for one round of the loop, so each case starts from cleared variables and
    // not from those of the case before it.
    ScopedEnv cache{"XDG_CACHE_HOME", c.cache};
    ScopedEnv data{"XDG_DATA_HOME", c.data};
    for (const auto& [category, expected] : c.roots) {
      SCOPED_TRACE(category_id(category));
      EXPECT_EQ(category_roots(category, tops), expected);
    }
  }
  // The browser places move with the cache folder; the sandboxed forms stay in the home.
  ScopedEnv cache{"XDG_CACHE_HOME", out("cache")};
  const auto browsers = category_roots(SystemCategory::BrowserCaches);
  // Thirteen is 5 places in the cache folder, 5 below `.var/app` and 3 below `snap`. Indexes 0 to
  // 4 follow `XDG_CACHE_HOME`, and index 5 is the first that stays in the home.
  ASSERT_EQ(browsers.size(), 13u);
  EXPECT_EQ(browsers[0], out("cache/google-chrome"));
  EXPECT_EQ(browsers[4], out("cache/mozilla/firefox"));
  EXPECT_EQ(browsers[5], at(".var/app/com.google.Chrome/cache"));
}

// The download folder is read from the user's own text file, so a wrong reading could offer
// unrelated files for deletion. A value that is relative, commented out or not closed falls back
// to `Downloads`. One that names the home gives no folder at all.
TEST_F(LinuxSystemCache, DownloadsFolderComesFromUserDirs) {
  struct Case {
    const char* label;
    std::optional<std::string> user_dirs;  // nothing: no file
    std::vector<std::string> expected;
  };
  const std::string h = home.path().string();
  // In the accented name the plain letter after the last accent is also written as an escape. A
  // `\x` escape takes in every hex digit that follows, and that letter is one, so it would
  // otherwise become part of the character before it.
  const Case cases[] = {
      {"no file", std::nullopt, {at("Downloads")}},
      {"home-relative", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/T\xc3\xa9l\xc3\xa9\x63harg\"\n",
       {at("T\xc3\xa9l\xc3\xa9\x63harg")}},
      {"absolute", "XDG_DOWNLOAD_DIR=\"" + out("dl") + "\"\n", {out("dl")}},
      {"escaped quote", "XDG_DOWNLOAD_DIR=\"$HOME/my \\\"dl\\\"\"\n", {at("my \"dl\"")}},
      {"last line wins", "XDG_DOWNLOAD_DIR=\"$HOME/first\"\n  XDG_DOWNLOAD_DIR=\"$HOME/second\"\n", {at("second")}},
      {"comment and relative value are skipped", "#XDG_DOWNLOAD_DIR=\"$HOME/x\"\nXDG_DOWNLOAD_DIR=\"dl\"\n",
       {at("Downloads")}},
      {"unterminated value is skipped", "XDG_DOWNLOAD_DIR=\"$HOME/dl\n", {at("Downloads")}},
      // Pointing the folder at the home is how it is turned off: never every old file of home.
      {"turned off", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", {}},
      {"turned off with a slash", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", {}},
      {"turned off as an absolute path", "XDG_DOWNLOAD_DIR=\"" + h + "\"\n", {}},
  };
  // Every case runs twice, once with the file in `~/.config` and once in the folder
  // `XDG_CONFIG_HOME` names. Each time the other folder holds a decoy that points elsewhere, so
  // reading the wrong one changes the result.
  for (const bool own_config : {false, true}) {
    const fs::path config = own_config ? elsewhere / "config" : home / ".config";
    ScopedEnv var{"XDG_CONFIG_HOME", own_config ? std::optional<std::string>(config.string()) : std::nullopt};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (own_config ? " (XDG_CONFIG_HOME)" : ""));
      // Clears the file left by the previous case. Without this, a case that has no file would
      // read the last one and miss the fallback.
      fs::remove_all(config);
      // A file in the other place must not count.
      write_file((own_config ? home / ".config" : elsewhere / "config") / "user-dirs.dirs",
                 "XDG_DOWNLOAD_DIR=\"/wrong\"\n");
      if (c.user_dirs) write_file(config / "user-dirs.dirs", *c.user_dirs);
      EXPECT_EQ(category_roots(SystemCategory::DownloadsOld), c.expected);
    }
  }
  // Collection reads the same folder: an old file in it is listed, one in ~/Downloads is not.
  ScopedEnv var{"XDG_CONFIG_HOME", std::nullopt};
  // Overwrites the decoy that the second round left in this very file. The variable is cleared
  // again just above, so this is the file that counts from here on.
  write_file(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n");
  file("dl/old.iso", 40);
  set_mtime(home / "dl/old.iso", 1000);
  file("Downloads/old.iso", 50);
  set_mtime(home / "Downloads/old.iso", 1000);
  EXPECT_EQ(local(collect_category(SystemCategory::DownloadsOld)), (Listed{{"~/dl/old.iso", 40}}));
  // Turned off: nothing of the home is ever an old download.
  write_file(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME\"\n");
  // Makes `dl` an old, visible, non-empty entry of the home, which is just what the download rule
  // looks for. If the turned-off setting were read as the home folder, it would be listed.
  set_mtime(home / "dl", 1000);
  EXPECT_TRUE(collect_category(SystemCategory::DownloadsOld).empty());
}

// Fills every Linux place together with neighbours that must stay out, so that each category is
// checked against the files of the others. The cache and data folders are moved out of the home,
// and the defaults are filled too, to show that they are not read as well.
TEST_F(LinuxSystemCache, CategoriesListTheLinuxPlacesByTheirRules) {
  ScopedEnv cache{"XDG_CACHE_HOME", out("cache")};
  ScopedEnv data{"XDG_DATA_HOME", out("data")};
  file_out("cache/pip/http/a", 2 * MiB);
  file_out("cache/exact/a", MiB);  // exactly 1 MiB: not listed
  file_out("cache/loose.bin", 3 * MiB);
  file_out("cache/google-chrome/Default/Cache/x", 300);
  file_out("cache/mozilla/firefox/p.default/cache2/y", 2 * MiB);
  file_out("cache/mozilla/other", 7);  // beside Firefox, not part of it
  file_out("cache/thunderbird/p/cache2/z", MiB + 1);
  file(".cache/not-the-cache/a", 5 * MiB);  // the default folder is not read when XDG_CACHE_HOME is set
  file(".var/app/org.mozilla.firefox/cache/f", 400);
  file(".var/app/org.mozilla.firefox/data/keep", 900);
  make_dir(home / "snap/chromium/common/.cache");
  file("snap/brave/common/other/q", 5);
  // Three names share the same beginning: two pass the limit and the third has only 9 bytes. The
  // shell history has 2 MiB and lies in the same folder, so size alone must not turn a home file
  // into a log.
  file(".xsession-errors", MiB + 2);
  file(".xsession-errors.old", 2 * MiB);
  file(".xsession-errors-small", 9);
  file(".bash_history", 2 * MiB);  // home files are not logs
  file_out("data/xorg/Xorg.0.log", MiB + 3);
  file_out("data/xorg/notes.txt", 4 * MiB);
  file(".local/share/xorg/Xorg.1.log", 3 * MiB);  // the default folder, overridden

  // pip's folder is Package Caches', and the one holding Firefox's cache the browsers'.
  EXPECT_EQ(local(collect_category(SystemCategory::UserCache)), (Listed{{"@/cache/thunderbird", MiB + 1}}));
  EXPECT_EQ(local(collect_category(SystemCategory::BrowserCaches)),
            (Listed{{"@/cache/mozilla/firefox", 2 * MiB},
                    {"~/.var/app/org.mozilla.firefox/cache", 400},
                    {"@/cache/google-chrome", 300},
                    {"~/snap/chromium/common/.cache", 0}}));
  const auto logs = collect_category(SystemCategory::SystemLogs);
  // The items come from two places but are sorted together: 2 MiB, then 1 MiB + 3, then 1 MiB + 2.
  // The 4 MiB text file beside the Xorg log would lead the list if that folder were taken whole.
  EXPECT_EQ(local(logs), (Listed{{"~/.xsession-errors.old", 2 * MiB},
                                 {"@/data/xorg/Xorg.0.log", MiB + 3},
                                 {"~/.xsession-errors", MiB + 2}}));
  for (const auto& i : logs) {
    if (!i.path.starts_with(home.path().string()) && !i.path.starts_with(elsewhere.path().string())) {
      EXPECT_TRUE(lies_below(i.path, "/var/log")) << i.path;
      // Below the system log folder a listed item must also be readable by the user running the
      // test, which goes beyond the limit on size and place that the macOS test checks.
      EXPECT_EQ(access(i.path.c_str(), R_OK), 0) << i.path;
    }
  }
  EXPECT_EQ(local(collect_category(SystemCategory::MailCaches)), (Listed{{"@/cache/thunderbird", MiB + 1}}));
}

// One owner per place: what Package Caches, Dev Tools, AI Models or the browser category lists
// is offered there only. The User Cache lists the rest of ~/.cache, and its clean leaves the
// others' folders (a downloaded model above all) where they are.
TEST_F(LinuxSystemCache, UserCacheLeavesThePlacesOtherScreensListToThem) {
  // The flag says whether the User Cache owns the folder. Every file has 2 MiB, well over the
  // limit, so a missing folder is missing because of its owner and not its size.
  const std::vector<std::pair<std::string, bool>> folders = {
      {".cache/pip/http/a", false},                            // Package Caches
      {".cache/go-build/00/b", false},                         // Package Caches
      {".cache/huggingface/hub/models--org--m/blob", false},   // AI Models (inside the folder)
      {".cache/google-chrome/Default/Cache/c", false},         // browsers
      {".cache/thumbnails/large/t.png", true},
      {".cache/fontconfig/f.cache", true},
  };
  for (const auto& [rel, _] : folders) file(rel, 2 * MiB);
  Listed expected;
  for (const auto& [rel, user] : folders) {
    // Cuts out the folder directly below the cache. `.cache/` has 7 characters, so for
    // `.cache/thumbnails/large/t.png` the next slash is at 17 and the 10 characters between them
    // give `thumbnails`.
    if (user) expected.emplace_back("~/.cache/" + rel.substr(7, rel.find('/', 7) - 7), 2 * MiB);
  }
  Listed got = local(collect_category(SystemCategory::UserCache));
  // All sizes are equal, so the answer comes in the unspecified order of the directory listing.
  // Both lists are sorted to compare their contents alone.
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);

  save_use_trash(false);
  CacheCleanOptions o;
  o.use_trash = false;
  const CleanResult r = clean_category(SystemCategory::UserCache, o);
  EXPECT_EQ(r.items_removed, 2u);
  // Existence must be the exact opposite of ownership: the two owned folders are gone, and the
  // other four still hold their file.
  for (const auto& [rel, user] : folders) EXPECT_EQ(exists_here(home / rel), !user) << rel;
}

// The same folder that counts as a backup on macOS is created here with 2 MiB, so its absence from
// the results comes from the platform and not from an empty place.
TEST_F(LinuxSystemCache, IosBackupsAreNeitherScannedNorCleaned) {
  save_use_trash(false);
  file("Library/Application Support/MobileSync/Backup/dev/f", 2 * MiB);
  file(".cache/app/blob", 2 * MiB);
  EXPECT_TRUE(collect_category(SystemCategory::IosBackups).empty());
  const SystemScanResult scan = scan_system();
  std::vector<std::string> ids;
  for (const auto& c : scan.categories) ids.push_back(std::string(category_id(c.category)));
  // Only the absence of this identifier and the first category are asserted, because the logs
  // category depends on what the machine's `/var/log` holds.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "ios_backups"), 0);
  EXPECT_EQ(ids.front(), "user_cache");
  EXPECT_EQ(scan.to_json()["categories"][0]["description"], "Application cache files in ~/.cache");
  const std::vector<SystemCategory> offered = {SystemCategory::UserCache, SystemCategory::BrowserCaches,
                                               SystemCategory::SystemLogs, SystemCategory::Trash,
                                               SystemCategory::DownloadsOld, SystemCategory::MailCaches};
  EXPECT_EQ(scanned_categories(), offered);

  const struct {
    const char* id;
    const char* error;
  } refused[] = {
      {"ios_backups", "System category not available on Linux: ios_backups"},
      {"system_cache", "Unknown system category: system_cache"},
      {"all", "Unknown system category: all"},
      {"Trash", "Unknown system category: Trash"},
  };
  // Refusal must come before any work, so both modes are tried. A category known elsewhere gets
  // its own message about the platform, while the others are reported as unknown.
  for (const auto& r : refused) {
    for (const bool dry : {true, false}) {
      auto result = clean_system_category(r.id, dry, std::nullopt);
      ASSERT_FALSE(result) << r.id;
      EXPECT_EQ(result.error(), r.error);
    }
  }
  EXPECT_EQ(read_file(home / "Library/Application Support/MobileSync/Backup/dev/f").size(), 2 * MiB);
  EXPECT_EQ(read_file(home / ".cache/app/blob").size(), 2 * MiB);
}

// ---------------------------------------------------------------------------------------------
// Places that nest: each category keeps its own list, the total and a run over several
// categories take each byte once.

struct NestedCase {
  const char* platform;
  std::vector<std::pair<std::string, uint64_t>> files;
  uint64_t distinct;  // what the home's listed items really hold
  uint64_t summed;    // what adding up the categories gives
};

class NestedPlaces : public SystemCacheTest {
 protected:
  // Everything the machine's own /var/log adds to the scan, which nests with nothing here.
  static uint64_t outside_home(const SystemScanResult& scan, const fs::path& home) {
    // Adds up what lies outside the fake home, so that callers can subtract it from both the sum
    // and the total. As those bytes are counted once on either side, what remains depends on the
    // test's files alone.
    uint64_t bytes = 0;
    for (const auto& c : scan.categories) {
      for (const auto& p : c.paths) {
        if (!p.path.starts_with(home.string() + "/")) bytes += p.size_bytes;
      }
    }
    return bytes;
  }

  // In both cases the two numbers differ by 2 MiB, which is the mail folder: the User Cache and
  // the mail category each list it. The numbers depend on which folders the User Cache leaves to
  // the browsers, so a change to that rule changes `summed`.
  const NestedCase cases[2] = {
      {"linux",
       {{".cache/google-chrome/Default/Cache/a", 3 * MiB},
        {".cache/mozilla/firefox/p/cache2/b", 2 * MiB},
        {".cache/other/c", 2 * MiB},
        {".cache/thunderbird/d", 2 * MiB}},
       9 * MiB,
       // user cache 4 MiB (the browsers' folders are theirs), browsers 5 MiB, mail 2 MiB
       11 * MiB},
      {"macos",
       {{"Library/Caches/Google/Chrome/a", 3 * MiB},
        {"Library/Caches/Firefox/b", 2 * MiB},
        {"Library/Caches/com.apple.mail/c", 2 * MiB}},
       7 * MiB,
       // user cache 2 MiB (mail; the browsers' folders are theirs), browsers 5 MiB, mail 2 MiB
       9 * MiB},
  };
};

TEST_F(NestedPlaces, ScanTotalCountsNestedItemsOnceAndCategoriesKeepTheirSizes) {
  for (const NestedCase& c : cases) {
    SCOPED_TRACE(c.platform);
    ScopedEnv os_kind{"BRIMLOCK_PLATFORM", c.platform};
    // Both trees are removed whichever platform is next, as the previous case left its files
    // behind and those must not count in this one.
    fs::remove_all(home / ".cache");
    fs::remove_all(home / "Library");
    for (const auto& [rel, bytes] : c.files) file(rel, bytes);

    const SystemScanResult scan = scan_system();
    const uint64_t outside = outside_home(scan, home.path());
    uint64_t summed = 0;
    for (const auto& cat : scan.categories) summed += cat.size_bytes;
    EXPECT_EQ(summed - outside, c.summed);
    EXPECT_EQ(scan.total_size - outside, c.distinct);
    EXPECT_EQ(scan.to_json()["total_size"].get<uint64_t>(), scan.total_size);
  }
}

// Checks that a run over several categories treats a place listed twice as done for both while
// freeing its bytes once. On Linux the lists hold 2 browser items, 1 mail item and 2 user cache
// items: 5 items removed, but 9 MiB freed and not 11.
TEST_F(NestedPlaces, CleaningSeveralCategoriesRemovesEachPlaceOnce) {
  save_use_trash(false);
  for (const NestedCase& c : cases) {
    ScopedEnv os_kind{"BRIMLOCK_PLATFORM", c.platform};
    // The browsers come first, so the outer folder is not simply reached first by order.
    const std::vector<SystemCategory> run = {SystemCategory::BrowserCaches, SystemCategory::MailCaches,
                                             SystemCategory::UserCache};
    for (const bool dry : {true, false}) {
      SCOPED_TRACE(std::string(c.platform) + (dry ? " dry run" : " real run"));
      fs::remove_all(home / ".cache");
      fs::remove_all(home / "Library");
      for (const auto& [rel, bytes] : c.files) file(rel, bytes);
      // Every listed item of every category is done, the nested and repeated ones included.
      std::vector<std::string> listed;
      for (const auto& cat : run) {
        // The expectation has to be collected before the clean, since a removing run leaves
        // nothing to list. The mail folder enters it twice and must appear twice in the result as
        // well.
        for (const auto& i : collect_category(cat)) listed.push_back(i.path);
      }

      CacheCleanOptions o;
      o.dry_run = dry;
      o.use_trash = false;
      const CleanResult r = clean_categories(run, o);
      EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
      EXPECT_EQ(r.bytes_freed, c.distinct);
      EXPECT_EQ(r.items_removed, listed.size());
      std::vector<std::string> done = r.removed_paths;
      // Only the contents are promised, not the order in which nested and repeated places are
      // handled, so both lists are sorted before they are compared.
      std::sort(done.begin(), done.end());
      std::sort(listed.begin(), listed.end());
      EXPECT_EQ(done, listed);
      for (const auto& [rel, bytes] : c.files) EXPECT_EQ(exists_here(home / rel), dry) << rel;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The freedesktop Trash: items are the entries of files/, each with its info/ record.

class TrashCategoryOnLinux : public LinuxSystemCache {
 protected:
  // Built after the base class members, so the outside folder already exists when its path is
  // used. `trash` below must then name the same folder that the code derives from this variable.
  ScopedEnv data{"XDG_DATA_HOME", out("data")};
  fs::path trash = elsewhere / "data/Trash";

  // Puts one item into the Trash in its two parts: the entry in `files` and a record in `info`
  // with the same name plus `.trashinfo`. For a folder the bytes lie in a file two levels down, so
  // its size must be summed through subfolders.
  void trashed(std::string_view name, uint64_t bytes, bool folder = false) {
    const fs::path item = trash / "files" / name;
    if (folder) {
      write_file(item / "inner/a", std::string(bytes, 'x'));
    } else {
      write_file(item, std::string(bytes, 'x'));
    }
    write_file(trash / "info" / (std::string(name) + ".trashinfo"),
               "[Trash Info]\nPath=/somewhere/" + std::string(name) + "\nDeletionDate=2024-01-02T03:04:05\n");
  }
  std::vector<std::string> names(const fs::path& dir) const {
    std::vector<std::string> got;
    for (const auto& e : fs::directory_iterator(dir)) got.push_back(e.path().filename().string());
    std::sort(got.begin(), got.end());
    return got;
  }
};

TEST_F(TrashCategoryOnLinux, ItemsAreTheEntriesOfFilesEachWithItsRecord) {
  trashed("report.pdf", 30);
  trashed("project", 50, true);
  trashed("empty.txt", 0);
  file_out("big/blob", 3 * MiB);
  fs::create_directory_symlink(elsewhere / "big", trash / "files/link");  // a trashed link
  const std::string uid = std::to_string(getuid());
  file_out("vol/.Trash-" + uid + "/files/on-usb.iso", 70);
  write_file(out("vol/.Trash-" + uid + "/info/on-usb.iso.trashinfo"), "[Trash Info]\n");
  file_out("vol/.Trash/" + uid + "/files/shared.bin", 60);
  // This file lies beside `files`, not in it. Only entries of `files` are items, so its 99 bytes,
  // the largest of the small ones, must not show up.
  file_out("vol/.Trash/" + uid + "/other-user-file", 99);

  // A shared .Trash counts only as the administrator makes it: sticky, so users cannot swap
  // each other's folders. A plain one, or a link standing in for a Trash, is passed over.
  file_out("vol2/.Trash/" + uid + "/files/not-shared.bin", 80);
  fs::create_directory_symlink(elsewhere / "vol", out("vol2/.Trash-" + uid));
  const fs::path shared = elsewhere / "vol/.Trash";
  // Only the first volume's shared folder gets the sticky bit; the second keeps its plain
  // permissions, so its 80-byte file must be missing from the result.
  fs::permissions(shared, fs::perms::sticky_bit, fs::perm_options::add);

  const auto items = collect_category(SystemCategory::Trash, std::nullopt,
                                      std::vector<std::string>{out("vol"), out("vol2")});
  Listed expected = {{"@/vol/.Trash-" + uid + "/files/on-usb.iso", 70},
                     {"@/vol/.Trash/" + uid + "/files/shared.bin", 60},
                     {"@/data/Trash/files/project", 50},
                     {"@/data/Trash/files/report.pdf", 30},
                     {"@/data/Trash/files/link", out("big").size()},  // the link itself
                     {"@/data/Trash/files/empty.txt", 0}};
  // A link's size is the length of the path it stores, and that depends on the temporary folder's
  // name. Its place among the 30 and 50 byte items can't be written down beforehand, so the
  // expected list is sorted with the same rule as the result.
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  EXPECT_EQ(local(items), expected);
  for (const auto& i : items) {
    const fs::path p(i.path);
    // The record's path is built from the item's: from `files/project` up to the Trash folder and
    // down to `info/project.trashinfo`. It is filled in even where no such record was written, as
    // for the link and `shared.bin`.
    EXPECT_EQ(i.trash_info, (p.parent_path().parent_path() / "info" / (p.filename().string() + ".trashinfo")).string());
  }
}

// Items already in the Trash can't usefully be moved into it, so the setting is ignored for this
// category. Every item must go along with its record, while a dry run leaves both, which the names
// checked after the preview show.
TEST_F(TrashCategoryOnLinux, EmptyingDeletesFilesAndRecordsForGoodAndLeavesAValidTrash) {
  save_use_trash(true);  // the Trash is emptied for good all the same
  trashed("report.pdf", 30);
  trashed("project", 50, true);
  file_out("big/blob", 3 * MiB);
  fs::create_directory_symlink(elsewhere / "big", trash / "files/link");
  write_file(trash / "info/link.trashinfo", "[Trash Info]\n");
  file("keep/me", 5);

  auto preview = clean_system_category("trash", true, std::nullopt);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->items_removed, 3u);
  EXPECT_EQ(names(trash / "files"), (std::vector<std::string>{"link", "project", "report.pdf"}));
  EXPECT_EQ(names(trash / "info").size(), 3u);

  auto r = clean_system_category("trash", false, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->errors.empty()) << ::testing::PrintToString(r->errors);
  EXPECT_EQ(r->to_json().dump(), preview->to_json().dump());
  // 30 + 50 = 80 bytes come from the file and the folder, and the rest is the length of the path
  // stored in the link. The 3 MiB behind the link are neither counted nor removed.
  EXPECT_EQ(r->bytes_freed, 80u + out("big").size());
  // Empty and still a Trash: both folders are there for the next item.
  EXPECT_TRUE(fs::is_directory(trash / "files"));
  EXPECT_TRUE(fs::is_directory(trash / "info"));
  EXPECT_TRUE(names(trash / "files").empty());
  EXPECT_TRUE(names(trash / "info").empty());
  // Nothing went into another Trash, and the link's target is untouched.
  EXPECT_FALSE(exists_here(home / ".local/share/Trash"));
  EXPECT_EQ(read_file(elsewhere / "big/blob").size(), 3 * MiB);
  EXPECT_TRUE(exists_here(home / "keep/me"));
}

// An item and its record must go or stay together. The link to the home is refused, so its record
// has to remain, or the entry could no longer be put back where it came from. The other item loses
// both parts in the same run.
TEST_F(TrashCategoryOnLinux, AnItemThatCannotBeRemovedKeepsItsRecord) {
  save_use_trash(false);
  trashed("doomed.txt", 9);
  fs::create_directory_symlink(home.path(), trash / "files/home-link");  // refused: it names the home
  write_file(trash / "info/home-link.trashinfo", "[Trash Info]\n");

  auto r = clean_system_category("trash", false, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->errors.size(), 1u);
  EXPECT_TRUE(r->errors[0].starts_with("Failed to remove " + (trash / "files/home-link").string() + ": ")) << r->errors[0];
  EXPECT_EQ(r->removed_paths, (std::vector<std::string>{(trash / "files/doomed.txt").string()}));
  EXPECT_EQ(names(trash / "files"), (std::vector<std::string>{"home-link"}));
  EXPECT_EQ(names(trash / "info"), (std::vector<std::string>{"home-link.trashinfo"}));
}

}  // namespace
}  // namespace brimlock
