/*
 * Manages the paths that no clean may remove and decides whether a removal would touch one.
 * Entries are stored tidied but compared by their resolved place, so different spellings or links
 * lead to the same entry. Edits go through update_config() and answer the whole list, while
 * kept_places() supplies the resolved places that keep_conflict() tests a path against.
 */
#include "config/keep_list.h"

#include <sys/stat.h>

#include <mutex>

#include "util/paths.h"

namespace brimlock {

namespace {

std::string resolve(std::string_view stored) { return real_or_tidy(expand_tilde(stored).native()); }

// Uses lstat, so a link whose target is gone still counts as existing.
bool status_readable(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<std::vector<KeptPath>> view_of(const Result<Config>& config) {
  if (!config) return fail(config.error());
  return kept_paths_of(*config);
}

}  // namespace

nlohmann::ordered_json KeptPath::to_json() const {
  return {{"path", path}, {"resolved", resolved}, {"exists", exists}};
}

std::vector<KeptPath> kept_paths_of(const Config& config) {
  std::vector<KeptPath> out;
  out.reserve(config.cleanup.keep.size());
  for (const std::string& stored : config.cleanup.keep) {
    const std::string where = resolve(stored);
    out.push_back({stored, where, status_readable(expand_tilde(stored).native())});
  }
  return out;
}

Result<std::vector<KeptPath>> get_kept_paths() { return view_of(Config::load()); }

Result<std::vector<KeptPath>> keep_path(std::string_view path) {
  if (path.empty()) return fail("Cannot keep an empty path");
  // A relative path would mean a different place in each working directory. A bare "~" is refused
  // too, as only "~/" passes.
  if (!path.starts_with('/') && !path.starts_with("~/")) return fail("Cannot keep a relative path: " + std::string(path));
  const std::string stored = tidy_path(path);
  const std::string where = resolve(stored);
  return view_of(update_config([&](Config& c) -> Status {
    for (const std::string& k : c.cleanup.keep) {
      // Already kept, perhaps under another spelling: this is a success and the list stays as it
      // is.
      if (same_path(std::string_view(resolve(k)), std::string_view(where))) return {};
    }
    c.cleanup.keep.push_back(stored);
    return {};
  }));
}

// Removes every entry that resolves to the same place; finding none is not an error.
Result<std::vector<KeptPath>> stop_keeping_path(std::string_view path) {
  const std::string where = resolve(path);
  return view_of(update_config([&](Config& c) -> Status {
    std::erase_if(c.cleanup.keep, [&](const std::string& k) {
      return k == path || same_path(std::string_view(resolve(k)), std::string_view(where));
    });
    return {};
  }));
}

std::vector<std::string> kept_places() {
  // Every removal asks, often thousands in one clean: the file is parsed again only when its
  // identity or time changed.
  struct Seen {
    std::string file;
    dev_t dev = 0;
    ino_t ino = 0;
    // No real file has this size, so the first call cannot match and loads the settings.
    off_t size = -1;
    timespec mtime{};
    std::vector<std::string> places;
  };
  static std::mutex mutex;
  static Seen seen;
  auto file = config_path();
  if (!file) return {};
  struct stat st {};
  // Taken before the load: if the file changes in between, the old identity is remembered with the
  // new content, and the next call simply loads again.
  if (::stat(file->c_str(), &st) != 0) return {};
  std::lock_guard lock(mutex);
  // An inode number can be reused after a file is replaced, so size and time to the nanosecond
  // must match too.
  if (seen.file == file->native() && seen.dev == st.st_dev && seen.ino == st.st_ino && seen.size == st.st_size &&
      seen.mtime.tv_sec == st.st_mtim.tv_sec && seen.mtime.tv_nsec == st.st_mtim.tv_nsec) {
    return seen.places;
  }
  auto config = Config::load();
  std::vector<std::string> places;
  if (config) {
    for (const std::string& k : config->cleanup.keep) places.push_back(resolve(k));
  }
  seen = Seen{file->native(), st.st_dev, st.st_ino, st.st_size, st.st_mtim, places};
  return places;
}

std::optional<KeepConflict> keep_conflict(std::string_view path, const std::vector<std::string>& places) {
  if (places.empty() || path.empty()) return std::nullopt;
  // Judged where the item itself is, so that removing a link (which takes only the link) is not
  // mistaken for removing what it points to.
  const std::string spot = own_place(path);
  // A separate first pass, so Kept wins whatever the list order. With "/a/b/c" and "/a" kept,
  // removing "/a/b" answers Kept for "/a", not Holds for "/a/b/c".
  for (const std::string& kept : places) {
    if (path_starts_with(std::string_view(spot), std::string_view(kept))) return KeepConflict{KeepConflict::Kept, kept};
  }
  // The path is not kept itself, but removing it would take a kept place along with it.
  for (const std::string& kept : places) {
    if (lies_below(std::string_view(kept), std::string_view(spot))) return KeepConflict{KeepConflict::Holds, kept};
  }
  return std::nullopt;
}

}  // namespace brimlock
