#pragma once
// A project's repository, through the `git` tool only: status (uncommitted changes, branch,
// how far each remote is ahead or behind), commit everything, push to one remote or to all;
// and the project folder itself: open it in the file manager, delete it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "util/emit.h"
#include "util/result.h"

namespace brimlock {

inline constexpr std::string_view kAutoCommitMessage = "brimlock auto commit";

struct GitRemote {
  std::string name;
  std::string url;  // the fetch URL
  uint32_t ahead = 0;
  uint32_t behind = 0;
};

struct GitStatus {
  uint32_t uncommitted_count = 0;
  std::optional<std::string> current_branch;  // nothing on a detached HEAD
  std::vector<GitRemote> remotes;

  nlohmann::ordered_json to_json() const;
};

struct PushResult {
  std::string remote;
  std::optional<std::string> error;  // nothing when the push succeeded

  nlohmann::ordered_json to_json() const;
};

// The repository's status; nothing when the folder has no ".git". Git failures fall back part
// by part (no count, no branch, no remotes, nothing ahead or behind). "Path does not exist".
Result<std::optional<GitStatus>> git_status(const std::string& path);
// git_status, emitted as "project-git-status" when there is one.
Status check_git_status(const std::string& path, const EmitFn& emit);

// Stages everything, commits it as "brimlock auto commit", and answers the new short hash.
Result<std::string> auto_commit_project(const std::string& path);
// Pushes the current branch to `remote`, which must be one of the repository's remotes (a
// name from elsewhere could otherwise be read by git as an option or a URL).
Status push_project(const std::string& path, const std::string& remote);
// Pushes to every remote in turn, never stopping early; fails as a whole only when the remotes
// cannot be listed or there are none.
Result<std::vector<PushResult>> push_project_all(const std::string& path);

// Opens the folder in the platform's file manager without waiting.
Status open_project_folder(const std::string& path);
// Deletes the project folder for good, through the guarded removal.
Status delete_project(const std::string& path);

}  // namespace brimlock
