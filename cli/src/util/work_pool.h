#pragma once
// One pool of threads for the whole process, shared by every walk that can be split: folder
// sizes, artifact measurements, cache locations and the usage tree. However many measurements
// run at once, no more threads run tasks than there are cores, and a thread waiting for its
// tasks runs queued ones meanwhile, so nested waits neither deadlock nor add threads.
//
// Each pool thread keeps its own queue: it takes its newest task first (the subtree it just
// handed off, still warm), and an idle thread steals the oldest task of another queue (the
// biggest piece, nearest the root). Threads outside the pool share one queue. A waiting thread
// runs only tasks of what it waits for, so a wait never ends up behind unrelated work.

#include <cstddef>
#include <exception>
#include <functional>

#include "util/unique_function.h"

namespace brimlock {

class TaskGroup {
 public:
  // A group made inside a task belongs to that task's group: whoever waits for the outer one
  // may run its tasks.
  TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  // Waits for what is still queued or running; an error a task threw is dropped here.
  ~TaskGroup();

  // Queues `task` to run on some thread of the pool (possibly the one that waits).
  void run(unique_function<void()> task);

  // Returns once every task of this group has finished, running queued tasks meanwhile. The
  // first exception a task threw is thrown here.
  void wait();

 private:
  friend class WorkPool;
  TaskGroup* const parent_;
  size_t pending_ = 0;  // queued or running; guarded by the pool's lock
  std::exception_ptr error_;
};

// Threads that may run tasks at once: one per core.
size_t pool_width();

// Whether a thread of the pool has nothing to do: a walk hands off a subtree only then, so
// that a walk on a busy machine costs what a plain walk costs.
bool pool_has_idle_thread();

// While one lives, walks hand off every subtree they can, as if a thread were always idle, so
// that the split paths run (and can be compared with a plain walk) on any machine.
class ScopedEagerSplitting {
 public:
  ScopedEagerSplitting();
  ~ScopedEagerSplitting();
  ScopedEagerSplitting(const ScopedEagerSplitting&) = delete;
  ScopedEagerSplitting& operator=(const ScopedEagerSplitting&) = delete;
};

}  // namespace brimlock
