// The process's work pool and the walks split over it: every task runs once, waits nested in
// tasks finish, errors reach the waiter, no more tasks run at once than there are cores
// however many threads wait, a forked child gets a working pool of its own, and a size split
// across threads is the size one thread finds.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "util/dir_size.h"
#include "util/parallel.h"
#include "util/work_pool.h"

namespace brimlock {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// A tree of tasks `fan` wide and `levels` deep, each level waiting for the one below: counts
// the leaves it ran.
void spread(size_t levels, size_t fan, std::atomic<size_t>& leaves) {
  if (levels == 0) {
    leaves.fetch_add(1);
    return;
  }
  TaskGroup group;
  for (size_t i = 0; i < fan; ++i) group.run([&, levels, fan] { spread(levels - 1, fan, leaves); });
  group.wait();
}

TEST(WorkPool, NestedWaitsFromSeveralThreadsAllFinish) {
  // Four outside threads at once, each waiting on tasks that wait on tasks: with fewer cores
  // than waiters, only running queued tasks while waiting keeps this from hanging.
  std::atomic<size_t> leaves{0};
  {
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) callers.emplace_back([&] { spread(4, 5, leaves); });
    for (auto& c : callers) c.join();
  }
  EXPECT_EQ(leaves.load(), 4u * 5 * 5 * 5 * 5);
}

TEST(WorkPool, ParallelMapKeepsTheOrderAndNests) {
  std::vector<int> items(200);
  for (int i = 0; i < 200; ++i) items[i] = i;
  const auto out = parallel_map(items, [](int i) {
    const std::vector<int> inner{i, i + 1};
    const auto sums = parallel_map(inner, [](int k) { return k * 2; });
    return sums[0] + sums[1];
  });
  ASSERT_EQ(out.size(), items.size());
  for (int i = 0; i < 200; ++i) EXPECT_EQ(out[i], 4 * i + 2) << i;
}

// A task may own what cannot be copied (a promise, a buffer handed over); it runs once and
// what it owns is released with it.
TEST(WorkPool, TasksMayOwnMoveOnlyState) {
  std::vector<std::future<int>> answers;
  auto owned = std::make_shared<int>(0);  // counts the tasks still holding a piece of it
  {
    TaskGroup group;
    for (int i = 0; i < 50; ++i) {
      std::promise<int> promise;
      answers.push_back(promise.get_future());
      group.run([promise = std::move(promise), value = std::make_unique<int>(i), hold = owned]() mutable {
        promise.set_value(*value * 3);
      });
    }
    group.wait();
  }
  for (int i = 0; i < 50; ++i) EXPECT_EQ(answers[i].get(), i * 3);
  EXPECT_EQ(owned.use_count(), 1);
}

TEST(WorkPool, AFailingTaskReachesTheWaiterAndTheOthersStillRun) {
  std::atomic<int> ran{0};
  TaskGroup group;
  for (int i = 0; i < 20; ++i) {
    group.run([&ran, i] {
      ran.fetch_add(1);
      if (i == 7) throw std::runtime_error("task 7 failed");
    });
  }
  EXPECT_THROW(group.wait(), std::runtime_error);
  EXPECT_EQ(ran.load(), 20);
  group.wait();  // the error was handed over once
}

TEST(WorkPool, NoMoreTasksRunAtOnceThanThereAreCores) {
  std::atomic<size_t> now{0};
  std::atomic<size_t> most{0};
  auto busy = [&] {
    const size_t n = now.fetch_add(1) + 1;
    size_t seen = most.load();
    while (n > seen && !most.compare_exchange_weak(seen, n)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    now.fetch_sub(1);
  };
  {
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
      callers.emplace_back([&] {
        TaskGroup group;
        for (int i = 0; i < 20; ++i) group.run(busy);
        group.wait();
      });
    }
    for (auto& c : callers) c.join();
  }
  EXPECT_GE(most.load(), 1u);
  EXPECT_LE(most.load(), pool_width());
}

TEST(WorkPool, AForkedChildGetsAPoolOfItsOwn) {
  // The parent's pool is busy with a task that waits for the test when the child is made.
  std::atomic<bool> release{false};
  TaskGroup held;
  held.run([&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  TempDir tmp;
  for (int i = 0; i < 50; ++i) write_file(tmp / ("d" + std::to_string(i)) / "f", "abc");

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ScopedEagerSplitting eager;
    const std::vector<int> items{1, 2, 3, 4};
    const auto out = parallel_map(items, [](int i) { return i * 10; });
    const bool ok = out == std::vector<int>{10, 20, 30, 40} && dir_size(tmp.path()).bytes == 150;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  release = true;
  held.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A reference size: every regular file below `root` (links not followed), by the standard
// library's own walk.
DirSize reference_size(const fs::path& root) {
  DirSize s;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink() || !it->is_regular_file()) continue;
    s.bytes += it->file_size();
    s.files += 1;
  }
  return s;
}

TEST(SplitDirSize, EverySplitGivesTheSizeOfAPlainWalk) {
  TempDir tmp;
  const fs::path root = tmp / "tree";
  // Wide, deep and flat parts, links that must not be followed, a hard link, a fifo.
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 12; ++b) {
      for (int f = 0; f < 4; ++f) {
        write_file(root / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("f" + std::to_string(f)),
                   std::string(static_cast<size_t>(a * 7 + b + f), 'x'));
      }
    }
  }
  fs::path deep = root / "deep";
  for (int i = 0; i < 100; ++i) {
    deep /= "l" + std::to_string(i);
    write_file(deep / "f", "yy");
  }
  for (int i = 0; i < 3000; ++i) write_file(root / "flat" / ("f" + std::to_string(i)), "z");
  write_file(tmp / "outside/big", std::string(5000, 'o'));
  fs::create_directory_symlink(tmp / "outside", root / "a1/link_to_outside");
  fs::create_symlink(tmp / "outside/big", root / "a2/link_to_big");
  fs::create_hard_link(root / "a3/b3/f1", root / "a4/hard");
  ::mkfifo((root / "a5/fifo").c_str(), 0644);

  const DirSize reference = reference_size(root);
  const DirSize plain = dir_size(root);
  DirSize split;
  DirSize split_allocated;
  {
    ScopedEagerSplitting eager;
    split = dir_size(root);
    split_allocated = allocated_size(root);
  }
  EXPECT_EQ(plain.bytes, reference.bytes);
  EXPECT_EQ(plain.files, reference.files);
  EXPECT_EQ(split.bytes, reference.bytes);
  EXPECT_EQ(split.files, reference.files);
  EXPECT_EQ(split.unreadable, 0u);
  EXPECT_EQ(split_allocated.bytes, allocated_size(root).bytes);
  EXPECT_EQ(split_allocated.files, reference.files);
}

TEST(SplitDirSize, UnreadableFoldersAreCountedOnceWhicheverThreadMeetsThem) {
  TempDir tmp;
  const fs::path root = tmp / "tree";
  write_file(root / "open/a", "1234");
  write_file(root / "open/deeper/b", "56");
  write_file(root / "shut/c", "secret");
  write_file(root / "open/deeper/shut/d", "secret");
  for (const fs::path& p : {tmp.path(), root, root / "open", root / "open/deeper"}) ::chmod(p.c_str(), 0755);
  ::chmod((root / "shut").c_str(), 0);
  ::chmod((root / "open/deeper/shut").c_str(), 0);

  for (const bool eager : {false, true}) {
    // unreadable * 100 + bytes, from a process where the modes bind.
    const int answer = test::run_without_privileges([&] {
      std::optional<ScopedEagerSplitting> split;
      if (eager) split.emplace();
      const DirSize s = dir_size(root);
      return static_cast<int>(s.unreadable * 100 + s.bytes);
    });
    ASSERT_NE(answer, -1);
    EXPECT_EQ(answer / 100, 2) << (eager ? "split" : "plain");
    EXPECT_EQ(answer % 100, 6) << (eager ? "split" : "plain");
  }
}

}  // namespace
}  // namespace brimlock
