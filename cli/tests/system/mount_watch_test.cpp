// Counting mounts and unmounts between two readings of the mount table.

#include <gtest/gtest.h>

#include "system/mount_watch.h"

namespace brimlock {
namespace {

const std::string kRoot = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
const std::string kProc = "23 22 0:21 / /proc rw - proc proc rw\n";
const std::string kUsb = "40 22 8:17 / /media/ann/USB\\040Stick rw - vfat /dev/sdb1 rw\n";
const std::string kUsb2 = "41 22 8:18 / /media/ann/Second rw - vfat /dev/sdb2 rw\n";
const std::string kLoop = "42 22 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n";

TEST(MountWatch, CountsVolumesThatAppearedOrDisappeared) {
  struct Case {
    std::string before, after;
    size_t mounted, unmounted;
  };
  const Case cases[] = {
      {kRoot + kProc, kRoot + kProc, 0, 0},
      {kRoot, kRoot + kUsb, 1, 0},
      {kRoot + kUsb + kUsb2, kRoot, 0, 2},           // a disk with two partitions: two events
      {kRoot + kUsb, kRoot + kUsb2, 1, 1},
      {kRoot, kRoot + kProc + kLoop, 0, 0},           // pseudo and loop mounts are no volumes
      {kRoot + kUsb, kUsb + kRoot, 0, 0},             // order does not matter
  };
  for (const auto& c : cases) {
    const MountChanges m = diff_mounts(mount_keys(parse_mountinfo(c.before)), mount_keys(parse_mountinfo(c.after)));
    EXPECT_EQ(m.mounted, c.mounted) << c.after;
    EXPECT_EQ(m.unmounted, c.unmounted) << c.after;
  }
}

}  // namespace
}  // namespace brimlock
