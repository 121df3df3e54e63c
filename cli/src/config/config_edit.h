#pragma once
// Reading and changing the settings on behalf of the user: the configuration view and the
// directory-list edits. Every change goes through update_config(), so a file that cannot be
// loaded is never overwritten and concurrent changes are not lost.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace brimlock {

struct DirEntryView {
  std::string path;      // as stored
  std::string expanded;  // after "~/" expansion
  bool exists = false;   // its metadata can be read now

  nlohmann::ordered_json to_json() const;
};

struct ConfigView {
  std::string config_path;
  std::vector<DirEntryView> project_dirs;
  std::vector<DirEntryView> excluded_dirs;
  uint64_t max_depth = 0;
  bool include_hidden = false;
  std::vector<std::string> artifact_types;
  bool more_kinds = true;
  std::vector<CustomKind> custom_kinds;  // shown read-only, each with what is wrong with it
  bool confirm_before_delete = true;
  bool use_trash = true;
  bool log_deletions = true;
  std::optional<uint32_t> older_than_days;
  bool schedule_enabled = false;
  std::optional<std::string> archive_dir;  // expanded
  bool onboarding_completed = false;
  // The configured project folders that a newly added parent took the place of, as they were
  // stored; only add_project_dir fills it, and the JSON has it only when there are some.
  std::vector<std::string> replaced_dirs;

  nlohmann::ordered_json to_json() const;
};

// What the settings screen saves in one go; every member is required.
struct ConfigInput {
  std::vector<std::string> project_dirs;
  struct Scan {
    uint64_t max_depth = 0;
    bool include_hidden = false;
  } scan;
  struct Cleanup {
    bool confirm_before_delete = true;
    bool use_trash = true;
  } cleanup;
};

// The view of a loaded record, with the existence of each directory looked up now.
Result<ConfigView> make_config_view(const Config& config);

Result<ConfigView> get_config_view();
// Replaces project_dirs (exactly as given) and the four switches; keeps everything else.
Status save_config_input(const ConfigInput& input);
// Adds a project folder. Refuses a duplicate, a missing path, a file ("Path is not a directory")
// and a folder inside a configured one ("~/code already includes ~/code/api"); a parent of
// configured folders replaces them (they are named in replaced_dirs).
Result<ConfigView> add_project_dir(std::string_view path);
Result<ConfigView> remove_project_dir(std::string_view path);
Result<ConfigView> add_excluded_dir(std::string_view path);
Result<ConfigView> remove_excluded_dir(std::string_view path);
Result<ConfigView> set_archive_dir(std::string_view path);
Result<ConfigView> clear_archive_dir();
Status set_onboarding_completed(bool value);

// The directory-list rules, exposed for tests. Duplicate: some entry, expanded, is the same
// directory as `path` expanded. Removal: every entry that is the same directory after expanding
// both, or whose stored text equals `path` as a path; answers how many went.
bool contains_same_dir(const std::vector<std::string>& list, std::string_view path);
size_t remove_same_dirs(std::vector<std::string>& list, std::string_view path);

}  // namespace brimlock
