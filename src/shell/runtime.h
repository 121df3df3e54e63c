#pragma once
// Where command bodies run: main commands on the main executor (a thread of its own in every
// front door, see serial_executor.h), task commands and blocking bodies on two pools of
// waiting threads that grow on demand (growing_pool.h). CPU work inside any of them (walks,
// sizes) goes to the core's work pool (util/work_pool.h).
//
// Task commands do not run on the core's work pool, although a task body that waits there for
// its own walks could not deadlock (a waiting thread runs its own group's tasks). That pool has
// a fixed cores - 1 threads, none at all on a one-core machine, where a queued task runs only
// on a thread that waits for it, and nothing waits for a task command. And a task body spends
// its time waiting, not computing: on the Trash, a program it started, a file lock. A body
// waiting like that holds one of the pool's few threads and one of its cores, so task commands
// would queue behind each other and behind every walk, and walks would lose a core to a body
// that only waits. So they get waiting threads of their own, and their walks still share the
// cores through the work pool.

#include <chrono>
#include <functional>

#include "util/growing_pool.h"

namespace brimlock {

class MainExecutor {
 public:
  virtual ~MainExecutor() = default;
  // Runs `fn` on the main thread: at once when called there, else queued. Thread-safe.
  virtual void dispatch(std::function<void()> fn) = 0;
};

class Runtime {
 public:
  explicit Runtime(MainExecutor& main) : main_(main) {}

  void on_main(std::function<void()> fn) { main_.dispatch(std::move(fn)); }
  void spawn_task(std::function<void()> fn) { tasks_.submit(std::move(fn)); }
  void spawn_blocking(std::function<void()> fn) { blocking_.submit(std::move(fn)); }

  // Waits until no task or blocking body is queued or running, or until `deadline`; answers
  // whether both pools are idle. (The main executor is the front door's to wait for.)
  bool wait_idle(std::chrono::steady_clock::time_point deadline) {
    return tasks_.wait_idle(deadline) && blocking_.wait_idle(deadline);
  }

 private:
  MainExecutor& main_;
  // Two pools, so that a flood of one kind of body cannot take the threads of the other. Their
  // destructors drop what never started (it refers to the dispatcher, gone by then) and wait
  // for what runs.
  GrowingPool tasks_{{.max_threads = 256, .idle_life = std::chrono::seconds(10)}};
  GrowingPool blocking_{{.max_threads = 512, .idle_life = std::chrono::seconds(10)}};
};

}  // namespace brimlock
