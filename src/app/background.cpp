#include "app/background.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "system/mount_watch.h"
#include "platform/platform.h"
#include "system/volumes.h"
#include "util/files.h"
#include "util/log.h"

namespace brimlock {

void refresh_tray(const TraySink& sink) {
  auto disk = get_system_disk();
  if (!disk) {
    log_line("the tray keeps its last figure: " + disk.error());
    return;
  }
  if (!*disk) return;
  sink(tray_status(**disk));
}

void watch_mounts(const std::filesystem::path& table, std::chrono::milliseconds interval, const EventBus& events,
                  const std::atomic<bool>& stop) {
  auto first = read_whole_file(table);
  if (!first) {
    std::cerr << "DiskWatcher: failed to watch mounts: " << first.error() << std::endl;
    return;
  }
  std::vector<std::string> known = mount_keys(*first);
  // The kernel flags /proc/self/mountinfo with POLLPRI when the table changes; other files
  // never do, and then the interval alone drives the comparison.
  const int fd = open(table.c_str(), O_RDONLY | O_CLOEXEC);
  while (!stop.load()) {
    if (fd >= 0) {
      pollfd p{fd, POLLPRI, 0};
      poll(&p, 1, static_cast<int>(interval.count()));
    } else {
      std::this_thread::sleep_for(interval);
    }
    if (stop.load()) break;
    auto now = read_whole_file(table);
    if (!now) continue;
    std::vector<std::string> current = mount_keys(*now);
    const MountChanges changes = diff_mounts(known, current);
    known = std::move(current);
    for (size_t i = 0; i < changes.mounted; ++i) events.emit("disks-changed", Json{{"reason", "mounted"}});
    for (size_t i = 0; i < changes.unmounted; ++i) events.emit("disks-changed", Json{{"reason", "unmounted"}});
  }
  if (fd >= 0) close(fd);
}

void start_volume_watcher(const EventBus& events) {
  static std::atomic<bool> never{false};
  const std::optional<std::filesystem::path> table = platform().mount_table();
  if (!table) {
    std::cerr << "DiskWatcher: failed to watch mounts: this system has no mount table to watch" << std::endl;
    return;
  }
  std::thread([&events, path = *table] { watch_mounts(path, std::chrono::seconds(5), events, never); }).detach();
}

struct TrayRefresher::State {
  EventBus& events;
  std::function<void()> refresh;
  std::chrono::milliseconds tick;
  std::mutex mutex;
  std::condition_variable cv;
  size_t pending = 0;  // ticks not yet consumed
  bool stopped = false;
  std::optional<EventBus::ListenerId> listener;

  void send_tick() {
    {
      std::lock_guard lock(mutex);
      ++pending;
    }
    cv.notify_one();
  }
};

TrayRefresher::TrayRefresher(EventBus& events, std::function<void()> refresh, std::chrono::milliseconds tick)
    : state_(std::make_shared<State>(events, std::move(refresh), tick)) {}

void TrayRefresher::start() {
  auto s = state_;
  s->listener = s->events.listen("disks-changed", [weak = std::weak_ptr(s)](std::string_view, const Json& payload) {
    // Our own reports must not trigger another refresh, or the two would feed each other.
    if (payload.dump().find("space_update") != std::string::npos) return;
    if (auto st = weak.lock()) st->send_tick();
  });
  std::thread([s] {
    while (true) {
      std::this_thread::sleep_for(s->tick);
      {
        std::lock_guard lock(s->mutex);
        if (s->stopped) return;
      }
      s->send_tick();
    }
  }).detach();
  std::thread([s] {
    while (true) {
      {
        std::unique_lock lock(s->mutex);
        s->cv.wait(lock, [&] { return s->pending > 0 || s->stopped; });
        if (s->stopped) return;
        --s->pending;
      }
      s->refresh();
      s->events.emit("disks-changed", Json{{"reason", "space_update"}});
    }
  }).detach();
}

void TrayRefresher::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  state_->cv.notify_all();
  if (state_->listener) state_->events.unlisten(*state_->listener);
}

void start_tray_refresher(EventBus& events, TraySink sink) {
  TrayRefresher(events, [sink = std::move(sink)] { refresh_tray(sink); }, std::chrono::seconds(30)).start();
}

}  // namespace brimlock
