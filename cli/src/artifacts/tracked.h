#pragma once
// Which found artifacts hold files that git tracks: a committed vendor/ or build/ is part of the
// repository, and removing it leaves the work tree dirty. Each work tree is asked once per scan,
// read-only, with no fsmonitor or hook of the repository's own started.

#include <cstdint>
#include <string>
#include <vector>

namespace brimlock {

// For each folder (a path as walked), how many index entries of its git work tree lie at or
// below it: 0 outside any work tree, where git is missing, or where nothing is tracked. Never
// fails; a repository git refuses to read counts as tracking nothing.
std::vector<uint64_t> tracked_file_counts(const std::vector<std::string>& folders);

}  // namespace brimlock
