#pragma once
// Noticing mounts and unmounts: the mount table is compared before and after each change the
// kernel signals, and every volume that appeared or disappeared counts once.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brimlock {

// One key per volume worth showing in a mountinfo text (mount point, source and type).
std::vector<std::string> mount_keys(std::string_view mountinfo_text);

struct MountChanges {
  size_t mounted = 0;
  size_t unmounted = 0;
};

// How many volumes appeared and disappeared between two key lists (a multiset difference, so
// the same device mounted twice counts twice).
MountChanges diff_mounts(std::vector<std::string> before, std::vector<std::string> after);

}  // namespace brimlock
