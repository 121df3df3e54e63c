#include "shell/thread_pool.h"

#include <chrono>
#include <thread>

namespace brimlock {

namespace {
constexpr auto kIdleRetire = std::chrono::seconds(10);
}

ThreadPool::ThreadPool(size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  queue_.clear();
  work_cv_.notify_all();
  done_cv_.wait(lock, [this] { return threads_ == 0; });
}

void ThreadPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  if (idle_ < queue_.size() && threads_ < max_threads_) {
    ++threads_;
    std::thread([this] { worker(); }).detach();
  } else {
    work_cv_.notify_one();
  }
}

bool ThreadPool::wait_idle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return done_cv_.wait_until(lock, deadline, [this] { return running_ == 0 && queue_.empty(); });
}

void ThreadPool::worker() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    const bool woke = work_cv_.wait_for(lock, kIdleRetire, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_ || !woke) break;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      job();
    } catch (...) {
      // Jobs report their own failures; a stray exception must not take the process down.
    }
    // Whatever the job captured goes before it counts as done: a waiter may then destroy
    // what those captures refer to.
    job = nullptr;
    lock.lock();
    --running_;
    if (running_ == 0 && queue_.empty()) done_cv_.notify_all();
  }
  --threads_;
  // Notify while holding the lock: the destructor may destroy the pool as soon as it sees zero.
  done_cv_.notify_all();
}

}  // namespace brimlock
