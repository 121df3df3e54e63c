// The status-bar texts for the system volume.

#include <gtest/gtest.h>

#include "system/tray_status.h"

namespace brimlock {
namespace {

constexpr uint64_t kGiB = 1ull << 30;

DiskInfo disk(uint64_t available, uint64_t total) {
  return make_disk_info("/", total, available, total - available, "system", "apfs");
}

TEST(TrayStatus, TitleWarnsBelowTenBinaryGigabytes) {
  const std::string warn = "\u26A0\uFE0F ";
  struct Case {
    uint64_t available;
    std::string title;
  };
  const Case cases[] = {
      // Written as every screen writes a size, so the tray and the sidebar agree.
      {10 * kGiB, "10.00 GB"},                            // exactly the threshold: no warning
      {10 * kGiB - 1, warn + "10.00 GB"},                 // one byte less warns (and rounds up)
      {static_cast<uint64_t>(7.43 * kGiB), warn + "7.43 GB"},
      {static_cast<uint64_t>(123.46 * kGiB), "123.46 GB"},
      {512ull << 20, warn + "512.00 MB"},
      {0, warn + "0 B"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_status(disk(c.available, 500 * kGiB)).title, c.title) << c.available;
}

TEST(TrayStatus, TooltipHasThreeLines) {
  const DiskInfo d = disk(125 * kGiB, 500 * kGiB);
  EXPECT_EQ(tray_status(d).tooltip, "Brimlock\n125.00 GB free of 500.00 GB\n75.0% used");
}

}  // namespace
}  // namespace brimlock
