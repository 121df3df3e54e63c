#include "artifacts/tracked.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "util/files.h"
#include "util/git.h"
#include "util/listing.h"
#include "util/paths.h"

namespace brimlock {

namespace {

// An index larger than this is not searched in process; git is asked instead.
constexpr uintmax_t kIndexReadCap = 64ull << 20;
// Pathspecs beyond this many bytes are not passed on the command line: the whole index is listed.
constexpr size_t kPathspecBytes = 64 << 10;


std::string_view parent_of(std::string_view p) {
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos || p == "/") return {};
  return slash == 0 ? std::string_view("/") : p.substr(0, slash);
}

struct WorkTree {
  std::string top;
  bool git_dir = false;  // ".git" is a folder (not a worktree's or submodule's "gitdir:" file)
};

// The work tree holding `dir`, remembered for every folder on the way up.
class TopFinder {
 public:
  std::optional<WorkTree> top_of(std::string_view dir) {
    std::vector<std::string_view> visited;
    std::optional<WorkTree> found;
    for (std::string_view d = dir; !d.empty(); d = parent_of(d)) {
      if (auto it = seen_.find(std::string(d)); it != seen_.end()) {
        found = it->second;
        break;
      }
      visited.push_back(d);
      struct stat st {};
      const std::string dot_git = (d == "/" ? std::string() : std::string(d)) + "/.git";
      if (::lstat(dot_git.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        found = WorkTree{std::string(d), S_ISDIR(st.st_mode)};
        break;
      }
      if (d == "/") break;
    }
    for (std::string_view v : visited) seen_.emplace(std::string(v), found);
    return found;
  }

 private:
  std::unordered_map<std::string, std::optional<WorkTree>> seen_;
};

// A split index keeps most entries in a "sharedindex.<hash>" file beside the index.
bool has_shared_index(const std::string& git_dir) {
  bool found = false;
  for_each_entry(std::filesystem::path(git_dir), [&](std::string_view name, unsigned char) {
    found = name.starts_with("sharedindex.");
    return !found;
  });
  return found;
}

// The relative folders of one work tree that its index may hold entries under. A plain index
// (versions 2 and 3) writes every entry's whole path, so a folder whose name is not in the file
// holds nothing tracked; other forms (prefix-compressed version 4, a split index) are left to git.
std::vector<size_t> candidates(const WorkTree& tree, const std::vector<std::pair<size_t, std::string>>& rels) {
  std::vector<size_t> all(rels.size());
  for (size_t i = 0; i < rels.size(); ++i) all[i] = i;
  if (!tree.git_dir) return all;
  const std::string index_path = tree.top + "/.git/index";
  struct stat st {};
  if (::lstat(index_path.c_str(), &st) != 0) {
    // A repository without an index tracks nothing yet.
    return errno == ENOENT ? std::vector<size_t>{} : all;
  }
  if (!S_ISREG(st.st_mode) || static_cast<uintmax_t>(st.st_size) > kIndexReadCap) return all;
  auto bytes = read_small_file(index_path, kIndexReadCap);
  if (!bytes || bytes->size() < 12 || bytes->compare(0, 4, "DIRC") != 0) return all;
  const unsigned char* h = reinterpret_cast<const unsigned char*>(bytes->data());
  const uint32_t version = (uint32_t{h[4]} << 24) | (uint32_t{h[5]} << 16) | (uint32_t{h[6]} << 8) | h[7];
  if (version != 2 && version != 3) return all;
  if (has_shared_index(tree.top + "/.git")) return all;
  std::vector<size_t> out;
  for (size_t i = 0; i < rels.size(); ++i) {
    const std::string& rel = rels[i].second;
    // An entry below the folder ("vendor/x"), or the folder itself as a submodule ("vendor\0").
    if (bytes->find(rel + '/') != std::string::npos || bytes->find(rel + '\0') != std::string::npos) out.push_back(i);
  }
  return out;
}

}  // namespace

std::vector<uint64_t> tracked_file_counts(const std::vector<std::string>& folders) {
  std::vector<uint64_t> counts(folders.size(), 0);
  TopFinder finder;
  // Work tree top → (folder index, folder relative to the top).
  std::map<std::string, std::pair<WorkTree, std::vector<std::pair<size_t, std::string>>>> trees;
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string abs = own_place(folders[i]);  // absolute, as the work tree's top is
    const std::string_view parent = parent_of(abs);
    if (!abs.starts_with('/') || parent.empty()) continue;
    auto tree = finder.top_of(parent);
    if (!tree) continue;
    const size_t skip = tree->top == "/" ? 1 : tree->top.size() + 1;
    auto& slot = trees[tree->top];
    slot.first = *tree;
    slot.second.emplace_back(i, abs.substr(skip));
  }
  for (auto& [top, entry] : trees) {
    const auto& [tree, rels] = entry;
    const std::vector<size_t> maybe = candidates(tree, rels);
    if (maybe.empty()) continue;
    std::unordered_map<std::string_view, size_t> by_rel;
    std::vector<std::string> args = {"ls-files", "-z", "--cached"};
    size_t spec_bytes = 0;
    for (size_t k : maybe) spec_bytes += rels[k].second.size() + 1;
    if (spec_bytes <= kPathspecBytes) {
      args.push_back("--");
      for (size_t k : maybe) args.push_back(rels[k].second);
    }
    for (size_t k : maybe) by_rel.emplace(rels[k].second, rels[k].first);
    std::vector<std::string> options = git_read_only_options();
    // Folder names are names, not patterns: a "build[1]" matches only itself.
    options.push_back("--literal-pathspecs");
    auto run = run_git(top, options, args, std::chrono::seconds(30), "ls-files");
    if (!run || !run->success()) continue;
    std::string_view out = run->stdout_text;
    while (!out.empty()) {
      const size_t nul = out.find('\0');
      std::string_view path = out.substr(0, nul);
      // The deepest folder of the list that holds it (folders found by one scan never nest).
      for (std::string_view p = path; !p.empty(); p = parent_of(p)) {
        if (auto it = by_rel.find(p); it != by_rel.end()) {
          counts[it->second] += 1;
          break;
        }
        if (p.find('/') == std::string_view::npos) break;
      }
      if (nul == std::string_view::npos) break;
      out.remove_prefix(nul + 1);
    }
  }
  return counts;
}

}  // namespace brimlock
