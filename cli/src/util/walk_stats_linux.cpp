#include "util/walk_stats_linux.h"

#include <fcntl.h>
#include <pthread.h>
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

std::atomic<bool> g_switched_off{false};
// Once a ring could not be made, no other thread tries: the reason (no kernel support, a
// filter, a setting) holds for the whole process.
std::atomic<bool> g_unavailable{false};

// Read when a thread first walks, so a setting made before any walk holds.
[[maybe_unused]] bool environment_allows() {
  const char* v = std::getenv("BRIMLOCK_IO_URING");
  return !(v != nullptr && std::string_view(v) == "0");
}

}  // namespace

void set_enabled(bool enabled) { g_switched_off.store(!enabled); }

#ifdef BRIMLOCK_WALK_URING

// Batches of 32 and one io-wq worker per ring, the settings a prototype walk measured best on
// the 309k-entry corpus with two threads on two cores: the kernel hands every statx to its
// workers, and unbounded workers (eight fighting over two cores) made that walk 1.78 times
// slower than the plain one. The ring holds one batch.
struct StatBatcher::Ring {
  io_uring ring{};
  // The process's fork count when it was made: a forked child must not drive its parent's ring.
  unsigned generation = 0;
  bool broken = false;  // the ring failed part way; its thread reads the plain way from then on
  struct statx stx[kBatch];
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

StatBatcher* StatBatcher::for_this_thread() {
  if (g_switched_off.load(std::memory_order_relaxed)) return nullptr;
  if (tl_batcher && tl_batcher->ring_->generation != g_forks.load(std::memory_order_relaxed)) {
    // A forked child: its copy of the ring still names the parent's; unmapping and closing the
    // child's copies leaves the parent's ring as it was.
    tl_batcher.reset();
    tl_tried = false;
  }
  if (tl_batcher && tl_batcher->ring_->broken) {
    // Requests it never answered may still write into its buffers: it is left as it is, and
    // the thread does without.
    tl_batcher->ring_ = nullptr;
    tl_batcher.reset();
    return nullptr;
  }
  if (tl_batcher || tl_tried || g_unavailable.load(std::memory_order_relaxed)) return tl_batcher.get();
  tl_tried = true;
  if (!environment_allows()) return nullptr;
  auto ring = std::make_unique<Ring>();
  io_uring_params params{};
  params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  int rc = io_uring_queue_init_params(kBatch, &ring->ring, &params);
  if (rc == -EINVAL) {  // a kernel before 6.1 knows neither flag
    params = {};
    rc = io_uring_queue_init_params(kBatch, &ring->ring, &params);
  }
  if (rc < 0) {
    g_unavailable.store(true);
    return nullptr;
  }
  unsigned workers[2] = {1, 1};  // bounded, unbounded
  (void)io_uring_register_iowq_max_workers(&ring->ring, workers);  // before 5.15 the kernel decides
  static std::once_flag counting;
  std::call_once(counting, [] { ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1); }); });
  ring->generation = g_forks.load();
  tl_batcher.reset(new StatBatcher());
  tl_batcher->ring_ = ring.release();
  return tl_batcher.get();
}

StatBatcher::~StatBatcher() {
  if (ring_ != nullptr) io_uring_queue_exit(&ring_->ring);
  delete ring_;
}

void StatBatcher::stat_all(int dir_fd, const char* const* names, size_t count, struct stat* out, int* err) {
  bool done[kBatch] = {};
  size_t queued = 0;
  for (; queued < count; ++queued) {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_->ring);
    if (sqe == nullptr) break;
    io_uring_prep_statx(sqe, dir_fd, names[queued], AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &ring_->stx[queued]);
    io_uring_sqe_set_data64(sqe, queued);
  }
  int rc;
  do {
    rc = io_uring_submit_and_wait(&ring_->ring, static_cast<unsigned>(queued));
  } while (rc == -EINTR);
  size_t seen = 0;
  while (rc >= 0 && seen < queued) {
    io_uring_cqe* cqe = nullptr;
    const int w = io_uring_wait_cqe(&ring_->ring, &cqe);
    if (w == -EINTR) continue;
    if (w < 0) break;
    const size_t i = static_cast<size_t>(io_uring_cqe_get_data64(cqe));
    const int res = cqe->res;
    io_uring_cqe_seen(&ring_->ring, cqe);
    if (i >= queued || done[i]) continue;
    done[i] = true;
    ++seen;
    if (res < 0) {
      err[i] = -res;
    } else {
      err[i] = 0;
      fill_stat(ring_->stx[i], out[i]);
    }
  }
  if (rc < 0 || seen < queued) ring_->broken = true;
  // Whatever the ring did not answer is read the plain way.
  for (size_t i = 0; i < count; ++i) {
    if (done[i]) continue;
    err[i] = ::fstatat(dir_fd, names[i], &out[i], AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  }
}

bool active_here() { return StatBatcher::for_this_thread() != nullptr; }

#else

struct StatBatcher::Ring {};

StatBatcher* StatBatcher::for_this_thread() { return nullptr; }
StatBatcher::~StatBatcher() = default;
void StatBatcher::stat_all(int dir_fd, const char* const* names, size_t count, struct stat* out, int* err) {
  for (size_t i = 0; i < count; ++i) {
    err[i] = ::fstatat(dir_fd, names[i], &out[i], AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  }
}
bool active_here() { return false; }

#endif

}  // namespace brimlock::walk_stats
