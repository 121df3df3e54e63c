#pragma once
// Running independent pieces of work at once while keeping their order.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <future>
#include <type_traits>
#include <vector>

#include "util/growing_pool.h"
#include "util/work_pool.h"

namespace brimlock {

// out[i] = fn(items[i]) for every i, computed on the process's work pool: for work that keeps
// a core busy, such as walking folders (each location of a cache scan is a full walk). `fn`
// must be safe to call concurrently; the answer keeps the input order.
template <typename T, typename Fn>
auto parallel_map(const std::vector<T>& items, Fn fn) {
  using R = decltype(fn(items.front()));
  static_assert(!std::is_same_v<R, bool>, "elements of a vector<bool> cannot be written from several threads");
  std::vector<R> out(items.size());
  TaskGroup group;
  for (size_t i = 0; i < items.size(); ++i) {
    group.run([&out, &items, &fn, i] { out[i] = fn(items[i]); });
  }
  group.wait();
  return out;
}

// The same on threads of the waiting pool, for work that mostly waits for other programs (a
// tool run answering in a second would hold a core of the work pool idle all that time): a
// thread per item, or at most `max_threads`, each taking the next item when done with one.
template <typename T, typename Fn>
auto concurrent_map(const std::vector<T>& items, Fn fn, size_t max_threads = SIZE_MAX) {
  using R = decltype(fn(items.front()));
  static_assert(!std::is_same_v<R, bool>, "elements of a vector<bool> cannot be written from several threads");
  std::vector<R> out(items.size());
  std::vector<std::exception_ptr> errors(items.size());
  std::atomic<size_t> next{0};
  const size_t count = std::min(items.size(), std::max<size_t>(max_threads, 1));
  std::vector<ToolAnswer<void>> runners;
  runners.reserve(count);
  for (size_t t = 0; t < count; ++t) {
    runners.push_back(wait_for_tool([&] {
      for (size_t i = next++; i < items.size(); i = next++) {
        try {
          out[i] = fn(items[i]);
        } catch (...) {
          errors[i] = std::current_exception();
        }
      }
    }));
  }
  for (auto& r : runners) r.wait();
  for (const auto& e : errors) {
    if (e) std::rethrow_exception(e);
  }
  return out;
}

}  // namespace brimlock
