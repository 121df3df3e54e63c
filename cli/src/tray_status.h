#pragma once
// What the status-bar item shows for the system volume.

#include <string>

#include "scanner/disk.h"

namespace brimlock {

struct TrayStatus {
  std::string title;    // "123.5 GB", or with a warning sign below 10 GB free
  std::string tooltip;  // "Brimlock", free of total, percent used (three lines)
};

// The texts for the system volume; GB are binary (2^30 bytes), one decimal.
TrayStatus tray_status(const DiskInfo& system_disk);

}  // namespace brimlock
