#include "system/tray_status.h"

#include <fmt/format.h>

#include "system/volumes.h"

namespace brimlock {

TrayStatus tray_status(const DiskInfo& d) {
  const FreeSpace free = free_space_of(d);
  TrayStatus s;
  // U+26A0 U+FE0F: the warning sign in its emoji form.
  s.title = free.is_low ? fmt::format("\u26A0\uFE0F {:.1f} GB", free.available_gb)
                        : fmt::format("{:.1f} GB", free.available_gb);
  s.tooltip = fmt::format("Brimlock\n{:.1f} GB free of {:.1f} GB\n{:.1f}% used", free.available_gb, free.total_gb,
                          free.usage_percent);
  return s;
}

}  // namespace brimlock
