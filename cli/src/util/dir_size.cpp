#include "util/dir_size.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "util/walk.h"
#include "util/work_pool.h"

namespace brimlock {

namespace {

// What every part of one measurement adds to.
struct Totals {
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> files{0};
  std::atomic<uint64_t> unreadable{0};
  TaskGroup parts;
};

// Files' statuses are read one by one by default (BRIMLOCK_IO_URING=1 asks for them ahead).
// Asked for ahead through io_uring, with directories listed ahead, artifact sizing of the
// 309k-entry corpus gained (0.94 of the one-by-one time in alternating rounds) but a
// 100k-entry package folder lost, 1.04 to 1.24 times slower over five runs, and sizing it on
// two cores was no longer 1.5 times as fast as on one but 1.1 to 1.3: each walking thread's
// ring has a kernel worker of its own, and four threads take turns on two cores. Package
// folders are what this sizes most.
const WalkOptions kSizeWalk{.max_depth = std::nullopt, .follow_root = true, .statuses = StatusNeeds::NonDirectories, .read_ahead = false};

// How far below the top of its part a walk still hands folders off. Folders near the top hold
// the most; deeper ones are mostly a handful of files, not worth waking a thread for (measured
// on package trees and a developer's project tree: three levels gave the shortest walks).
constexpr size_t kSplitDepth = 3;

// Counts one part of the tree. A folder near the top of the part, met while a thread of the
// pool is idle, is handed to it whole; sums do not depend on which thread counted what, so the
// answer is the same as one thread's.
template <bool Allocated>
class Measure final : public WalkVisitor {
 public:
  Measure(Totals& totals, size_t base_depth) : totals_(totals), split_below_(base_depth + kSplitDepth) {}
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;
  ~Measure() override {
    totals_.bytes.fetch_add(own_.bytes, std::memory_order_relaxed);
    totals_.files.fetch_add(own_.files, std::memory_order_relaxed);
    totals_.unreadable.fetch_add(own_.unreadable, std::memory_order_relaxed);
  }

  WalkAction enter(const WalkEntry& e) override {
    if (e.type == EntryType::Regular) {
      if (const struct stat* st = e.status()) {
        own_.bytes += Allocated ? static_cast<uint64_t>(st->st_blocks) * 512 : static_cast<uint64_t>(st->st_size);
        own_.files += 1;
      }
    } else if (e.type == EntryType::Directory && e.depth > 0 && e.depth <= split_below_ && pool_has_idle_thread()) {
      hand_off(e);
      return WalkAction::Skip;
    }
    return WalkAction::Continue;
  }

  WalkAction error(std::string_view, size_t, int err) override {
    if (err != ENOENT) own_.unreadable += 1;
    return WalkAction::Continue;
  }

 private:
  void hand_off(const WalkEntry& e) {
    const int fd = e.open_directory();
    if (fd < 0) {
      error(e.path, e.depth, errno);  // what the walk itself would have reported
      return;
    }
    totals_.parts.run([&totals = totals_, fd, path = std::string(e.path), depth = e.depth]() mutable {
      Measure part(totals, depth);
      walk_contents(fd, std::move(path), depth, kSizeWalk, part);
    });
  }

  Totals& totals_;
  const size_t split_below_;
  DirSize own_;
};

template <bool Allocated>
DirSize measure(const std::filesystem::path& path) {
  Totals totals;
  {
    Measure<Allocated> visitor(totals, 0);
    walk(path, kSizeWalk, visitor);
  }
  totals.parts.wait();
  return {totals.bytes.load(), totals.files.load(), totals.unreadable.load()};
}

}  // namespace

DirSize dir_size(const std::filesystem::path& path) { return measure<false>(path); }

DirSize allocated_size(const std::filesystem::path& path) { return measure<true>(path); }

std::optional<uint64_t> measure_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return dir_size(path).bytes;
  if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
  return 0;
}

std::optional<uint64_t> removal_size(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) return static_cast<uint64_t>(st.st_size);
  return measure_path(path);
}

uint64_t path_size(const std::filesystem::path& path) { return measure_path(path).value_or(0); }

}  // namespace brimlock
