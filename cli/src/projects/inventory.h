#pragma once
// The user's code projects: the folders of the configured project directories that are
// projects (a marker file or a git repository), and plain folders holding several projects
// as groups. Listing reads two levels only; sizes and the last commit come later, one project
// or group per call, through events.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "util/emit.h"
#include "util/result.h"

namespace brimlock {

struct ProjectInfo {
  std::string name;
  std::string path;
  std::optional<int64_t> last_modified;  // newest of the folder and its direct entries
  std::string project_type;              // "Node", "Rust", … or "Unknown"
  bool has_git = false;

  // Size, last commit and artifact size are always null in a listing.
  nlohmann::ordered_json to_json() const;
};

struct ProjectTreeEntry {
  bool is_group = false;
  ProjectInfo project;                // a project; for a group its name and path
  std::vector<ProjectInfo> children;  // a group's projects, newest first

  std::optional<int64_t> last_modified() const;
  nlohmann::ordered_json to_json() const;
};

// Fail only when the configuration cannot be loaded.
Result<std::vector<ProjectInfo>> list_projects();
Result<std::vector<ProjectTreeEntry>> list_projects_tree();

// Measure one project (everything below it, its type's artifact folders, the time of its last
// commit) and emit "project-size-calculated"; "Path does not exist" and no event otherwise.
Status calculate_project_size(const std::string& path, const EmitFn& emit);
// Measure a group (everything below it, the artifact folders of the projects directly in it)
// and emit "group-size-calculated".
Status calculate_group_size(const std::string& path, const EmitFn& emit);

}  // namespace brimlock
