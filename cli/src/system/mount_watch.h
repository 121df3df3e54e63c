#pragma once
// Noticing mounts and unmounts: the platform's list of mounted volumes is compared before and
// after each change (signalled by the kernel where it can, else seen on an interval), and
// every volume that appeared or disappeared counts once.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/volumes.h"
#include "util/result.h"

namespace brimlock {

// Where a watcher learns which volumes are mounted.
struct MountSource {
  std::function<Result<std::vector<MountEntry>>()> list;
  // A file the kernel flags with POLLPRI whenever a volume comes or goes, so a change is seen
  // at once rather than at the next interval; nothing where the system keeps none.
  std::optional<std::filesystem::path> change_file;
};

// The running system's, from the platform.
MountSource system_mount_source();

// One key per volume (mount point, source and type).
std::vector<std::string> mount_keys(const std::vector<MountEntry>& mounts);

struct MountChanges {
  size_t mounted = 0;
  size_t unmounted = 0;
};

// How many volumes appeared and disappeared between two key lists (a multiset difference, so
// the same device mounted twice counts twice).
MountChanges diff_mounts(std::vector<std::string> before, std::vector<std::string> after);

}  // namespace brimlock
