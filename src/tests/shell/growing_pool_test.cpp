// The pool of waiting threads behind task commands, blocking bodies and HTTP connections, and
// the listener's queue on top of it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "util/growing_pool.h"
#include "shell/http_connection.h"

namespace brimlock {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Jobs that hold their thread until released, as a body waiting on a program does.
class Gate {
 public:
  std::function<void()> job() {
    return [this, opened = opened_] {
      ++entered_;
      opened.wait();
    };
  }
  void open() { open_.set_value(); }
  int entered() const { return entered_; }

 private:
  std::promise<void> open_;
  std::shared_future<void> opened_ = open_.get_future().share();
  std::atomic<int> entered_{0};
};

// Polls `done` for up to 10 s: for what happens on another thread with no event to wait on.
template <typename F>
bool eventually(F done) {
  for (const auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(5ms)) {
    if (done()) return true;
  }
  return done();
}

TEST(GrowingPool, AJobThatWaitsHoldsUpNoOther) {
  GrowingPool pool({.max_threads = 8});
  Gate gate;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.submit(gate.job()));
  std::promise<void> ran;
  EXPECT_TRUE(pool.submit([&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready) << "a job waited behind busy ones";
  EXPECT_EQ(pool.threads(), 4u);
  gate.open();
}

TEST(GrowingPool, AtTheCapAJobWaitsAndIsCountedUnserved) {
  GrowingPool pool({.max_threads = 2});
  Gate gate;
  ASSERT_TRUE(pool.submit(gate.job()));
  ASSERT_TRUE(pool.submit(gate.job()));
  ASSERT_TRUE(eventually([&] { return gate.entered() == 2; }));
  EXPECT_EQ(pool.unserved(), 0u);
  std::atomic<int> later{0};
  EXPECT_FALSE(pool.submit([&] { ++later; }));
  EXPECT_FALSE(pool.submit([&] { ++later; }));
  EXPECT_EQ(pool.unserved(), 2u);
  EXPECT_EQ(pool.threads(), 2u) << "the pool grew past its cap";
  gate.open();
  EXPECT_TRUE(pool.wait_idle(Clock::now() + 10s));
  EXPECT_EQ(later, 2) << "queued jobs did not run once threads freed up";
  EXPECT_EQ(pool.unserved(), 0u);
}

TEST(GrowingPool, WaitIdleGivesUpAtItsDeadlineAndCountsCapturesAsWork) {
  GrowingPool pool({.max_threads = 4});
  Gate gate;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  pool.submit([job = gate.job(), held = std::move(held)] { job(); });
  EXPECT_FALSE(pool.wait_idle(Clock::now() + 50ms)) << "idle while a job still runs";
  gate.open();
  ASSERT_TRUE(pool.wait_idle(Clock::now() + 10s));
  // Shutdown destroys what jobs use once the pool is idle: by then nothing may still hold it.
  EXPECT_TRUE(watch.expired()) << "the job's captures outlived it";
}

TEST(GrowingPool, AJobThatThrowsEndsAloneAndThePoolGoesOn) {
  GrowingPool pool({.max_threads = 1});
  pool.submit([] { throw std::runtime_error("stray"); });
  std::promise<void> ran;
  pool.submit([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(pool.wait_idle(Clock::now() + 10s));
}

TEST(GrowingPool, ShutdownDropsOrRunsWhatNeverStartedAndWaitsForWhatRuns) {
  for (const auto queued : {GrowingPool::Queued::Drop, GrowingPool::Queued::Run}) {
    const bool run = queued == GrowingPool::Queued::Run;
    SCOPED_TRACE(run ? "Run" : "Drop");
    auto pool = std::make_unique<GrowingPool>(GrowingPool::Options{.max_threads = 1});
    Gate gate;
    pool->submit(gate.job());
    ASSERT_TRUE(eventually([&] { return gate.entered() == 1; }));
    std::atomic<int> queued_runs{0};
    for (int i = 0; i < 3; ++i) pool->submit([&] { ++queued_runs; });
    std::atomic<bool> shut{false};
    std::thread stopper([&] {
      pool->shutdown(queued);
      shut = true;
    });
    // The queue is emptied (dropped) before the running job is waited for.
    if (!run) {
      EXPECT_TRUE(eventually([&] { return pool->unserved() == 0; }));
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(shut) << "shutdown returned while a job still ran";
    gate.open();
    stopper.join();
    EXPECT_EQ(queued_runs, run ? 3 : 0);
    EXPECT_EQ(pool->threads(), 0u);
    EXPECT_FALSE(pool->submit([&] { ++queued_runs; })) << "a job was taken after shutdown";
    pool.reset();
    EXPECT_EQ(queued_runs, run ? 3 : 0);
  }
}

TEST(GrowingPool, IdleThreadsEndDownToTheWarmOnes) {
  GrowingPool pool({.max_threads = 8, .warm_threads = 1, .idle_life = 20ms});
  Gate gate;
  for (int i = 0; i < 4; ++i) pool.submit(gate.job());
  ASSERT_TRUE(eventually([&] { return gate.entered() == 4; }));
  EXPECT_EQ(pool.threads(), 4u);
  gate.open();
  EXPECT_TRUE(eventually([&] { return pool.threads() == 1; })) << pool.threads() << " threads left";
  std::this_thread::sleep_for(200ms);  // ten idle lives
  EXPECT_EQ(pool.threads(), 1u) << "the warm thread ended too";
  // And the pool still serves.
  std::promise<void> ran;
  pool.submit([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

TEST(HttpWorkerPool, AtTheCapAsksForRoomAndAtShutdownServesEveryAcceptedConnection) {
  std::mutex m;
  std::vector<size_t> asked;
  auto pool = std::make_unique<http::WorkerPool>(2, [&](size_t n) {
    std::lock_guard lock(m);
    asked.push_back(n);
  });
  const auto asks = [&] {
    std::lock_guard lock(m);
    return asked;
  };
  Gate gate;
  pool->enqueue(gate.job());
  pool->enqueue(gate.job());
  ASSERT_TRUE(eventually([&] { return gate.entered() == 2; }));
  pool->on_idle();
  EXPECT_EQ(asks(), std::vector<size_t>{}) << "room was made below the cap";
  std::atomic<int> served{0};
  pool->enqueue([&] { ++served; });
  EXPECT_EQ(asks(), std::vector<size_t>{1});
  pool->enqueue([&] { ++served; });
  pool->on_idle();
  // Asked again for every connection still waiting, as the first asks may have come too early.
  EXPECT_EQ(asks(), (std::vector<size_t>{1, 1, 2}));
  std::thread stopper([&] { pool->shutdown(); });
  gate.open();
  stopper.join();
  // Each queued connection's job closes its socket: none may be dropped.
  EXPECT_EQ(served, 2);
}

}  // namespace
}  // namespace brimlock
