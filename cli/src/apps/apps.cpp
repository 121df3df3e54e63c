/*
 * Lists installed applications and measures what they occupy, using the bundle code here on macOS
 * and linux_apps elsewhere. A macOS listing first finds the bundles, then reads their identifiers
 * and versions while other threads measure them, and joins the three lists by position before
 * sorting. Data and cache sizes are a separate request: it matches the entries of fixed Library
 * folders against one application's name and identifier, and adds up what matched.
 */
#include "apps/apps.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "apps/linux_apps.h"
#include "apps/shared.h"
#include "platform/platform.h"
#include "util/dir_size.h"
#include "util/fs_status.h"
#include "util/home.h"
#include "util/listing.h"
#include "util/parallel.h"
#include "util/process.h"
#include "util/text.h"

namespace brimlock {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// A `defaults` that never answers must not hold the listing forever; its value becomes null.
constexpr std::chrono::seconds kDefaultsTimeout{5};
// `defaults` runs mostly wait; this many bundles are read at once.
constexpr size_t kBundleReaders = 16;

// Relative to the home folder. No folder is named both here and in kCacheLocations, so a matched
// entry counts as data or as cache, not as both.
constexpr std::string_view kDataLocations[] = {"Library/Application Support", "Library/Containers",
                                               "Library/Saved Application State", "Library/Preferences",
                                               "Library/Group Containers"};
constexpr std::string_view kCacheLocations[] = {"Library/Caches", "Library/HTTPStorages", "Library/WebKit",
                                                "Library/Logs"};

// Empty for a bundle, which to_json turns into null.
std::string_view kind_id(AppKind kind) {
  switch (kind) {
    case AppKind::Flatpak: return "flatpak";
    case AppKind::Snap: return "snap";
    case AppKind::AppImage: return "appimage";
    // Every kind is named instead of using a default, so a compiler that checks switches can point
    // here when AppKind grows.
    case AppKind::Bundle: break;
  }
  return {};
}

// Shown for the user to copy into a shell, so anything a shell would read specially is quoted.
std::string shell_word(std::string_view word) {
  // An empty word is not plain: it has to come out as '' or the shell would drop the argument. The
  // cast matters because isalnum is undefined for negative char values.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '+';
  });
  if (plain) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new quote opened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

struct Bundle {
  fs::path path;
  std::string name;
};

// The bundles directly in the Applications folders: /Applications, then ~/Applications.
Result<std::vector<Bundle>> find_bundles(const fs::path& system_root) {
  std::vector<fs::path> roots{system_root / "Applications"};
  if (auto home = home_dir()) roots.push_back(*home / "Applications");
  std::vector<Bundle> out;
  for (const auto& root : roots) {
    if (!status_readable(root)) continue;
    auto names = list_names(root);
    if (!names) return fail(names.error());
    for (const auto& raw : *names) {
      fs::path path = root / raw;
      if (path.extension() != ".app") continue;
      // Drops the four characters of ".app". An entry called just ".app" has no extension by the
      // filesystem library's rules, so it was skipped above and the stem is never empty.
      const std::string stem = raw.substr(0, raw.size() - 4);
      // Only the shown name is replaced when it is not valid UTF-8; the path keeps the raw bytes,
      // so the bundle can still be opened and measured.
      out.push_back({std::move(path), is_valid_utf8(stem) ? stem : "Unknown"});
    }
  }
  return out;
}

// Each bundle's Info.plist, read by several `defaults` runs at once.
std::vector<BundleInfo> read_infos(const std::vector<Bundle>& bundles) {
  return concurrent_map(bundles, [](const Bundle& b) { return read_bundle_info(b.path); }, kBundleReaders);
}

// Position ties everything together: info[i] and sizes[i] describe (*bundles)[i], so the bundles
// must not be reordered or filtered before the loop below has joined them.
Result<std::vector<AppInfo>> list_bundles(const fs::path& system_root) {
  auto bundles = find_bundles(system_root);
  if (!bundles) return fail(bundles.error());
  // The walks keep the cores busy while the tool runs mostly wait, so both go at once.
  auto infos = wait_for_tool([&] { return read_infos(*bundles); });
  const auto sizes = parallel_map(*bundles, [](const Bundle& b) { return dir_size(b.path).bytes; });
  // Waits for the readers, which refer to the local `bundles`; it must stay alive and unchanged
  // until this returns.
  const auto info = infos.get();
  std::vector<AppInfo> apps;
  apps.reserve(bundles->size());
  for (size_t i = 0; i < bundles->size(); ++i) {
    const Bundle& b = (*bundles)[i];
    apps.push_back(AppInfo{.name = b.name,
                           .path = path_text(b.path),
                           .bundle_id = info[i].bundle_id,
                           .size_bytes = sizes[i],
                           .total_size_bytes = sizes[i],
                           .version = info[i].version});
  }
  return apps;
}

// Leaves both sizes at zero when there is no home folder. Each group of locations is matched
// completely before it is measured, so the walks for all its folders run as one parallel batch.
AppSizes bundle_sizes(const std::string& app_name, const std::optional<std::string>& bundle_id) {
  AppSizes out{.app_name = app_name};
  const auto home = home_dir();
  if (!home) return out;
  auto measure = [&](std::span<const std::string_view> locations) {
    std::vector<fs::path> matched;
    for (auto location : locations) {
      const fs::path dir = *home / location;
      if (!status_readable(dir)) continue;
      auto names = list_names(dir);
      if (!names) continue;
      for (const auto& raw : *names) {
        // Matching uses readable text, but the path is built from the raw name, since the replaced
        // characters would not name the entry on disk.
        if (app_entry_matches(app_name, bundle_id, lossy_utf8(raw))) matched.push_back(dir / raw);
      }
    }
    return apps_detail::allocated_total(matched);
  };
  out.data_size_bytes = measure(kDataLocations);
  out.cache_size_bytes = measure(kCacheLocations);
  return out;
}

}  // namespace

namespace apps_detail {

// A folder counts the allocated size of its tree, anything else its st_size. Because of lstat a
// link counts its own length and its target is not followed. An entry that has vanished counts
// zero.
uint64_t entry_allocated_size(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return allocated_size(path).bytes;
  return static_cast<uint64_t>(st.st_size);
}

// Sizes are measured in parallel but added on the calling thread, so the total needs no lock. An
// entry given twice is counted twice.
uint64_t allocated_total(const std::vector<fs::path>& entries) {
  uint64_t total = 0;
  for (uint64_t size : parallel_map(entries, [](const fs::path& p) { return entry_allocated_size(p); })) {
    total += size;
  }
  return total;
}

// Sorts by total_size_bytes alone, so a caller that fills in data or cache sizes must update the
// total before sorting again.
void sort_largest_first(std::vector<AppInfo>& apps) {
  std::stable_sort(apps.begin(), apps.end(),
                   [](const AppInfo& a, const AppInfo& b) { return a.total_size_bytes > b.total_size_bytes; });
}

}  // namespace apps_detail

// Flatpak is addressed by identifier, falling back to the name when there is none; Snap is
// addressed by name.
std::optional<std::string> AppInfo::uninstall_command() const {
  switch (kind) {
    case AppKind::Flatpak: return "flatpak uninstall " + shell_word(bundle_id.value_or(name));
    case AppKind::Snap: return "snap remove " + shell_word(name);
    case AppKind::Bundle:
    case AppKind::AppImage: break;
  }
  return std::nullopt;
}

// Missing values are written as null instead of being left out, so every object has the same keys
// in the same order.
Json AppInfo::to_json() const {
  const auto id = kind_id(kind);
  const auto uninstall = uninstall_command();
  return Json{{"name", name},
              {"path", path},
              {"bundle_id", bundle_id ? Json(*bundle_id) : Json(nullptr)},
              {"size_bytes", size_bytes},
              {"data_size_bytes", data_size_bytes},
              {"cache_size_bytes", cache_size_bytes},
              {"total_size_bytes", total_size_bytes},
              {"version", version ? Json(*version) : Json(nullptr)},
              {"kind", id.empty() ? Json(nullptr) : Json(id)},
              {"uninstall_command", uninstall ? Json(*uninstall) : Json(nullptr)}};
}

Json AppSizes::to_json() const {
  return Json{{"app_name", app_name}, {"data_size_bytes", data_size_bytes}, {"cache_size_bytes", cache_size_bytes}};
}

BundleInfo read_bundle_info(const fs::path& bundle) {
  const fs::path plist = bundle / "Contents" / "Info.plist";
  if (!status_readable(plist)) return {};
  const std::string plist_text = path_text(plist);
  auto read_key = [&plist_text](const char* key) -> std::optional<std::string> {
    auto run = run_process({"defaults", "read", plist_text, key}, {.timeout = kDefaultsTimeout});
    if (!run || !run->success()) return std::nullopt;
    return std::string(trim(lossy_utf8(run->stdout_text)));
  };
  // Both keys at once: each run costs a process start that mostly waits.
  auto version = wait_for_tool([&read_key] { return read_key("CFBundleShortVersionString"); });
  BundleInfo info;
  info.bundle_id = read_key("CFBundleIdentifier");
  // Blocks until the other run has ended; that run uses read_key and plist_text, which are locals
  // of this function.
  info.version = version.get();
  return info;
}

// With the identifier com.acme.edit, "com.acme.edit.plist" matches through the "." rule, while
// "com.acme.editor" does not, because an "o" follows the identifier.
bool app_entry_matches(std::string_view app_name, const std::optional<std::string>& bundle_id,
                       std::string_view entry_name) {
  if (bundle_id) {
    const std::string_view id = *bundle_id;
    if (entry_name == id) return true;
    // The length test comes first so that entry_name[id.size()] is inside the text.
    if (entry_name.size() > id.size() && entry_name.starts_with(id) && entry_name[id.size()] == '.') return true;
    if (entry_name.starts_with("group.") && entry_name.substr(6).starts_with(id)) return true;
  }
  // Also reached when an identifier was given but did not match. For "Slack", "slack.log" belongs
  // and "Slack Helper" does not; only ASCII letters are folded.
  const std::string entry = ascii_lower(entry_name);
  const std::string name = ascii_lower(app_name);
  return entry == name || (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '.');
}

Result<std::vector<AppInfo>> list_applications(const fs::path& system_root) {
  auto apps = platform().kind() == PlatformKind::MacOS ? list_bundles(system_root)
                                                        : linux_apps::list(system_root);
  if (!apps) return apps;
  apps_detail::sort_largest_first(*apps);
  return apps;
}

Result<std::vector<InstalledIdentity>> installed_identities(const fs::path& system_root) {
  if (platform().kind() != PlatformKind::MacOS) return linux_apps::identities(system_root);
  auto bundles = find_bundles(system_root);
  if (!bundles) return fail(bundles.error());
  const auto info = read_infos(*bundles);
  std::vector<InstalledIdentity> out;
  // The kind stays at its default, Bundle, which is right for everything find_bundles returns.
  for (size_t i = 0; i < bundles->size(); ++i) out.push_back({(*bundles)[i].name, info[i].bundle_id});
  return out;
}

AppSizes get_app_sizes(const std::string& app_name, const std::optional<std::string>& bundle_id,
                       const fs::path& system_root) {
  // The root plays no part on macOS, where the folders measured all lie below the home folder.
  if (platform().kind() == PlatformKind::MacOS) return bundle_sizes(app_name, bundle_id);
  return linux_apps::sizes(app_name, bundle_id, system_root);
}

}  // namespace brimlock
