// The window's main executor: main commands one at a time, in order, off the caller's thread.

#include "shell/serial_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

namespace brimlock {
namespace {

TEST(SerialExecutor, RunsInOrderOneAtATimeWithoutHoldingTheCaller) {
  SerialExecutor main;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::thread::id first_thread;
  std::promise<void> done;

  // The first job blocks until released, as a long recipe would; dispatching more must return
  // at once, and they wait their turn.
  main.dispatch([&] {
    first_thread = std::this_thread::get_id();
    released.wait();
    order.push_back(0);
  });
  for (int i = 1; i <= 20; ++i) {
    main.dispatch([&, i] {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      EXPECT_EQ(std::this_thread::get_id(), first_thread);
      order.push_back(i);
      --running;
      if (i == 20) done.set_value();
    });
  }
  // The caller is free while the first job still runs.
  EXPECT_EQ(order.size(), 0u);
  release.set_value();
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::vector<int> expected;
  for (int i = 0; i <= 20; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(most.load(), 1);
  EXPECT_NE(first_thread, std::this_thread::get_id());
}

TEST(SerialExecutor, ADispatchFromItsOwnThreadRunsAtOnce) {
  SerialExecutor main;
  std::promise<std::vector<int>> result;
  main.dispatch([&] {
    std::vector<int> seen;
    main.dispatch([&] { seen.push_back(1); });
    seen.push_back(2);
    result.set_value(seen);
  });
  auto f = result.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace brimlock
