#pragma once
// Where command bodies run: main commands on the main executor (the window's GTK loop, or a
// single-threaded event loop in the terminal front doors), task commands on the runtime's
// workers, and blocking bodies on a separate pool that grows on demand.

#include <chrono>
#include <functional>

#include "shell/thread_pool.h"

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
  ThreadPool tasks_{256};
  ThreadPool blocking_{512};
};

}  // namespace brimlock
