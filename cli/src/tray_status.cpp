/*
 * Turns a disk's byte counts into the status item's short title and three-line tooltip.
 */
#include "tray_status.h"

#include <fmt/format.h>

namespace brimlock {

TrayStatus tray_status(const DiskInfo& d) {
  constexpr double kGiB = 1073741824.0;
  const double available_gb = static_cast<double>(d.available_bytes) / kGiB;
  const double total_gb = static_cast<double>(d.total_bytes) / kGiB;
  TrayStatus s;
  // U+26A0 U+FE0F: the warning sign in its emoji form.
  s.title = available_gb < 10.0 ? fmt::format("\u26A0\uFE0F {:.1f} GB", available_gb) : fmt::format("{:.1f} GB", available_gb);
  s.tooltip = fmt::format("Brimlock\n{:.1f} GB free of {:.1f} GB\n{:.1f}% used", available_gb, total_gb, d.usage_percent);
  return s;
}

}  // namespace brimlock
