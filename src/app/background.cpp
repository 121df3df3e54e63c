/*
 * Runs the app's background work on three threads: one compares mount lists and emits
 * "disks-changed", one ticks, and one refreshes the tray. The refresher's bus listener and the
 * ticker both add to a pending count, which the refresher spends one refresh at a time. Those two
 * threads share a State under one mutex, while the watcher is ended through a pipe-backed
 * StopSignal. Shutdown signals all three first and only then waits for them.
 */
#include "app/background.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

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
  // A successful lookup can still hold no disk, so the result is checked twice before it is
  // unwrapped.
  if (!*disk) return;
  sink(tray_status(**disk));
}

// If pipe() fails, both descriptors stay -1, and set() and wait_for() work from the atomic flag
// alone. The write end is non-blocking so that set() cannot hang on it.
StopSignal::StopSignal() {
  int fds[2];
  if (::pipe(fds) == 0) {
    for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    read_fd_ = fds[0];
    write_fd_ = fds[1];
  }
}

StopSignal::~StopSignal() {
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
}

// The exchange lets only the first call write. The flag is set before the byte goes out, so a
// waiter woken by the pipe already sees is_set() as true. Nothing here reads the byte back, which
// keeps the pipe readable for later waits.
void StopSignal::set() {
  if (set_.exchange(true) || write_fd_ < 0) return;
  const char byte = 1;
  while (::write(write_fd_, &byte, 1) < 0 && errno == EINTR) {
  }
}

bool StopSignal::wait_for(std::chrono::milliseconds d) const {
  if (is_set()) return true;
  if (read_fd_ < 0) {
    std::this_thread::sleep_for(d);
  } else {
    pollfd p{read_fd_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(d.count()));
  }
  return is_set();
}

void watch_mounts(const MountSource& source, std::chrono::milliseconds interval, const EventBus& events,
                  const StopSignal& stop) {
  auto first = source.list();
  if (!first) {
    std::cerr << "DiskWatcher: failed to watch mounts: " << first.error() << std::endl;
    return;
  }
  std::vector<std::string> known = mount_keys(*first);
  // Where the kernel flags a file when the table changes (Linux's mountinfo, with POLLPRI),
  // waiting on it hears of a change at once; otherwise the interval alone drives the comparison.
  const int fd = source.change_file ? open(source.change_file->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  while (!stop.is_set()) {
    if (fd >= 0) {
      pollfd p[2] = {{fd, POLLPRI, 0}, {stop.fd(), POLLIN, 0}};
      poll(p, stop.fd() >= 0 ? 2 : 1, static_cast<int>(interval.count()));
    } else {
      stop.wait_for(interval);
    }
    if (stop.is_set()) break;
    auto now = source.list();
    // A failed listing leaves known untouched, so the next successful one is compared with the
    // last good list.
    if (!now) continue;
    std::vector<std::string> current = mount_keys(*now);
    const MountChanges changes = diff_mounts(known, current);
    known = std::move(current);
    // Each event carries just the reason: counts of 2 mounted and 1 unmounted send three events,
    // the mounted ones first.
    for (size_t i = 0; i < changes.mounted; ++i) events.emit("disks-changed", Json{{"reason", "mounted"}});
    for (size_t i = 0; i < changes.unmounted; ++i) events.emit("disks-changed", Json{{"reason", "unmounted"}});
  }
  if (fd >= 0) close(fd);
}

namespace {
// A deadline for waits that may take however long they take.
std::chrono::steady_clock::time_point no_deadline() {
  return std::chrono::steady_clock::now() + std::chrono::hours(24 * 365);
}
}  // namespace

// Both threads hold this by shared_ptr and the bus listener by weak_ptr. The mutex guards pending,
// stopped and running. The bus is held by reference, so it must outlive the threads.
struct TrayRefresher::State {
  EventBus& events;
  std::function<void()> refresh;
  std::chrono::milliseconds tick;
  std::mutex mutex;
  std::condition_variable cv;
  size_t pending = 0;  // ticks not yet consumed
  bool stopped = false;
  size_t running = 0;  // threads started and not yet ended
  std::condition_variable ended;
  std::optional<EventBus::ListenerId> listener;

  State(EventBus& e, std::function<void()> r, std::chrono::milliseconds t) : events(e), refresh(std::move(r)), tick(t) {}

  void send_tick() {
    {
      std::lock_guard lock(mutex);
      ++pending;
    }
    cv.notify_one();
  }
  // The last thing a thread does with the state before it returns.
  void thread_ended() {
    std::lock_guard lock(mutex);
    --running;
    ended.notify_all();
  }
};

TrayRefresher::TrayRefresher(EventBus& events, std::function<void()> refresh, std::chrono::milliseconds tick)
    : state_(std::make_shared<State>(events, std::move(refresh), tick)) {}

TrayRefresher::~TrayRefresher() {
  stop();
  join(no_deadline());
}

void TrayRefresher::start() {
  auto s = state_;
  s->listener = s->events.listen("disks-changed", [weak = std::weak_ptr(s)](std::string_view, const Json& payload) {
    // Our own reports must not trigger another refresh, or the two would feed each other.
    if (payload.dump().find("space_update") != std::string::npos) return;
    if (auto st = weak.lock()) st->send_tick();
  });
  {
    std::lock_guard lock(s->mutex);
    // Counted before either thread exists, so join() cannot mistake a thread that has yet to begin
    // for one that has ended.
    s->running = 2;
  }
  ticker_ = std::thread([s] {
    while (true) {
      {
        std::unique_lock lock(s->mutex);
        if (s->cv.wait_for(lock, s->tick, [&] { return s->stopped; })) break;
      }
      s->send_tick();
    }
    s->thread_ended();
  });
  refresher_ = std::thread([s] {
    while (true) {
      {
        std::unique_lock lock(s->mutex);
        s->cv.wait(lock, [&] { return s->pending > 0 || s->stopped; });
        // Checked before a tick is spent, so ticks still queued at a stop are dropped: with 3
        // pending, none of them is refreshed.
        if (s->stopped) break;
        --s->pending;
      }
      // Runs outside the mutex, so send_tick() and stop() need not wait for a slow refresh.
      s->refresh();
      s->events.emit("disks-changed", Json{{"reason", "space_update"}});
    }
    s->thread_ended();
  });
}

void TrayRefresher::stop() {
  std::optional<EventBus::ListenerId> listener;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    // Taking the id out under the lock means a second stop() finds none and does not unlisten
    // twice.
    listener = std::exchange(state_->listener, std::nullopt);
  }
  state_->cv.notify_all();
  if (listener) state_->events.unlisten(*listener);
}

// std::thread::join() has no timeout, so the bounded wait is on the running count; once that is 0,
// the joins wait only for the threads' last steps. After a false answer the threads stay joinable
// and a later call can collect them.
bool TrayRefresher::join(std::chrono::steady_clock::time_point deadline) {
  {
    std::unique_lock lock(state_->mutex);
    if (!state_->ended.wait_until(lock, deadline, [&] { return state_->running == 0; })) return false;
  }
  if (ticker_.joinable()) ticker_.join();
  if (refresher_.joinable()) refresher_.join();
  return true;
}

BackgroundThreads::BackgroundThreads(EventBus& events, TraySink sink)
    : refresher_(events, [sink = std::move(sink)] { refresh_tray(sink); }, std::chrono::seconds(30)) {
  // The promise stands in for a timed join: it is fulfilled once watch_mounts returns, whether it
  // was stopped or its first listing failed.
  watcher_ = std::thread([this, &events] {
    watch_mounts(system_mount_source(), std::chrono::seconds(5), events, stop_);
    watcher_done_.set_value();
  });
  refresher_.start();
}

BackgroundThreads::~BackgroundThreads() { stop(no_deadline()); }

// Both sides are signalled before any wait, so they wind down in parallel under one deadline. The
// refresher is joined even when the watcher timed out, because both results are taken before they
// are combined.
bool BackgroundThreads::stop(std::chrono::steady_clock::time_point deadline) {
  stop_.set();
  refresher_.stop();
  const bool watcher_ended = watcher_ended_.wait_until(deadline) == std::future_status::ready;
  if (watcher_ended && watcher_.joinable()) watcher_.join();
  const bool refresher_ended = refresher_.join(deadline);
  return watcher_ended && refresher_ended;
}

}  // namespace brimlock
