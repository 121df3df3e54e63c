#pragma once
// Threads that wait: on a program the command started, on the Trash, on a file lock, on a
// client that sends its request a byte at a time. Each job gets a thread of its own as soon as
// it is queued, up to a cap, so one slow job never holds up another; threads that sit idle for
// a while end, down to a few kept warm.
//
// This is not for CPU work: walks and sizes run on the core's work pool (util/work_pool.h),
// which keeps one thread per core however many measurements run at once. The runtime's task
// and blocking bodies and the HTTP listener's connections run in pools of this kind; the
// core's own waits (concurrent_map, wait_for_tool) in the process's waiting_pool().

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <list>
#include <mutex>
#include <thread>

namespace brimlock {

class GrowingPool {
 public:
  struct Options {
    // Threads at most; a job queued while all of them are busy waits for one to free up.
    size_t max_threads = 512;
    // Threads kept however long they sit idle, so that a burst finds some ready.
    size_t warm_threads = 0;
    // How long a thread beyond the warm ones may sit idle before it ends.
    std::chrono::milliseconds idle_life{10000};
  };
  // What shutdown does with jobs that were queued and never started.
  enum class Queued {
    Drop,  // they may refer to what their owner tears down next
    Run,   // each must run to release what it holds (an accepted socket, say)
  };

  explicit GrowingPool(Options options);
  // Shuts down, dropping queued jobs: waits for the running ones and joins every thread.
  ~GrowingPool();
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;

  // Queues `job` and starts a thread for it when none is idle and the cap allows. Answers
  // whether a thread takes it now; false when it waits, because the pool is at its cap or the
  // system would not start another thread (the next submit tries again). A job that throws
  // is ended there: it reports its own failures. After shutdown, `job` is dropped (false).
  // Thread-safe.
  bool submit(std::function<void()> job);

  // Jobs queued with no idle thread to take them while the pool is at its cap: how many
  // threads would have to free up for every queued job to run.
  size_t unserved();

  // Waits until no job is queued or running, or until `deadline`; answers whether it is idle.
  // Shutdown uses it to give running work a bounded time before anything is torn down.
  bool wait_idle(std::chrono::steady_clock::time_point deadline);

  // Takes no more jobs, deals with queued ones as `queued` says, then waits for the running
  // ones and joins every thread. Idempotent; not from one of the pool's own jobs.
  void shutdown(Queued queued);

  // Threads alive now, busy or idle.
  size_t threads();

 private:
  struct Worker {
    std::thread thread;
    bool done = false;  // set under the lock as the thread's last act
  };

  void work(Worker& self);
  // Under the lock: joins the threads that ended.
  void reap();

  const Options options_;
  std::mutex mutex_;
  std::condition_variable work_cv_;  // idle threads wait here for jobs
  std::condition_variable idle_cv_;  // wait_idle() waits here
  std::list<Worker> workers_;        // a list: each thread refers to its own entry
  std::deque<std::function<void()>> queue_;
  size_t live_ = 0;     // threads started and not yet ended
  size_t idle_ = 0;     // threads waiting for a job
  size_t running_ = 0;  // jobs taken from the queue and not yet returned
  bool stopping_ = false;
};

// The core's pool of threads that wait on tools (package managers, container engines, plist
// readers): one per process, made on first use; a forked child gets one of its own.
GrowingPool& waiting_pool();

// The answer of a job on the waiting pool. Like the future of std::async, it waits for the job
// when dropped unanswered, so a job that refers to its caller's locals never outlives them.
template <typename R>
class ToolAnswer {
 public:
  ToolAnswer() = default;
  explicit ToolAnswer(std::future<R> future) : future_(std::move(future)) {}
  ToolAnswer(ToolAnswer&&) noexcept = default;
  ToolAnswer& operator=(ToolAnswer&& other) noexcept {
    if (future_.valid()) future_.wait();
    future_ = std::move(other.future_);
    return *this;
  }
  ~ToolAnswer() {
    if (future_.valid()) future_.wait();
  }

  bool valid() const { return future_.valid(); }
  void wait() const { future_.wait(); }
  // The job's answer, or what it threw.
  R get() { return future_.get(); }

 private:
  std::future<R> future_;
};

// Runs `fn` on a thread of the waiting pool.
template <typename Fn>
auto wait_for_tool(Fn fn) -> ToolAnswer<std::invoke_result_t<Fn>> {
  using R = std::invoke_result_t<Fn>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  ToolAnswer<R> answer(task->get_future());
  waiting_pool().submit([task] { (*task)(); });
  return answer;
}

}  // namespace brimlock
