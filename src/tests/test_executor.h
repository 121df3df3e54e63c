/*
 * Dispatched closures queue under a mutex, and a single worker runs them one at a time in arrival
 * order.
 */
#pragma once
// Test helper: a main executor that runs everything on one thread of its own, as the window's
// loop would.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/runtime.h"

namespace brimlock {

class LoopExecutor final : public MainExecutor {
 public:
  LoopExecutor() : thread_([this] { loop(); }) {}
  ~LoopExecutor() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void dispatch(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // Waking with an empty queue means stop was set, so closures still queued at destruction run
      // before the join returns.
      if (queue_.empty()) return;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      // Unlocked during the call so fn can itself dispatch without deadlocking.
      lock.unlock();
      fn();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  // Declared last because the thread starts during construction and uses the members above.
  std::thread thread_;
};

}  // namespace brimlock
