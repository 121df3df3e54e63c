#include "projects/suggestions.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "config/config.h"
#include "util/listing.h"
#include "util/paths.h"
#include "util/text.h"

namespace brimlock {

namespace fs = std::filesystem;

namespace {

// Three levels below home: ~/code (1), ~/code/org (2), ~/code/org/app (3).
constexpr int kDeepest = 3;
// Folders looked into at most, over the whole home: enough for any real code folder, small
// enough to answer in well under a second on a home full of media.
constexpr size_t kFolderBudget = 20000;

bool is_repository(const fs::path& dir) {
  struct stat st {};
  // A worktree or submodule has a ".git" file pointing at its repository.
  return ::lstat((dir / ".git").c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
}

struct Search {
  std::vector<fs::path> excluded;
  size_t budget = kFolderBudget;

  bool excluded_here(const fs::path& dir) const {
    return std::any_of(excluded.begin(), excluded.end(), [&](const fs::path& e) { return same_path(dir, e); });
  }

  // Repositories at `dir` (on level `level`) or below it, down to kDeepest.
  uint64_t count(const fs::path& dir, int level) {
    if (budget == 0 || excluded_here(dir)) return 0;
    --budget;
    if (is_repository(dir)) return 1;
    if (level >= kDeepest) return 0;
    uint64_t found = 0;
    for_each_entry(dir, [&](std::string_view name, unsigned char type) {
      if (name.starts_with('.')) return true;
      // Links below the top level are not followed: they lead into trees already counted or
      // out of the home folder.
      if (type != DT_DIR) {
        if (type != DT_UNKNOWN) return true;
        struct stat st {};
        if (::lstat((dir / name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
      }
      found += count(dir / name, level + 1);
      return budget > 0;
    });
    return found;
  }
};

}  // namespace

nlohmann::ordered_json ProjectDirSuggestion::to_json() const {
  return {{"path", path}, {"repositories", repositories}};
}

std::vector<ProjectDirSuggestion> suggest_project_dirs(const fs::path& home) {
  Search search;
  if (auto config = Config::load()) search.excluded = expand_paths(config->excluded_dirs);
  std::vector<ProjectDirSuggestion> out;
  for (const SubDirectory& top : list_subdirectories(home)) {
    if (top.name.starts_with('.')) continue;
    const uint64_t n = search.count(top.path, 1);
    if (n > 0) out.push_back({path_text(top.path), n});
    if (search.budget == 0) break;
  }
  std::stable_sort(out.begin(), out.end(), [](const ProjectDirSuggestion& a, const ProjectDirSuggestion& b) {
    if (a.repositories != b.repositories) return a.repositories > b.repositories;
    return a.path < b.path;
  });
  return out;
}

}  // namespace brimlock
