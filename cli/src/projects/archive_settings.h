#pragma once
// The archive's settings and state for the screens: its three settings, whether the archive
// directory is set and reachable (an external disk may be unplugged) with what it holds, and
// the archived projects still present. Every call reads the configuration and the manifest
// afresh; none changes the manifest.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "projects/archive_manifest.h"
#include "util/result.h"

namespace brimlock {

struct ArchiveStatus {
  bool configured = false;
  std::optional<std::string> archive_path;  // expanded; nothing when not configured
  bool exists = false;
  uint64_t total_size = 0;     // every manifest entry, present or not
  uint64_t project_count = 0;  // entries whose archive is still there

  nlohmann::ordered_json to_json() const;
};

nlohmann::ordered_json archive_config_json(const ArchiveConfig& config);

Result<ArchiveConfig> get_archive_config();
// Stores the three values as given (the screen keeps the batch size within its bounds).
Status save_archive_config(const ArchiveConfig& config);
Result<ArchiveStatus> get_archive_status();
// The manifest's entries whose archive still exists, in manifest order; empty when no
// archive directory is set or it cannot be reached.
Result<std::vector<ArchivedProjectEntry>> list_archived_projects();

}  // namespace brimlock
