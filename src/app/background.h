#pragma once
// The long-lived background threads of the desktop app: the volume watcher, the 30-second
// ticker and the tray refresher. They run until the app stops them; the app then waits for
// them, within a bound, before it tears down the bus and the tray they use.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "shell/event_bus.h"
#include "system/mount_watch.h"
#include "system/tray_status.h"

namespace brimlock {

// Receives the tray texts; the desktop shell hands them to its own thread.
using TraySink = std::function<void(const TrayStatus&)>;

// Measures the system volume and hands the texts to the sink; on any failure, or with no
// volume at "/", the tray keeps what it shows (a failure is logged to stderr).
void refresh_tray(const TraySink& sink);

// Tells a background thread to stop and wakes it at once from its wait: a thread asleep for
// its interval must not hold up the app's exit. Thread-safe.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void set();
  bool is_set() const { return set_.load(); }
  // Readable once set: to wait on together with other descriptors (-1 if none could be made;
  // waits then fall back to the interval).
  int fd() const { return read_fd_; }
  // Sleeps for `d` or until set, whichever comes first; answers is_set().
  bool wait_for(std::chrono::milliseconds d) const;

 private:
  std::atomic<bool> set_{false};
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// Watches the mounted volumes and emits "disks-changed" with reason "mounted" or "unmounted"
// once per volume that appeared or disappeared. Wakes when the kernel signals a change (where
// the source has a file to wait on), and in any case every `interval`. Runs until `stop` is
// set. When the volumes cannot be listed at all it writes "DiskWatcher: failed to watch
// mounts: " and the reason to stderr and returns.
void watch_mounts(const MountSource& source, std::chrono::milliseconds interval, const EventBus& events,
                  const StopSignal& stop);

// The refresher: every "disks-changed" event other than its own "space_update", and every
// tick of a ticker thread (`tick` apart), makes one refresh followed by one "disks-changed"
// with reason "space_update". Ticks are not merged: a burst of mounts gives as many refreshes.
class TrayRefresher {
 public:
  TrayRefresher(EventBus& events, std::function<void()> refresh, std::chrono::milliseconds tick);
  // Stops, and waits for the threads however long a refresh under way takes.
  ~TrayRefresher();
  TrayRefresher(const TrayRefresher&) = delete;
  TrayRefresher& operator=(const TrayRefresher&) = delete;

  // Starts the ticker and the refresher threads.
  void start();
  // Stops listening and tells both threads to end; they end at once unless a refresh is
  // under way, which they finish first.
  void stop();
  // Waits until both threads have ended or `deadline` passed; answers whether they ended.
  bool join(std::chrono::steady_clock::time_point deadline);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread ticker_;
  std::thread refresher_;
};

// The desktop app's background threads: the volume watcher on the platform's volumes, and
// the tray refresher (refresh_tray into `sink`, every 30 seconds). Started together on
// construction, stopped together.
class BackgroundThreads {
 public:
  BackgroundThreads(EventBus& events, TraySink sink);
  // Stops the threads and waits for them, however long that takes (stop() first to bound it).
  ~BackgroundThreads();
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;

  // Tells every thread to end and waits for them until `deadline`; answers whether all ended.
  // Until they have, the bus and the sink must stay.
  bool stop(std::chrono::steady_clock::time_point deadline);

 private:
  StopSignal stop_;
  std::promise<void> watcher_done_;
  std::future<void> watcher_ended_ = watcher_done_.get_future();
  std::thread watcher_;
  TrayRefresher refresher_;
};

}  // namespace brimlock
