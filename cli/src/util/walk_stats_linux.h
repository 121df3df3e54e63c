#pragma once
// Part of the walker's Linux reader: the statuses of a listed directory's entries asked for
// ahead of the walk through io_uring (IORING_OP_STATX relative to the directory's descriptor)
// instead of one fstatat call each. The kernel still does one lookup per name, in its io-wq
// worker, but the walk no longer pays a system call per file, and the worker reads statuses
// on the other core while the walking thread lists, enters and visits: requests are sent
// without waiting, and the walk waits only for the status it is about to hand out, when the
// worker has not got there yet (the walker lists directories ahead so that this is rare).
// Whether that is faster depends on the walk and the machine. On two cores every walk here
// measured slower or mixed (folder sizes, the usage tree, the export: see dir_size.cpp,
// usage_scan.cpp, ncdu_export.cpp), so each reads one by one unless BRIMLOCK_IO_URING=1 asks
// for batching in every walk that announces its statuses; BRIMLOCK_IO_URING=0 never batches.
//
// Where io_uring cannot be set up (no kernel support, kernel.io_uring_disabled, a container's
// seccomp filter, ENOSYS/EPERM/ENOMEM at setup) for_this_thread() answers nullptr and the
// walker reads statuses one by one, as before, without saying anything.

#include <sys/stat.h>

#include <cstddef>

namespace brimlock::walk_stats {

// The entries one reader lists ahead at most at once.
inline constexpr size_t kBatch = 32;

// Where an asked status lands. Must stay where it is until it is answered.
struct StatusSlot {
  struct stat st;
  int err = 0;        // 0, or the errno value fstatat would have set
  bool done = true;   // false from ask() until the answer is in
};

class StatBatcher {
 public:
  // The calling thread's batcher, set up on first use, for a walk that `preferred` batching
  // or not (see Mode); nullptr when the walk is to read one by one or io_uring is not
  // available. Each thread has its own ring: a ring is driven by the thread that made it, and
  // walks nested on one thread share it.
  static StatBatcher* for_this_thread(bool preferred);

  // Asks for the status of `name` relative to `dir_fd`, links not followed, as
  // fstatat(dir_fd, name, &slot.st, AT_SYMLINK_NOFOLLOW) would give it. `name` must stay
  // valid, and `dir_fd` open, until the slot is answered. Waits only when as many requests as
  // the ring holds are already out.
  void ask(int dir_fd, const char* name, StatusSlot& slot);
  // Hands what was asked to the kernel without waiting.
  void send();
  // Returns once `slot` is answered, collecting other answers meanwhile.
  void wait_for(StatusSlot& slot);

  ~StatBatcher();
  StatBatcher(const StatBatcher&) = delete;
  StatBatcher& operator=(const StatBatcher&) = delete;

 private:
  StatBatcher() = default;
  struct Ring;
  // Collects every answer the kernel has; waits for at least one first when `wait` is set.
  void collect(bool wait);
  // The ring failed: every request still out is answered the plain way, and the thread reads
  // statuses one by one from then on.
  void give_up();
  Ring* ring_ = nullptr;
};

// Which walks batch: Default is each walk's own preference, unless BRIMLOCK_IO_URING is "1"
// (every walk that announces its statuses) or "0" (none); Always and Never set it for the
// whole process, for the tests that compare the two ways on the same trees.
enum class Mode : unsigned char { Default, Always, Never };
void set_mode(Mode mode);

// Whether a walk on this thread that prefers batching would batch now.
bool active_here();

}  // namespace brimlock::walk_stats
