#pragma once
// The volume inventory as the app shows it: every mounted volume the user would recognise,
// the user's own disks, and the free space of the system volume, asked afresh through the
// platform backend on every call.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/volumes.h"
#include "util/result.h"

namespace brimlock {

// Below this many GB (2^30 bytes) available, the system volume counts as low on space.
inline constexpr double kLowSpaceGb = 10.0;

// The free space of the system volume, in the form the tray and the disk screen show it.
struct FreeSpace {
  uint64_t available_bytes = 0;
  uint64_t total_bytes = 0;
  double available_gb = 0;  // GB here means 2^30 bytes
  double total_gb = 0;
  std::string available_human;  // "123.5 GB"
  double usage_percent = 0;
  bool is_low = false;  // below 10 GB available

  nlohmann::ordered_json to_json() const;
};

FreeSpace free_space_of(const DiskInfo& system_disk);

// Every shown volume, in the system's listing order. Nothing is cached.
Result<std::vector<DiskInfo>> list_volumes();

// The first volume mounted at "/"; nothing when there is none.
Result<std::optional<DiskInfo>> get_system_disk();

// The volumes of list_volumes() that the user keeps data on.
Result<std::vector<DiskInfo>> user_disks();

// The system volume, or "System disk not found".
Result<DiskInfo> system_disk_required();

// free_space_of the system volume, or the errors of system_disk_required().
Result<FreeSpace> system_free_space();

}  // namespace brimlock
