#pragma once
// Running independent measurements at once while keeping their order: each location of a
// cache scan is a full walk, and walks of different folders do not depend on each other.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace brimlock {

// out[i] = fn(items[i]) for every i, computed on up to `max_threads` threads (the calling
// thread included). `fn` must be safe to call concurrently; the answer keeps the input order.
template <typename T, typename Fn>
auto parallel_map(const std::vector<T>& items, Fn fn, size_t max_threads = 0) {
  using R = decltype(fn(items.front()));
  std::vector<R> out(items.size());
  if (items.empty()) return out;
  if (max_threads == 0) max_threads = std::max(2u, std::thread::hardware_concurrency());
  const size_t workers = std::min(items.size(), max_threads);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < items.size(); i = next++) out[i] = fn(items[i]);
  };
  std::vector<std::jthread> pool;
  for (size_t i = 1; i < workers; ++i) pool.emplace_back(work);
  work();
  return out;
}

}  // namespace brimlock
