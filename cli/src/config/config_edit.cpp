/*
 * Turns the settings record into a view for display and applies the user's edits to it. An edit
 * hands update_config() a function that checks the request against the freshly loaded record and
 * then changes it, so the checks judge the same record that is saved. An error from that function
 * leaves the file as it was. The folder edits pass the saved record through view_of(), which gives
 * the caller the new state without a second load.
 */
#include "config/config_edit.h"

#include <sys/stat.h>

#include <algorithm>

#include "util/paths.h"
#include "util/text.h"
#include "util/fs_status.h"

namespace brimlock {

namespace {

std::vector<DirEntryView> entry_views(const std::vector<std::string>& list) {
  std::vector<DirEntryView> out;
  out.reserve(list.size());
  for (const auto& stored : list) {
    const fs::path expanded = expand_tilde(stored);
    out.push_back({stored, path_text(expanded), status_readable(expanded)});
  }
  return out;
}

// Passes a load or save error on unchanged, so the edits below can wrap update_config() directly
// and need no error branch of their own.
Result<ConfigView> view_of(const Result<Config>& config) {
  if (!config) return fail(config.error());
  return make_config_view(*config);
}

// The message names the expanded path, so the user sees which folder "~/" led to.
Status require_existing(std::string_view path) {
  const fs::path expanded = expand_tilde(path);
  if (!status_readable(expanded)) return fail("Directory does not exist: " + path_text(expanded));
  return {};
}

}  // namespace

nlohmann::ordered_json DirEntryView::to_json() const {
  return {{"path", path}, {"expanded", expanded}, {"exists", exists}};
}

nlohmann::ordered_json ConfigView::to_json() const {
  nlohmann::ordered_json j;
  j["config_path"] = config_path;
  // Set to an array first, because a JSON value that never receives an element would otherwise
  // stay null instead of [].
  j["project_dirs"] = nlohmann::ordered_json::array();
  for (const auto& e : project_dirs) j["project_dirs"].push_back(e.to_json());
  j["excluded_dirs"] = nlohmann::ordered_json::array();
  for (const auto& e : excluded_dirs) j["excluded_dirs"].push_back(e.to_json());
  j["scan"] = {{"max_depth", max_depth}, {"include_hidden", include_hidden}, {"artifact_types", artifact_types}};
  j["scan"]["more_kinds"] = more_kinds;
  j["scan"]["custom_kinds"] = nlohmann::ordered_json::array();
  for (const CustomKind& k : custom_kinds) {
    // Checked anew for each view: a bad kind is still listed, with its message under "error", and
    // a good one has null there.
    const Status ok = check_custom_kind(k);
    j["scan"]["custom_kinds"].push_back({{"name", k.name},
                                         {"dirs", k.dirs},
                                         {"markers", k.markers},
                                         {"error", ok ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(ok.error())}});
  }
  // An unset older_than_days is written as null, so the key is there either way; archive_dir below
  // does the same.
  j["cleanup"] = {{"confirm_before_delete", confirm_before_delete},
                  {"use_trash", use_trash},
                  {"log_deletions", log_deletions},
                  {"older_than_days", older_than_days ? nlohmann::ordered_json(*older_than_days) : nullptr}};
  j["schedule_enabled"] = schedule_enabled;
  j["archive_dir"] = archive_dir ? nlohmann::ordered_json(*archive_dir) : nullptr;
  j["onboarding_completed"] = onboarding_completed;
  if (!replaced_dirs.empty()) j["replaced_dirs"] = replaced_dirs;
  return j;
}

Result<ConfigView> make_config_view(const Config& c) {
  auto path = config_path();
  if (!path) return fail(path.error());
  ConfigView v;
  v.config_path = path_text(*path);
  v.project_dirs = entry_views(c.project_dirs);
  v.excluded_dirs = entry_views(c.excluded_dirs);
  v.max_depth = c.scan.max_depth;
  v.include_hidden = c.scan.include_hidden;
  v.artifact_types = c.scan.artifact_types;
  v.more_kinds = c.scan.more_kinds;
  v.custom_kinds = c.scan.custom_kinds;
  v.confirm_before_delete = c.cleanup.confirm_before_delete;
  v.use_trash = c.cleanup.use_trash;
  v.log_deletions = c.cleanup.log_deletions;
  v.older_than_days = c.cleanup.older_than_days;
  // A record without a schedule counts as disabled, the same as one whose schedule is switched
  // off.
  v.schedule_enabled = c.schedule && c.schedule->enabled;
  if (c.archive_dir) v.archive_dir = path_text(expand_tilde(*c.archive_dir));
  v.onboarding_completed = c.onboarding_completed;
  return v;
}

bool contains_same_dir(const std::vector<std::string>& list, std::string_view path) {
  const fs::path wanted = expand_tilde(path);
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return same_path(expand_tilde(s), wanted); });
}

// Can remove several entries at once, since different spellings such as "~/code" and its full path
// may both be listed. The answer is the drop in size; 0 tells the callers that nothing matched,
// which they turn into an error.
size_t remove_same_dirs(std::vector<std::string>& list, std::string_view path) {
  const fs::path wanted = expand_tilde(path);
  const size_t before = list.size();
  std::erase_if(list, [&](const std::string& s) { return same_path(expand_tilde(s), wanted) || same_path(s, path); });
  return before - list.size();
}

Result<ConfigView> get_config_view() { return view_of(Config::load()); }

Status save_config_input(const ConfigInput& input) {
  // Only these fields are assigned; the rest, such as log_deletions, the keep list and the
  // schedule, stay as just loaded from the file.
  auto saved = update_config([&](Config& c) -> Status {
    c.project_dirs = input.project_dirs;
    c.scan.max_depth = input.scan.max_depth;
    c.scan.include_hidden = input.scan.include_hidden;
    c.cleanup.confirm_before_delete = input.cleanup.confirm_before_delete;
    c.cleanup.use_trash = input.cleanup.use_trash;
    return {};
  });
  if (!saved) return fail(saved.error());
  return {};
}

namespace {

// Where a configured folder really is, so that "~/code", "/home/me/code" and a link to it are
// one place.
std::string real_place(std::string_view stored) { return real_or_tidy(expand_tilde(stored).native()); }

}  // namespace

// Checks run from cheap to thorough: the expanded paths first, then existence and kind, then the
// real places. A listed folder that has since vanished is therefore reported as a duplicate, not
// as missing. The overlap tests use real places, so a link into a configured folder is refused as
// well.
Result<ConfigView> add_project_dir(std::string_view path) {
  std::vector<std::string> replaced;
  auto view = view_of(update_config([&](Config& c) -> Status {
    replaced.clear();
    if (contains_same_dir(c.project_dirs, path)) return fail("Directory already in configuration");
    if (auto ok = require_existing(path); !ok) return ok;
    if (!is_dir_followed(expand_tilde(path))) return fail("Path is not a directory");
    // Project folders never overlap: a folder below a configured one would be scanned, sized
    // and offered twice, and a parent takes the place of the folders it holds.
    const std::string wanted = real_place(path);
    // Runs through the whole list before anything is changed. With "~/code" configured,
    // "~/code/api" is refused here, so the loop below only has to look for folders inside the new
    // one.
    for (const std::string& stored : c.project_dirs) {
      const std::string have = real_place(stored);
      if (same_path(std::string_view(have), std::string_view(wanted))) return fail("Directory already in configuration");
      if (lies_below(wanted, have)) return fail(stored + " already includes " + std::string(path));
    }
    // Stays at end() when the new folder holds none of the configured ones, which makes the insert
    // below an append.
    auto first = c.project_dirs.end();
    for (auto it = c.project_dirs.begin(); it != c.project_dirs.end(); ++it) {
      if (!lies_below(real_place(*it), wanted)) continue;
      replaced.push_back(*it);
      if (first == c.project_dirs.end()) first = it;
    }
    // The parent takes the list place of the first folder it replaces.
    const auto at = first - c.project_dirs.begin();
    // The position was taken as an index beforehand because erasing invalidates the iterators.
    // Entries before it are not replaced, so it still fits the shortened list.
    std::erase_if(c.project_dirs, [&](const std::string& s) {
      return std::find(replaced.begin(), replaced.end(), s) != replaced.end();
    });
    // Adding "/a" to "/b", "/a/x", "/c", "/a/y" gives index 1; erasing leaves "/b", "/c", and the
    // result is "/b", "/a", "/c". The path is stored as the user gave it, not as its real place.
    c.project_dirs.insert(c.project_dirs.begin() + std::min<std::ptrdiff_t>(at, c.project_dirs.size()), std::string(path));
    return {};
  }));
  // view_of() knows only the saved record, so the replaced folders are added here, and only when
  // the save succeeded.
  if (view) view->replaced_dirs = std::move(replaced);
  return view;
}

Result<ConfigView> remove_project_dir(std::string_view path) {
  return view_of(update_config([&](Config& c) -> Status {
    if (remove_same_dirs(c.project_dirs, path) == 0) return fail("Directory not found in configuration");
    return {};
  }));
}

// Existence is not required, so a folder can be excluded before it is created. Overlapping entries
// are accepted too; only a duplicate is refused.
Result<ConfigView> add_excluded_dir(std::string_view path) {
  return view_of(update_config([&](Config& c) -> Status {
    if (contains_same_dir(c.excluded_dirs, path)) return fail("Folder already excluded");
    c.excluded_dirs.emplace_back(path);
    return {};
  }));
}

Result<ConfigView> remove_excluded_dir(std::string_view path) {
  return view_of(update_config([&](Config& c) -> Status {
    if (remove_same_dirs(c.excluded_dirs, path) == 0) return fail("Folder not found in exclude list");
    return {};
  }));
}

Result<ConfigView> set_archive_dir(std::string_view path) {
  return view_of(update_config([&](Config& c) -> Status {
    if (auto ok = require_existing(path); !ok) return ok;
    // Kept as given, with any "~/"; make_config_view() expands it for display.
    c.archive_dir = std::string(path);
    return {};
  }));
}

// Succeeds even when no archive folder is set.
Result<ConfigView> clear_archive_dir() {
  return view_of(update_config([](Config& c) -> Status {
    c.archive_dir.reset();
    return {};
  }));
}

Status set_onboarding_completed(bool value) {
  auto saved = update_config([&](Config& c) -> Status {
    c.onboarding_completed = value;
    return {};
  });
  if (!saved) return fail(saved.error());
  return {};
}

}  // namespace brimlock
