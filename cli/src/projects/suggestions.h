#pragma once
// Where a newcomer keeps their code: the folders directly in the home folder that hold git
// repositories, so the first run can offer them as project folders instead of asking for
// paths typed by hand.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace brimlock {

struct ProjectDirSuggestion {
  std::string path;           // absolute
  uint64_t repositories = 0;  // git repositories found inside it

  nlohmann::ordered_json to_json() const;
};

// The home folder's direct, non-hidden folders (a link to a folder counts: ~/code is often one)
// with at least one git repository within three levels of the home folder ("~/code/app",
// "~/code/org/app", or the folder itself). Below a link and inside a repository nothing more
// is searched; hidden folders and the configured excluded folders are passed over. The walk is
// bounded, so a huge home folder still answers at once. Most repositories first, then by path.
std::vector<ProjectDirSuggestion> suggest_project_dirs(const std::filesystem::path& home);

}  // namespace brimlock
