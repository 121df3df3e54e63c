#include "caches/system/system_cache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "caches/owned_places.h"
#include "config/config.h"
#include "deletion/batch.h"
#include "deletion/deletion.h"
#include "platform/platform.h"
#include "util/dir_size.h"
#include "util/files.h"
#include "util/home.h"
#include "util/listing.h"
#include "util/parallel.h"
#include "util/paths.h"
#include "util/text.h"
#include "util/time.h"

namespace brimlock {

namespace {

namespace fs = std::filesystem;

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
  TrashFiles,    // a freedesktop Trash: the entries of its files/, each with its info/ record
};

// Where a place's path starts.
enum class Base : uint8_t {
  Root,        // the path is absolute
  Home,        // the home directory
  CacheHome,   // XDG_CACHE_HOME, else ~/.cache
  DataHome,    // XDG_DATA_HOME, else ~/.local/share
  Downloads,   // the XDG download folder; the path is unused
  VolumeTops,  // each mounted volume's top folder; "{uid}" in the path is the user's id
};

struct Place {
  PlatformKind os;
  Base base;
  std::string_view path;
  Pick pick;
  // Only entries whose names start and end so become items (listing picks only).
  std::string_view name_prefix = {};
  std::string_view name_suffix = {};
  // Only entries the user may read: a machine-wide folder holds others' files too.
  bool readable_only = false;
  // A volume's Trash counts only as a real folder, never a link, and one inside a shared
  // ".Trash" only when that is sticky (as an administrator makes it), so that no other user
  // can point our deletions elsewhere.
  bool volume_trash = false;
};

struct CategoryInfo {
  SystemCategory member;
  std::string_view id;
  std::string_view name;
  std::string_view description;        // a Mac's wording
  std::string_view linux_description;  // the same on Linux when empty
  // An item is kept only when its size is greater than this; nothing means every size counts.
  std::optional<uint64_t> keep_above;
  std::vector<Place> places;  // both systems' rows; the platform in use picks its own
};

constexpr PlatformKind kMac = PlatformKind::MacOS;
constexpr PlatformKind kLinux = PlatformKind::Linux;

// The one table of categories, indexed by member. `All` borrows the user cache's places and
// rule. Linux browsers also come as Flatpak (~/.var/app/<id>/cache) and Snap
// (~/snap/<name>/common/.cache) packages, which keep their caches inside their sandboxes.
const std::vector<CategoryInfo>& categories() {
  static const std::vector<CategoryInfo> table = {
      {SystemCategory::UserCache, "user_cache", "User Cache", "Application cache files in ~/Library/Caches",
       "Application cache files in ~/.cache", kOneMiB,
       {{kMac, Base::Home, "Library/Caches", Pick::RealDirs}, {kLinux, Base::CacheHome, "", Pick::RealDirs}}},
      {SystemCategory::SystemCache, "system_cache", "System Cache", "System-level cache files", "", kOneMiB,
       {{kMac, Base::Root, "/Library/Caches", Pick::RealDirs},
        {kMac, Base::Root, "/System/Library/Caches", Pick::RealDirs},
        {kLinux, Base::Root, "/var/cache", Pick::RealDirs}}},
      {SystemCategory::BrowserCaches, "browser_caches", "Browser Cache",
       "Browser cache files (Chrome, Safari, Firefox, etc.)", "Browser cache files (Chrome, Firefox, Chromium, etc.)",
       std::nullopt,
       {{kMac, Base::Home, "Library/Caches/Google/Chrome", Pick::Place},
        {kMac, Base::Home, "Library/Caches/com.apple.Safari", Pick::Place},
        {kMac, Base::Home, "Library/Caches/Firefox", Pick::Place},
        {kMac, Base::Home, "Library/Caches/Microsoft Edge", Pick::Place},
        {kMac, Base::Home, "Library/Caches/BraveSoftware", Pick::Place},
        {kLinux, Base::CacheHome, "google-chrome", Pick::Place},
        {kLinux, Base::CacheHome, "chromium", Pick::Place},
        {kLinux, Base::CacheHome, "BraveSoftware", Pick::Place},
        {kLinux, Base::CacheHome, "microsoft-edge", Pick::Place},
        {kLinux, Base::CacheHome, "mozilla/firefox", Pick::Place},
        {kLinux, Base::Home, ".var/app/com.google.Chrome/cache", Pick::Place},
        {kLinux, Base::Home, ".var/app/org.chromium.Chromium/cache", Pick::Place},
        {kLinux, Base::Home, ".var/app/com.brave.Browser/cache", Pick::Place},
        {kLinux, Base::Home, ".var/app/com.microsoft.Edge/cache", Pick::Place},
        {kLinux, Base::Home, ".var/app/org.mozilla.firefox/cache", Pick::Place},
        {kLinux, Base::Home, "snap/chromium/common/.cache", Pick::Place},
        {kLinux, Base::Home, "snap/firefox/common/.cache", Pick::Place},
        {kLinux, Base::Home, "snap/brave/common/.cache", Pick::Place}}},
      {SystemCategory::SystemLogs, "system_logs", "System Logs", "System and application log files", "", kOneMiB,
       {{kMac, Base::Home, "Library/Logs", Pick::Entries},
        {kMac, Base::Root, "/var/log", Pick::Entries},
        {kLinux, Base::Home, "", Pick::Entries, ".xsession-errors"},
        {kLinux, Base::DataHome, "xorg", Pick::Entries, "", ".log"},
        {kLinux, Base::Root, "/var/log", Pick::Entries, "", "", true}}},
      // Linux desktops keep no device backups.
      {SystemCategory::IosBackups, "ios_backups", "iOS Backups", "iOS device backup files", "", std::nullopt,
       {{kMac, Base::Home, "Library/Application Support/MobileSync/Backup", Pick::Dirs}}},
      // On Linux: the home Trash, then each volume's own Trash for this user.
      {SystemCategory::Trash, "trash", "Trash", "Files in the Trash", "", std::nullopt,
       {{kMac, Base::Home, ".Trash", Pick::Entries},
        {kLinux, Base::DataHome, "Trash", Pick::TrashFiles},
        {kLinux, Base::VolumeTops, ".Trash-{uid}", Pick::TrashFiles, "", "", false, true},
        {kLinux, Base::VolumeTops, ".Trash/{uid}", Pick::TrashFiles, "", "", false, true}}},
      // Empty files are not worth listing among old downloads.
      {SystemCategory::DownloadsOld, "downloads_old", "Old Downloads", "Old files in ~/Downloads",
       "Old files in the Downloads folder", 0,
       {{kMac, Base::Home, "Downloads", Pick::OldDownloads}, {kLinux, Base::Downloads, "", Pick::OldDownloads}}},
      {SystemCategory::MailCaches, "mail_caches", "Mail Caches",
       "Mail application cache files (does not touch the ~/Library/Mail message store)",
       "Thunderbird cache files (does not touch the mail profile)", kOneMiB,
       {{kMac, Base::Home, "Library/Caches/com.apple.mail", Pick::Place},
        {kMac, Base::Home, "Library/Containers/com.apple.mail/Data/Library/Caches", Pick::Place},
        {kLinux, Base::CacheHome, "thunderbird", Pick::Place}}},
      {SystemCategory::All, "all", "All", "All system caches and cleanable data", "", kOneMiB,
       {{kMac, Base::Home, "Library/Caches", Pick::RealDirs}, {kLinux, Base::CacheHome, "", Pick::RealDirs}}},
  };
  return table;
}

const CategoryInfo& info(SystemCategory category) { return categories()[static_cast<size_t>(category)]; }

SystemCategory effective(SystemCategory category) {
  return category == SystemCategory::All ? SystemCategory::UserCache : category;
}

// An XDG base folder: the variable when it holds an absolute path (a relative one is invalid
// and ignored), else `fallback` below the home directory.
std::optional<fs::path> xdg_dir(const char* variable, std::string_view fallback) {
  if (const char* v = std::getenv(variable); v && v[0] == '/') return fs::path(v);
  if (auto home = home_dir()) return *home / fallback;
  return std::nullopt;
}

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs text, the last assignment winning:
// a double-quoted "$HOME/..." or absolute path, backslash escapes undone. Lines of any other
// shape are skipped, as xdg-user-dirs itself does.
std::optional<std::string> parse_download_dir(std::string_view text, const fs::path& home) {
  std::optional<std::string> found;
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=\"";
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(line[i]);
      }
    }
    if (!closed) continue;
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      found = home.native() + value.substr(5);
    } else if (value.starts_with('/')) {
      found = std::move(value);
    }
  }
  return found;
}

// The XDG download folder, else ~/Downloads. A folder set to the home itself is how the user
// turns it off: nothing then, rather than every old file of the home.
std::optional<fs::path> downloads_dir() {
  const auto home = home_dir();
  if (!home) return std::nullopt;
  std::optional<std::string> configured;
  if (auto config = xdg_dir("XDG_CONFIG_HOME", ".config")) {
    if (auto text = read_whole_file(*config / "user-dirs.dirs")) configured = parse_download_dir(*text, *home);
  }
  if (!configured) return *home / "Downloads";
  if (same_path(std::string_view(*configured), std::string_view(home->native()))) return std::nullopt;
  return fs::path(*configured);
}

// The mount points whose per-user Trash folders are searched.
std::vector<std::string> platform_volume_tops() {
  std::vector<std::string> tops;
  if (auto volumes = platform().list_volumes()) {
    for (const DiskInfo& v : *volumes) tops.push_back(v.mount_point);
  }
  return tops;
}

struct Root {
  std::string path;
  const Place* place;
};

// The category's places on the platform in use, as paths. The volume list is asked for only
// when a place needs it.
std::vector<Root> resolve(SystemCategory category, const VolumeTops& volume_tops) {
  const PlatformKind os = platform().kind();
  const auto home = home_dir();
  std::optional<std::vector<std::string>> tops = volume_tops;
  std::vector<Root> roots;
  auto add = [&](const std::optional<fs::path>& base, const Place& p, std::string_view rel) {
    if (!base) return;
    roots.push_back({rel.empty() ? base->native() : (*base / rel).native(), &p});
  };
  for (const Place& p : info(effective(category)).places) {
    if (p.os != os) continue;
    switch (p.base) {
      case Base::Root: roots.push_back({std::string(p.path), &p}); break;
      case Base::Home: add(home, p, p.path); break;
      case Base::CacheHome: add(xdg_dir("XDG_CACHE_HOME", ".cache"), p, p.path); break;
      case Base::DataHome: add(xdg_dir("XDG_DATA_HOME", ".local/share"), p, p.path); break;
      case Base::Downloads: add(downloads_dir(), p, {}); break;
      case Base::VolumeTops: {
        if (!tops) tops = platform_volume_tops();
        std::string rel(p.path);
        rel.replace(rel.find("{uid}"), 5, std::to_string(getuid()));
        for (const std::string& top : *tops) add(fs::path(top), p, rel);
        break;
      }
    }
  }
  return roots;
}

// A found entry before sizing: either its size is known from its status, or it needs a walk.
struct Candidate {
  std::string path;
  bool walk = false;
  uint64_t size = 0;
  std::string trash_info;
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
  if (st && S_ISDIR(st->st_mode)) return {std::move(path), true, 0, {}};
  return {std::move(path), false, st ? static_cast<uint64_t>(st->st_size) : 0, {}};
}

void list_place(const std::string& place, const Place& rule, int64_t cutoff, std::vector<Candidate>& out) {
  const Pick pick = rule.pick;
  const std::string dir = pick == Pick::TrashFiles ? place + "/files" : place;
  const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
  for_each_entry(dir, [&](std::string_view name, unsigned char type) {
    if (!name.starts_with(rule.name_prefix) || !name.ends_with(rule.name_suffix)) return true;
    std::string path = prefix + std::string(name);
    if (rule.readable_only && access(path.c_str(), R_OK) != 0) return true;
    struct stat st {};
    switch (pick) {
      case Pick::Place: break;
      case Pick::RealDirs: {
        bool is_dir = type == DT_DIR;
        if (type == DT_UNKNOWN) is_dir = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (is_dir) out.push_back({std::move(path), true, 0, {}});
        break;
      }
      case Pick::Dirs:
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out.push_back({std::move(path), true, 0, {}});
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
        if (st.st_mtime < 0 || static_cast<int64_t>(st.st_mtime) >= cutoff) break;
        out.push_back(entry_candidate(std::move(path), &st));
        break;
      }
      case Pick::TrashFiles: {
        // What was trashed is measured as it lies there: a trashed link is just the link.
        const bool ok = lstat(path.c_str(), &st) == 0;
        Candidate c = entry_candidate(std::move(path), ok ? &st : nullptr);
        c.trash_info = place + "/info/" + std::string(name) + ".trashinfo";
        out.push_back(std::move(c));
        break;
      }
    }
    return true;
  });
}

// A volume Trash folder is a real folder, not a link; below a shared ".Trash" that must be a
// real, sticky folder too.
bool safe_volume_trash(const std::string& path) {
  const fs::path p(path);
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (p.parent_path().filename() != ".Trash") return true;
  return lstat(p.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

// What a category would list, before sizing: its places in table order, each place's entries
// in listing order.
std::vector<Candidate> find_candidates(SystemCategory category, std::optional<uint64_t> min_age_days,
                                       const VolumeTops& volume_tops) {
  const int64_t cutoff = downloads_cutoff(min_age_days);
  std::vector<Candidate> out;
  for (const Root& root : resolve(category, volume_tops)) {
    struct stat st {};
    if (stat(root.path.c_str(), &st) != 0) continue;
    if (root.place->volume_trash && !safe_volume_trash(root.path)) continue;
    if (root.place->pick == Pick::Place) {
      out.push_back({root.path, true, 0, {}});
    } else {
      list_place(root.path, *root.place, cutoff, out);
    }
  }
  if (effective(category) == SystemCategory::UserCache) {
    // What another screen lists is its own: offered, counted and cleaned there only.
    const auto owned = owned_cache_places();
    std::erase_if(out, [&](const Candidate& c) { return overlaps_owned_place(c.path, owned); });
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
  const std::optional<uint64_t> keep_above = info(effective(category)).keep_above;
  std::vector<CacheItem> items;
  for (Candidate& c : candidates) {
    if (keep_above && c.size <= *keep_above) continue;
    items.push_back({std::move(c.path), c.size, std::move(c.trash_info)});
  }
  std::stable_sort(items.begin(), items.end(), [](const CacheItem& a, const CacheItem& b) { return a.size > b.size; });
  return items;
}

// Sorts out items that nest. An item is covered when another item of the same set is one of
// its ancestors, or when the same path came earlier: removing or counting the other one takes
// care of it. Paths are compared as written, component by component.
class Nesting {
 public:
  template <typename Paths>
  explicit Nesting(const Paths& paths) {
    for (const std::string& p : paths) listed_.insert(tidy_path(p));
  }

  // True when `path` is covered; call once per item, in order.
  bool covered(const std::string& path) {
    const std::string tidy = tidy_path(path);
    for (size_t cut = tidy.rfind('/'); cut != std::string::npos && cut > 0; cut = tidy.rfind('/', cut - 1)) {
      if (listed_.contains(tidy.substr(0, cut))) return true;
    }
    if (tidy.size() > 1 && tidy.starts_with('/') && listed_.contains("/")) return true;
    return !seen_.insert(tidy).second;
  }

 private:
  std::unordered_set<std::string> listed_;
  std::unordered_set<std::string> seen_;
};

// Removing what is already in the Trash into the Trash again frees nothing; on Linux it would
// even give each item a second entry there. The Trash is emptied for good.
RemoveOptions removal_for(SystemCategory category, const CacheCleanOptions& options) {
  RemoveOptions removal = options.removal();
  if (effective(category) == SystemCategory::Trash && platform().kind() == PlatformKind::Linux) {
    removal.use_trash = false;
  }
  return removal;
}

// Removes the items in order through the guarded removal, then each removed item's Trash
// record. A record goes only once its item is really gone, so a failed item stays a whole,
// restorable entry.
CleanResult remove_cache_items(const std::vector<CacheItem>& items, const RemoveOptions& removal,
                               TerminalStreams streams) {
  std::vector<RemovalItem> removals;
  removals.reserve(items.size());
  // The size counted is the one collected, so a dry run and a real run report alike.
  for (const CacheItem& item : items) removals.push_back({item.path, lossy_utf8(item.path), item.size});
  CleanResult result = remove_items(removals, removal, streams, BatchProgress::WhenVerbose);
  if (removal.dry_run) return result;
  for (const CacheItem& item : items) {
    struct stat st {};
    if (item.trash_info.empty() || lstat(item.path.c_str(), &st) == 0) continue;
    if (lstat(item.trash_info.c_str(), &st) != 0) continue;
    if (auto removed = remove_checked(item.trash_info, removal); !removed) {
      result.errors.push_back("Failed to remove " + lossy_utf8(item.trash_info) + ": " + removed.error());
    }
  }
  return result;
}

}  // namespace

std::string_view category_id(SystemCategory category) { return info(category).id; }
std::string_view category_name(SystemCategory category) { return info(category).name; }
std::string_view category_description(SystemCategory category) {
  const CategoryInfo& c = info(category);
  if (platform().kind() == PlatformKind::Linux && !c.linux_description.empty()) return c.linux_description;
  return c.description;
}

std::optional<SystemCategory> category_from_id(std::string_view id) {
  for (const CategoryInfo& c : categories()) {
    if (c.id == id) return c.member;
  }
  return std::nullopt;
}

std::vector<std::string> category_roots(SystemCategory category, const VolumeTops& volume_tops) {
  std::vector<std::string> roots;
  for (Root& r : resolve(category, volume_tops)) roots.push_back(std::move(r.path));
  return roots;
}

std::vector<CacheItem> collect_category(SystemCategory category, std::optional<uint64_t> min_age_days,
                                        const VolumeTops& volume_tops) {
  std::vector<Candidate> candidates = find_candidates(category, min_age_days, volume_tops);
  measure({&candidates});
  return keep_and_sort(category, candidates);
}

CleanResult clean_category(SystemCategory category, const CacheCleanOptions& options, TerminalStreams streams) {
  return clean_categories({category}, options, streams);
}

CleanResult clean_categories(const std::vector<SystemCategory>& categories, const CacheCleanOptions& options,
                             TerminalStreams streams) {
  const std::optional<uint64_t> days =
      options.min_age_days ? std::optional<uint64_t>(*options.min_age_days) : std::nullopt;
  std::vector<std::vector<CacheItem>> found;
  std::vector<std::string> paths;
  for (SystemCategory c : categories) {
    found.push_back(collect_category(c, days));
    for (const CacheItem& item : found.back()) paths.push_back(item.path);
  }

  // Outer items first, category by category; the covered ones after, once their outer item
  // had its chance.
  Nesting nesting(paths);
  std::vector<std::pair<size_t, CacheItem>> covered;
  CleanResult result;
  for (size_t i = 0; i < categories.size(); ++i) {
    std::vector<CacheItem> outer;
    for (CacheItem& item : found[i]) {
      if (nesting.covered(item.path)) {
        covered.emplace_back(i, std::move(item));
      } else {
        outer.push_back(std::move(item));
      }
    }
    result.add(remove_cache_items(outer, removal_for(categories[i], options), streams));
  }
  for (auto& [i, item] : covered) {
    struct stat st {};
    if (options.dry_run || lstat(item.path.c_str(), &st) != 0) {
      result.items_removed += 1;
      // It went with its outer item, the way that item went.
      if (!options.dry_run && removal_for(categories[i], options).use_trash) result.items_trashed += 1;
      result.removed_paths.push_back(lossy_utf8(item.path));
    } else {
      result.add(remove_cache_items({item}, removal_for(categories[i], options), streams));
    }
  }
  return result;
}

nlohmann::ordered_json CachePath::to_json() const {
  return {{"path", path}, {"size_bytes", size_bytes}, {"description", description}};
}

bool holds_user_files(SystemCategory category) { return category == SystemCategory::DownloadsOld; }

nlohmann::ordered_json SystemCategoryResult::to_json() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const CachePath& p : paths) list.push_back(p.to_json());
  return {{"category", category_id(category)},
          {"name", category_name(category)},
          {"description", category_description(category)},
          {"size_bytes", size_bytes},
          {"item_count", item_count},
          {"paths", std::move(list)},
          {"review", holds_user_files(category)}};
}

nlohmann::ordered_json SystemScanResult::to_json() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SystemCategoryResult& c : categories) list.push_back(c.to_json());
  return {{"categories", std::move(list)}, {"total_size", total_size}, {"scan_duration_ms", scan_duration_ms}};
}

const std::vector<SystemCategory>& scanned_categories() {
  // The machine-wide caches are never offered: they belong to the system, not to the user.
  static const std::vector<SystemCategory> mac = {
      SystemCategory::UserCache, SystemCategory::BrowserCaches, SystemCategory::SystemLogs,
      SystemCategory::IosBackups, SystemCategory::Trash, SystemCategory::DownloadsOld,
      SystemCategory::MailCaches,
  };
  static const std::vector<SystemCategory> linux = {
      SystemCategory::UserCache, SystemCategory::BrowserCaches, SystemCategory::SystemLogs,
      SystemCategory::Trash, SystemCategory::DownloadsOld, SystemCategory::MailCaches,
  };
  return platform().kind() == PlatformKind::Linux ? linux : mac;
}

SystemScanResult scan_system() {
  const auto started = std::chrono::steady_clock::now();
  const auto& order = scanned_categories();

  // Find everything first, then size all categories' entries in one concurrent batch, so one
  // large category does not leave the other workers idle.
  std::vector<std::vector<Candidate>> found;
  found.reserve(order.size());
  for (SystemCategory c : order) found.push_back(find_candidates(c, std::nullopt, std::nullopt));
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
    scan.categories.push_back(std::move(r));
  }
  // The categories overlap where their places nest (browser caches inside the user cache, a
  // mail cache that is also a folder of the user cache): the total counts each byte once.
  std::vector<std::string> listed;
  for (const SystemCategoryResult& c : scan.categories) {
    for (const CachePath& p : c.paths) listed.push_back(p.path);
  }
  Nesting nesting(listed);
  for (const SystemCategoryResult& c : scan.categories) {
    for (const CachePath& p : c.paths) {
      if (!nesting.covered(p.path)) scan.total_size += p.size_bytes;
    }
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
    if (member && *member != SystemCategory::All && *member != SystemCategory::SystemCache) {
      return fail("System category not available on Linux: " + std::string(category));
    }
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
