/*
 * Finds the files that belong to a named application, finds data whose application is no longer
 * installed, and moves either kind of thing to the Trash. Both searches list fixed per-user
 * folders, match entries by name or identifier, and measure the matches in parallel at the end.
 * Removal does not take the caller's word: trash_remnants repeats the leftover search and accepts
 * only paths it reports, and trash_app decides by the real folder an item is in. Platform
 * differences are settled by is_macos, with separate functions for each side.
 */
#include "apps/leftovers.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "apps/apps.h"
#include "apps/linux_apps.h"
#include "caches/tool_places.h"
#include "deletion/deletion.h"
#include "platform/platform.h"
#include "util/dir_size.h"
#include "util/fs_status.h"
#include "util/home.h"
#include "util/listing.h"
#include "util/parallel.h"
#include "util/paths.h"
#include "util/size_text.h"
#include "util/text.h"

namespace brimlock {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Compared with the lowercased input, so entries must be written in lower case to have an effect.
constexpr std::string_view kGenericNames[] = {"app",    "apps",  "data",    "cache", "caches",  "log",
                                              "logs",   "tmp",   "temp",    "support", "library", "user",
                                              "users",  "shared", "common", "default"};

// Searched for one application's files. Unlike kRemnantLocations it includes Logs and leaves out
// Group Containers.
constexpr std::string_view kFileLocations[] = {"Library/Application Support", "Library/Caches",
                                               "Library/Preferences",         "Library/Saved Application State",
                                               "Library/Containers",          "Library/Logs"};

constexpr std::string_view kRemnantLocations[] = {"Library/Application Support", "Library/Caches",
                                                  "Library/Preferences",         "Library/Saved Application State",
                                                  "Library/Containers",          "Library/Group Containers"};

// Whole names, compared ignoring ASCII case, that are not reported as leftovers although no
// installed application carries them. They matter only for entries without a dot; dotted ones are
// judged by identifier.
constexpr std::string_view kSystemNames[] = {"Apple",    "CloudKit", "CoreData",     "FileProvider", "GameKit",
                                             "HealthKit", "HomeKit", "Intents",      "Maps",         "Messages",
                                             "Metal",    "MobileDevice", "Photos",   "Safari",       "SiriKit",
                                             "Speech",   "StoreKit", "WebKit",       "iCloud",       "iTunes"};

std::string refused_name(const std::string& name) {
  return "Application name '" + name + "' is too short or generic to uninstall safely. Please use the application's full name.";
}

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. "café" is
// five bytes but counts four, so the minimum length means characters in any script.
size_t char_count(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

bool is_macos() { return platform().kind() == PlatformKind::MacOS; }

// The places a user's application data lives, each listed once: the Library folders on macOS,
// the XDG folders and the sandbox homes of Flatpak and Snap on Linux.
std::vector<fs::path> file_locations(const fs::path& home) {
  std::vector<fs::path> out;
  if (is_macos()) {
    for (auto location : kFileLocations) out.push_back(home / location);
    return out;
  }
  for (const ToolBase& base : {ToolBase{{"XDG_CONFIG_HOME"}, ".config"}, ToolBase{{"XDG_DATA_HOME"}, ".local/share"},
                               ToolBase{{"XDG_STATE_HOME"}, ".local/state"}, ToolBase{{"XDG_CACHE_HOME"}, ".cache"}}) {
    for (const auto& place : tool_places(home, base)) add_place(out, place);
  }
  add_place(out, home / ".var" / "app");
  add_place(out, home / "snap");
  return out;
}

// Where the application itself would be, for the name as given.
std::vector<fs::path> candidate_paths(const std::string& name, const fs::path& home, const fs::path& root) {
  // These are only possibilities; find_app_files drops the ones that are not there. Their order
  // matters, because the first candidate that yields an identifier decides it.
  if (is_macos()) return {root / "Applications" / (name + ".app"), home / "Applications" / (name + ".app")};
  std::vector<fs::path> out;
  for (const auto& folder : linux_apps::appimage_folders()) out.push_back(folder / (name + ".AppImage"));
  for (const auto& folder : linux_apps::flatpak_app_folders(root)) out.push_back(folder / name);
  out.push_back(linux_apps::snap_folder(root) / name);
  return out;
}

// The caller must pass the entry and the name already lowercased; only the identifier is
// lowercased here.
bool entry_found(const std::string& lower, const std::string& name_lower, const std::optional<std::string>& id) {
  if (id && !id->empty()) {
    const std::string bid = ascii_lower(*id);
    const std::string group = "group." + bid;
    // The "." after the identifier keeps neighbours apart: com.acme.edit accepts
    // "com.acme.edit.plist" and "group.com.acme.edit", but not "com.acme.editor".
    if (lower == bid || lower.starts_with(bid + ".") || lower == group || lower.starts_with(group + ".")) return true;
  }
  // Compares the part before the first dot, or the whole entry when it has none:
  // "slack.helper.log" belongs to "slack".
  if (lower.substr(0, lower.find('.')) == name_lower) return true;
  // A longer entry must continue with a separator, so "slack-beta" and "slack old" belong to
  // "slack" and "slackware" does not. The dot is needed here too, for names that contain one:
  // "node.js.log" gets past the test above only as "node".
  if (lower.size() > name_lower.size() && lower.starts_with(name_lower)) {
    const char next = lower[name_lower.size()];
    return next == ' ' || next == '-' || next == '.' || next == '_';
  }
  return false;
}

bool is_system_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  return std::any_of(std::begin(kSystemNames), std::end(kSystemNames),
                     [&](std::string_view s) { return ascii_lower(s) == lower; });
}

// Groups keyed by name, in the order first found.
class Groups {
 public:
  // The same key found in several folders joins one group: "Foo" in both Caches and Application
  // Support gives one group with two paths. Each path is stored twice, as text to report and raw
  // for measuring, since the text need not name the same bytes.
  void add(const std::string& key, const fs::path& path) {
    auto [it, fresh] = index_.try_emplace(key, groups_.size());
    if (fresh) groups_.push_back(RemnantGroup{.app_name = key});
    groups_[it->second].paths.push_back(path_text(path));
    // Adds a slot when the key is new and does nothing otherwise; it has to precede the indexing
    // below.
    raw_paths_.resize(groups_.size());
    raw_paths_[it->second].push_back(path);
  }

  // Sized, empty groups dropped, largest first.
  std::vector<RemnantGroup> finish() {
    // Flattening all groups into one list lets parallel_map spread the work over every path, so
    // one group with many paths does not hold up the others.
    std::vector<std::pair<size_t, size_t>> items;  // (group, path index)
    for (size_t g = 0; g < raw_paths_.size(); ++g) {
      for (size_t i = 0; i < raw_paths_[g].size(); ++i) items.emplace_back(g, i);
    }
    // A remnant is measured as the entry itself: a link counts its own length, not the folder
    // it leads to, which is not part of the leftover.
    const auto sizes = parallel_map(items, [this](const std::pair<size_t, size_t>& it) {
      return removal_size(raw_paths_[it.first][it.second]).value_or(0);
    });
    // Sized before the loop below writes by index, so that path_sizes[i] belongs to paths[i] even
    // where the size is zero.
    for (auto& g : groups_) g.path_sizes.assign(g.paths.size(), 0);
    for (size_t k = 0; k < items.size(); ++k) {
      auto& group = groups_[items[k].first];
      group.total_size += sizes[k];
      group.path_sizes[items[k].second] = sizes[k];
    }
    std::vector<RemnantGroup> out;
    // Moves the groups out, so finish is meant to be called once, after the last add. A path that
    // cannot be measured counts zero, and a group made only of such paths is dropped here.
    for (auto& g : groups_) {
      if (g.total_size > 0) out.push_back(std::move(g));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const RemnantGroup& a, const RemnantGroup& b) { return a.total_size > b.total_size; });
    return out;
  }

 private:
  // Maps a key to its position in groups_. Positions stay valid while adding because groups are
  // only appended.
  std::map<std::string, size_t> index_;
  std::vector<RemnantGroup> groups_;
  // Indexed like groups_: raw_paths_[g][i] is the same item as groups_[g].paths[i].
  std::vector<std::vector<fs::path>> raw_paths_;
};

Result<std::vector<RemnantGroup>> mac_remnants(const fs::path& home, const fs::path& root) {
  auto installed = installed_identities(root);
  // Giving up is essential here: treating a failed listing as "nothing installed" would report the
  // data of every installed application as a leftover.
  if (!installed) return fail(installed.error());
  std::set<std::string> names;
  std::set<std::string> ids;
  for (const auto& app : *installed) {
    // Names are kept in lower case because they are compared ignoring case; identifiers are kept
    // as they are and compared exactly.
    names.insert(ascii_lower(app.name));
    if (app.bundle_id) ids.insert(*app.bundle_id);
  }
  Groups groups;
  for (auto location : kRemnantLocations) {
    const fs::path dir = home / location;
    if (!status_readable(dir)) continue;
    auto entries = list_names(dir);
    if (!entries) return fail(entries.error());
    for (const auto& raw : *entries) {
      const std::string name = is_valid_utf8(raw) ? raw : std::string();
      // A dot marks the entry as an identifier, anything else as a plain name, and each is checked
      // against its own set. Entries with Apple's prefixes belong to the system and are passed
      // over.
      if (name.find('.') != std::string::npos) {
        if (ids.contains(name) || name.starts_with("com.apple") || name.starts_with("group.com.apple")) continue;
      } else if (names.contains(ascii_lower(name)) || is_system_name(name)) {
        continue;
      }
      groups.add(name, dir / raw);
    }
  }
  // Only the first of these is the user's own; the other two lie below the given root.
  const std::array launch_locations{home / "Library" / "LaunchAgents", root / "Library" / "LaunchAgents",
                                    root / "Library" / "LaunchDaemons"};
  for (const auto& dir : launch_locations) {
    if (!status_readable(dir)) continue;
    auto entries = list_names(dir);
    if (!entries) return fail(entries.error());
    for (const auto& raw : *entries) {
      const fs::path path = dir / raw;
      if (path.extension() != ".plist") continue;
      // Removes just the final ".plist": "com.acme.agent.plist" gives "com.acme.agent". With that
      // key it joins the group of a Library folder of the same name found above.
      const std::string stem = path.stem().string();
      if (!is_valid_utf8(stem) || ids.contains(stem) || stem.starts_with("com.apple")) continue;
      groups.add(stem, path);
    }
  }
  return groups.finish();
}

// The sandbox homes that Flatpak and Snap leave behind when their application is removed:
// ~/.var/app/<id> and ~/snap/<name>.
Result<std::vector<RemnantGroup>> linux_remnants(const fs::path& home, const fs::path& root) {
  auto installed = installed_identities(root);
  // As on macOS, an unknown set of installed applications must not be read as an empty one.
  if (!installed) return fail(installed.error());
  // Kept apart so that an installed Snap does not hide a leftover Flatpak home of the same name,
  // or the reverse. AppImages are in neither set, because neither folder searched is theirs.
  std::set<std::string> flatpaks;
  std::set<std::string> snaps;
  for (const auto& app : *installed) {
    if (app.kind == AppKind::Flatpak && app.bundle_id) flatpaks.insert(*app.bundle_id);
    if (app.kind == AppKind::Snap) snaps.insert(app.name);
  }
  Groups groups;
  const std::pair<fs::path, const std::set<std::string>*> homes[] = {{home / ".var" / "app", &flatpaks},
                                                                     {home / "snap", &snaps}};
  for (const auto& [dir, kept] : homes) {
    if (!status_readable(dir)) continue;
    auto entries = list_names(dir);
    if (!entries) return fail(entries.error());
    for (const auto& raw : *entries) {
      // The readable form serves for both the comparison and the group's key, while the path added
      // keeps the raw bytes.
      const std::string name = lossy_utf8(raw);
      if (!kept->contains(name)) groups.add(name, dir / raw);
    }
  }
  return groups.finish();
}

// "X.app/" has an empty last component and so no extension; without this step the checks on name
// and extension would refuse it. A lone "/" is kept.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The real path of the folder the item is in (".." and links resolved); nothing when it
// cannot be resolved.
std::optional<fs::path> real_parent(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) return std::nullopt;
  // Only the parent is resolved, not the item, so a link is judged by where it lies and not by
  // where it points. "/Applications/../Documents/X.app" gives "/Documents".
  const fs::path real = fs::canonical(absolute.parent_path(), ec);
  if (ec) return std::nullopt;
  return real;
}

// Both sides are canonical, so comparing them as paths is enough. A folder that does not exist
// cannot be resolved and matches nothing, and an unresolved parent is never accepted.
bool is_one_of(const std::optional<fs::path>& real, const std::vector<fs::path>& folders) {
  if (!real) return false;
  return std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) {
    std::error_code ec;
    const fs::path r = fs::canonical(f, ec);
    return !ec && r == *real;
  });
}

// Through the same protected-path check as every removal, then to the Trash.
Status move_app_to_trash(const std::string& path) {
  // The check and the move get the same tidied text, so what was allowed is exactly what is moved.
  const std::string tidy = tidy_path(path);
  if (auto allowed = check_deletion_allowed(tidy); !allowed) return fail("Failed to move to Trash: " + allowed.error());
  if (auto moved = move_to_trash({tidy}); !moved) return fail("Failed to move to Trash: " + moved.error());
  return {};
}

Status trash_mac_app(const std::string& given) {
  const std::string path = without_trailing_slashes(given);
  // A bundle is a folder; a file that only carries the extension is not an application.
  if (fs::path(path).extension() != ".app" || !is_dir_followed(path)) {
    return fail("Refusing to trash non-.app path: " + given);
  }
  // Decided on the real folder the bundle is in, so that "Applications/../Documents/X.app" or
  // a folder reached through a link counts where it really is.
  const auto parent = real_parent(path);
  // Only the direct parent counts: a bundle in /Applications/Utilities has the parent name
  // "Utilities" and is refused.
  if (!parent || parent->filename() != "Applications") {
    return fail("Refusing to trash path outside Applications: " + given);
  }
  return move_app_to_trash(path);
}

Status trash_linux_app(const std::string& given, const fs::path& root) {
  const std::string path = without_trailing_slashes(given);
  const auto parent = real_parent(path);
  const std::string name = path_text(fs::path(path).filename());
  // Moving a package manager's files away would leave it believing the application is still
  // installed, and break its next update; the package manager removes them.
  if (is_one_of(parent, linux_apps::flatpak_app_folders(root))) {
    return fail("Installed by Flatpak: remove it with `flatpak uninstall " + name + "`");
  }
  if (is_one_of(parent, {linux_apps::snap_folder(root)})) {
    return fail("Installed by Snap: remove it with `snap remove " + name + "`");
  }
  struct stat st {};
  // lstat does not follow links, so a link or a folder that merely has an AppImage's name is
  // refused.
  if (!linux_apps::is_appimage_name(name) || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail("Refusing to trash non-AppImage path: " + given);
  }
  if (!is_one_of(parent, linux_apps::appimage_folders())) {
    return fail("Refusing to trash path outside ~/Applications and ~/.local/bin: " + given);
  }
  return move_app_to_trash(path);
}

}  // namespace

Json AppFile::to_json() const {
  return Json{{"path", path}, {"size", size}, {"size_human", size_human}, {"exists", exists}, {"is_dir", is_dir}};
}

Json AppFilesResult::to_json() const {
  Json list = Json::array();
  for (const auto& f : files) list.push_back(f.to_json());
  return Json{{"app_name", app_name}, {"files", std::move(list)}, {"total_size", total_size},
              {"total_size_human", total_size_human}};
}

Json RemnantGroup::to_json() const {
  return Json{{"app_name", app_name}, {"paths", paths}, {"total_size", total_size}, {"path_sizes", path_sizes}};
}

Result<AppFilesResult> find_app_files(const std::string& app_name, const fs::path& system_root) {
  // Length and generic words are tested on the trimmed name, so " app " is refused like "app". The
  // search below uses the name as given.
  const std::string trimmed(trim(app_name));
  const bool generic = std::any_of(std::begin(kGenericNames), std::end(kGenericNames),
                                   [&](std::string_view g) { return ascii_lower(trimmed) == g; });
  // A "/" would let a candidate path lead out of the folders searched.
  if (char_count(trimmed) < 3 || generic || app_name.find('/') != std::string::npos ||
      app_name.find('\0') != std::string::npos) {
    return fail(refused_name(app_name));
  }
  AppFilesResult result{.app_name = app_name};
  std::vector<fs::path> found;
  // Without a home folder the result is an empty list, not an error.
  if (const auto home = home_dir()) {
    std::optional<std::string> bundle_id;
    for (const auto& candidate : candidate_paths(app_name, *home, system_root)) {
      if (!status_readable(candidate)) continue;
      found.push_back(candidate);
      // The first identifier found wins, but later candidates have already been recorded, so a
      // copy in each Applications folder is listed.
      if (bundle_id) continue;
      if (is_macos()) {
        bundle_id = read_bundle_info(candidate).bundle_id;
      } else if (candidate.parent_path().filename() == "app") {
        bundle_id = app_name;  // a Flatpak application folder is named by its identifier
      }
    }
    const std::string name_lower = ascii_lower(app_name);
    for (const auto& dir : file_locations(*home)) {
      if (!status_readable(dir)) continue;
      auto entries = list_names(dir);
      // A folder that cannot be listed is skipped and the rest still reported, whereas the
      // leftover searches fail as a whole.
      if (!entries) continue;
      for (const auto& raw : *entries) {
        if (entry_found(ascii_lower(lossy_utf8(raw)), name_lower, bundle_id)) found.push_back(dir / raw);
      }
    }
  }
  const auto sizes = parallel_map(found, [](const fs::path& p) { return path_size(p); });
  for (size_t i = 0; i < found.size(); ++i) {
    // Existence and type are asked after measuring, so an item that disappeared meanwhile can
    // still be listed, marked as not existing.
    result.files.push_back(AppFile{.path = path_text(found[i]),
                                   .size = sizes[i],
                                   .size_human = format_size(sizes[i]),
                                   .exists = status_readable(found[i]),
                                   .is_dir = is_dir_followed(found[i])});
    result.total_size += sizes[i];
  }
  result.total_size_human = format_size(result.total_size);
  return result;
}

Result<std::vector<RemnantGroup>> find_remnants(const fs::path& system_root) {
  const auto home = home_dir();
  // With no home folder there is nowhere to look, which counts as finding nothing.
  if (!home) return std::vector<RemnantGroup>{};
  return is_macos() ? mac_remnants(*home, system_root) : linux_remnants(*home, system_root);
}

Result<CleanResult> trash_remnants(const std::vector<std::string>& paths, const fs::path& system_root) {
  if (paths.empty()) return fail("No leftovers to move to the Trash");
  // Searches afresh instead of relying on an earlier listing: if the application has been
  // installed again since, its data is no longer reported and the request is refused.
  auto groups = find_remnants(system_root);
  if (!groups) return fail(groups.error());
  std::set<std::string> reported;
  for (const auto& g : *groups) reported.insert(g.paths.begin(), g.paths.end());
  // All paths are checked before the first is moved, so a single wrong one leaves everything in
  // place. The text must equal a reported path exactly; an added trailing slash is enough to be
  // refused.
  for (const auto& path : paths) {
    if (!reported.contains(path)) return fail("Not a leftover of a removed application: " + path);
  }
  CleanResult result;
  const RemoveOptions to_trash{.dry_run = false, .use_trash = true};
  // The set drops repeated paths, which would otherwise be moved, and counted, a second time.
  for (const auto& path : std::set<std::string>(paths.begin(), paths.end())) {
    auto moved = remove_path(path, to_trash);
    // One failure does not stop the rest, and the call still succeeds, so the caller has to look
    // at `errors` to learn what stayed behind.
    if (!moved) {
      result.errors.push_back(moved.error());
      continue;
    }
    result.items_removed += 1;
    result.bytes_freed += *moved;
    // Everything here goes to the Trash, so the trashed figures equal the general ones.
    result.items_trashed += 1;
    result.bytes_trashed += *moved;
    result.removed_paths.push_back(path);
  }
  return result;
}

Status trash_app(const std::string& path, const fs::path& system_root) {
  // Asked first so that a missing item gets this message and not one about its type or place.
  if (!status_readable(path)) return fail("Path does not exist: " + path);
  return is_macos() ? trash_mac_app(path) : trash_linux_app(path, system_root);
}

}  // namespace brimlock
