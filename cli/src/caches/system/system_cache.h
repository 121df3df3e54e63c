#pragma once
// The system cache cleaner: the fixed places of a Mac or a Linux desktop where reclaimable data
// piles up outside any project (application caches, machine-wide caches, browser caches, logs,
// device backups, the Trash, old downloads, mail caches). It lists each category's removable
// items with their sizes, largest first, and removes the items of one category (or of several
// in one run) through the guarded removal. Nothing is kept between calls: every scan and clean
// measures the disk afresh.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "deletion/clean_result.h"
#include "deletion/batch.h"
#include "util/result.h"

namespace brimlock {

// Ordered as the recipes and the schedule number them. `All` is only a member: no scan reports
// it, the clean command refuses it, and the category cleaner treats it as `UserCache`.
enum class SystemCategory : uint8_t {
  UserCache = 0,
  SystemCache = 1,
  BrowserCaches = 2,
  SystemLogs = 3,
  IosBackups = 4,
  Trash = 5,
  DownloadsOld = 6,
  MailCaches = 7,
  All = 8,
};

// The snake_case identifier used in JSON ("user_cache"), the display name ("User Cache") and
// the description shown to the user (worded for the platform in use).
std::string_view category_id(SystemCategory category);
std::string_view category_name(SystemCategory category);
std::string_view category_description(SystemCategory category);

// Whether the category's items are the user's own files (old downloads) rather than anything a
// program rebuilds: such a category is one to review, never ticked or called safe by default.
bool holds_user_files(SystemCategory category);

// The member with exactly this identifier (letter case matters), all nine included.
std::optional<SystemCategory> category_from_id(std::string_view id);

// The top folders of the mounted volumes, where Linux keeps each user's per-volume Trash
// (`.Trash-<uid>`, or `<uid>` inside an administrator-made `.Trash`). Nothing means the
// platform's volume list, asked only when the Trash category on Linux needs it.
using VolumeTops = std::optional<std::vector<std::string>>;

// The category's places on the platform in use, in the order they are searched. Home-relative
// places are left out when there is no usable home directory; places that do not exist are
// still listed here. On Linux, XDG_CACHE_HOME, XDG_DATA_HOME and XDG_CONFIG_HOME (when
// absolute) come before the default folders, and iOS Backups has no places.
std::vector<std::string> category_roots(SystemCategory category, const VolumeTops& volume_tops = std::nullopt);

// One removable item, sized when it was collected.
struct CacheItem {
  std::string path;
  uint64_t size = 0;
  // An item of a freedesktop Trash keeps its record ("info/<name>.trashinfo") beside it; the
  // record goes once the item is gone, so the Trash never shows an entry without its file.
  std::string trash_info;
};

// The items of a category, largest first; the User Cache leaves out every folder that another
// screen lists (owned_cache_places), and one that holds such a folder; items of equal size keep the order they were found
// in (place order, then listing order). `min_age_days` matters only for Downloads (30 days when
// absent). Never fails: what cannot be read contributes nothing.
std::vector<CacheItem> collect_category(SystemCategory category, std::optional<uint64_t> min_age_days = std::nullopt,
                                        const VolumeTops& volume_tops = std::nullopt);

// Collects the category and removes each item through the guarded removal, largest first; a
// dry run only counts. With `verbose`, one "[DRY RUN]" / "Removing" line per item goes to
// `streams.out` and a progress bar to `streams.err`. Failures are listed in `errors` and the
// clean goes on. On Linux the Trash is emptied for good whatever `use_trash` says: moving an
// item of the Trash into the Trash frees nothing.
CleanResult clean_category(SystemCategory category, const CacheCleanOptions& options, TerminalStreams streams = {});

// Cleans several categories in one run (all of them: pass scanned_categories()). Listed places
// can nest (a browser cache is also a folder of the user cache), so an item that lies inside
// another item of the run, or repeats one, is not removed a second time: once the outer item
// is gone it counts as removed, adding no bytes (the outer item's size holds them). Should it
// still be there, it is removed on its own.
CleanResult clean_categories(const std::vector<SystemCategory>& categories, const CacheCleanOptions& options,
                             TerminalStreams streams = {});

struct CachePath {
  std::string path;
  uint64_t size_bytes = 0;
  std::string description;  // the last component of the path

  nlohmann::ordered_json to_json() const;
};

struct SystemCategoryResult {
  SystemCategory category = SystemCategory::UserCache;
  uint64_t size_bytes = 0;
  uint64_t item_count = 0;
  std::vector<CachePath> paths;  // largest first

  // Writes the identifier, then the display name and description of the category.
  nlohmann::ordered_json to_json() const;
};

struct SystemScanResult {
  std::vector<SystemCategoryResult> categories;
  uint64_t total_size = 0;  // every byte once, however the categories' items nest
  uint64_t scan_duration_ms = 0;

  nlohmann::ordered_json to_json() const;
};

// The categories a scan of the platform in use reports, in the order it reports them (Linux
// has no iOS backups).
const std::vector<SystemCategory>& scanned_categories();

// Measures every scanned category (Downloads with its 30-day default); a category whose items
// add up to 0 bytes is left out. Each category lists and sums its own items; `total_size`
// counts an item lying inside another listed item (or listed twice) only once.
SystemScanResult scan_system();

// The desktop clean: `category` must be one of the scanned identifiers, else
// "Unknown system category: <category>" ("System category not available on Linux: <category>"
// for a category that only a Mac has). Whether items go to the Trash comes from the
// configuration (the Trash when it cannot be loaded).
Result<CleanResult> clean_system_category(std::string_view category, bool dry_run,
                                          std::optional<uint64_t> min_age_days);

}  // namespace brimlock
