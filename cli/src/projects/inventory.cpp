/*
 * Finds projects in two levels of folders below the configured project directories, and measures a
 * single project or group on request. Both listings start from discover(), which loads the
 * configuration, walks each root with Discovery::visit and sorts the children of each group.
 * list_projects then flattens that tree while list_projects_tree keeps it, and each sorts its own
 * outer level. Listings give null for sizes and commit times; the two calculate functions supply
 * those later as events that carry the path the caller passed in.
 */
#include "projects/inventory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>

#include "artifacts/catalogue.h"
#include "artifacts/scan.h"
#include "artifacts/scanner.h"
#include "config/config.h"
#include "util/dir_size.h"
#include "util/listing.h"
#include "util/paths.h"
#include "util/process.h"
#include "util/text.h"

namespace brimlock {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

Json optional_json(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// Does not follow links, so a dangling link still counts, and so does a ".git" that is a plain
// file, as in a worktree.
bool exists_here(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Follows links, so a dangling link counts as missing and the calculate functions fail before
// measuring anything.
bool present(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool folder_at(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The newest whole-second modification time of the folder (links followed) and of each of its
// direct entries (links not followed); times before 1970 do not count.
std::optional<int64_t> newest_change(const fs::path& dir) {
  std::optional<int64_t> newest;
  auto take = [&newest](const struct stat& st) {
    const int64_t t = st.st_mtime;
    // A folder changed at 100 with entries at 250 and -5 gives 250. Entries that cannot be read
    // are passed over, and nothing is returned when no usable time turns up.
    if (t >= 0 && (!newest || t > *newest)) newest = t;
  };
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) take(st);
  for_each_entry(dir, [&](std::string_view name, unsigned char) {
    struct stat e {};
    if (::lstat((dir / name).c_str(), &e) == 0) take(e);
    return true;
  });
  return newest;
}

// One set of rules for both levels: visit() applies project_at and candidate to the entries of a
// root, then project_at again to the entries of a plain folder.
struct Discovery {
  std::vector<fs::path> excluded;

  // A directory (links followed), not excluded, with a valid, visible name.
  bool candidate(const fs::path& dir, std::string_view name) const {
    // The emptiness test must come before front(). The UTF-8 test matters because names and paths
    // end up in JSON, and nlohmann's dump() throws on invalid UTF-8 by default.
    if (name.empty() || name.front() == '.' || !is_valid_utf8(name)) return false;
    if (!folder_at(dir)) return false;
    return std::none_of(excluded.begin(), excluded.end(), [&](const fs::path& e) { return path_starts_with(dir, e); });
  }

  // A candidate with a marker file or a repository is a project.
  std::optional<ProjectInfo> project_at(const fs::path& dir, std::string_view name) const {
    if (!candidate(dir, name)) return std::nullopt;
    const ProjectType type = detect_project_type(dir);
    const bool git = exists_here(dir / ".git");
    // A repository without a marker file is still listed, with the type name of Unknown.
    if (type == ProjectType::Unknown && !git) return std::nullopt;
    return ProjectInfo{.name = std::string(name),
                       .path = path_text(dir),
                       .last_modified = newest_change(dir),
                       .project_type = std::string(project_type_name(type)),
                       .has_git = git};
  }

  // The entries of one project directory in listing order: projects, and groups (plain
  // folders) with the projects directly inside them.
  void visit(const fs::path& root, std::vector<ProjectTreeEntry>& out) const {
    // A root that is missing or not a folder adds nothing, and the other roots are still listed.
    if (!folder_at(root)) return;
    for_each_entry(root, [&](std::string_view name, unsigned char) {
      const fs::path dir = root / name;
      if (auto project = project_at(dir, name)) {
        out.push_back({.is_group = false, .project = std::move(*project), .children = {}});
        // Returning true goes on to the next entry. A project is not searched for further projects
        // inside it.
        return true;
      }
      // project_at returns nothing both for a rejected entry and for a plain folder; asking
      // candidate again tells them apart, so hidden or excluded folders never become groups.
      if (!candidate(dir, name)) return true;
      ProjectTreeEntry group;
      group.is_group = true;
      group.project.name = std::string(name);
      group.project.path = path_text(dir);
      for_each_entry(dir, [&](std::string_view inner_name, unsigned char) {
        if (auto inner = project_at(dir / inner_name, inner_name)) group.children.push_back(std::move(*inner));
        return true;
      });
      // A plain folder with no project directly inside it is dropped, so a group in the tree has
      // at least one child.
      if (!group.children.empty()) out.push_back(std::move(group));
      return true;
    });
  }
};

// Newest first, a missing time counting as 0; equal times keep discovery order.
template <typename T, typename Time>
void newest_first(std::vector<T>& items, Time time) {
  // Times 50, none and 70 come out as 70, 50, none. The comparison has to stay strict, since
  // std::stable_sort requires equal items to compare false both ways.
  std::stable_sort(items.begin(), items.end(),
                   [&](const T& a, const T& b) { return time(a).value_or(0) > time(b).value_or(0); });
}

Result<std::vector<ProjectTreeEntry>> discover() {
  auto config = Config::load();
  if (!config) return fail(config.error());
  Discovery d{.excluded = expand_paths(config->excluded_dirs)};
  std::vector<ProjectTreeEntry> out;
  for (const fs::path& root : expand_paths(config->project_dirs)) d.visit(root, out);
  // Only the children are sorted here. The outer order is left to the callers, which rank
  // different things: single projects or whole tree entries.
  for (auto& e : out) newest_first(e.children, [](const ProjectInfo& p) { return p.last_modified; });
  return out;
}

// The artifacts of a project as the Dev Artifacts screen finds them: the same scanner, kinds and
// settings, so the two screens never disagree about one folder.
uint64_t artifact_bytes(const fs::path& project) {
  ScannerOptions options;
  // When the configuration or the scanner settings cannot be loaded, the scan still runs with
  // default options.
  if (auto config = Config::load()) {
    if (auto configured = scanner_options(*config)) options = std::move(*configured);
  }
  uint64_t total = 0;
  for (const ScanEntry& e : scan_directory(project.native(), options).entries) total += e.size_bytes;
  return total;
}

std::optional<int64_t> last_commit_time(const fs::path& project) {
  // Without this check git would search the parent folders and could report the last commit of a
  // repository around the project.
  if (!exists_here(project / ".git")) return std::nullopt;
  auto run = run_process({"git", "-C", project.native(), "log", "-1", "--format=%ct"});
  // A repository without commits makes git log fail, so it has no commit time rather than 0.
  if (!run || !run->success()) return std::nullopt;
  std::string_view text = trim(run->stdout_text);
  // std::from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one number: "1700000000" passes, while "1700x" stops early and gives
  // nothing.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

Json ProjectInfo::to_json() const {
  return Json{{"name", name},
              {"path", path},
              {"size_bytes", nullptr},
              {"last_modified", optional_json(last_modified)},
              {"project_type", project_type},
              {"has_git", has_git},
              {"last_commit_time", nullptr},
              {"artifact_size", nullptr}};
}

// A group's own folder time is not used: children at 300, none and 500 give 500, and a group whose
// children all lack a time has none.
std::optional<int64_t> ProjectTreeEntry::last_modified() const {
  if (!is_group) return project.last_modified;
  std::optional<int64_t> newest;
  for (const auto& c : children) {
    if (c.last_modified && (!newest || *c.last_modified > *newest)) newest = c.last_modified;
  }
  return newest;
}

Json ProjectTreeEntry::to_json() const {
  if (!is_group) {
    // ordered_json keeps insertion order, so "kind" comes first and the project's fields follow in
    // their own order.
    Json out{{"kind", "Project"}};
    const Json fields = project.to_json();
    for (const auto& [k, v] : fields.items()) out[k] = v;
    return out;
  }
  Json kids = Json::array();
  for (const auto& c : children) kids.push_back(c.to_json());
  return Json{{"kind", "Group"},
              {"name", project.name},
              {"path", project.path},
              {"last_modified", optional_json(last_modified())},
              {"size_bytes", nullptr},
              {"artifact_size", nullptr},
              {"children", std::move(kids)}};
}

Result<std::vector<ProjectInfo>> list_projects() {
  auto tree = discover();
  if (!tree) return fail(tree.error());
  std::vector<ProjectInfo> flat;
  for (auto& e : *tree) {
    if (!e.is_group) {
      flat.push_back(std::move(e.project));
    } else {
      for (auto& c : e.children) flat.push_back(std::move(c));
    }
  }
  // The children were sorted within their group only, so the flat list needs a sort across all
  // groups.
  newest_first(flat, [](const ProjectInfo& p) { return p.last_modified; });
  return flat;
}

Result<std::vector<ProjectTreeEntry>> list_projects_tree() {
  auto tree = discover();
  if (!tree) return fail(tree.error());
  // A group ranks by its newest child: with a child at 900 it comes before a project at 800.
  newest_first(*tree, [](const ProjectTreeEntry& e) { return e.last_modified(); });
  return tree;
}

Status calculate_project_size(const std::string& path, const EmitFn& emit) {
  const fs::path p(path);
  if (!present(p)) return fail("Path does not exist");
  const uint64_t size = dir_size(p).bytes;
  const uint64_t artifacts = artifact_bytes(p);
  const auto commit = last_commit_time(p);
  // An empty emit function is allowed; the measuring is done all the same and its result dropped.
  if (emit) {
    emit("project-size-calculated", Json{{"path", path},
                                         {"size_bytes", size},
                                         {"artifact_size", artifacts},
                                         {"last_commit_time", optional_json(commit)}});
  }
  return {};
}

// The size covers everything in the group's folder, while the artifact total adds up only the
// projects directly in it, so loose files count in the first and not in the second.
Status calculate_group_size(const std::string& path, const EmitFn& emit) {
  const fs::path p(path);
  if (!present(p)) return fail("Path does not exist");
  const uint64_t size = dir_size(p).bytes;
  uint64_t artifacts = 0;
  for_each_entry(p, [&](std::string_view name, unsigned char) {
    const fs::path entry = p / name;
    if (!folder_at(entry)) return true;
    if (detect_project_type(entry) != ProjectType::Unknown || exists_here(entry / ".git")) {
      artifacts += artifact_bytes(entry);
    }
    return true;
  });
  if (emit) {
    emit("group-size-calculated", Json{{"path", path}, {"size_bytes", size}, {"artifact_size", artifacts}});
  }
  return {};
}

}  // namespace brimlock
