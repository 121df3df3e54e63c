// Linux's own system calls behind platform/sys.h. A portable build takes posix_sys.cpp instead.
#if defined(__linux__) && !defined(BRIMLOCK_PORTABLE)

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/sys.h"

namespace brimlock::sys {

int rename_exclusive(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // EINVAL: this file system cannot do it in one step (some network and FUSE ones).
  return errno == EINVAL || errno == ENOSYS ? ENOTSUP : errno;
}

size_t usable_cpus() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

void flush_file_system(const char* dir) {
  // syncfs flushes the one file system rather than every disk on the machine.
  if (const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
    return;
  }
  ::sync();
}

void keep_freed_memory() {
  ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

int pipe_cloexec(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

int spawn_close_others(posix_spawn_file_actions_t* actions, short*) {
  return ::posix_spawn_file_actions_addclosefrom_np(actions, 3);
}

int open_unnamed_file(const char* dir, int flags, mode_t mode) {
  const int fd = ::open(dir, O_TMPFILE | flags, mode);
  // Older kernels and some file systems refuse O_TMPFILE with one of these.
  if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;
  return fd;
}

int link_unnamed_file(int fd, const char* path) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace brimlock::sys

#endif
