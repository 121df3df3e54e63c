#include "util/work_pool.h"
#include "platform/sys.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace brimlock {

namespace {

// Tasks one thread may run inside one another while it waits; past this it only sleeps, so a
// chain of waits cannot grow the stack without bound.
constexpr size_t kMaxNesting = 16;

// How long an idle pool thread looks for new work before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(100);

std::atomic<int> g_eager{0};

thread_local int tl_worker = -1;     // index of this pool thread; -1 outside the pool
thread_local size_t tl_nesting = 0;  // tasks this thread is running, one inside another
thread_local TaskGroup* tl_group = nullptr;  // the group of the task this thread runs now

size_t cores() {
  return sys::usable_cpus();
}

}  // namespace

class WorkPool {
 public:
  static WorkPool& get();

  size_t width() const { return width_; }

  bool has_idle_thread() const {
    return idle_.load(std::memory_order_relaxed) > queued_.load(std::memory_order_relaxed) &&
           running_.load(std::memory_order_relaxed) < width_;
  }

  void submit(TaskGroup& group, unique_function<void()> fn) {
    std::lock_guard lock(m_);
    ++group.pending_;
    Task task{std::move(fn), &group};
    if (tl_worker >= 0) {
      own_[static_cast<size_t>(tl_worker)].push_back(std::move(task));
    } else {
      shared_.push_back(std::move(task));
    }
    queued_.fetch_add(1, std::memory_order_relaxed);
    work_cv_.notify_one();
    wait_cv_.notify_all();
  }

  // A waiting thread runs only tasks of its own group or of groups made inside them: a task
  // taken from elsewhere could in turn wait for one stuck below it on this thread's stack. A
  // thread waiting inside a task holds a core; it lends it out while it sleeps.
  void wait(TaskGroup& group) {
    std::unique_lock lock(m_);
    const bool inside_task = tl_nesting > 0;
    bool holds_core = inside_task;
    while (group.pending_ > 0) {
      Task task;
      if (tl_nesting < kMaxNesting && (holds_core || running() < width_) && take(task, &group)) {
        if (!holds_core) running_.fetch_add(1, std::memory_order_relaxed);
        holds_core = true;
        execute(lock, task);
        continue;
      }
      if (holds_core) {
        holds_core = false;
        release_core();
      }
      // A waiter that could run a task counts as idle: a walk of its group still going on
      // another thread hands it a subtree.
      const bool helps = tl_nesting < kMaxNesting;
      if (helps) idle_.fetch_add(1, std::memory_order_relaxed);
      wait_cv_.wait(lock);
      if (helps) idle_.fetch_sub(1, std::memory_order_relaxed);
    }
    if (inside_task && !holds_core) {
      // The task this thread runs goes on: it needs a core again.
      wait_cv_.wait(lock, [&] { return running() < width_; });
      running_.fetch_add(1, std::memory_order_relaxed);
    } else if (!inside_task && holds_core) {
      release_core();
    }
    if (group.error_) std::rethrow_exception(std::exchange(group.error_, nullptr));
  }

  // fork() copies only the calling thread: the child gets a pool of its own, started afresh,
  // and never sees (or runs) the parent's queued tasks.
  static void before_fork();
  static void after_fork_in_parent();
  static void after_fork_in_child();

 private:
  struct Task {
    unique_function<void()> fn;
    TaskGroup* group = nullptr;
  };

  // The calling thread is one of the `width_` that may run tasks, so the pool adds one fewer.
  // They start at once: an idle thread is what makes a walk hand off work in the first place.
  WorkPool() : width_(cores()), own_(width_) {
    for (size_t i = 0; i + 1 < width_; ++i) {
      std::thread([this, i] { work(i); }).detach();
    }
  }

  size_t running() const { return running_.load(std::memory_order_relaxed); }

  // Under the lock.
  void release_core() {
    running_.fetch_sub(1, std::memory_order_relaxed);
    wait_cv_.notify_all();
    if (queued_.load(std::memory_order_relaxed) > 0) work_cv_.notify_one();
  }

  static bool within(const TaskGroup* group, const TaskGroup* outer) {
    for (; group; group = group->parent_) {
      if (group == outer) return true;
    }
    return false;
  }

  // Under the lock: a task for this thread, of `outer` (or anything when null). The thread's
  // own newest task first, then the oldest one shared, then the oldest of another thread.
  bool take(Task& out, const TaskGroup* outer) {
    auto fits = [outer](const Task& t) { return !outer || within(t.group, outer); };
    auto grab = [&](std::deque<Task>& q, std::deque<Task>::iterator it) {
      out = std::move(*it);
      q.erase(it);
      queued_.fetch_sub(1, std::memory_order_relaxed);
      return true;
    };
    if (tl_worker >= 0) {
      auto& q = own_[static_cast<size_t>(tl_worker)];
      for (auto it = q.end(); it != q.begin();) {
        --it;
        if (fits(*it)) return grab(q, it);
      }
    }
    for (auto it = shared_.begin(); it != shared_.end(); ++it) {
      if (fits(*it)) return grab(shared_, it);
    }
    const size_t start = tl_worker >= 0 ? static_cast<size_t>(tl_worker) + 1 : 0;
    for (size_t k = 0; k < own_.size(); ++k) {
      auto& q = own_[(start + k) % own_.size()];
      for (auto it = q.begin(); it != q.end(); ++it) {
        if (fits(*it)) return grab(q, it);
      }
    }
    return false;
  }

  // Under the lock, with a core held for the task.
  void execute(std::unique_lock<std::mutex>& lock, Task& task) {
    TaskGroup* const outer = tl_group;
    tl_group = task.group;
    ++tl_nesting;
    lock.unlock();
    std::exception_ptr error;
    try {
      task.fn();
    } catch (...) {
      error = std::current_exception();
    }
    task.fn = nullptr;  // what the task captured goes away outside the lock
    lock.lock();
    --tl_nesting;
    tl_group = outer;
    TaskGroup& group = *task.group;
    if (error && !group.error_) group.error_ = error;
    if (--group.pending_ == 0) wait_cv_.notify_all();
  }

  void work(size_t index) {
    tl_worker = static_cast<int>(index);
    std::unique_lock lock(m_);
    for (;;) {
      Task task;
      if (running() < width_ && take(task, nullptr)) {
        running_.fetch_add(1, std::memory_order_relaxed);
        execute(lock, task);
        release_core();
        continue;
      }
      idle_.fetch_add(1, std::memory_order_relaxed);
      // Walks hand off small pieces often: a short spin catches the next one without the
      // cost of sleeping and being woken. It costs system calls (sched_yield, futex) but not
      // time, also on two cores: sizing a 100k-entry folder took 283 ms with the spin and
      // 301 ms without (two cores 1.60 and 1.51 times as fast as one), a usage scan of the
      // 309k-entry corpus 1.27 and 1.29 times the floor walk (alternating rounds).
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + kSpin;
      while (queued_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      lock.lock();
      if (queued_.load(std::memory_order_relaxed) == 0 || running() >= width_) work_cv_.wait(lock);
      idle_.fetch_sub(1, std::memory_order_relaxed);
    }
  }

  const size_t width_;
  std::mutex m_;
  std::condition_variable work_cv_;  // pool threads wait here for tasks
  std::condition_variable wait_cv_;  // waiters wait here for their group, a task or a core
  std::vector<std::deque<Task>> own_;
  std::deque<Task> shared_;
  std::atomic<size_t> queued_{0};
  std::atomic<size_t> idle_{0};
  std::atomic<size_t> running_{0};  // threads running a task now: at most width_
};

namespace {

std::mutex g_create;
std::atomic<WorkPool*> g_pool{nullptr};

}  // namespace

WorkPool& WorkPool::get() {
  if (WorkPool* pool = g_pool.load(std::memory_order_acquire)) return *pool;
  std::lock_guard lock(g_create);
  WorkPool* pool = g_pool.load(std::memory_order_relaxed);
  if (!pool) {
    // Never destroyed: its threads may still be waiting when the process exits.
    pool = new WorkPool();
    static const bool hooked = [] {
      pthread_atfork(&WorkPool::before_fork, &WorkPool::after_fork_in_parent, &WorkPool::after_fork_in_child);
      return true;
    }();
    (void)hooked;
    g_pool.store(pool, std::memory_order_release);
  }
  return *pool;
}

void WorkPool::before_fork() {
  g_create.lock();
  if (WorkPool* pool = g_pool.load(std::memory_order_relaxed)) pool->m_.lock();
}

void WorkPool::after_fork_in_parent() {
  if (WorkPool* pool = g_pool.load(std::memory_order_relaxed)) pool->m_.unlock();
  g_create.unlock();
}

void WorkPool::after_fork_in_child() {
  // The old pool's threads do not exist here; it is left alone (its tasks belong to the
  // parent) and a new one is made on first use.
  g_pool.store(nullptr, std::memory_order_relaxed);
  tl_worker = -1;
  tl_nesting = 0;
  tl_group = nullptr;
  g_create.unlock();
}

TaskGroup::TaskGroup() : parent_(tl_group) {}

TaskGroup::~TaskGroup() {
  try {
    wait();
  } catch (...) {
    // The owner did not ask for the outcome; there is no one left to tell.
  }
}

void TaskGroup::run(unique_function<void()> task) { WorkPool::get().submit(*this, std::move(task)); }

void TaskGroup::wait() { WorkPool::get().wait(*this); }

size_t pool_width() { return WorkPool::get().width(); }

bool pool_has_idle_thread() {
  return g_eager.load(std::memory_order_relaxed) > 0 || WorkPool::get().has_idle_thread();
}

ScopedEagerSplitting::ScopedEagerSplitting() { g_eager.fetch_add(1); }
ScopedEagerSplitting::~ScopedEagerSplitting() { g_eager.fetch_sub(1); }

}  // namespace brimlock
