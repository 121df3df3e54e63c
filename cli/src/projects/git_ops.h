#pragma once
// A project's repository, through the `git` tool only: status (uncommitted changes, branch,
// how far each remote is ahead or behind), commit everything, push to one remote or to all;
// and the project folder itself: open it in the file manager, delete it.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "util/emit.h"
#include "util/result.h"

namespace brimlock {

inline constexpr std::string_view kAutoCommitMessage = "brimlock auto commit";

// How long one git run may take before it is killed together with everything it started (a
// remote that accepts the connection and never answers would otherwise hold a worker for good).
struct GitLimits {
  std::chrono::seconds read{30};     // status, branch, remotes, counts
  std::chrono::seconds change{120};  // add, commit, push
};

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

// The repository's status; nothing when the folder has no ".git". Git failures and runs past
// the limit fall back part by part (no count, no branch, no remotes, nothing ahead or behind).
// "Path does not exist". Runs nothing the repository itself names: no fsmonitor, no hooks, no
// filter drivers, no status of submodules' work trees (it is called for every project
// unasked, on folders nobody vetted).
Result<std::optional<GitStatus>> git_status(const std::string& path, const GitLimits& limits = {});
// git_status, emitted as "project-git-status" when there is one.
Status check_git_status(const std::string& path, const EmitFn& emit, const GitLimits& limits = {});

// Stages everything, commits it as "brimlock auto commit", and answers the new short hash. The
// user's hooks and filters run as with their own commit. A run past its limit fails with
// "git add timed out after {} s" (or commit, rev-parse).
Result<std::string> auto_commit_project(const std::string& path, const GitLimits& limits = {});
// Pushes the current branch to `remote`, which must be one of the repository's remotes (a
// name from elsewhere could otherwise be read by git as an option or a URL). A push past its
// limit fails with "git push {remote} timed out after {} s".
Status push_project(const std::string& path, const std::string& remote, const GitLimits& limits = {});
// Pushes to every remote in turn, never stopping early; fails as a whole only when the remotes
// cannot be listed or there are none.
Result<std::vector<PushResult>> push_project_all(const std::string& path, const GitLimits& limits = {});

// Opens the folder in the platform's file manager without waiting.
Status open_project_folder(const std::string& path);
// Removes the project folder through the guarded removal: to the Trash when cleanup.use_trash is
// on (the default), for good only when it is off.
Status delete_project(const std::string& path);

}  // namespace brimlock
