#include "projects/git_ops.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "deletion/deletion.h"
#include "platform/platform.h"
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

Result<ProcessOutput> git(const std::string& path, std::vector<std::string> args) {
  std::vector<std::string> argv = {"git", "-C", path};
  argv.insert(argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  // Never wait for a password prompt nobody can answer.
  return run_process(argv, {.env = {{"GIT_TERMINAL_PROMPT", "0"}}});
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

uint32_t count_of(const std::string& path, const std::string& range) {
  auto run = git(path, {"rev-list", "--count", "--end-of-options", range});
  if (!run || !run->success()) return 0;
  std::string_view text = trim(run->stdout_text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return n;
}

Result<std::string> current_branch(const std::string& path) {
  auto run = git(path, {"branch", "--show-current"});
  if (!run) return fail(run.error());
  return std::string(trim(run->stdout_text));
}

Result<std::vector<std::string>> remote_names(const std::string& path) {
  auto run = git(path, {"remote"});
  if (!run) return fail(run.error());
  std::vector<std::string> names;
  for (std::string_view line : lines(run->stdout_text)) names.emplace_back(trim(line));
  return names;
}

// One push of the current branch; the remote is known to be one of the repository's.
Status push_to(const std::string& path, const std::string& remote) {
  auto branch = current_branch(path);
  if (!branch) return fail(branch.error());
  if (branch->empty()) return fail("Not on a branch (detached HEAD?)");
  auto run = git(path, {"push", "--end-of-options", remote, *branch});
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

Result<std::optional<GitStatus>> git_status(const std::string& path) {
  if (!present(path)) return fail("Path does not exist");
  struct stat st {};
  if (::lstat((fs::path(path) / ".git").c_str(), &st) != 0) return std::optional<GitStatus>();

  GitStatus s;
  if (auto run = git(path, {"status", "--porcelain"})) s.uncommitted_count = static_cast<uint32_t>(lines(run->stdout_text).size());
  if (auto branch = current_branch(path); branch && !branch->empty()) s.current_branch = *branch;
  if (auto run = git(path, {"remote", "-v"})) {
    for (std::string_view line : lines(run->stdout_text)) {
      if (line.find("(fetch)") == std::string_view::npos) continue;
      std::vector<std::string> parts;
      size_t i = 0;
      while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) parts.emplace_back(line.substr(start, i - start));
      }
      if (parts.size() < 2) continue;
      bool seen = false;
      for (const auto& r : s.remotes) seen = seen || r.name == parts[0];
      if (seen) continue;
      GitRemote r{.name = parts[0], .url = parts[1]};
      if (s.current_branch) {
        const std::string tracking = r.name + "/" + *s.current_branch;
        r.ahead = count_of(path, tracking + "..HEAD");
        r.behind = count_of(path, "HEAD.." + tracking);
      }
      s.remotes.push_back(std::move(r));
    }
  }
  return std::optional<GitStatus>(std::move(s));
}

Status check_git_status(const std::string& path, const EmitFn& emit) {
  auto status = git_status(path);
  if (!status) return fail(status.error());
  if (*status && emit) emit("project-git-status", Json{{"path", path}, {"status", (*status)->to_json()}});
  return {};
}

Result<std::string> auto_commit_project(const std::string& path) {
  auto add = git(path, {"add", "-A"});
  if (!add) return fail(add.error());
  if (!add->success()) return fail("git add failed: " + lossy_utf8(add->stderr_text));
  auto commit = git(path, {"commit", "-m", std::string(kAutoCommitMessage)});
  if (!commit) return fail(commit.error());
  if (!commit->success()) return fail("git commit failed: " + lossy_utf8(commit->stderr_text));
  auto head = git(path, {"rev-parse", "--short", "HEAD"});
  if (!head) return fail(head.error());
  return std::string(trim(head->stdout_text));
}

Status push_project(const std::string& path, const std::string& remote) {
  auto names = remote_names(path);
  if (!names) return fail(names.error());
  if (std::find(names->begin(), names->end(), remote) == names->end()) return fail("Unknown remote: " + remote);
  return push_to(path, remote);
}

Result<std::vector<PushResult>> push_project_all(const std::string& path) {
  auto names = remote_names(path);
  if (!names) return fail(names.error());
  if (names->empty()) return fail("No remotes configured");
  std::vector<PushResult> out;
  for (const auto& remote : *names) {
    auto pushed = push_to(path, remote);
    out.push_back({remote, pushed ? std::nullopt : std::optional<std::string>(pushed.error())});
  }
  return out;
}

Status open_project_folder(const std::string& path) {
  if (!present(path)) return fail("Path does not exist");
  // Absolute, so the opener can never read the path as one of its options.
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  const bool mac = platform().kind() == PlatformKind::MacOS;
  auto started = spawn_detached({mac ? "open" : "xdg-open", (ec ? fs::path(path) : absolute).native()});
  if (!started) {
    return fail(std::string(mac ? "Failed to open Finder: " : "Failed to open the file manager: ") + started.error());
  }
  return {};
}

Status delete_project(const std::string& path) {
  if (!present(path)) return fail("Path does not exist");
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return fail("Path is not a directory");
  auto allowed = check_deletion_allowed(path);
  if (!allowed) return fail(allowed.error());
  auto removed = remove_path(*allowed, {.dry_run = false, .use_trash = false});
  if (!removed) return fail("Failed to delete project: " + removed.error());
  return {};
}

}  // namespace brimlock
