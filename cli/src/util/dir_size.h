#pragma once
// The one directory-size helper. Both measures walk everything below a path without following
// symbolic links (the start path itself is followed), count regular files only, and skip what
// cannot be read, counting it in `unreadable` (what vanished meanwhile is not counted). A
// hard-linked file counts once per link.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace brimlock {

struct DirSize {
  uint64_t bytes = 0;       // sum of the measure over the counted files
  uint64_t files = 0;       // regular files counted
  uint64_t unreadable = 0;  // folders (or the start path) that could not be read: bytes is low
};

// Apparent size: each regular file's length in bytes.
DirSize dir_size(const std::filesystem::path& path);

// Allocated size: each regular file's allocated 512-byte blocks times 512, which is what a
// sparse file really occupies.
DirSize allocated_size(const std::filesystem::path& path);

// What a path counts for (links followed): a directory's dir_size, a regular file's length,
// 0 for anything else; nothing when its status cannot be read.
std::optional<uint64_t> measure_path(const std::filesystem::path& path);

// What removing the path frees: a symbolic link's own size (removing a link leaves what it
// points to where it is), else measure_path; nothing when its status cannot be read.
std::optional<uint64_t> removal_size(const std::filesystem::path& path);

// measure_path, with 0 for what is not there.
uint64_t path_size(const std::filesystem::path& path);

}  // namespace brimlock
