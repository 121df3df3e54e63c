// The background threads: the mount watcher's events and the tray refresher's ticks.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "fixture.h"
#include "app/background.h"

namespace brimlock {
namespace {

using namespace std::chrono_literals;

// Collects events; waits for a number of them with a deadline.
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> seen;
  void add(std::string s) {
    std::lock_guard lock(m);
    seen.push_back(std::move(s));
    cv.notify_all();
  }
  bool wait_for(size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 10s, [&] { return seen.size() >= n; });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(m);
    return seen;
  }
};

// A mount table file standing in for the kernel's, as the Linux platform reads it.
MountSource table_source(const std::filesystem::path& table) {
  return {[table] { return linux_mounts_from(table); }, table};
}

TEST(MountWatcher, EmitsOneEventPerVolumeChange) {
  test::TempDir dir;
  const auto table = dir / "mountinfo";
  const std::string root = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
  const std::string usb1 = "40 22 8:17 / /media/a rw - vfat /dev/sdb1 rw\n";
  const std::string usb2 = "41 22 8:18 / /media/b rw - vfat /dev/sdb2 rw\n";
  test::write_file(table, root);

  EventBus bus;
  Recorder rec;
  bus.listen("disks-changed", [&](std::string_view, const Json& p) { rec.add(p["reason"].get<std::string>()); });
  StopSignal stop;
  std::thread watcher([&] { watch_mounts(table_source(table), 20ms, bus, stop); });

  std::this_thread::sleep_for(60ms);
  test::write_file(table, root + usb1 + usb2);
  ASSERT_TRUE(rec.wait_for(2));
  test::write_file(table, root);
  ASSERT_TRUE(rec.wait_for(4));
  stop.set();
  watcher.join();
  EXPECT_EQ(rec.snapshot(), (std::vector<std::string>{"mounted", "mounted", "unmounted", "unmounted"}));
}

TEST(MountWatcher, SaysWhyWhenTheTableCannotBeRead) {
  EventBus bus;
  StopSignal stop;
  testing::internal::CaptureStderr();
  watch_mounts(table_source("/nonexistent/mountinfo"), 10ms, bus, stop);  // returns at once
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "DiskWatcher: failed to watch mounts: No such file or directory\n");
}

TEST(RefreshTray, AFailedMeasurementIsLoggedAndTheTrayKeepsItsFigure) {
  // The macOS backend asks df; with no df on PATH the volumes cannot be listed.
  test::TempDir empty_bin;
  test::ScopedEnv platform{"BRIMLOCK_PLATFORM", "macos"};
  test::ScopedEnv path{"PATH", empty_bin.path().string()};
  int sent = 0;
  testing::internal::CaptureStderr();
  refresh_tray([&](const TrayStatus&) { ++sent; });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "brimlock: the tray keeps its last figure: Failed to execute df command\n");
  EXPECT_EQ(sent, 0);
}

TEST(TrayRefresher, RefreshesOncePerChangeAndNeverForItsOwnReports) {
  EventBus bus;
  Recorder rec;
  bus.listen("disks-changed", [&](std::string_view, const Json& p) { rec.add(p["reason"].get<std::string>()); });
  auto refreshes = std::make_shared<std::atomic<int>>(0);
  TrayRefresher refresher(bus, [refreshes] { ++*refreshes; }, std::chrono::hours(1));
  refresher.start();

  bus.emit("disks-changed", Json{{"reason", "unmounted"}});
  bus.emit("disks-changed", Json{{"reason", "unmounted"}});
  // Two reports, two refreshes, each followed by exactly one space_update.
  ASSERT_TRUE(rec.wait_for(4));
  std::this_thread::sleep_for(100ms);  // room for any feedback loop to show itself
  refresher.stop();
  EXPECT_EQ(*refreshes, 2);
  auto seen = rec.snapshot();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "space_update"), 2);
  EXPECT_EQ(seen.size(), 4u);
}

TEST(TrayRefresher, TicksOnItsOwn) {
  EventBus bus;
  Recorder rec;
  bus.listen("disks-changed", [&](std::string_view, const Json& p) { rec.add(p["reason"].get<std::string>()); });
  auto refreshes = std::make_shared<std::atomic<int>>(0);
  TrayRefresher refresher(bus, [refreshes] { ++*refreshes; }, 30ms);
  refresher.start();
  ASSERT_TRUE(rec.wait_for(2));
  refresher.stop();
  ASSERT_TRUE(refresher.join(std::chrono::steady_clock::now() + 20s));
  EXPECT_GE(*refreshes, 2);
}

// The app waits for its background threads before it tears down the bus they emit into; a
// thread asleep for its interval (an hour here) must wake up and end when told to.
TEST(BackgroundStop, ThreadsEndWhenToldWithoutWaitingOutTheirInterval) {
  test::TempDir dir;
  const auto table = dir / "mountinfo";
  test::write_file(table, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
  EventBus bus;
  StopSignal stop;
  std::promise<void> watcher_done;
  auto watcher_ended = watcher_done.get_future();
  std::thread watcher([&] {
    watch_mounts(table_source(table), 1h, bus, stop);
    watcher_done.set_value();
  });

  std::atomic<int> refreshes{0};
  TrayRefresher refresher(bus, [&] { ++refreshes; }, 1h);
  refresher.start();
  std::this_thread::sleep_for(50ms);  // both threads asleep in their waits

  stop.set();
  refresher.stop();
  const auto bound = std::chrono::steady_clock::now() + 20s;
  const bool watcher_stopped = watcher_ended.wait_until(bound) == std::future_status::ready;
  const bool refresher_stopped = refresher.join(bound);
  if (!watcher_stopped) watcher.detach();  // leaves the test binary; failing is what matters
  ASSERT_TRUE(watcher_stopped) << "the mount watcher slept on after being told to stop";
  watcher.join();
  ASSERT_TRUE(refresher_stopped) << "the tray refresher slept on after being told to stop";
  // No longer listening either: a later change refreshes nothing.
  bus.emit("disks-changed", Json{{"reason", "mounted"}});
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(refreshes, 0);
}

TEST(BackgroundStop, TheAppsThreadsStopTogether) {
  EventBus bus;
  std::atomic<int> sent{0};
  BackgroundThreads threads(bus, [&](const TrayStatus&) { ++sent; });
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(threads.stop(std::chrono::steady_clock::now() + 20s));
  const int before = sent;
  bus.emit("disks-changed", Json{{"reason", "mounted"}});
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sent, before) << "a stopped refresher still refreshed the tray";
}

}  // namespace
}  // namespace brimlock
