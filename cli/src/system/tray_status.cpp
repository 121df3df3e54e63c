#include "system/tray_status.h"

#include <fmt/format.h>

#include "system/volumes.h"
#include "util/size_text.h"

namespace brimlock {

TrayStatus tray_status(const DiskInfo& d) {
  const FreeSpace free = free_space_of(d);
  TrayStatus s;
  // Sizes read as on every screen (format_size, the screens' size formatter), so the tray and the
  // sidebar never show one disk two ways. U+26A0 U+FE0F: the warning sign in its emoji form.
  const std::string available = format_size(d.available_bytes);
  s.title = free.is_low ? "\u26A0\uFE0F " + available : available;
  s.tooltip = fmt::format("Brimlock\n{} free of {}\n{:.1f}% used", available, format_size(d.total_bytes),
                          free.usage_percent);
  return s;
}

}  // namespace brimlock
