#pragma once
// A pool of worker threads that grows on demand: a job never waits for a busy worker while the
// pool is below its cap, so one slow job cannot starve another. Idle workers retire after a
// while. Used for the task commands and, as a separate pool, for blocking command bodies.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace brimlock {

class ThreadPool {
 public:
  explicit ThreadPool(size_t max_threads = 512);
  // Waits for running jobs to finish; queued jobs that never started are dropped.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues a job; starts a new worker when none is idle and the cap allows. Thread-safe.
  void submit(std::function<void()> job);

  // Waits until no job is queued or running, or until `deadline`; answers whether it is idle.
  // Shutdown uses it to give running work a bounded time before anything is torn down.
  bool wait_idle(std::chrono::steady_clock::time_point deadline);

 private:
  void worker();

  const size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> queue_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  size_t running_ = 0;  // jobs taken from the queue and not yet returned
  bool stopping_ = false;
};

}  // namespace brimlock
