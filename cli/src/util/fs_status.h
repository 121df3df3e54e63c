#pragma once
// Status checks that follow links, as "exists" means throughout: a dangling link is absent.

#include <sys/stat.h>

#include <filesystem>

namespace brimlock {

// The path's status can be read (links followed).
inline bool status_readable(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// The path is a directory, or a link to one.
inline bool is_dir_followed(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace brimlock
