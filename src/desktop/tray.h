#pragma once
// The status-bar item "main-tray": free space of the system volume as its text, and the menu
// Show Brimlock / Quick Scan / Toggle DevTools / Quit. GTK thread only.

#include <functional>
#include <memory>

#include "system/tray_status.h"
#include "util/result.h"

namespace brimlock {

struct TrayActions {
  std::function<void()> show;
  std::function<void()> quick_scan;
  std::function<void()> toggle_devtools;
  std::function<void()> quit;
};

class Tray {
 public:
  static Result<std::unique_ptr<Tray>> create(TrayActions actions);
  ~Tray();
  void set_status(const TrayStatus& status);

  struct Impl;

 private:
  explicit Tray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace brimlock
