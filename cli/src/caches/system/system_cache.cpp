#include "caches/system/system_cache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "config/config.h"
#include "deletion/deletion.h"
#include "util/dir_size.h"
#include "util/home.h"
#include "util/parallel.h"
#include "util/text.h"
#include "util/time.h"
#include "deletion/batch.h"
#include "util/listing.h"

namespace brimlock {

namespace {

constexpr uint64_t kOneMiB = 1024 * 1024;
constexpr uint64_t kSecondsPerDay = 86400;
constexpr uint64_t kDefaultDownloadsAgeDays = 30;

// Which entries of a place become items.
enum class Pick : uint8_t {
  Place,         // the place itself is one item
  RealDirs,      // direct children that are directories themselves (a link to one is not)
  Dirs,          // direct children that are directories, links followed; plain files ignored
  Entries,       // every direct child, files and directories alike
  OldDownloads,  // non-hidden direct children last modified before the age cut-off
};

struct Place {
  bool in_home;  // relative to the home directory, else absolute
  std::string_view path;
};

struct CategoryInfo {
  SystemCategory member;
  std::string_view id;
  std::string_view name;
  std::string_view description;
  Pick pick;
  // An item is kept only when its size is greater than this; nothing means every size counts.
  std::optional<uint64_t> keep_above;
  std::vector<Place> places;
};

// The one table of categories, indexed by member. macOS places only; other systems add theirs
// here when they get them. `All` borrows the user cache's places and rule.
const std::vector<CategoryInfo>& categories() {
  static const std::vector<CategoryInfo> table = {
      {SystemCategory::UserCache, "user_cache", "User Cache", "Application cache files in ~/Library/Caches",
       Pick::RealDirs, kOneMiB, {{true, "Library/Caches"}}},
      {SystemCategory::SystemCache, "system_cache", "System Cache", "System-level cache files", Pick::RealDirs,
       kOneMiB, {{false, "/Library/Caches"}, {false, "/System/Library/Caches"}}},
      {SystemCategory::BrowserCaches, "browser_caches", "Browser Cache",
       "Browser cache files (Chrome, Safari, Firefox, etc.)", Pick::Place, std::nullopt,
       {{true, "Library/Caches/Google/Chrome"},
        {true, "Library/Caches/com.apple.Safari"},
        {true, "Library/Caches/Firefox"},
        {true, "Library/Caches/Microsoft Edge"},
        {true, "Library/Caches/BraveSoftware"}}},
      {SystemCategory::SystemLogs, "system_logs", "System Logs", "System and application log files", Pick::Entries,
       kOneMiB, {{true, "Library/Logs"}, {false, "/var/log"}}},
      {SystemCategory::IosBackups, "ios_backups", "iOS Backups", "iOS device backup files", Pick::Dirs, std::nullopt,
       {{true, "Library/Application Support/MobileSync/Backup"}}},
      {SystemCategory::Trash, "trash", "Trash", "Files in the Trash", Pick::Entries, std::nullopt,
       {{true, ".Trash"}}},
      // Empty files are not worth listing among old downloads.
      {SystemCategory::DownloadsOld, "downloads_old", "Old Downloads", "Old files in ~/Downloads",
       Pick::OldDownloads, 0, {{true, "Downloads"}}},
      {SystemCategory::MailCaches, "mail_caches", "Mail Caches",
       "Mail application cache files (does not touch the ~/Library/Mail message store)", Pick::Place, kOneMiB,
       {{true, "Library/Caches/com.apple.mail"}, {true, "Library/Containers/com.apple.mail/Data/Library/Caches"}}},
      {SystemCategory::All, "all", "All", "All system caches and cleanable data", Pick::RealDirs, kOneMiB,
       {{true, "Library/Caches"}}},
  };
  return table;
}

const CategoryInfo& info(SystemCategory category) { return categories()[static_cast<size_t>(category)]; }

// A found entry before sizing: either its size is known from its status, or it needs a walk.
struct Candidate {
  std::string path;
  bool walk = false;
  uint64_t size = 0;
};

// Whole seconds since 1970 before which a download counts as old; 0 (nothing is old) when the
// age reaches back before 1970. Saturates instead of wrapping for absurd ages.
int64_t downloads_cutoff(std::optional<uint64_t> min_age_days) {
  const uint64_t days = min_age_days.value_or(kDefaultDownloadsAgeDays);
  const uint64_t limit =
      days > std::numeric_limits<uint64_t>::max() / kSecondsPerDay ? std::numeric_limits<uint64_t>::max() : days * kSecondsPerDay;
  const int64_t now = unix_now();
  if (now <= 0 || limit >= static_cast<uint64_t>(now)) return 0;
  return now - static_cast<int64_t>(limit);
}

// The entry-size rule: a directory (links followed) is walked, anything else counts the length
// of its status, 0 when there is none.
Candidate entry_candidate(std::string path, const struct stat* st) {
  if (st && S_ISDIR(st->st_mode)) return {std::move(path), true, 0};
  return {std::move(path), false, st ? static_cast<uint64_t>(st->st_size) : 0};
}

void list_place(const std::string& place, Pick pick, int64_t cutoff, std::vector<Candidate>& out) {
  const std::string prefix = place.ends_with('/') ? place : place + "/";
  for_each_entry(place, [&](std::string_view name, unsigned char type) {
    std::string path = prefix + std::string(name);
    struct stat st {};
    switch (pick) {
      case Pick::Place: break;
      case Pick::RealDirs: {
        bool is_dir = type == DT_DIR;
        if (type == DT_UNKNOWN) is_dir = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (is_dir) out.push_back({std::move(path), true, 0});
        break;
      }
      case Pick::Dirs:
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out.push_back({std::move(path), true, 0});
        break;
      case Pick::Entries: {
        const bool ok = stat(path.c_str(), &st) == 0;
        out.push_back(entry_candidate(std::move(path), ok ? &st : nullptr));
        break;
      }
      case Pick::OldDownloads: {
        // A name that is not valid text is not treated as hidden, whatever its first byte.
        if (name.starts_with('.') && is_valid_utf8(name)) break;
        if (stat(path.c_str(), &st) != 0) break;
        if (st.st_mtim.tv_sec < 0 || static_cast<int64_t>(st.st_mtim.tv_sec) >= cutoff) break;
        out.push_back(entry_candidate(std::move(path), &st));
        break;
      }
    }
    return true;
  });
}

// What a category would list, before sizing: its places in table order, each place's entries
// in listing order.
std::vector<Candidate> find_candidates(SystemCategory category, std::optional<uint64_t> min_age_days) {
  const CategoryInfo& c = info(category);
  const int64_t cutoff = c.pick == Pick::OldDownloads ? downloads_cutoff(min_age_days) : 0;
  std::vector<Candidate> out;
  for (const std::string& place : category_roots(category)) {
    struct stat st {};
    if (stat(place.c_str(), &st) != 0) continue;
    if (c.pick == Pick::Place) {
      out.push_back({place, true, 0});
    } else {
      list_place(place, c.pick, cutoff, out);
    }
  }
  return out;
}

// Sizes every candidate of every group, walking each distinct path once (a browser cache is
// also a child of the user caches) and the distinct walks concurrently.
void measure(std::vector<std::vector<Candidate>*> groups) {
  std::vector<std::string> walks;
  std::unordered_map<std::string, size_t> index;
  for (auto* group : groups) {
    for (const Candidate& c : *group) {
      if (c.walk && index.emplace(c.path, walks.size()).second) walks.push_back(c.path);
    }
  }
  const std::vector<uint64_t> sizes =
      parallel_map(walks, [](const std::string& path) { return dir_size(path).bytes; });
  for (auto* group : groups) {
    for (Candidate& c : *group) {
      if (c.walk) c.size = sizes[index.at(c.path)];
    }
  }
}

std::vector<CacheItem> keep_and_sort(SystemCategory category, std::vector<Candidate>& candidates) {
  const std::optional<uint64_t> keep_above = info(category).keep_above;
  std::vector<CacheItem> items;
  for (Candidate& c : candidates) {
    if (keep_above && c.size <= *keep_above) continue;
    items.push_back({std::move(c.path), c.size});
  }
  std::stable_sort(items.begin(), items.end(), [](const CacheItem& a, const CacheItem& b) { return a.size > b.size; });
  return items;
}

SystemCategory effective(SystemCategory category) {
  return category == SystemCategory::All ? SystemCategory::UserCache : category;
}

}  // namespace

std::string_view category_id(SystemCategory category) { return info(category).id; }
std::string_view category_name(SystemCategory category) { return info(category).name; }
std::string_view category_description(SystemCategory category) { return info(category).description; }

std::optional<SystemCategory> category_from_id(std::string_view id) {
  for (const CategoryInfo& c : categories()) {
    if (c.id == id) return c.member;
  }
  return std::nullopt;
}

std::vector<std::string> category_roots(SystemCategory category) {
  const auto home = home_dir();
  std::vector<std::string> roots;
  for (const Place& p : info(effective(category)).places) {
    if (!p.in_home) {
      roots.emplace_back(p.path);
    } else if (home) {
      roots.push_back((*home / p.path).native());
    }
  }
  return roots;
}

std::vector<CacheItem> collect_category(SystemCategory category, std::optional<uint64_t> min_age_days) {
  category = effective(category);
  std::vector<Candidate> candidates = find_candidates(category, min_age_days);
  measure({&candidates});
  return keep_and_sort(category, candidates);
}

CleanResult clean_category(SystemCategory category, const CacheCleanOptions& options, TerminalStreams streams) {
  const std::optional<uint64_t> days =
      options.min_age_days ? std::optional<uint64_t>(*options.min_age_days) : std::nullopt;
  const std::vector<CacheItem> items = collect_category(category, days);
  std::vector<RemovalItem> removals;
  removals.reserve(items.size());
  // The size counted is the one collected, so a dry run and a real run report alike.
  for (const CacheItem& item : items) removals.push_back({item.path, lossy_utf8(item.path), item.size});
  return remove_items(removals, options.removal(), streams, BatchProgress::WhenVerbose);
}

nlohmann::ordered_json CachePath::to_json() const {
  return {{"path", path}, {"size_bytes", size_bytes}, {"description", description}};
}

nlohmann::ordered_json SystemCategoryResult::to_json() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const CachePath& p : paths) list.push_back(p.to_json());
  return {{"category", category_id(category)},
          {"name", category_name(category)},
          {"description", category_description(category)},
          {"size_bytes", size_bytes},
          {"item_count", item_count},
          {"paths", std::move(list)}};
}

nlohmann::ordered_json SystemScanResult::to_json() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SystemCategoryResult& c : categories) list.push_back(c.to_json());
  return {{"categories", std::move(list)}, {"total_size", total_size}, {"scan_duration_ms", scan_duration_ms}};
}

const std::vector<SystemCategory>& scanned_categories() {
  // The machine-wide caches are never offered: they belong to the system, not to the user.
  static const std::vector<SystemCategory> order = {
      SystemCategory::UserCache, SystemCategory::BrowserCaches, SystemCategory::SystemLogs,
      SystemCategory::IosBackups, SystemCategory::Trash, SystemCategory::DownloadsOld,
      SystemCategory::MailCaches,
  };
  return order;
}

SystemScanResult scan_system() {
  const auto started = std::chrono::steady_clock::now();
  const auto& order = scanned_categories();

  // Find everything first, then size all categories' entries in one concurrent batch, so one
  // large category does not leave the other workers idle.
  std::vector<std::vector<Candidate>> found;
  found.reserve(order.size());
  for (SystemCategory c : order) found.push_back(find_candidates(c, std::nullopt));
  std::vector<std::vector<Candidate>*> groups;
  for (auto& f : found) groups.push_back(&f);
  measure(groups);

  SystemScanResult scan;
  for (size_t i = 0; i < order.size(); ++i) {
    const std::vector<CacheItem> items = keep_and_sort(order[i], found[i]);
    SystemCategoryResult r{.category = order[i], .size_bytes = 0, .item_count = items.size(), .paths = {}};
    for (const CacheItem& item : items) {
      const std::filesystem::path p(item.path);
      const std::string last = p.has_filename() ? path_text(p.filename()) : path_text(p);
      r.paths.push_back({path_text(p), item.size, last});
      r.size_bytes += item.size;
    }
    // Only what frees space is worth showing; a Trash of empty files is left out.
    if (r.size_bytes == 0) continue;
    scan.total_size += r.size_bytes;
    scan.categories.push_back(std::move(r));
  }
  scan.scan_duration_ms = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return scan;
}

Result<CleanResult> clean_system_category(std::string_view category, bool dry_run,
                                          std::optional<uint64_t> min_age_days) {
  const auto member = category_from_id(category);
  const auto& offered = scanned_categories();
  if (!member || std::find(offered.begin(), offered.end(), *member) == offered.end()) {
    return fail("Unknown system category: " + std::string(category));
  }
  CacheCleanOptions options;
  options.dry_run = dry_run;
  options.verbose = false;
  options.use_trash = configured_use_trash();
  // The options hold days as 32 bits. Any age beyond that reaches back before 1970, so the
  // largest value selects exactly the same (nothing) as the given one would.
  if (min_age_days) {
    options.min_age_days = static_cast<uint32_t>(std::min<uint64_t>(*min_age_days, std::numeric_limits<uint32_t>::max()));
  }
  return clean_category(*member, options, {});
}

}  // namespace brimlock
