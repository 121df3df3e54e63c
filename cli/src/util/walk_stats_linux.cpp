#include "util/walk_stats_linux.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#if defined(__linux__) && !defined(BRIMLOCK_PORTABLE) && defined(BRIMLOCK_HAVE_IO_URING)
#include <liburing.h>
#include <sys/sysmacros.h>
#define BRIMLOCK_WALK_URING 1
#endif

namespace brimlock::walk_stats {

namespace {

std::atomic<Mode> g_mode{Mode::Default};
// Once a ring could not be made, no other thread tries: the reason (no kernel support, a
// filter, a setting) holds for the whole process.
[[maybe_unused]] std::atomic<bool> g_unavailable{false};

// Whether a walk that prefers (or not) to ask ahead does so now. The environment is read at
// every walk, so a setting made before a walk holds for it.
[[maybe_unused]] bool wanted(bool preferred) {
  const Mode mode = g_mode.load(std::memory_order_relaxed);
  if (mode != Mode::Default) return mode == Mode::Always;
  const char* v = std::getenv("BRIMLOCK_IO_URING");
  if (v != nullptr && std::string_view(v) == "0") return false;
  if (v != nullptr && std::string_view(v) == "1") return true;
  return preferred;
}

// The status the way the plain walk reads it.
void read_plainly(int dir_fd, const char* name, StatusSlot& slot) {
  slot.err = ::fstatat(dir_fd, name, &slot.st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  slot.done = true;
}

}  // namespace

void set_mode(Mode mode) { g_mode.store(mode); }

#ifdef BRIMLOCK_WALK_URING

// One io-wq worker per ring and up to 256 requests out. A prototype walk measured on the
// 309k-entry corpus, two threads on two cores: requests sent without waiting, 64 out, took
// 0.86 of the plain fstatat walk's time (bench/floor-walk.c --uring), where waiting for each
// directory's batch as a whole took 1.0; the kernel hands every statx to its workers, and
// unbounded workers (eight fighting over two cores) made a walk 1.78 times slower.
struct StatBatcher::Ring {
  static constexpr unsigned kCapacity = 256;

  struct Request {
    StatusSlot* slot = nullptr;  // nullptr: this entry of the ring is free
    int dir_fd = -1;
    const char* name = nullptr;
  };

  io_uring ring{};
  // The process's fork count when it was made: a forked child must not drive its parent's ring.
  unsigned generation = 0;
  bool broken = false;  // the ring failed part way; its thread reads the plain way from then on
  unsigned out = 0;     // requests asked and not yet answered
  unsigned free_count = kCapacity;
  unsigned free_list[kCapacity];
  Request requests[kCapacity];
  struct statx stx[kCapacity];

  Ring() {
    for (unsigned i = 0; i < kCapacity; ++i) free_list[i] = kCapacity - 1 - i;
  }
};

namespace {

thread_local std::unique_ptr<StatBatcher> tl_batcher;
// Counts forks, so a child knows its rings are copies without asking for its process id on
// every batch (getpid is a system call).
std::atomic<unsigned> g_forks{0};
thread_local bool tl_tried = false;

void fill_stat(const struct statx& x, struct stat& st) {
  st = {};
  st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st.st_ino = x.stx_ino;
  st.st_mode = x.stx_mode;
  st.st_nlink = x.stx_nlink;
  st.st_uid = x.stx_uid;
  st.st_gid = x.stx_gid;
  st.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  st.st_size = static_cast<off_t>(x.stx_size);
  st.st_blksize = static_cast<blksize_t>(x.stx_blksize);
  st.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  st.st_atim = {x.stx_atime.tv_sec, x.stx_atime.tv_nsec};
  st.st_mtim = {x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec};
  st.st_ctim = {x.stx_ctime.tv_sec, x.stx_ctime.tv_nsec};
}

}  // namespace

StatBatcher* StatBatcher::for_this_thread(bool preferred) {
  if (!wanted(preferred)) return nullptr;
  if (tl_batcher && tl_batcher->ring_->generation != g_forks.load(std::memory_order_relaxed)) {
    // A forked child: its copy of the ring still names the parent's; unmapping and closing the
    // child's copies leaves the parent's ring as it was.
    tl_batcher.reset();
    tl_tried = false;
  }
  // A ring that failed stays as it is (walks still under way may hold it, answering the plain
  // way), and the thread's new walks do without.
  if (tl_batcher && tl_batcher->ring_->broken) return nullptr;
  if (tl_batcher || tl_tried || g_unavailable.load(std::memory_order_relaxed)) return tl_batcher.get();
  tl_tried = true;
  auto ring = std::make_unique<Ring>();
  io_uring_params params{};
  params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  int rc = io_uring_queue_init_params(Ring::kCapacity, &ring->ring, &params);
  if (rc == -EINVAL) {  // a kernel before 6.1 knows neither flag
    params = {};
    rc = io_uring_queue_init_params(Ring::kCapacity, &ring->ring, &params);
  }
  if (rc < 0) {
    g_unavailable.store(true);
    return nullptr;
  }
  unsigned workers[2] = {1, 1};  // bounded, unbounded
  (void)io_uring_register_iowq_max_workers(&ring->ring, workers);  // before 5.15 the kernel decides
  // The kernel's workers would otherwise run on any processor: a process held to some (taskset,
  // a service's CPUAffinity) keeps its statuses read there too.
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    (void)io_uring_register_iowq_aff(&ring->ring, sizeof allowed, &allowed);
  }
  static std::once_flag counting;
  std::call_once(counting, [] { ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1); }); });
  ring->generation = g_forks.load();
  tl_batcher.reset(new StatBatcher());
  tl_batcher->ring_ = ring.release();
  return tl_batcher.get();
}

StatBatcher::~StatBatcher() {
  // Requests a failed ring never answered may still write into its buffers: it is left as it is.
  if (ring_ == nullptr || ring_->broken) return;
  io_uring_queue_exit(&ring_->ring);
  delete ring_;
}

void StatBatcher::ask(int dir_fd, const char* name, StatusSlot& slot) {
  Ring& r = *ring_;
  if (!r.broken && r.free_count == 0) collect(true);
  io_uring_sqe* sqe = r.broken ? nullptr : io_uring_get_sqe(&r.ring);
  if (sqe == nullptr && !r.broken) {
    send();
    sqe = r.broken ? nullptr : io_uring_get_sqe(&r.ring);
  }
  if (sqe == nullptr) {
    read_plainly(dir_fd, name, slot);
    return;
  }
  const unsigned i = r.free_list[--r.free_count];
  r.requests[i] = {&slot, dir_fd, name};
  slot.done = false;
  ++r.out;
  io_uring_prep_statx(sqe, dir_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &r.stx[i]);
  io_uring_sqe_set_data64(sqe, i);
}

void StatBatcher::send() {
  if (ring_->broken) return;
  int rc;
  do {
    rc = io_uring_submit(&ring_->ring);
  } while (rc == -EINTR);
  if (rc < 0) give_up();
}

void StatBatcher::wait_for(StatusSlot& slot) {
  while (!slot.done) {
    if (ring_->broken || ring_->out == 0) {
      give_up();
      return;
    }
    collect(true);
  }
}

void StatBatcher::collect(bool wait) {
  Ring& r = *ring_;
  if (wait) {
    int rc;
    do {
      rc = io_uring_submit_and_wait(&r.ring, 1);
    } while (rc == -EINTR);
    if (rc < 0) {
      give_up();
      return;
    }
  }
  unsigned head = 0;
  unsigned seen = 0;
  io_uring_cqe* cqe = nullptr;
  io_uring_for_each_cqe(&r.ring, head, cqe) {
    ++seen;
    const uint64_t i = io_uring_cqe_get_data64(cqe);
    if (i >= Ring::kCapacity || r.requests[i].slot == nullptr) continue;
    StatusSlot& slot = *r.requests[i].slot;
    if (cqe->res < 0) {
      slot.err = -cqe->res;
    } else {
      slot.err = 0;
      fill_stat(r.stx[i], slot.st);
    }
    slot.done = true;
    r.requests[i].slot = nullptr;
    r.free_list[r.free_count++] = static_cast<unsigned>(i);
    --r.out;
  }
  io_uring_cq_advance(&r.ring, seen);
}

void StatBatcher::give_up() {
  Ring& r = *ring_;
  r.broken = true;
  for (Ring::Request& q : r.requests) {
    if (q.slot == nullptr) continue;
    read_plainly(q.dir_fd, q.name, *q.slot);
    q.slot = nullptr;
  }
  r.out = 0;
}

bool active_here() { return StatBatcher::for_this_thread(true) != nullptr; }

#else

struct StatBatcher::Ring {};

StatBatcher* StatBatcher::for_this_thread(bool) { return nullptr; }
StatBatcher::~StatBatcher() = default;
void StatBatcher::ask(int dir_fd, const char* name, StatusSlot& slot) { read_plainly(dir_fd, name, slot); }
void StatBatcher::send() {}
void StatBatcher::wait_for(StatusSlot&) {}
void StatBatcher::collect(bool) {}
void StatBatcher::give_up() {}
bool active_here() { return false; }

#endif


}  // namespace brimlock::walk_stats
