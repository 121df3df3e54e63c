/*
 * Each query takes a new volume list from the platform and narrows it, to the user's disks or to
 * the one mounted at "/". The free-space figures are then computed from that single entry, and a
 * listing error is passed up unchanged through each layer.
 */
#include "system/volumes.h"

#include <fmt/format.h>

#include "platform/platform.h"

namespace brimlock {

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

}  // namespace

nlohmann::ordered_json FreeSpace::to_json() const {
  return {{"available_bytes", available_bytes},
          {"total_bytes", total_bytes},
          {"available_gb", available_gb},
          {"total_gb", total_gb},
          {"available_human", available_human},
          {"usage_percent", usage_percent},
          {"is_low", is_low}};
}

FreeSpace free_space_of(const DiskInfo& disk) {
  FreeSpace f;
  f.available_bytes = disk.available_bytes;
  f.total_bytes = disk.total_bytes;
  f.available_gb = static_cast<double>(disk.available_bytes) / kGiB;
  f.total_gb = static_cast<double>(disk.total_bytes) / kGiB;
  f.available_human = fmt::format("{:.1f} GB", f.available_gb);
  f.usage_percent = disk.usage_percent;
  // Compares the unrounded value: 9.96 reads "10.0 GB" yet counts as low, while exactly 10 does
  // not.
  f.is_low = f.available_gb < kLowSpaceGb;
  return f;
}

Result<std::vector<DiskInfo>> list_volumes() { return platform().list_volumes(); }

Result<std::optional<DiskInfo>> get_system_disk() {
  auto volumes = list_volumes();
  if (!volumes) return fail(volumes.error());
  for (auto& v : *volumes) {
    if (v.mount_point == "/") return std::optional<DiskInfo>(std::move(v));
  }
  // An empty optional is still a success, which lets callers tell a missing "/" volume from a
  // failed listing.
  return std::optional<DiskInfo>();
}

Result<std::vector<DiskInfo>> user_disks() {
  const Platform& p = platform();
  auto volumes = p.list_volumes();
  if (!volumes) return fail(volumes.error());
  std::erase_if(*volumes, [&](const DiskInfo& d) { return !p.is_user_disk(d.mount_point); });
  return volumes;
}

Result<DiskInfo> system_disk_required() {
  auto disk = get_system_disk();
  if (!disk) return fail(disk.error());
  // The outer check caught a failed listing; this one turns the empty optional into an error, so
  // the double dereference below always has a value.
  if (!*disk) return fail("System disk not found");
  return std::move(**disk);
}

Result<FreeSpace> system_free_space() {
  auto disk = system_disk_required();
  if (!disk) return fail(disk.error());
  return free_space_of(*disk);
}

}  // namespace brimlock
