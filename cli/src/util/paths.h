#pragma once
// Path comparison by components, and the "~/" expansion of configured directory strings.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brimlock {

namespace fs = std::filesystem;

// The components of a path: a leading root "/" counts as one, empty components (doubled or
// trailing slashes) and "." components after the first are dropped; ".." is kept as written.
std::vector<std::string_view> path_components(std::string_view path);

// The path written without doubled or trailing slashes and without "." components ("a/./b/"
// is "a/b", "link/" is "link"), nothing resolved on disk. A trailing slash makes the system
// follow a final symbolic link; without it, the link itself is what the path names.
std::string tidy_path(std::string_view path);

// Where a path really is: every link resolved when it exists, else the path written tidily.
// For telling whether two paths name one place or one lies inside the other.
std::string real_or_tidy(std::string_view path);

// Where the item itself is: its folder with every link resolved (a relative path taken from the
// working folder), its own name kept, so a link is placed as the link, never where it leads.
// The path written tidily when its folder cannot be resolved.
std::string own_place(std::string_view path);

// Two paths name the same location component by component ("/a//b/" equals "/a/b"; letter
// case matters; nothing is resolved on disk).
bool same_path(std::string_view a, std::string_view b);
inline bool same_path(const fs::path& a, const fs::path& b) {
  return same_path(std::string_view(a.native()), std::string_view(b.native()));
}

// True when `base`'s components are a prefix of `path`'s: the path is base itself or lies
// below it ("/a/bc" does not start with "/a/b").
bool path_starts_with(std::string_view path, std::string_view base);
inline bool path_starts_with(const fs::path& path, const fs::path& base) {
  return path_starts_with(std::string_view(path.native()), std::string_view(base.native()));
}

// True when `path` lies strictly below `base`.
bool lies_below(std::string_view path, std::string_view base);

// A configured directory string as a path: a leading "~/" becomes the home directory when one
// is known; every other text (a bare "~", "~user/x", relative or absolute) stays as it is.
fs::path expand_tilde(std::string_view text);

// expand_tilde of each entry, order kept.
std::vector<fs::path> expand_paths(const std::vector<std::string>& texts);

}  // namespace brimlock
