#pragma once
// Part of the walker's Linux reader: the statuses of a listed directory's entries read in
// batches through io_uring (IORING_OP_STATX relative to the directory's descriptor) instead of
// one fstatat call each. The kernel still does one lookup per name (in its io-wq worker), but
// the walk no longer pays a system call per file. Whether that is faster depends on the walk:
// a walk that reads every entry's status (the ncdu export) measured 0.91 of its one-by-one
// time on the 309k-entry corpus; walks that read only files' statuses measured slower and do
// not announce them (see usage_scan.cpp and dir_size.cpp).
//
// Where io_uring cannot be set up (no kernel support, kernel.io_uring_disabled, a container's
// seccomp filter, ENOSYS/EPERM/ENOMEM at setup, or BRIMLOCK_IO_URING=0 in the environment)
// for_this_thread() answers nullptr and the walker reads statuses one by one, as before,
// without saying anything.

#include <sys/stat.h>

#include <cstddef>

namespace brimlock::walk_stats {

// The batches one reader asks for at most at once.
inline constexpr size_t kBatch = 32;

class StatBatcher {
 public:
  // The calling thread's batcher, set up on first use; nullptr when io_uring is not available
  // (or is switched off). Each thread has its own ring: a ring is driven by the thread that
  // made it.
  static StatBatcher* for_this_thread();

  // Reads the status of each of `count` names (at most kBatch) relative to `dir_fd`, links
  // not followed, as fstatat(dir_fd, name, &out[i], AT_SYMLINK_NOFOLLOW) would: err[i] is 0 or
  // the errno value fstatat would have set.
  void stat_all(int dir_fd, const char* const* names, size_t count, struct stat* out, int* err);

  ~StatBatcher();
  StatBatcher(const StatBatcher&) = delete;
  StatBatcher& operator=(const StatBatcher&) = delete;

 private:
  StatBatcher() = default;
  struct Ring;
  Ring* ring_ = nullptr;
};

// Switches batching off (false) or back to what the environment says (true), for the whole
// process: the tests compare the two ways on the same trees.
void set_enabled(bool enabled);

// Whether a walk on this thread would batch now.
bool active_here();

}  // namespace brimlock::walk_stats
