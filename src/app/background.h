#pragma once
// The long-lived background threads of the desktop app: the volume watcher, the 30-second
// ticker and the tray refresher. They are started once, detached, and end with the process.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "shell/event_bus.h"
#include "system/tray_status.h"

namespace brimlock {

// Receives the tray texts; the desktop shell hands them to its own thread.
using TraySink = std::function<void(const TrayStatus&)>;

// Measures the system volume and hands the texts to the sink; on any failure, or with no
// volume at "/", the tray keeps what it shows (a failure is logged to stderr).
void refresh_tray(const TraySink& sink);

// Watches a mount table (normally /proc/self/mountinfo) and emits "disks-changed" with reason
// "mounted" or "unmounted" once per volume that appeared or disappeared. Wakes when the kernel
// signals a change, and in any case every `interval`. Runs until `stop` is set. When the table
// cannot be read at all it writes "DiskWatcher: failed to watch mounts: " and the reason to
// stderr and returns.
void watch_mounts(const std::filesystem::path& table, std::chrono::milliseconds interval, const EventBus& events,
                  const std::atomic<bool>& stop);

// Starts watch_mounts on the platform's mount table in a detached thread.
void start_volume_watcher(const EventBus& events);

// The refresher: every "disks-changed" event other than its own "space_update", and every
// tick of a ticker thread (`tick` apart), makes one refresh followed by one "disks-changed"
// with reason "space_update". Ticks are not merged: a burst of mounts gives as many refreshes.
class TrayRefresher {
 public:
  TrayRefresher(EventBus& events, std::function<void()> refresh, std::chrono::milliseconds tick);
  // Starts the ticker and the refresher threads, detached; they hold the shared state.
  void start();
  // Ends both threads at their next wake-up and stops listening (the app never does; tests do).
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The desktop app's refresher: refresh_tray into `sink`, every 30 seconds.
void start_tray_refresher(EventBus& events, TraySink sink);

}  // namespace brimlock
