#pragma once
// What the status-bar item shows for the system volume.

#include <string>

#include "platform/volumes.h"

namespace brimlock {

struct TrayStatus {
  std::string title;    // "123.5 GB", or with a warning sign when space is low
  std::string tooltip;  // "Brimlock", free of total, percent used (three lines)
};

// The texts for the system volume, from the same free-space figures the disk screen shows:
// GB are binary (2^30 bytes), one decimal, and the warning sign marks low space.
TrayStatus tray_status(const DiskInfo& system_disk);

}  // namespace brimlock
