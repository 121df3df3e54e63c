#include "util/growing_pool.h"

#include <pthread.h>

#include <algorithm>
#include <new>
#include <system_error>

namespace brimlock {

namespace {

GrowingPool::Options at_least_one_thread(GrowingPool::Options options) {
  options.max_threads = std::max<size_t>(1, options.max_threads);
  return options;
}

}  // namespace

GrowingPool::GrowingPool(Options options) : options_(at_least_one_thread(options)) {}

GrowingPool::~GrowingPool() { shutdown(Queued::Drop); }

bool GrowingPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  reap();
  queue_.push_back(std::move(job));
  if (idle_ >= queue_.size()) {
    work_cv_.notify_one();
    return true;
  }
  if (live_ >= options_.max_threads) return false;
  try {
    Worker& w = workers_.emplace_back();
    w.thread = std::thread([this, &w] { work(w); });
    ++live_;
    return true;
  } catch (const std::system_error&) {
    // Out of threads for now: the job stays queued for a thread that frees up, and the next
    // submit tries to start one again.
    workers_.pop_back();
    return false;
  }
}

size_t GrowingPool::unserved() {
  std::lock_guard lock(mutex_);
  if (live_ < options_.max_threads || queue_.size() <= idle_) return 0;
  return queue_.size() - idle_;
}

bool GrowingPool::wait_idle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return idle_cv_.wait_until(lock, deadline, [this] { return running_ == 0 && queue_.empty(); });
}

void GrowingPool::shutdown(Queued queued) {
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (queued == Queued::Drop) queue_.clear();
    if (running_ == 0 && queue_.empty()) idle_cv_.notify_all();
    // Each thread refers to its own entry, which the splice keeps where it is.
    workers.splice(workers.end(), workers_);
  }
  work_cv_.notify_all();
  for (auto& w : workers) {
    if (w.thread.joinable()) w.thread.join();
  }
  // What no thread could be started for runs here, as it must run.
  std::deque<std::function<void()>> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(queue_);
  }
  for (auto& job : left) {
    try {
      job();
    } catch (...) {
      // As on the pool's threads: the job reports its own failures.
    }
  }
}

size_t GrowingPool::threads() {
  std::lock_guard lock(mutex_);
  return live_;
}

void GrowingPool::work(Worker& self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken = work_cv_.wait_for(lock, options_.idle_life, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) {
      if (stopping_ || (!woken && live_ > options_.warm_threads)) break;
      continue;
    }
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
    if (running_ == 0 && queue_.empty()) idle_cv_.notify_all();
  }
  --live_;
  self.done = true;
}

void GrowingPool::reap() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

namespace {

std::mutex g_waiting_mutex;
GrowingPool* g_waiting = nullptr;

}  // namespace

GrowingPool& waiting_pool() {
  static std::once_flag fork_aware;
  std::call_once(fork_aware, [] {
    // A forked child has none of the parent's threads: the parent's pool is left as it is
    // (its lock may have been held at the fork) and the child makes its own on first use.
    ::pthread_atfork(nullptr, nullptr, [] {
      new (&g_waiting_mutex) std::mutex();
      g_waiting = nullptr;
    });
  });
  std::lock_guard lock(g_waiting_mutex);
  // Never destroyed: a job still waiting on a tool as the process exits must not hold up the
  // exit, and every caller waits for its own jobs anyway.
  if (g_waiting == nullptr) g_waiting = new GrowingPool({.max_threads = 256, .warm_threads = 0, .idle_life = std::chrono::seconds(10)});
  return *g_waiting;
}

}  // namespace brimlock
