#include "projects/git_ops.h"

#include "config/config.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "deletion/deletion.h"
#include "platform/platform.h"
#include "util/git.h"
#include "util/process.h"
#include "util/text.h"

namespace brimlock {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

bool present(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

Result<ProcessOutput> look(const std::string& path, const std::vector<std::string>& args, const GitLimits& limits,
                           const std::string& step) {
  return run_git(path, git_read_only_options(), args, limits.read, step);
}

// Adding, committing and pushing are what the user asked for, with their hooks and filters.
Result<ProcessOutput> change(const std::string& path, const std::vector<std::string>& args, const GitLimits& limits,
                             const std::string& step) {
  return run_git(path, {}, args, limits.change, step);
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!trim(line).empty()) out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

uint32_t count_of(const std::string& path, const std::string& range, const GitLimits& limits) {
  auto run = look(path, {"rev-list", "--count", "--end-of-options", range}, limits, "rev-list");
  if (!run || !run->success()) return 0;
  std::string_view text = trim(run->stdout_text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return n;
}

Result<std::string> current_branch(const std::string& path, const GitLimits& limits) {
  auto run = look(path, {"branch", "--show-current"}, limits, "branch");
  if (!run) return fail(run.error());
  return std::string(trim(run->stdout_text));
}

// One name a line, as configured: a name may hold spaces, tabs or a leading "-", so nothing is
// trimmed or split.
Result<std::vector<std::string>> remote_names(const std::string& path, const GitLimits& limits) {
  auto run = look(path, {"remote"}, limits, "remote");
  if (!run) return fail(run.error());
  std::vector<std::string> names;
  for (std::string_view line : lines(run->stdout_text)) names.emplace_back(line);
  return names;
}

// The remote's fetch URL as `git remote -v` prints it (insteadOf rules applied); nothing when
// it has none, which that listing leaves out too.
std::optional<std::string> fetch_url(const std::string& path, const std::string& name, const GitLimits& limits) {
  auto run = look(path, {"remote", "get-url", "--", name}, limits, "remote");
  if (!run || !run->success()) return std::nullopt;
  std::string_view url = run->stdout_text;
  if (url.ends_with('\n')) url.remove_suffix(1);
  // Asked about a remote without a URL, git answers with the name itself (which it would take
  // for a path); only the configuration tells that apart from a URL that equals the name.
  if (url == name) {
    auto configured = look(path, {"config", "--get", "remote." + name + ".url"}, limits, "config");
    if (!configured || !configured->success()) return std::nullopt;
  }
  return std::string(url);
}

// Options that switch off every filter driver the configuration defines. Status hashes files
// whose stat data changed, through the clean filter their attributes name; an attribute can
// only name a driver, and a driver whose commands are empty runs nothing. Attributes come from
// every .gitattributes in the tree and more, but drivers only from the configuration, so
// listing those leaves none out. An error when they cannot be listed: status then does not run.
Result<std::vector<std::string>> filters_off(const std::string& path, const GitLimits& limits) {
  auto run = look(path, {"config", "-z", "--name-only", "--get-regexp", R"(^filter\..*\.(clean|smudge|process|required)$)"},
                  limits, "config");
  if (!run) return fail(run.error());
  // Status 1 is "no such key": no driver at all.
  if (run->signal != 0 || (run->exit_code != 0 && run->exit_code != 1)) return fail("git config failed");
  std::vector<std::string> drivers;
  std::string_view keys = run->stdout_text;
  while (!keys.empty()) {
    const size_t end = keys.find('\0');
    std::string_view key = keys.substr(0, end);
    keys.remove_prefix(end == std::string_view::npos ? keys.size() : end + 1);
    // "filter." driver "." variable; the driver is everything between (dots and all).
    const size_t last_dot = key.rfind('.');
    if (!key.starts_with("filter.") || last_dot == std::string_view::npos || last_dot < 7) continue;
    std::string driver(key.substr(7, last_dot - 7));
    if (std::find(drivers.begin(), drivers.end(), driver) == drivers.end()) drivers.push_back(std::move(driver));
  }
  std::vector<std::string> options;
  for (const auto& driver : drivers) {
    for (const char* command : {"clean", "smudge", "process"}) {
      options.push_back("--config-env=filter." + driver + "." + command + "=" + kGitEmptyVar);
    }
    // A required driver that does not run would fail the whole status.
    options.push_back("--config-env=filter." + driver + ".required=" + kGitFalseVar);
  }
  return options;
}

// Lines of `git status --porcelain`, run with the repository's own programs switched off; 0
// when it cannot run.
uint32_t uncommitted_count(const std::string& path, const GitLimits& limits) {
  auto off = filters_off(path, limits);
  if (!off) return 0;
  std::vector<std::string> options = git_read_only_options();
  options.insert(options.end(), off->begin(), off->end());
  // A submodule's work tree would be checked by a git run inside it, under that submodule's own
  // configuration (its fsmonitor, its filters); its checked-out commit is still compared.
  auto run = run_git(path, options, {"status", "--porcelain", "--ignore-submodules=dirty"}, limits.read, "status");
  if (!run) return 0;
  return static_cast<uint32_t>(lines(run->stdout_text).size());
}

// One push of the current branch; the remote is known to be one of the repository's.
Status push_to(const std::string& path, const std::string& remote, const GitLimits& limits) {
  auto branch = current_branch(path, limits);
  if (!branch) return fail(branch.error());
  if (branch->empty()) return fail("Not on a branch (detached HEAD?)");
  auto run = change(path, {"push", "--end-of-options", remote, *branch}, limits, "push " + remote);
  if (!run) return fail(run.error());
  if (!run->success()) return fail("git push " + remote + " failed: " + lossy_utf8(run->stderr_text));
  return {};
}

}  // namespace

Json GitStatus::to_json() const {
  Json remotes_json = Json::array();
  for (const auto& r : remotes) {
    remotes_json.push_back(Json{{"name", r.name}, {"url", r.url}, {"ahead", r.ahead}, {"behind", r.behind}});
  }
  return Json{{"has_uncommitted", uncommitted_count > 0},
              {"uncommitted_count", uncommitted_count},
              {"current_branch", current_branch ? Json(*current_branch) : Json(nullptr)},
              {"remotes", std::move(remotes_json)}};
}

Json PushResult::to_json() const {
  return Json{{"remote", remote}, {"success", !error.has_value()}, {"error", error ? Json(*error) : Json(nullptr)}};
}

Result<std::optional<GitStatus>> git_status(const std::string& path, const GitLimits& limits) {
  if (!present(path)) return fail("Path does not exist");
  struct stat st {};
  if (::lstat((fs::path(path) / ".git").c_str(), &st) != 0) return std::optional<GitStatus>();

  GitStatus s;
  s.uncommitted_count = uncommitted_count(path, limits);
  if (auto branch = current_branch(path, limits); branch && !branch->empty()) s.current_branch = *branch;
  if (auto names = remote_names(path, limits)) {
    for (const auto& name : *names) {
      bool seen = false;
      for (const auto& r : s.remotes) seen = seen || r.name == name;
      if (seen) continue;
      auto url = fetch_url(path, name, limits);
      if (!url) continue;
      GitRemote r{.name = name, .url = std::move(*url)};
      if (s.current_branch) {
        const std::string tracking = r.name + "/" + *s.current_branch;
        r.ahead = count_of(path, tracking + "..HEAD", limits);
        r.behind = count_of(path, "HEAD.." + tracking, limits);
      }
      s.remotes.push_back(std::move(r));
    }
  }
  return std::optional<GitStatus>(std::move(s));
}

Status check_git_status(const std::string& path, const EmitFn& emit, const GitLimits& limits) {
  auto status = git_status(path, limits);
  if (!status) return fail(status.error());
  if (*status && emit) emit("project-git-status", Json{{"path", path}, {"status", (*status)->to_json()}});
  return {};
}

Result<std::string> auto_commit_project(const std::string& path, const GitLimits& limits) {
  auto add = change(path, {"add", "-A"}, limits, "add");
  if (!add) return fail(add.error());
  if (!add->success()) return fail("git add failed: " + lossy_utf8(add->stderr_text));
  auto commit = change(path, {"commit", "-m", std::string(kAutoCommitMessage)}, limits, "commit");
  if (!commit) return fail(commit.error());
  if (!commit->success()) return fail("git commit failed: " + lossy_utf8(commit->stderr_text));
  auto head = look(path, {"rev-parse", "--short", "HEAD"}, limits, "rev-parse");
  if (!head) return fail(head.error());
  return std::string(trim(head->stdout_text));
}

Status push_project(const std::string& path, const std::string& remote, const GitLimits& limits) {
  auto names = remote_names(path, limits);
  if (!names) return fail(names.error());
  if (std::find(names->begin(), names->end(), remote) == names->end()) return fail("Unknown remote: " + remote);
  return push_to(path, remote, limits);
}

Result<std::vector<PushResult>> push_project_all(const std::string& path, const GitLimits& limits) {
  auto names = remote_names(path, limits);
  if (!names) return fail(names.error());
  if (names->empty()) return fail("No remotes configured");
  std::vector<PushResult> out;
  for (const auto& remote : *names) {
    auto pushed = push_to(path, remote, limits);
    out.push_back({remote, pushed ? std::nullopt : std::optional<std::string>(pushed.error())});
  }
  return out;
}

Status open_project_folder(const std::string& path) {
  if (!present(path)) return fail("Path does not exist");
  // Absolute, so the opener can never read the path as one of its options.
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return platform().open_folder((ec ? fs::path(path) : absolute).native());
}

Status delete_project(const std::string& path) {
  if (!present(path)) return fail("Path does not exist");
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return fail("Path is not a directory");
  auto allowed = check_deletion_allowed(path);
  if (!allowed) return fail(allowed.error());
  // Like every other removal: to the Trash unless the user turned that off. A project is the
  // one thing here that cannot be rebuilt, so it must never be the exception.
  const bool trash = configured_use_trash();
  auto removed = remove_path(*allowed, {.dry_run = false, .use_trash = trash});
  if (!removed) {
    return fail((trash ? "Failed to move the project to the Trash: " : "Failed to delete project: ") + removed.error());
  }
  return {};
}

}  // namespace brimlock
